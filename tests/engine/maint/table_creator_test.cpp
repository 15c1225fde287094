/*
 * Tests CreateTable on the files it writes: a new table has the sizes and header values of an
 * empty table, and the index page size follows the largest key unless one is given. Each invalid
 * description is refused with its own error code and the table, field and index names the error
 * reports. An existing table or an unusable name is refused, and a failed write leaves no partial
 * table. Each test gets a temporary directory and an initialized engine, creates tables there
 * through Create, and inspects them either as raw bytes or by opening the data and index files
 * with header checks.
 */
#include "engine/maint/table_creator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/io/data_engine.h"
#include "engine/io/engine_error.h"
#include "engine/io/error_codes.h"
#include "engine/format/blob_header.h"
#include "engine/format/data_file.h"
#include "engine/format/index_file.h"
#include "engine/base/md5.h"
#include "platform/file_system.h"
#include "tests/support/fake_table_owner.h"
#include "tests/support/temp_dir.h"
#include "tests/support/data_file_builder.h"

namespace kura {
namespace {

using kura_test::FakeTableOwner;

using kura_test::MakeField;

// Builds an index description; an index is unique only when asked, and RichTable gives its primary
// index an empty name.
TIndexDescription Index(const char* name, std::vector<AnsiString> fields, bool unique = false) {
  TIndexDescription d;
  d.Name = name;
  d.FieldNames = std::move(fields);
  d.Unique = unique;
  return d;
}

// snprintf truncates at 31 characters, far beyond the short prefixes and counts used here, e.g.
// ("F", 1024) gives "F1024".
std::string Numbered(const char* prefix, int i) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%d", prefix, i);
  return name;
}

// The code and the three names an engine error carries; the default value, code 0 with empty
// names, stands for no error at all.
struct RaisedError {
  uint16_t code = 0;
  std::string table_name;
  std::string field_name;
  std::string index_name;
};

// Only EKuraEngineError is caught, so any other exception reaches the test; a normal return yields
// code 0, which fails any comparison with an error code.
RaisedError ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EKuraEngineError& e) {
    return {e.ErrorCode(), e.ErrorTableName(), e.ErrorFieldName(), e.ErrorIndexName()};
  }
  return {};
}

// A table of every kind of field, with a declared primary index, two secondary indexes and a
// text index.
TTableDescription RichTable() {
  TTableDescription t;
  // Key definitions number fields from 1, so Code is 1, Note 2 and Memo 3, and the text index over
  // Note and Memo lists 2 and 3. Memo is the one BLOB field, hence BlobFieldCount 1.
  t.Fields = {MakeField("Code", dtString, 0, 4), MakeField("Note", dtString, 0, 40),
              MakeField("Memo", dtBlob, fsMemo),  MakeField("Day", dtDate),
              MakeField("Amount", dtFloat),       MakeField("Count", dtInteger, fsAutoInc)};
  t.Fields[1].Default = "none";
  t.Fields[4].Minimum = "0";
  t.Fields[3].Required = true;
  // The field is named "code" in lower case; the expected KeyFields[0] of 1 shows the lookup
  // ignores case.
  t.PrimaryIndex = Index("", {"code"});
  t.SecondaryIndexes = {Index("ByDay", {"Day", "Amount"}), Index("ByNote", {"Note"}, true)};
  // DescendingFields runs parallel to FieldNames: Day ascending, Amount descending.
  t.SecondaryIndexes[0].DescendingFields = {false, true};
  t.SecondaryIndexes[1].CaseInsensitive = true;
  t.SecondaryIndexes[1].Compression = icFull;
  t.TextIndexFields = {"Note", "Memo"};
  t.Description = "a rich table";
  t.UserMajorVersion = 3;
  t.UserMinorVersion = 7;
  t.BlobBlockSize = 1024;
  return t;
}

class TableCreatorTest : public ::testing::Test {
 protected:
  // owner_ is declared after engine_, so it is constructed after, and destroyed before, the engine
  // whose address it holds.
  TableCreatorTest() : owner_(&engine_) { engine_.Initialize("kura.lck"); }

