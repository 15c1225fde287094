// Programs that run out of room: a real limit on the size of the files a program may write
// (RLIMIT_FSIZE; a write past it fails as a full disk's would, also in the middle of a write).
// An append that needs a new record slot, a new index page or new BLOB blocks (and a modify that
// needs new blocks) must leave the table exactly as it was before the operation, tell the user
// the engine's message, and succeed once there is room.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/reliability/cash_book.h"
#include "tests/support/temp_dir.h"

namespace kura_reliability {
namespace {

class FullDiskTest : public testing::Test {
 protected:
  // Imports `lines` entries "<prefix>-0001"... without a limit.
  void Fill(const std::string& prefix, int lines) {
    const TProgramResult filled =
        RunImport(book_.WriteExport(prefix + ".csv", ExportLines(prefix, lines)), book_.Table(),
                  {"--no-backup"});
    ASSERT_EQ(filled.status, 0) << filled.out << filled.err;
  }

  int64_t SizeOf(const std::string& name) const {
    return static_cast<int64_t>(kura_test::ReadNativeFile(book_.Table() + "/" + name).size());
  }
  int64_t LargestFile() const {
    int64_t largest = 0;
    for (const auto& [name, bytes] : book_.TableFiles()) {
      largest = std::max<int64_t>(largest, static_cast<int64_t>(bytes.size()));
    }
    return largest;
  }

  static TProgramOptions Limited(int64_t limit, const std::string& input = "") {
    TProgramOptions options;
    options.environment = {"KURA_CODEPAGE=932"};
    options.file_size_limit = limit;
    options.input = input;
    return options;
  }

  TCashBook book_;
};

// An import meets the full disk at the entry whose record slot does not fit: the entries before
// it stay, that one leaves nothing behind (not even the part of its slot that fitted), the
// import names the line, and the rest goes in once there is room.
TEST_F(FullDiskTest, ImportStopsCleanlyWhereTheDiskIsFull) {
  // A big book: the entries' data file is the largest file, the one that fills.
  Fill("E", 700);
  ASSERT_EQ(SizeOf("SORAMI.dat"), LargestFile());
  const int64_t before_one = SizeOf("SORAMI.dat");
  Fill("S", 1);
  const int64_t slot = SizeOf("SORAMI.dat") - before_one;
  ASSERT_GT(slot, 8);
  struct Case {
    const char* name;
    int64_t room;  // bytes the data file may still grow by
  };
  for (const Case& c : {Case{"the next slot does not fit", 0},
                        Case{"the eleventh slot fits in part", 10 * slot + slot / 2}}) {
    SCOPED_TRACE(c.name);
    const int expected_stop = static_cast<int>(c.room / slot) + 1;
    const TBookContents before = book_.Read();
    ASSERT_EQ(before.error, "");
    const std::vector<std::string> lines = ExportLines(std::string("M") + c.name[4], 40);
    const TProgramResult stopped =
        RunImport(book_.WriteExport("more.csv", lines), book_.Table(), {"--no-backup"},
                  Limited(SizeOf("SORAMI.dat") + c.room));
    EXPECT_EQ(stopped.status, 1) << stopped.out << stopped.err;
    EXPECT_NE(stopped.out.find("\"outcome\":\"engine_error\""), std::string::npos) << stopped.out;
    EXPECT_NE(stopped.out.find("\"stop_line\":" + std::to_string(expected_stop) + ","),
              std::string::npos)
        << stopped.out;
    EXPECT_NE(stopped.err.find("Kura Engine Error"), std::string::npos) << stopped.err;
    EXPECT_NE(stopped.err.find(std::to_string(expected_stop) + " 行目で中断しました"),
              std::string::npos)
        << stopped.err;

    const TBookContents after = book_.Read();
    ASSERT_EQ(after.error, "");
    std::vector<std::string> expected = before.descriptions;
    for (int i = 0; i + 1 < expected_stop; ++i) {
      char description[16];
      std::snprintf(description, sizeof description, "M%c-%04d", c.name[4], i + 1);
      expected.push_back(description);
    }
    EXPECT_EQ(after.descriptions, expected);
    const TProgramResult checked = book_.Check();
    EXPECT_EQ(checked.status, 0) << checked.out;

    // With room again, the rest goes in.
    const TProgramResult resumed = RunImport(
        book_.WriteExport("rest.csv",
                          std::vector<std::string>(lines.begin() + (expected_stop - 1), lines.end())),
        book_.Table(), {"--no-backup"});
    EXPECT_EQ(resumed.status, 0) << resumed.out << resumed.err;
    EXPECT_EQ(book_.Read().descriptions.size(), before.descriptions.size() + lines.size());
    EXPECT_EQ(book_.Check().status, 0);
  }
}

// A table whose keys are long, so that its index file is its largest file and every new entry
// soon needs a new index page: with no room to grow that file, the appends that split a page
// fail with the engine's error and leave nothing behind, while those that fit, and modifies and
// deletes (which never need new room), go on; with room again the failed appends succeed.
TEST_F(FullDiskTest, PageSplitsThatFindNoRoomChangeNothing) {
  kura_test::TempDir dir;
  const std::string schema = dir.NativePath("LONGKEY.json");
  kura_test::WriteNativeFile(
      schema,
      R"({"fields": [{"name": "Code", "type": "string", "length": 200},)"
      R"( {"name": "Name", "type": "string", "length": 200}],)"
      R"( "primary_index": {"fields": ["Code"]},)"
      R"( "indexes": [{"name": "ByName", "fields": ["Name"]}]})");
  const TProgramResult created =
      RunProgram(kToolsDir + "/kura-create", {dir.native(), "LONGKEY", schema});
  ASSERT_EQ(created.status, 0) << created.out << created.err;
  const int64_t limit = static_cast<int64_t>(
      kura_test::ReadNativeFile(dir.NativePath("LONGKEY.idx")).size());
  const auto code = [](int i) { return "code-" + std::to_string(1000 + i); };
  const auto run = [&](const std::string& lines, int64_t file_limit) {
    TProgramOptions options = Limited(file_limit, lines);
    if (file_limit == 0) options.file_size_limit.reset();
    return RunProgram(kToolsDir + "/kura-edit", {dir.native(), "LONGKEY"}, options);
  };
  const auto found = [&](int i) {
    const TProgramResult located =
        run(R"({"op":"locate","where":{"Code":")" + code(i) + "\"}}\n", 0);
    return located.out.find("\"found\":true") != std::string::npos;
  };

