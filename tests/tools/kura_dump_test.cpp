// kura-dump against data files built by code: the text and JSON forms, damaged files, usage.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/io/data_engine.h"
#include "engine/format/bcd.h"
#include "engine/format/blob_block.h"
#include "engine/format/blob_header.h"
#include "engine/format/date_time.h"
#include "tests/support/child_process.h"
#include "tests/support/data_file_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using kura_test::MakeField;
using kura_test::RecordBuilder;
using kura_test::RunCommand;
using namespace kura;

// Path of the built kura-dump program; every test runs it as a separate process and reads only its
// exit status, standard output and standard error.
const std::string kTool = std::string(KURA_TOOLS_DIR) + "/kura-dump";

class KuraDumpTest : public ::testing::Test {
 protected:
  // One field of every kind and three slots: two live records and a deleted one.
  void WriteFixture() {
    // The position in this list fixes each field's 1-based number, which the builder calls below
    // use: Set(9, ...) fills Money and SetBytes(13, ...) fills Memo.
    kura_test::TableDefinition table;
    table.description = "cash book";
    table.fields = {MakeField("Name", dtString, 0, 10), MakeField("Day", dtDate),
                   MakeField("At", dtTime),            MakeField("Stamp", dtTimeStamp),
                   MakeField("Ok", dtBoolean),         MakeField("Small", dtSmallInt),
                   MakeField("Count", dtInteger),      MakeField("Amount", dtFloat),
                   MakeField("Money", dtBCD),          MakeField("Raw", dtBytes, 0, 3),
                   MakeField("Word", dtWord),          MakeField("Big", dtLargeInt),
                   MakeField("Memo", dtBlob, fsMemo)};
    // Index 8 counts from zero, so this is Money, field 9 in the dump, which prints it with these
    // two decimals.
    table.fields[8].Decimals = 2;
    auto fields = kura_test::PreparedFields(table.fields);
    // One record length shared by all three builders, so every slot in the file has the same size.
    uint16_t length = static_cast<uint16_t>(ComputeRecordLength(fields.data(), fields.size()));
    uint8_t bcd[kBcdSize];
    // The dumps expect this value to show as -12.50, written with the field's two decimals.
    EncodeBcd(-125000, 2, bcd);
    uint8_t blob[8];
    PutI32(blob, -1);  // a handle: sets the flag; the block number is put below
    RecordBuilder first(fields, length);
    // 43200000 milliseconds is 12 hours, so At reads 12:00:00.000; the 5 added to Stamp shows as
    // the .005 in its expected text.
    first.SetText(1, "A\x82\xa0")  // "A" and hiragana A in Shift_JIS
        .Set(2, int32_t{738916})
        .Set(3, int32_t{43200000})
        .Set(4, 63839793600000.0 + 5)
        .Set(5, uint16_t{1})
        .Set(6, int16_t{-2})
        .Set(7, int32_t{42})
        .Set(8, 2.5)
        .SetBytes(9, std::vector<uint8_t>(bcd, bcd + kBcdSize))
        .SetBytes(10, {0x00, 0xab, 0x7f})
        .Set(11, uint16_t{65535})
        .Set(12, int64_t{-9000000000})
        .SetBytes(13, std::vector<uint8_t>(blob, blob + 8))
        .SetID(1);
    // The finished bytes are copied so that the blob handle's block number and signature can be
    // patched after building.
    std::vector<uint8_t> one = first.bytes();
    PutI32(one.data() + fields[12].Offset + 1, 1);   // block 1
    PutI32(one.data() + fields[12].Offset + 5, 99);  // signature 99
    // Only Name and the id are set, so the other fields read as null (Day=null in the JSON test);
    // the quote in Name exercises escaping.
    std::vector<uint8_t> two = RecordBuilder(fields, length).SetText(1, "quote\"").SetID(2).bytes();
    // Every field is left null; the record only has to carry id 3 before it is flagged as deleted.
    std::vector<uint8_t> gone = RecordBuilder(fields, length).SetID(3).bytes();
    gone[0] = 1;  // deleted, end of the chain
    TDataEngine engine;
    // The records go in as slots 1, 2 and 3 in this order, which is the slot numbering both dump
    // forms print.
    kura_test::WriteDataFile(&engine, dir_.EnginePath("SORAMI.dat"), table, {one, two, gone});
    // The memo's chain: one block holding "memo" and hiragana A in Shift_JIS.
    std::string chains(512 + 512, '\0');
    TBlobHeader header;
    header.VersionNum = kBlobFileVersion;
    engine.SignatureDigest().ToBytes(header.FileSignature.data());
    header.NextEndingBlock = 2;
    header.Encode(reinterpret_cast<uint8_t*>(chains.data()));
    const std::string memo = "memo \x82\xa0";
    TBlockHeader block;
    block.Length = static_cast<uint16_t>(memo.size());
    // This must equal the 99 patched into the record, and the text dump repeats both numbers as
    // "(block 1, signature 99)".
    block.Signature = 99;
    block.TotalLength = static_cast<int32_t>(memo.size());
    block.Encode(reinterpret_cast<uint8_t*>(chains.data() + 512));
    // The memo's bytes follow the block header directly inside block 1.
    chains.replace(512 + kBlockHeaderSize, memo.size(), memo);
    kura_test::WriteNativeFile(dir_.NativePath("SORAMI.blb"), chains);
  }