  void Create(const TTableDescription& t, const std::string& name = "T") {
    CreateTable(&engine_, dir_.engine(), name, t);
  }
  // Reads the file through its native path, bypassing the engine, so the bytes are exactly those
  // on disk.
  std::string Bytes(const std::string& file) const {
    return kura_test::ReadNativeFile(dir_.NativePath(file));
  }
  bool Exists(const std::string& file) const {
    return kura_test::NativeFileExists(dir_.NativePath(file));
  }
  bool AnyFileOf(const std::string& name) const {
    // True if any one of the three files exists; used to show that a refused or failed creation
    // left nothing.
    return Exists(name + ".dat") || Exists(name + ".idx") || Exists(name + ".blb");
  }
  // Opens the table's data and index files as a table open with header checks does.
  void OpenAndCheck(const std::string& name, const std::function<void(TDataFile&, TIndexFile&)>&
                                                 inspect = {}) {
    TDataFile data(&owner_);
    data.SetFileName(dir_.EnginePath(name + ".dat"));
    data.OpenFile();
    data.CheckHeader();
    TIndexFile index(&owner_);
    // The index file is tied to the data file before it is opened, and the two are closed in the
    // reverse of their opening order.
    index.SetDataFile(&data);
    index.SetFileName(dir_.EnginePath(name + ".idx"));
    index.OpenFile();
    index.CheckHeader();
    if (inspect) inspect(data, index);
    index.CloseFile();
    data.CloseFile();
  }

  kura_test::TempDir dir_;
  TDataEngine engine_;
  FakeTableOwner owner_;
};

TEST_F(TableCreatorTest, ANewTableHasTheSizesAndHeaderValuesOfAnEmptyTable) {
  Create(RichTable());
  // A 512-byte header plus one 768-byte definition for each of the six fields; the table is empty,
  // so there are no record slots. The BLOB file is its 512-byte header alone.
  EXPECT_EQ(Bytes("T.dat").size(), 512u + 768 * 6);
  EXPECT_EQ(Bytes("T.idx").size(), 25088u);
  ASSERT_EQ(Bytes("T.blb").size(), 512u);

  uint8_t signature[16];
  // The standard signature digest; both the BLOB and the data header must carry it.
  TDataEngine::StandardSignatureDigest().ToBytes(signature);
  std::string blob_bytes = Bytes("T.blb");
  TBlobHeader blob = TBlobHeader::Decode(reinterpret_cast<const uint8_t*>(blob_bytes.data()));
  EXPECT_EQ(blob.UpdateStamp, 1);
  EXPECT_EQ(blob.VersionNum, 6);
  EXPECT_EQ(std::memcmp(blob.FileSignature.data(), signature, 16), 0);
  EXPECT_EQ(blob.NextFreeBlock, 0);
  EXPECT_EQ(blob.NextEndingBlock, 1);

  OpenAndCheck("T", [&](TDataFile& data, TIndexFile& index) {
    const TDataHeader& h = data.Header();
    EXPECT_EQ(h.UpdateStamp, 1);
    EXPECT_EQ(h.NextEndingRecord, 1);
    EXPECT_EQ(h.NextFreeRecord, 0);
    EXPECT_EQ(h.RecordCount, 0);
    EXPECT_EQ(h.FieldCount, 6);
    EXPECT_EQ(h.BlobFieldCount, 1);
    EXPECT_EQ(h.BlobBlockSize, 1024);
    EXPECT_EQ(h.IndexPageSize, 4096);
    EXPECT_EQ(h.Description, "a rich table");
    EXPECT_EQ(h.UserMajorVersion, 3);
    EXPECT_EQ(h.UserMinorVersion, 7);
    EXPECT_EQ(std::memcmp(h.FileSignature.data(), signature, 16), 0);
    EXPECT_EQ(data.FieldDefinitions()[1].Default, "none");
    EXPECT_TRUE(data.FieldDefinitions()[3].Required);

    const TIndexHeader& ih = index.Header();
    EXPECT_EQ(ih.UpdateStamp, 1);
    EXPECT_EQ(ih.NextEndingPage, 1);
    EXPECT_EQ(ih.NextFreePage, 0);
    // IndexCount counts the two secondary indexes; the primary and the text index are read at
    // their own positions, 0 and kTextIndexPos.
    EXPECT_EQ(ih.IndexCount, 2);
    // All 32 root slots are zero because no index has a page yet, consistent with NextEndingPage
    // 1.
    for (int i = 0; i < 32; ++i) {
      EXPECT_EQ(ih.RootPages[i], 0) << i;
      EXPECT_EQ(ih.DataRootPages[i], 0) << i;
    }
    const TIndexDefinition* primary = index.GetIndexDefinition(0);
    EXPECT_FALSE(index.AutoPrimaryIndex());
    EXPECT_TRUE(primary->KeyUnique);
    // As the expected values show, a string key takes its length plus 2 (Code 4 gives 6, Note 40
    // gives 42); the non-unique ByDay takes 5 for the date, 9 for the float and 4 more.
    EXPECT_EQ(primary->KeySize, 6);
    EXPECT_EQ(primary->KeyFields[0], 1);
    const TIndexDefinition* by_day = index.GetIndexDefinition(1);
    EXPECT_EQ(by_day->IndexName, "ByDay");
    EXPECT_EQ(by_day->KeySize, 5 + 9 + 4);
    EXPECT_FALSE(by_day->KeyDescendingFields[0]);
    EXPECT_TRUE(by_day->KeyDescendingFields[1]);
    const TIndexDefinition* by_note = index.GetIndexDefinition(2);
    EXPECT_EQ(by_note->KeySize, 42);
    EXPECT_TRUE(by_note->KeyCaseInsensitive);
    EXPECT_EQ(by_note->KeyCompressionType, icFull);
    const TIndexDefinition* text = index.GetIndexDefinition(kTextIndexPos);
    EXPECT_EQ(text->IndexName, "Sys Text");
    EXPECT_EQ(text->KeyFieldCount, 2);
    EXPECT_EQ(text->KeyFields[0], 2);
    EXPECT_EQ(text->KeyFields[1], 3);
  });
}