  std::string appends;
  for (int i = 0; i < 30; ++i) {
    appends += R"({"op":"append","values":{"Code":")" + code(i) + R"(","Name":"name )" +
               std::to_string(30 - i) + "\"}}\n";
  }
  const TProgramResult limited = run(appends, limit);
  std::vector<std::string> answers;
  for (size_t at = 0, end; (end = limited.out.find('\n', at)) != std::string::npos; at = end + 1) {
    answers.push_back(limited.out.substr(at, end - at));
  }
  ASSERT_EQ(answers.size(), 30u) << limited.out << limited.err;
  std::vector<int> failed;
  for (int i = 0; i < 30; ++i) {
    const std::string& answer = answers[static_cast<size_t>(i)];
    if (answer.rfind("{\"ok\":true", 0) == 0) {
      EXPECT_TRUE(found(i)) << i;
    } else {
      EXPECT_NE(answer.find("Kura Engine Error"), std::string::npos) << answer;
      EXPECT_FALSE(found(i)) << "a failed append left its record: " << i;
      failed.push_back(i);
    }
  }
  ASSERT_FALSE(failed.empty()) << "no append needed a new page";
  EXPECT_EQ(RunProgram(kToolsDir + "/kura-check", {dir.native()}).status, 0);

  // Still without room: a modify of a stored record and a delete.
  const TProgramResult edited =
      run(R"({"op":"modify","where":{"Code":")" + code(0) + R"("},"values":{"Name":"renamed"}})" "\n"
          R"({"op":"delete","where":{"Code":")" + code(1) + "\"}}\n",
          limit);
  EXPECT_EQ(edited.status, 0) << edited.out << edited.err;
  EXPECT_FALSE(found(1));
  EXPECT_EQ(RunProgram(kToolsDir + "/kura-check", {dir.native()}).status, 0);

  // With room again.
  std::string again;
  for (int i : failed) {
    again += R"({"op":"append","values":{"Code":")" + code(i) + R"(","Name":"later"}})" "\n";
  }
  const TProgramResult later = run(again, 0);
  EXPECT_EQ(later.status, 0) << later.out << later.err;
  for (int i : failed) EXPECT_TRUE(found(i)) << i;
  const TProgramResult checked = RunProgram(kToolsDir + "/kura-check", {dir.native()});
  EXPECT_EQ(checked.status, 0) << checked.out;
}