  kura_test::TempDir dir_;
};

TEST_F(KuraDumpTest, TextShowsHeaderFieldsAndEverySlot) {
  WriteFixture();
  // The table is named without its extension here and as SORAMI.dat in the JSON test, and
  // kura-dump accepts both.
  auto r = RunCommand(kTool, {dir_.native(), "SORAMI"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find("Table SORAMI"), std::string::npos);
  // Three slots are written and the next ending record is 4; RecordCount is 2 because only the
  // live records are counted, not deleted slot 3.
  EXPECT_NE(r.out.find("  NextEndingRecord: 4\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  RecordCount: 2\n"), std::string::npos);
  EXPECT_NE(r.out.find("  Description: cash book\n"), std::string::npos);
  // The garbage test below depends on this layout: Name starts at byte 25 of a slot and takes 11
  // bytes for a string of 10.
  EXPECT_NE(r.out.find("  1 Name string(10) offset 25 size 11\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  9 Money bcd decimals 2"), std::string::npos);
  // The Shift_JIS bytes of Name and Memo come out as UTF-8 in both output forms.
  EXPECT_NE(r.out.find("  1 live id 1: Name=\"A\xe3\x81\x82\" Day=\"2024-01-31\" "
                       "At=\"12:00:00.000\" Stamp=\"2024-01-01 12:00:00.005\" Ok=true Small=-2 "
                       "Count=42 Amount=2.5 Money=-12.50 Raw=\"00ab7f\" Word=65535 "
                       "Big=-9000000000 Memo=\"memo \xe3\x81\x82\" (block 1, signature 99)\n"),
            std::string::npos)
      << r.out;
  // Deleted slots are still listed, with their id, their chain link (next 0) and their values.
  EXPECT_NE(r.out.find("  3 deleted id 3 next 0: Name=null"), std::string::npos) << r.out;
}

TEST_F(KuraDumpTest, JsonHasHeaderFieldsAndRecords) {
  WriteFixture();
  auto r = RunCommand(kTool, {dir_.native(), "SORAMI.dat", "--json"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::string& o = r.out;
  // The first 16 characters, so the document has to open with the header object.
  EXPECT_EQ(o.substr(0, 16), "{\n  \"header\": {\n");
  EXPECT_NE(o.find("\"UpdateStamp\": "), std::string::npos);
  EXPECT_NE(o.find("\"RecordLength\": "), std::string::npos);
  EXPECT_NE(o.find("\"Encrypted\": false"), std::string::npos);
  // Compared as a fixed string, so any change in how the written file signature is formed breaks
  // this check.
  EXPECT_NE(o.find("\"FileSignature\": \"8abe8e592364cb403d71d2e3bc64d001\""), std::string::npos);
  EXPECT_NE(o.find("{\"FieldNum\": 1, \"FieldName\": \"Name\", \"Description\": \"\", "
                   "\"DataType\": 1, \"TypeName\": \"string\", \"SubType\": 0, \"Length\": 10, "
                   "\"Decimals\": 0, \"DataSize\": 11, \"Offset\": 25"),
            std::string::npos)
      << o;
  // The same record as in the text form: numbers and booleans are bare, Money is the bare number
  // -12.50, and Memo has no block or signature note.
  EXPECT_NE(o.find("{\"slot\": 1, \"status\": \"live\", \"id\": 1, \"values\": {"
                   "\"Name\": \"A\xe3\x81\x82\", \"Day\": \"2024-01-31\", "
                   "\"At\": \"12:00:00.000\", \"Stamp\": \"2024-01-01 12:00:00.005\", "
                   "\"Ok\": true, \"Small\": -2, \"Count\": 42, \"Amount\": 2.5, "
                   "\"Money\": -12.50, \"Raw\": \"00ab7f\", \"Word\": 65535, "
                   "\"Big\": -9000000000, \"Memo\": \"memo \xe3\x81\x82\"}}"),
            std::string::npos)
      << o;
  EXPECT_NE(o.find("{\"slot\": 2, \"status\": \"live\", \"id\": 2, \"values\": {"
                   "\"Name\": \"quote\\\"\", \"Day\": null"),
            std::string::npos)
      << o;
  EXPECT_NE(o.find("{\"slot\": 3, \"status\": \"deleted\", \"id\": 3, \"next\": 0"),
            std::string::npos);
  // The last 8 characters: the records array is the final member and the output ends with a
  // newline.
  EXPECT_EQ(o.substr(o.size() - 8), "}\n  ]\n}\n");
}

TEST_F(KuraDumpTest, DamagedFilesEndInTheEngineMessage) {
  WriteFixture();
  const std::string path = dir_.NativePath("SORAMI.dat");
  const std::string good = kura_test::ReadNativeFile(path);
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  // One byte after the last slot; the test expects the size check to report it as header
  // corruption.
  std::string longer = good + "x";
  std::string old = good;
  // Expected to be rejected with the version error, not as header corruption.
  old[8] = 5;
  std::string fields = good;
  // 60000 is written into the two bytes at 47; the expected message is header corruption.
  PutU16(reinterpret_cast<uint8_t*>(&fields[47]), 60000);
  // Only 300 bytes are kept, so the read itself fails (a read error message) before any header
  // check.
  std::string cut = good.substr(0, 300);
  std::string slots = good;
  // 2000000000 is written into the four bytes at 29; this is also expected to be header
  // corruption.
  PutI32(reinterpret_cast<uint8_t*>(&slots[29]), 2000000000);
  const Case cases[] = {
      {"a byte too many", longer, "Header information corrupt in the table 'SORAMI'"},
      {"old version", old, "The table 'SORAMI' is not the correct version"},
      {"impossible field count", fields, "Header information corrupt in the table 'SORAMI'"},
      {"cut inside the header", cut, "Error reading from the table or backup file 'SORAMI'"},
      {"impossible slot count", slots, "Header information corrupt in the table 'SORAMI'"},
  };
  // Each case writes a whole copy made from good, so only one damage is ever present at a time.
  for (const Case& c : cases) {
    kura_test::WriteNativeFile(path, c.bytes);
    auto r = RunCommand(kTool, {dir_.native(), "SORAMI", "--json"});
    EXPECT_EQ(r.exit_status, 1) << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
  }
  auto missing = RunCommand(kTool, {dir_.native(), "NOTHERE"});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_NE(missing.err.find("'NOTHERE' does not exist"), std::string::npos) << missing.err;
}

TEST_F(KuraDumpTest, GarbageInARecordSlotIsShownNotTrusted) {
  WriteFixture();
  const std::string path = dir_.NativePath("SORAMI.dat");
  std::string b = kura_test::ReadNativeFile(path);
  const size_t slot1 = 512 + 768 * 13;
  // Fill slot 1 after its header with 0xFF: flags 255 read as null, nothing crashes.
  std::memset(&b[slot1 + 25], 0xFF, 40);
  // Slot 2: a date and a BCD that do not decode, and a string without a terminator.
  auto fields = kura_test::PreparedFields({MakeField("Name", dtString, 0, 10),
                                           MakeField("Day", dtDate)});
  // Everything from slot1 to the end of the file is the three equal slots, so one third of it is
  // the slot size.
  const size_t length = b.size() - slot1;  // three slots
  const size_t slot2 = slot1 + length / 3;
  // Name's flag at 25 is set to 1, and 11 'z' bytes at 26..36 fill all of its data with no
  // terminator; Day's flag at 37 is set to 1 with the value -5 at 38.
  b[slot2 + 25] = 1;
  std::memset(&b[slot2 + 26], 'z', 11);
  b[slot2 + 37] = 1;
  PutI32(reinterpret_cast<uint8_t*>(&b[slot2 + 38]), -5);
  kura_test::WriteNativeFile(path, b);
  auto r = RunCommand(kTool, {dir_.native(), "SORAMI"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // Slot 1 keeps its status and id because only bytes from 25 on were overwritten.
  EXPECT_NE(r.out.find("  1 live id 1: Name=null Day=null"), std::string::npos) << r.out;
  // Name stops after the field's 11 bytes, and a date that does not decode is printed as "invalid"
  // with its raw number.
  EXPECT_NE(r.out.find("Name=\"zzzzzzzzzzz\" Day=\"invalid -5\""), std::string::npos) << r.out;
}

TEST_F(KuraDumpTest, UsageAndHelp) {
  // --help alone prints the usage on standard output and ends with 0.
  auto help = RunCommand(kTool, {"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_NE(help.out.find("usage: kura-dump DIR TABLE [--json]"), std::string::npos);
  // No arguments, one, three positional ones, or an unknown option: each must end with 2 and the
  // usage on standard error.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"only-dir"}, {"a", "b", "c"}, {"a", "b", "--bogus"}}) {
    auto r = RunCommand(kTool, args);
    EXPECT_EQ(r.exit_status, 2) << args.size();
    EXPECT_NE(r.err.find("usage:"), std::string::npos);
  }
}

}  // namespace