// Without a declared primary index, position 0 holds AutoPrimaryIndexDefinition. With no BLOB
// field no .blb file is written, and with no text fields the text index has zero key fields.
TEST_F(TableCreatorTest, TableWithoutPrimaryKeyOrBlobsGetsTheAutomaticIndexAndNoBlobFile) {
  TTableDescription t;
  t.Fields = {MakeField("Day", dtDate)};
  t.SecondaryIndexes = {Index("ByDay", {"Day"})};
  Create(t, "Plain");
  EXPECT_FALSE(Exists("Plain.blb"));
  OpenAndCheck("Plain", [](TDataFile&, TIndexFile& index) {
    EXPECT_TRUE(index.AutoPrimaryIndex());
    EXPECT_EQ(*index.GetIndexDefinition(0), AutoPrimaryIndexDefinition());
    EXPECT_EQ(index.GetIndexDefinition(kTextIndexPos)->KeyFieldCount, 0);
  });
}

TEST_F(TableCreatorTest, PageSizeFollowsTheLargestKeyUnlessGiven) {
  struct Case {
    const char* name;
    uint16_t length;  // of the one indexed string field
    bool unique;
    int32_t given;
    int32_t expected;
  };
  // The chosen page is the smallest of 4096, 8192 and 16384 that holds 16 of the largest key. A
  // unique 254-byte string gives a 256-byte key, and 16 × 256 = 4096. A non-unique 252 gives 254 +
  // 4 = 258 and needs 8192, a unique 510 gives 512 and needs 8192, and a non-unique 512 gives 518
  // and needs 16384. A given size is kept as it is.
  const Case cases[] = {
      {"short keys", 100, true, 0, 4096},
      {"a 256-byte key", 254, true, 0, 4096},
      {"the suffix counts", 252, false, 0, 8192},
      {"a 512-byte key", 510, true, 0, 8192},
      {"longer keys", 512, false, 0, 16384},
      {"given", 10, true, 2048, 2048},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTableDescription t;
    t.Fields = {MakeField("S", dtString, 0, c.length)};
    t.SecondaryIndexes = {Index("ByS", {"S"}, c.unique)};
    t.IndexPageSize = c.given;
    // Each case gets its own name, P0, P1 and so on, because creating over an existing table is
    // refused.
    std::string name = Numbered("P", n++);
    Create(t, name);
    OpenAndCheck(name, [&](TDataFile& data, TIndexFile&) {
      EXPECT_EQ(data.IndexPageSize(), c.expected);
    });
  }
}

