// kura-check on tables built by code: sound and damaged tables, a whole directory, a missing
// index file, usage. The checks themselves are the engine's table checker (tested with it).
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_table.h"

namespace {

using namespace kura_test;

const std::string kTool = std::string(KURA_TOOLS_DIR) + "/kura-check";

// Zero-pads to four digits, e.g. 7 gives K0007, so the codes sort in the order of n up to 9999.
std::string Coded(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "K%04d", n);
  return text;
}

class KuraCheckTest : public TreeTableFixture {
 protected:
  // A table with a few levels of keys, a freed range of records, closed again.
  void MakeTable(const std::string& name, bool damage_record_count = false) {
    // Page size 1024, no key compression, and a unique ByCode with a 93-byte key.
    CreateTreeTable({1024, kura::icNone, true, 93}, name);
    std::vector<int32_t> slots;
    // Slots are kept so records can be deleted by their append order.
    for (int i = 0; i < 120; ++i) slots.push_back(Append(Coded(i)));
    // Deletes 20 of the 120 records, leaving the 100 live records that the damaged header is
    // checked against.
    for (int i = 40; i < 60; ++i) keyed_->Delete(slots[static_cast<size_t>(i)]);
    if (damage_record_count) {
      // Under the table write lock, the record count in the data header is set to 7 and flushed
      // with the header forced out, so the wrong count reaches the file.
      static_cast<void>(table_->WriteLockTable());
      table_->DataFile()->SetRecordCount(7);
      table_->FlushBuffers({.ForceDataHeader = true});
      table_->WriteUnlockTable();
    }
    // KeyedTable wraps table_, so it is dropped before the table is closed.
    keyed_.reset();
    CloseTable(directory_, table_);
  }

  CommandResult Run(const std::vector<std::string>& arguments) {
    return RunCommand(kTool, arguments);
  }
  // Both files' bytes together, used to prove the check left the table untouched.
  std::string Files(const std::string& name) {
    return ReadNativeFile(dir_.NativePath(name + ".dat")) +
           ReadNativeFile(dir_.NativePath(name + ".idx"));
  }
};

TEST_F(KuraCheckTest, ASoundTablePassesAndADamagedOneIsReportedWithThePlace) {
  MakeTable("Sound");
  MakeTable("Broken", true);
  const std::string before = Files("Broken");

  CommandResult sound = Run({dir_.native(), "Sound"});
  EXPECT_EQ(sound.exit_status, 0) << sound.out << sound.err;
  EXPECT_EQ(sound.out, "Sound: no problems found\n");

  // The table may also be named with its .dat extension.
  CommandResult broken = Run({dir_.native(), "Broken.dat"});
  EXPECT_EQ(broken.exit_status, 1) << broken.err;
  EXPECT_NE(broken.out.find("Broken: data header: RecordCount is 7 but 100 records are live\n"),
            std::string::npos)
      << broken.out;
  EXPECT_NE(broken.out.find("Broken: 1 problem\n"), std::string::npos) << broken.out;
  EXPECT_EQ(Files("Broken"), before) << "the check wrote to the table";

  // With no table named, every table in the directory is checked, and one bad table makes the exit
  // status 1.
  CommandResult all = Run({dir_.native()});
  EXPECT_EQ(all.exit_status, 1);
  EXPECT_NE(all.out.find("Sound: no problems found\n"), std::string::npos) << all.out;
  EXPECT_NE(all.out.find("Broken: 1 problem\n"), std::string::npos) << all.out;
}

TEST_F(KuraCheckTest, ValuesNoIndexReadsAndOverlongNamesAreReportedWithThePlace) {
  MakeTable("Values");
  MakeTable("Names");
  // Record 1's code "K0000" in a field of 8 characters: a byte after its terminator changes no
  // key, so only the value check can see it.
  const int64_t code_byte = 512 + 768 * 2 + 25 + 1 + 7;
  std::string values = ReadNativeFile(dir_.NativePath("Values.dat"));
  values[static_cast<size_t>(code_byte)] = 'z';
  WriteNativeFile(dir_.NativePath("Values.dat"), values);
  // The name length byte of field 2 ("Num") says 251.
  std::string names = ReadNativeFile(dir_.NativePath("Names.dat"));
  names[512 + 768 + 2] = static_cast<char>(251);
  WriteNativeFile(dir_.NativePath("Names.dat"), names);

  // One run over the directory reports each table's fault with its own name prefix.
  CommandResult result = Run({dir_.native()});
  EXPECT_EQ(result.exit_status, 1) << result.err;
  for (const char* line :
       {"Values: record 1, field 'Code': bytes after the terminating zero byte of its text are "
        "not zero\n",
        "Values: 1 problem\n",
        "Names: field definition 2 'Num': the length byte of FieldName exceeds its capacity\n",
        "Names: 1 problem\n"}) {
    EXPECT_NE(result.out.find(line), std::string::npos) << line << result.out;
  }
}

TEST_F(KuraCheckTest, AMissingIndexFileIsReportedAndNotMadeAgain) {
  MakeTable("Tree");
  ASSERT_EQ(std::remove(dir_.NativePath("Tree.idx").c_str()), 0);
  CommandResult result = Run({dir_.native(), "Tree"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.out.find("Tree: index file: missing\n"), std::string::npos) << result.out;
  EXPECT_FALSE(NativeFileExists(dir_.NativePath("Tree.idx")));
}

TEST_F(KuraCheckTest, TablesThatCannotBeOpenedAndBadUsage) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* output;  // a part of standard output or error
  };
  // Usage faults exit with 2, a table that cannot be opened with 1, and --help or an empty
  // directory with 0.
  const std::vector<Case> cases = {
      {{dir_.native(), "Absent"}, 1, "Absent: cannot be checked: Kura Engine Error # 11010"},
      {{dir_.native()}, 0, "no tables in"},
      {{}, 2, "usage: kura-check DIR [TABLE]"},
      {{dir_.native(), "A", "B"}, 2, "usage:"},
      {{"--verbose", dir_.native()}, 2, "unknown option --verbose"},
      {{"--help"}, 0, "usage: kura-check DIR [TABLE]"},
  };
  // The cases share this test's empty directory: the failed check of Absent must create no table
  // there, or the next case would not report "no tables in".
  for (const Case& c : cases) {
    CommandResult result = Run(c.arguments);
    SCOPED_TRACE(result.out + result.err);
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_NE((result.out + result.err).find(c.output), std::string::npos);
  }
}

}  // namespace
