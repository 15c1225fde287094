// BLOB values through the tools: kura-edit stores the forms kura-dump shows (a memo's text,
// {"hex": ...} for other values, null for empty), and kura-check walks the BLOB file's chains.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/format/blob_block.h"
#include "engine/format/blob_header.h"
#include "tests/support/blob_table.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace kura_test;

const std::string kEdit = std::string(KURA_TOOLS_DIR) + "/kura-edit";
const std::string kDump = std::string(KURA_TOOLS_DIR) + "/kura-dump";
const std::string kCheck = std::string(KURA_TOOLS_DIR) + "/kura-check";

class KuraBlobToolsTest : public BlobFixture {
 protected:
  // Writes the edits as a JSON Lines file in the temporary directory, replacing any earlier one,
  // and runs kura-edit on it against this fixture's table.
  CommandResult Edit(const std::string& input) {
    const std::string path = dir_.NativePath("edits.jsonl");
    WriteNativeFile(path, input);
    return RunCommand(kEdit, {dir_.native(), kTable, path});
  }
};

TEST_F(KuraBlobToolsTest, EditStoresWhatDumpShowsAndCheckStaysClean) {
  MakeTable({.block_size = 64});
  const std::string long_text(300, 'z');  // several 46-byte blocks
  // Two appends, two modifies, a locate of b, and two appends whose Data values must be refused.
  const CommandResult edit = Edit(
      "{\"op\":\"append\",\"values\":{\"Code\":\"a\",\"Memo\":\"\xE6\x97\xA5 note\",\"Data\":{\"hex\":\"00ff10\"}}}\n"
      "{\"op\":\"append\",\"values\":{\"Code\":\"b\",\"Memo\":\"" + long_text + "\"}}\n"
      "{\"op\":\"modify\",\"where\":{\"Code\":\"b\"},\"values\":{\"Memo\":\"short\",\"Data\":{\"hex\":\"AB\"}}}\n"
      "{\"op\":\"modify\",\"where\":{\"Code\":\"a\"},\"values\":{\"Data\":null}}\n"
      "{\"op\":\"locate\",\"where\":{\"Code\":\"b\"}}\n"
      "{\"op\":\"append\",\"values\":{\"Code\":\"c\",\"Data\":\"text\"}}\n"
      "{\"op\":\"append\",\"values\":{\"Code\":\"c\",\"Data\":{\"hex\":\"0g\"}}}\n");
  // Splits standard output at each newline; text after the last newline is dropped.
  const std::vector<std::string> answers = [&] {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = edit.out.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(edit.out.substr(start, end - start));
    }
    return lines;
  }();
  // One answer per input line, refused ones included, so kura-edit goes on after a bad line.
  ASSERT_EQ(answers.size(), 7u) << edit.out << edit.err;
  EXPECT_EQ(answers[0], "{\"ok\":true,\"slot\":1,\"id\":1}");
  EXPECT_EQ(answers[3], "{\"ok\":true,\"slot\":1}");
  // The locate answer shows b as modified: the hex written as AB comes back in lower case.
  EXPECT_NE(answers[4].find("\"Memo\":\"short\",\"Data\":{\"hex\": \"ab\"}"), std::string::npos)
      << answers[4];
  // A binary value is not text, and hexadecimal must be whole bytes.
  EXPECT_NE(answers[5].find("KURA_BADINPUT"), std::string::npos) << answers[5];
  EXPECT_NE(answers[6].find("KURA_BADINPUT"), std::string::npos) << answers[6];

  const CommandResult dump = RunCommand(kDump, {dir_.native(), kTable, "--json"});
  ASSERT_EQ(dump.exit_status, 0) << dump.err;
  // Record a keeps its UTF-8 memo, and its Data, set to null by the fourth edit, reads back as
  // null.
  EXPECT_NE(dump.out.find("\"Code\": \"a\", \"Memo\": \"\xE6\x97\xA5 note\", \"Data\": null"),
            std::string::npos)
      << dump.out;
  EXPECT_NE(dump.out.find("\"Code\": \"b\", \"Memo\": \"short\", \"Data\": {\"hex\": \"ab\"}"),
            std::string::npos)
      << dump.out;
  const CommandResult text = RunCommand(kDump, {dir_.native(), kTable});
  EXPECT_NE(text.out.find("Memo=\"short\" (block "), std::string::npos) << text.out;

  // A zero exit means the BLOB file's chains still agree after b's 300-character memo was replaced
  // by a short one.
  const CommandResult check = RunCommand(kCheck, {dir_.native(), kTable});
  EXPECT_EQ(check.exit_status, 0) << check.out << check.err;
}

TEST_F(KuraBlobToolsTest, CheckReportsADamagedChainAndDumpShowsTheValueAsInvalid) {
  MakeTable();
  {
    // The cursor lives in its own scope so it is gone before the file is read and rewritten byte
    // by byte.
    auto cursor = NewCursor();
    Append(*cursor, "a", Pattern(1000));
    Append(*cursor, "b", Pattern(1000, 7));
  }
  BlobImage file = ReadBlobFile();
  kura::TBlockHeader second = file.Block(2);
  // Block 2's forward link is bent, so record a's chain reaches block 5, whose back link still
  // names block 4.
  second.NextNumber = 5;  // into record b's chain
  file.SetBlock(2, second);
  WriteBlobFile(file);

  const CommandResult check = RunCommand(kCheck, {dir_.native(), kTable});
  EXPECT_EQ(check.exit_status, 1);
  EXPECT_NE(check.out.find("record 1, field 'Memo': block 5 links back to 4 instead of 2"),
            std::string::npos)
      << check.out;

  // The dump still succeeds and marks the damaged value as invalid with the engine's error text.
  const CommandResult dump = RunCommand(kDump, {dir_.native(), kTable, "--json"});
  ASSERT_EQ(dump.exit_status, 0) << dump.err;
  EXPECT_NE(dump.out.find("\"Memo\": {\"invalid\": \"Kura Engine Error # 8963"), std::string::npos)
      << dump.out;
}

TEST_F(KuraBlobToolsTest, CheckFindsBlocksUsedTwiceAndLostBlocks) {
  MakeTable();
  {
    auto cursor = NewCursor();
    Append(*cursor, "a", Pattern(10));
    Append(*cursor, "b", Pattern(10, 7));
  }
  BlobImage file = ReadBlobFile();
  // The header is edited in the decoded copy and encoded back over the image's first bytes.
  kura::TBlobHeader header = file.Header();
  header.NextFreeBlock = 2;  // record b's chain handed out again
  header.NextEndingBlock = 4;
  header.Encode(reinterpret_cast<uint8_t*>(file.bytes.data()));
  // The image becomes 512 + 3 * 512 = 2048 bytes; any bytes added are zero.
  file.bytes.resize(512 + 3 * 512, '\0');  // block 3: in no chain
  WriteBlobFile(file);
  const CommandResult check = RunCommand(kCheck, {dir_.native(), kTable});
  EXPECT_EQ(check.exit_status, 1);
  // The free list now starts at a block record b still uses, which the check reports by record and
  // field.
  EXPECT_NE(check.out.find("BLOB free-block chain: block 2 is free but also in the chain of "
                           "record 2, field 'Memo'"),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("BLOB file: 1 blocks are in no chain and not free (the first is block 3)"),
            std::string::npos)
      << check.out;
}

}  // namespace