// Every refused description leaves no file behind.
TEST_F(TableCreatorTest, InvalidDescriptionsAreRefusedWithTheErrorOfTheirCheck) {
  using Edit = std::function<void(TTableDescription&)>;
  struct Case {
    const char* name;
    Edit edit;
    uint16_t code;
    std::string field;
    std::string index;
  };
  // Each case edits a fresh RichTable so that one check fails. The expected names are those the
  // error reports: the primary index is reported as "Primary" and the text index as "Sys Text".
  const Case cases[] = {
      {"no fields", [](TTableDescription& t) { t.Fields.clear(); }, KURA_FLDLIMIT, "", ""},
      {"too many fields",
       [](TTableDescription& t) {
         t.Fields.clear();
         for (int i = 0; i < 1025; ++i) {
           t.Fields.push_back(MakeField(Numbered("F", i).c_str(), dtBoolean));
         }
         // Drops every index and the text fields so that only the field count of 1025 fails, not a
         // lookup of Code or Day.
         t.PrimaryIndex.reset();
         t.SecondaryIndexes.clear();
         t.TextIndexFields.clear();
       },
       KURA_FLDLIMIT, "", ""},
      {"field name with a digit first", [](TTableDescription& t) { t.Fields[0].FieldName = "1x"; },
       KURA_INVALIDFIELDNAME, "1x", ""},
      {"field name repeated", [](TTableDescription& t) { t.Fields[1].FieldName = "CODE"; },
       KURA_INVALIDFIELDNAME, "CODE", ""},
      {"reserved field name", [](TTableDescription& t) { t.Fields[1].FieldName = "recordid"; },
       KURA_INVALIDFIELDNAME, "recordid", ""},
      {"field name over 60", [](TTableDescription& t) { t.Fields[1].FieldName.assign(61, 'n'); },
       KURA_INVALIDFIELDNAME, std::string(61, 'n'), ""},
      {"unknown type", [](TTableDescription& t) { t.Fields[4].DataType = 13; },
       KURA_INVALIDFLDTYPE, "Amount", ""},
      {"sub-type of another type", [](TTableDescription& t) { t.Fields[4].SubType = fsMemo; },
       KURA_INVALIDFLDTYPE, "Amount", ""},
      {"string without length", [](TTableDescription& t) { t.Fields[1].Length = 0; },
       KURA_INVALIDFLDTYPE, "Note", ""},
      {"string over 512", [](TTableDescription& t) { t.Fields[1].Length = 513; },
       KURA_INVALIDFLDTYPE, "Note", ""},
      {"length on a date", [](TTableDescription& t) { t.Fields[3].Length = 4; },
       KURA_INVALIDFLDTYPE, "Day", ""},
      {"decimals on a float", [](TTableDescription& t) { t.Fields[4].Decimals = 2; },
       KURA_INVALIDFLDTYPE, "Amount", ""},
      {"compression outside a BLOB", [](TTableDescription& t) { t.Fields[1].Compression = 6; },
       KURA_INVALIDFLDTYPE, "Note", ""},
      {"compression level 10", [](TTableDescription& t) { t.Fields[2].Compression = 10; },
       KURA_INVALIDFLDTYPE, "Memo", ""},
      {"character case on a date", [](TTableDescription& t) { t.Fields[3].CharCase = ccUpper; },
       KURA_INVALIDFLDTYPE, "Day", ""},
      {"default that is not a date", [](TTableDescription& t) { t.Fields[3].Default = "soon"; },
       KURA_INVALIDVCHKSTRUCT, "Day", ""},
      {"maximum on a BLOB", [](TTableDescription& t) { t.Fields[2].Maximum = "x"; },
       KURA_INVALIDVCHKSTRUCT, "Memo", ""},
      {"record over 65534 bytes",
       [](TTableDescription& t) {
         // 130 strings of 512 bytes come to 66560 bytes on their own, past 65534 before
         // RichTable's six fields are counted.
         for (int i = 0; i < 130; ++i) {
           t.Fields.push_back(MakeField(Numbered("Big", i).c_str(), dtString, 0, 512));
         }
       },
       KURA_RECTOOBIG, "", ""},
      {"BLOB block too small", [](TTableDescription& t) { t.BlobBlockSize = 63; }, KURA_BLOBLIMIT,
       "", ""},
      {"locale not installed", [](TTableDescription& t) { t.LocaleID = 0x7FFF; },
       KURA_CANNOTLOADLDDRV, "", ""},
      {"page size too small", [](TTableDescription& t) { t.IndexPageSize = 512; }, KURA_INDEXLIMIT,
       "", ""},
      {"primary over an unknown field",
       [](TTableDescription& t) { t.PrimaryIndex->FieldNames = {"Nothing"}; },
       KURA_INVALIDIDXDESC, "Nothing", "Primary"},
      {"primary over a BLOB", [](TTableDescription& t) { t.PrimaryIndex->FieldNames = {"Memo"}; },
       KURA_SEARCHCOLREQD, "Memo", "Primary"},
      {"index without fields", [](TTableDescription& t) { t.SecondaryIndexes[0].FieldNames = {}; },
       KURA_INDEXLIMIT, "", "ByDay"},
      {"secondary without a name", [](TTableDescription& t) { t.SecondaryIndexes[0].Name = ""; },
       KURA_INDEXNAMEREQUIRED, "", ""},
      {"secondary name with a blank first",
       [](TTableDescription& t) { t.SecondaryIndexes[0].Name = " Day"; },
       KURA_INVALIDINDEXNAME, "", " Day"},
      {"secondary name repeated", [](TTableDescription& t) { t.SecondaryIndexes[1].Name = "BYDAY"; },
       KURA_INDEXEXISTS, "", "BYDAY"},
      {"31 secondary indexes",
       [](TTableDescription& t) {
         // Thirty-one secondary indexes exceed the limit even though all cover the same field.
         t.SecondaryIndexes.clear();
         for (int i = 0; i < 31; ++i) {
           t.SecondaryIndexes.push_back(Index(Numbered("I", i).c_str(), {"Day"}));
         }
       },
       KURA_INDEXLIMIT, "", ""},
      {"unknown compression", [](TTableDescription& t) { t.SecondaryIndexes[1].Compression = 4; },
       KURA_INVALIDKEY, "", "ByNote"},
      {"key too long for the page",
       [](TTableDescription& t) {
         // A 502-byte ByNote key is too long for a given 1024-byte page. The size 1024 itself
         // passes, unlike 512 in the case above.
         t.Fields[1].Length = 500;
         t.IndexPageSize = 1024;
       },
       KURA_INVALIDKEY, "", "ByNote"},
      {"text index over a date", [](TTableDescription& t) { t.TextIndexFields = {"Day"}; },
       KURA_SEARCHCOLREQD, "Day", "Sys Text"},
      {"text index field listed twice",
       [](TTableDescription& t) { t.TextIndexFields = {"Note", "note"}; }, KURA_INVALIDIDXDESC,
       "note", "Sys Text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTableDescription t = RichTable();
    c.edit(t);
    RaisedError e = ErrorOf([&] { Create(t); });
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.table_name, "T");
    EXPECT_EQ(e.field_name, c.field);
    EXPECT_EQ(e.index_name, c.index);
    // Nothing of T is left behind, so the next case can reuse the name.
    EXPECT_FALSE(AnyFileOf("T"));
  }
}

