// The program's entry: help and bad usage are answered before Qt starts, and a normal run
// prints nothing of the platform's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace sorami_test {
namespace {

const std::string kProgram = std::string(KURA_APP_DIR) + "/v7tov8";

TEST(V7toV8EntryTest, HelpAndBadUsageStartNoPlatformAndEndTheirLines) {
  kura_test::TempDir temp;
  // No display and no runtime folder: Qt would warn about both if it started.
  const std::vector<std::string> bare = {"USERPROFILE=" + temp.native(), "QT_QPA_PLATFORM=",
                                         "DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR="};
  const kura_test::CommandResult help = kura_test::RunCommand(kProgram, {"--help"}, bare);
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.out, sorami::kUsage);
  EXPECT_EQ(help.out.back(), '\n');
  EXPECT_EQ(help.err, "");

  const kura_test::CommandResult bad = kura_test::RunCommand(kProgram, {"--bogus"}, bare);
  EXPECT_EQ(bad.exit_status, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, std::string("v7tov8: unknown option --bogus\n") + sorami::kUsage);
}

TEST(V7toV8EntryTest, AWindowRunWithoutRuntimeFolderPrintsNoPlatformWarning) {
  kura_test::TempDir temp;
  const std::string picture = temp.NativePath("window.png");
  const kura_test::CommandResult run = kura_test::RunCommand(
      kProgram, {"--screenshot", picture, temp.NativePath("db")},
      {"USERPROFILE=" + temp.native(), "QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR="});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  // Only the program's own messages (the missing tables of the new folder) are on stderr.
  for (const char* platform_text : {"QStandardPaths", "XDG_RUNTIME_DIR", "propagateSizeHints"})
    EXPECT_EQ(run.err.find(platform_text), std::string::npos) << run.err;
}

}  // namespace
}  // namespace sorami_test