// A table whose BLOB file is its largest file: a memo of many blocks that finds no room to grow
// that file fails with the engine's error, for an append as for a modify, and leaves all three
// files byte for byte as they were (no record, no half chain, no lost old memo); with room again
// the same operation succeeds.
TEST_F(FullDiskTest, BlobWritesThatFindNoRoomChangeNothing) {
  // The schema lives apart from the table, whose folder then holds only the table's files.
  kura_test::TempDir dir, schema_dir;
  const std::string schema = schema_dir.NativePath("MEMOS.json");
  kura_test::WriteNativeFile(
      schema,
      R"({"blob_block_size": 512, "fields": [{"name": "Code", "type": "string", "length": 8},)"
      R"( {"name": "Memo", "type": "blob", "subtype": "memo"}],)"
      R"( "primary_index": {"fields": ["Code"]}})");
  const std::string table = dir.native();
  const TProgramResult created = RunProgram(kToolsDir + "/kura-create", {table, "MEMOS", schema});
  ASSERT_EQ(created.status, 0) << created.out << created.err;
  const auto edit = [&](const std::string& line, std::optional<int64_t> limit) {
    TProgramOptions options = Limited(0, line + "\n");
    options.file_size_limit = limit;
    return RunProgram(kToolsDir + "/kura-edit", {table, "MEMOS"}, options);
  };
  const auto memo_of = [&](const std::string& code) {
    const TProgramResult located =
        edit(R"({"op":"locate","where":{"Code":")" + code + "\"}}", std::nullopt);
    const size_t at = located.out.find("\"Memo\":\"");
    if (at == std::string::npos) return std::string("(none) ") + located.out;
    const size_t start = at + 8;
    return located.out.substr(start, located.out.find('"', start) - start);
  };
  const std::string stored(40000, 's');
  const TProgramResult first =
      edit(R"({"op":"append","values":{"Code":"first","Memo":")" + stored + "\"}}", std::nullopt);
  ASSERT_EQ(first.status, 0) << first.out << first.err;

  const std::map<std::string, std::string> initial = TCashBook::FilesIn(table);
  ASSERT_EQ(initial.size(), 3u);
  int64_t blob_size = 0, largest = 0;
  for (const auto& [name, bytes] : initial) {
    largest = std::max<int64_t>(largest, static_cast<int64_t>(bytes.size()));
    if (name == "MEMOS.blb") blob_size = static_cast<int64_t>(bytes.size());
  }
  ASSERT_EQ(blob_size, largest) << "the BLOB file must be the one that fills";

  const std::string longer(60000, 'n');  // more blocks than the old memo frees
  struct Case {
    const char* name;
    std::string operation;
    std::string code;       // the record the operation writes
    std::string memo_then;  // its memo before (empty: no such record)
  };
  const Case cases[] = {
      {"append", R"({"op":"append","values":{"Code":"second","Memo":")" + longer + "\"}}",
       "second", ""},
      {"modify",
       R"({"op":"modify","where":{"Code":"first"},"values":{"Memo":")" + longer + "\"}}",
       "first", stored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::map<std::string, std::string> before = TCashBook::FilesIn(table);
    const int64_t limit = static_cast<int64_t>(before.at("MEMOS.blb").size());
    // No room at all, and room for a few blocks of the chain: what did fit must not stay.
    for (const int64_t room : {int64_t{0}, int64_t{1500}}) {
      SCOPED_TRACE(room);
      const TProgramResult full = edit(c.operation, limit + room);
      EXPECT_EQ(full.status, 1) << full.out << full.err;
      EXPECT_EQ(full.out.rfind("{\"ok\":false", 0), 0u) << full.out;
      EXPECT_NE(full.out.find("KURA_WRITEERR"), std::string::npos) << full.out;
      EXPECT_NE(full.out.find("Kura Engine Error"), std::string::npos) << full.out;
      const std::map<std::string, std::string> after = TCashBook::FilesIn(table);
      ASSERT_EQ(after.size(), before.size());
      for (const auto& [name, bytes] : before) {
        EXPECT_TRUE(after.at(name) == bytes) << name << " changed by the failed " << c.name;
      }
      if (c.memo_then.empty()) {
        EXPECT_NE(memo_of(c.code).rfind("(none)", 0), std::string::npos);
      } else {
        EXPECT_EQ(memo_of(c.code), c.memo_then);
      }
      const TProgramResult checked = RunProgram(kToolsDir + "/kura-check", {table});
      EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    }

    const TProgramResult roomy = edit(c.operation, std::nullopt);
    EXPECT_EQ(roomy.status, 0) << roomy.out << roomy.err;
    EXPECT_EQ(memo_of(c.code), longer);
    const TProgramResult checked = RunProgram(kToolsDir + "/kura-check", {table});
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  }
}

}  // namespace
}  // namespace kura_reliability