TEST_F(TableCreatorTest, AnExistingTableIsNeverTouched) {
  // Any one of the three files alone blocks the name. It is removed after each round, so every
  // round starts with exactly one file present.
  for (const char* existing : {"T.dat", "T.idx", "T.blb"}) {
    SCOPED_TRACE(existing);
    kura_test::WriteNativeFile(dir_.NativePath(existing), "keep");
    EXPECT_EQ(ErrorOf([&] { Create(RichTable()); }).code, KURA_TABLEEXISTS);
    EXPECT_EQ(Bytes(existing), "keep");
    std::remove(dir_.NativePath(existing).c_str());
    EXPECT_FALSE(AnyFileOf("T"));
  }
  // Names with either path separator, and the empty name below, are refused with KURA_OSEACCES.
  EXPECT_EQ(ErrorOf([&] { Create(RichTable(), "sub\\T"); }).code, KURA_OSEACCES);
  EXPECT_EQ(ErrorOf([&] { Create(RichTable(), "sub/T"); }).code, KURA_OSEACCES);
  // In code page 932 the byte 5C also ends double-byte characters: this name is one character.
  Create(RichTable(), "\x95\x5C");
  OpenAndCheck("\x95\x5C");
  EXPECT_EQ(ErrorOf([&] { Create(RichTable(), ""); }).code, KURA_OSEACCES);
}

// A failure after the data file was written removes it again.
TEST_F(TableCreatorTest, AFailedWriteLeavesNoHalfMadeTable) {
  TTableDescription t = RichTable();
  // The BLOB file, written last, cannot be created where a folder of its name stands.
  ASSERT_TRUE(platform::ForceDirectories(dir_.EnginePath("T.blb")));
  RaisedError e = ErrorOf([&] { Create(t); });
  // Only that creation fails is checked, not which code it reports.
  EXPECT_NE(e.code, 0);
  // The data and index files, written before the BLOB file failed, have been removed again.
  EXPECT_FALSE(Exists("T.dat"));
  EXPECT_FALSE(Exists("T.idx"));
}

}  // namespace
}  // namespace kura
