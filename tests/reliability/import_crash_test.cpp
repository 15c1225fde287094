// An import that dies (SIGKILL) or whose writes start failing at many points: after a number of
// lines chosen at random, and exactly at the n-th write to the tables (the file layer's fault
// injection, file_fault.h), which lands inside the write-back of one operation. Afterwards every
// table must open, kura-check must either find nothing or name the damage (never crash or hang),
// and the backup the import made before its first write must hold the tables exactly as they
// were, so that restoring it gives the book back byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/reliability/cash_book.h"

namespace kura_reliability {
namespace {

using TFiles = std::map<std::string, std::string>;

class ImportCrashTest : public testing::Test {
 protected:
  void SetUp() override {
    export_ = book_.WriteExport("export.csv", ExportLines("K", 60));
    original_ = book_.TableFiles();
    ASSERT_EQ(original_.size(), 6u);
  }

  // Puts the book back as it was before any import and removes the backups.
  void Reset() {
    book_.RestoreTableFiles(original_);
    std::filesystem::remove_all(book_.Path("Backup"));
  }

  // The whole backups made so far (a copy cut short keeps its ".incomplete" work name).
  std::vector<std::string> Backups() const {
    std::vector<std::string> folders;
    const std::string backup = book_.Path("Backup");
    if (!std::filesystem::exists(backup)) return folders;
    for (const std::string& name : kura_test::NamesIn(backup)) {
      if (!name.ends_with(".incomplete")) folders.push_back(backup + "/" + name);
    }
    return folders;
  }

  // What must hold after an import that did not finish; `what` names the run.
  void ExpectRecoverable(const std::string& what) {
    SCOPED_TRACE(what);
    const TProgramResult checked = book_.Check();
    ASSERT_TRUE(checked.status == 0 || checked.status == 1)
        << "kura-check crashed or hung: " << checked.status << "\n" << checked.err;
    EXPECT_EQ(checked.out.find("cannot be checked"), std::string::npos)
        << "a table does not open:\n" << checked.out;
    if (checked.status == 1) {
      ++damaged_runs_;
      // Precise: every line names the table and the place of the damage.
      EXPECT_NE(checked.out.find(": "), std::string::npos) << checked.out;
      EXPECT_NE(checked.out.find("problem"), std::string::npos) << checked.out;
    }
    const TBookContents contents = book_.Read();
    // A damaged table may refuse the read with an engine error; it must not crash the reader.
    if (contents.error.empty()) {
      const std::set<std::string> unique(contents.descriptions.begin(),
                                         contents.descriptions.end());
      EXPECT_EQ(unique.size(), contents.descriptions.size()) << "an entry written twice";
    }

    const std::vector<std::string> backups = Backups();
    if (book_.TableFiles() != original_) {
      ASSERT_EQ(backups.size(), 1u) << "the tables changed without a backup";
    }
    if (backups.empty()) return;
    const TFiles backup = TCashBook::FilesIn(backups.front());
    EXPECT_EQ(backup, original_) << "the backup differs from the book before the import";
    book_.RestoreTableFiles(backup);
    EXPECT_EQ(book_.TableFiles(), original_);
    EXPECT_EQ(book_.Check().status, 0) << "the restored book";
  }

  void TearDown() override { RecordProperty("runs_with_damage_found", damaged_runs_); }

  TCashBook book_;
  int damaged_runs_ = 0;
  std::string export_;
  TFiles original_;
};

TEST_F(ImportCrashTest, KilledAfterARandomNumberOfLines) {
  // How long a whole import takes here, so that the kills spread over all of it.
  const auto start = std::chrono::steady_clock::now();
  const TProgramResult whole = RunImport(export_, book_.Table());
  ASSERT_EQ(whole.status, 0) << whole.out << whole.err;
  const int whole_ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - start)
                                            .count());
  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed) + ", whole import " + std::to_string(whole_ms) + " ms");
  std::mt19937 random(seed);
  for (int run = 0; run < 8; ++run) {
    Reset();
    const int delay_ms = std::uniform_int_distribution<int>(0, whole_ms)(random);
    TProgram import(kImportProgram, {"--json", export_, book_.Table()},
                    WithEnvironment({"KURA_CODEPAGE=932"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    import.Kill();
    ExpectRecoverable("killed after " + std::to_string(delay_ms) + " ms");
  }
}

// The writes to the database folder (the tables and the lock file; the backup beside it is not
// counted), by the fault injection: kill or fail at each of a spread of them, up to the first
// run that ends without meeting its fault. Each run starts from the tables as they were, but
// with the lock file the run before left.
TEST_F(ImportCrashTest, KilledOrFailingInsideTheWriteBack) {
  struct Mode {
    const char* action;
    int expected_status;  // of the import that meets its fault
  };
  for (const Mode mode : {Mode{"kill", 128 + 9}, Mode{"torn", 1}, Mode{"fail", 1}}) {
    int faults = 0;
    bool finished = false;
    for (int n = 1; !finished; n += 1 + n / 4) {
      ASSERT_LT(n, 100000) << "the import never ends";
      Reset();
      const std::string fault = std::string(mode.action) + ":" + std::to_string(n);
      const TProgramResult result =
          RunImport(export_, book_.Table(), {},
                    WithEnvironment({"KURA_FILE_FAULT=" + fault + ":\\Table\\"}));
      if (result.status == 0) {
        finished = true;
        continue;
      }
      ++faults;
      ASSERT_EQ(result.status, mode.expected_status) << fault << "\n" << result.out << result.err;
      if (mode.expected_status == 1) {
        // The user is told what stopped the import, and where.
        EXPECT_NE(result.out.find("\"stop_line\":"), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("\"stop_line\":null"), std::string::npos) << result.out;
      }
      ExpectRecoverable(fault);
    }
    EXPECT_GT(faults, 5) << mode.action;
  }
}

}  // namespace
}  // namespace kura_reliability
