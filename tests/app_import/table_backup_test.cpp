/*
 * Checks BackupTables against a fake source whose tables are "written" the moment a hold is
 * released. The Hold destructor appends text to every listed file that exists, so any byte copied
 * after the release would differ from the recorded contents. The fixture writes files of over 600
 * KiB, records their contents, and backs up at a fixed time so the folder name is known in
 * advance. The tests check the hold and release order, the ".incomplete" name used while copying,
 * a separate folder for a second backup in the same second, and that a failure leaves Backup empty
 * and explains why.
 */
#include "app/import/table_backup.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/path.h"
#include "tests/support/scoped_code_page.h"
#include "tests/support/temp_dir.h"

namespace {

using sorami::BackupTables;
using sorami::EBackupError;
using sorami::TBackupSource;
using sorami::TTableCopyHold;

// A database folder whose tables another program writes to as soon as their read lock is
// released: a copy taken outside the lock would catch those writes.
class FakeBackupSource : public TBackupSource {
 public:
  // dir_ is held by reference, so the TempDir must outlive the source.
  FakeBackupSource(const kura_test::TempDir& dir, std::map<std::string, std::vector<std::string>> files)
      : dir_(dir), files_(std::move(files)) {}

  // A table equal to fail_table throws before any event is recorded. Otherwise the hold is
  // recorded and on_hold runs while the lock is held. The returned Hold logs its release when it
  // is destroyed.
  std::unique_ptr<TTableCopyHold> HoldForCopy(const std::string& table) override {
    if (table == fail_table) throw std::runtime_error("テーブルがロックされています");
    events.push_back("hold " + table);
    if (on_hold) on_hold();
    return std::make_unique<Hold>(*this, table);
  }

  std::string fail_table;
  std::vector<std::string> events;
  std::function<void()> on_hold;

 private:
  class Hold : public TTableCopyHold {
   public:
    Hold(FakeBackupSource& source, std::string table) : source_(source), table_(std::move(table)) {}
    ~Hold() override {
      source_.events.push_back("release " + table_);
      for (const std::string& name : source_.files_[table_]) {
        const std::string path = source_.dir_.NativePath("Table/" + name);
        // Skipping files that do not exist, such as SORAMI.gone, keeps the destructor from failing
        // while an error is already on its way.
        if (!kura_test::NativeFileExists(path)) continue;
        kura_test::WriteNativeFile(path, kura_test::ReadNativeFile(path) + "+written later");
      }
    }
    // Lists engine-style paths in the order of files_, including names that were never written.
    std::vector<std::string> Files() const override {
      std::vector<std::string> paths;
      for (const std::string& name : source_.files_[table_])
        paths.push_back(source_.dir_.EnginePath("Table\\" + name));
      return paths;
    }

   private:
    FakeBackupSource& source_;
    std::string table_;
  };

  const kura_test::TempDir& dir_;
  std::map<std::string, std::vector<std::string>> files_;
};

class BackupTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::ForceDirectories(dir_.EnginePath("Table"));
    for (const auto& [table, names] : files_) {
      for (const std::string& name : names) {
        // More than one copy block, so that the copy loop is exercised.
        std::string content(600 * 1024, 'x');
        content += name;
        kura_test::WriteNativeFile(dir_.NativePath("Table/" + name), content);
        contents_[name] = content;
      }
    }
  }
  std::string Backup(FakeBackupSource& source) {
    return BackupTables(source, dir_.EnginePath("Table"), {"SORAMI", "KAMOKU", "kubun"}, kAt);
  }

  // Gives the folder name 20240401-093005.
  const platform::LocalDateTime kAt{.year = 2024, .month = 4, .day = 1, .hour = 9, .minute = 30,
                                    .second = 5};
  kura_test::ScopedCodePage code_page_{932};
  kura_test::TempDir dir_;
  std::map<std::string, std::vector<std::string>> files_ = {
      {"SORAMI", {"SORAMI.dat", "SORAMI.idx"}},
      {"KAMOKU", {"KAMOKU.dat", "KAMOKU.idx", "KAMOKU.blb"}},
      {"kubun", {"kubun.dat", "kubun.idx"}}};
  std::map<std::string, std::string> contents_;
};

TEST_F(BackupTest, CopiesEachTableUnderItsLockIntoAStampedFolderBesideTheDatabase) {
  FakeBackupSource source(dir_, files_);
  // While the copy is under way the backup's own name does not exist yet: a program that dies
  // in the middle leaves nothing that looks like a whole backup.
  std::vector<std::set<std::string>> seen_while_copying;
  source.on_hold = [&] {
    seen_while_copying.push_back(kura_test::NamesIn(dir_.NativePath("Backup")));
  };
  const std::string folder = Backup(source);
  EXPECT_EQ(folder, dir_.EnginePath("Backup\\20240401-093005"));
  for (const std::set<std::string>& names : seen_while_copying)
    EXPECT_EQ(names, std::set<std::string>{"20240401-093005.incomplete"});
  EXPECT_EQ(kura_test::NamesIn(dir_.NativePath("Backup")), std::set<std::string>{"20240401-093005"});
  std::set<std::string> expected;
  for (const auto& [name, content] : contents_) {
    expected.insert(name);
    EXPECT_EQ(kura_test::ReadNativeFile(dir_.NativePath("Backup/20240401-093005/" + name)),
              content)
        << name;
  }
  EXPECT_EQ(kura_test::NamesIn(dir_.NativePath("Backup/20240401-093005")), expected);
  // Each table is released before the next one is held, so only one lock is held at a time.
  EXPECT_EQ(source.events,
            (std::vector<std::string>{"hold SORAMI", "release SORAMI", "hold KAMOKU",
                                      "release KAMOKU", "hold kubun", "release kubun"}));

  // A second backup in the same second gets a folder of its own.
  FakeBackupSource again(dir_, files_);
  // The suffix -2 avoids the first folder, and the first backup's files stay unchanged.
  EXPECT_EQ(Backup(again), dir_.EnginePath("Backup\\20240401-093005-2"));
  EXPECT_EQ(kura_test::ReadNativeFile(dir_.NativePath("Backup/20240401-093005/SORAMI.dat")),
            contents_["SORAMI.dat"]);
}

TEST_F(BackupTest, AFailureRemovesWhatWasCopiedAndSaysWhy) {
  FakeBackupSource locked(dir_, files_);
  locked.fail_table = "kubun";
  try {
    // kubun fails after SORAMI and KAMOKU were copied. The message joins a fixed heading and the
    // source's error with CR LF, and the partial copies are removed.
    Backup(locked);
    FAIL() << "no error";
  } catch (const EBackupError& error) {
    EXPECT_STREQ(error.what(), "バックアップを作成できませんでした。\r\nテーブルがロックされています");
  }
  EXPECT_TRUE(kura_test::NamesIn(dir_.NativePath("Backup")).empty());

  // A file listed but gone: the I/O error names it.
  files_["SORAMI"].push_back("SORAMI.gone");
  FakeBackupSource missing(dir_, files_);
  try {
    Backup(missing);
    FAIL() << "no error";
  } catch (const EBackupError& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("入出力エラー 2:"), std::string::npos) << text;
    EXPECT_NE(text.find("SORAMI.gone"), std::string::npos) << text;
  }
  EXPECT_TRUE(kura_test::NamesIn(dir_.NativePath("Backup")).empty());
}

}  // namespace
