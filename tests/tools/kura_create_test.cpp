// kura-create on the demo schemas of the repository (read back with kura-dump and the engine's
// own files), on refused schemas, and its usage.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/io/data_engine.h"
#include "engine/format/data_file.h"
#include "engine/format/index_file.h"
#include "platform/ansi_text.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_table_owner.h"
#include "tests/support/temp_dir.h"
#include "tools/common/json_value.h"

namespace {

using kura_test::RunCommand;
using kura_tools::ParseJson;
using kura_tools::TJsonValue;
using namespace kura;

const std::string kCreate = std::string(KURA_TOOLS_DIR) + "/kura-create";
const std::string kDump = std::string(KURA_TOOLS_DIR) + "/kura-dump";
const std::string kSchemas = std::string(KURA_SOURCE_DIR) + "/schemas/";

class KuraCreateTest : public ::testing::Test {
 protected:
  // Runs kura-create with the temporary directory, a table name and a schema file path.
  kura_test::CommandResult Create(const std::string& table, const std::string& schema_path) {
    return RunCommand(kCreate, {dir_.native(), table, schema_path});
  }
  // Every call writes the same schema.json, replacing the previous case's schema.
  std::string WriteSchema(const std::string& text) {
    std::string path = dir_.NativePath("schema.json");
    kura_test::WriteNativeFile(path, text);
    return path;
  }
  // True when any of the table's data, index or BLOB files exists; refused runs must leave none.
  bool AnyFileOf(const std::string& table) const {
    for (const char* ext : {".dat", ".idx", ".blb"}) {
      if (kura_test::NativeFileExists(dir_.NativePath(table + ext))) return true;
    }
    return false;
  }
  // The table's index definitions, read by the engine after its header checks.
  void InspectIndexes(const std::string& table_utf8,
                      const std::function<void(TDataFile&, TIndexFile&)>& inspect) {
    // Opens the files with the engine directly, outside the tools, so the index definitions are
    // read as the engine itself reads them.
    TDataEngine engine;
    engine.Initialize("kura.lck");
    kura_test::FakeTableOwner owner(&engine);
    std::string table = platform::Utf8ToAnsi(table_utf8);
    TDataFile data(&owner);
    data.SetFileName(dir_.EnginePath(table + ".dat"));
    // The data file is opened and its header checked first; the index file is then tied to it with
    // SetDataFile before its own header is checked.
    data.OpenFile();
    data.CheckHeader();
    TIndexFile index(&owner);
    index.SetDataFile(&data);
    index.SetFileName(dir_.EnginePath(table + ".idx"));
    index.OpenFile();
    index.CheckHeader();
    inspect(data, index);
  }

  // Each test gets its own TempDir, so tables from one test are never seen by another.
  kura_test::TempDir dir_;
};

struct ExpectedField {
  std::string name;
  std::string type;
  // Zero for types that carry no length, such as date and float.
  int length;
};

// The cash-book tables with their fields as the tool expects them, created from the demo
// schemas and read back by kura-dump.
TEST_F(KuraCreateTest, DemoSchemasGiveTheCashBookTables) {
  struct Case {
    std::string table;
    std::vector<ExpectedField> fields;
  };
  const Case cases[] = {
      {"SORAMI",
       {{"年月日", "date", 0},
        {"コード", "string", 4},
        {"区分", "string", 10},
        {"摘要", "string", 30},
        {"入金", "float", 0},
        {"出金", "float", 0},
        {"残高", "float", 0}}},
      {"KAMOKU", {{"コード", "string", 4}, {"勘定科目", "string", 20}}},
      {"kubun", {{"区分", "string", 10}}},
  };
  // Each demo table is created from schemas/<table>.json and read back through kura-dump's JSON
  // output.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    kura_test::CommandResult created = Create(c.table, kSchemas + c.table + ".json");
    ASSERT_EQ(created.exit_status, 0) << created.err;
    // None of the expected field lists has a BLOB field, and no BLOB file may be made.
    EXPECT_FALSE(kura_test::NativeFileExists(dir_.NativePath(c.table + ".blb")));

    kura_test::CommandResult dump = RunCommand(kDump, {dir_.native(), c.table, "--json"});
    ASSERT_EQ(dump.exit_status, 0) << dump.err;
    // The header, fields and records are looked up as top-level members of the dump's JSON.
    TJsonValue json = ParseJson(dump.out);
    const TJsonValue* header = json.Find("header");
    ASSERT_NE(header, nullptr);
    int64_t n = -1;
    // A new table: no records, update stamp 1, and 4096-byte index pages.
    ASSERT_TRUE(header->Find("RecordCount")->AsInteger(&n));
    EXPECT_EQ(n, 0);
    ASSERT_TRUE(header->Find("UpdateStamp")->AsInteger(&n));
    EXPECT_EQ(n, 1);
    ASSERT_TRUE(header->Find("IndexPageSize")->AsInteger(&n));
    EXPECT_EQ(n, 4096);
    // Fields are compared in order, so the dump must list them in definition order.
    const std::vector<TJsonValue>& fields = json.Find("fields")->items();
    ASSERT_EQ(fields.size(), c.fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
      EXPECT_EQ(fields[i].Find("FieldName")->text(), c.fields[i].name);
      EXPECT_EQ(fields[i].Find("TypeName")->text(), c.fields[i].type);
      ASSERT_TRUE(fields[i].Find("SubType")->AsInteger(&n));
      EXPECT_EQ(n, 0);
      ASSERT_TRUE(fields[i].Find("Length")->AsInteger(&n));
      EXPECT_EQ(n, c.fields[i].length);
    }
    EXPECT_TRUE(json.Find("records")->items().empty());
  }

  // KAMOKU has no secondary index and a unique primary index over コード; its key size 6 is the
  // field's length 4 plus 2, for the terminator and the presence flag.
  InspectIndexes("KAMOKU", [](TDataFile& data, TIndexFile& index) {
    EXPECT_EQ(index.IndexCount(), 0);
    const TIndexDefinition* primary = index.GetIndexDefinition(kPrimaryIndexPos);
    EXPECT_TRUE(primary->KeyUnique);
    ASSERT_EQ(primary->KeyFieldCount, 1);
    EXPECT_EQ(data.GetFieldDefinitionByPos(primary->KeyFields[0])->FieldName,
              platform::Utf8ToAnsi("コード"));
    EXPECT_EQ(primary->KeySize, 6);
  });
  // kubun's primary index is its own, not automatic; its key size 12 is 区分's length 10 plus 2.
  InspectIndexes("kubun", [](TDataFile&, TIndexFile& index) {
    EXPECT_FALSE(index.AutoPrimaryIndex());
    EXPECT_EQ(index.GetIndexDefinition(kPrimaryIndexPos)->KeySize, 12);
  });
  // SORAMI gets an automatic primary index and one non-unique secondary index over 年月日; its key
  // size is written 5 + 4, the key part plus the 4-byte record ID that a non-unique key carries.
  InspectIndexes("SORAMI", [](TDataFile& data, TIndexFile& index) {
    EXPECT_TRUE(index.AutoPrimaryIndex());
    ASSERT_EQ(index.IndexCount(), 1);
    const TIndexDefinition* by_date = index.GetIndexDefinition(1);
    EXPECT_FALSE(by_date->KeyUnique);
    EXPECT_EQ(data.GetFieldDefinitionByPos(by_date->KeyFields[0])->FieldName,
              platform::Utf8ToAnsi("年月日"));
    EXPECT_EQ(by_date->KeySize, 5 + 4);
  });
}

// A refused schema names its fault on standard error, exits with 1 and leaves no file.
TEST_F(KuraCreateTest, RefusedSchemasLeaveNothingBehind) {
  // Two valid fields, one of them a memo BLOB, reused by cases that break something else.
  const std::string fields = R"("fields": [{"name": "Code", "type": "string", "length": 4},
                                          {"name": "Memo", "type": "blob", "subtype": "memo"}])";
  struct Case {
    const char* name;
    std::string schema;
    std::string message;
  };
  // Each case holds one fault; its expected message is a part of standard error, an engine error
  // number where the engine refuses the schema.
  const Case cases[] = {
      {"malformed JSON", "{" + fields + ",}", "line 2, column"},
      {"unknown key", "{" + fields + R"(, "colour": "red"})", "unknown key \"colour\""},
      {"value of the wrong kind", R"({"fields": [{"name": "A", "type": "string", "length": "4"}]})",
       "field 1 length must be a number, not a string"},
      {"unknown type", R"({"fields": [{"name": "A", "type": "text"}]})", "unknown type \"text\""},
      {"name outside the code page", R"({"fields": [{"name": "A😀", "type": "date"}]})",
       "cannot be written in the code page 932"},
      {"unknown locale", "{" + fields + R"(, "locale": "Klingon"})", "unknown locale"},
      {"empty password", "{" + fields + R"(, "password": ""})", "# 10015"},
      {"blank password", "{" + fields + R"(, "password": " \t "})", "# 10015"},
      {"password of the wrong kind", "{" + fields + R"(, "password": 7})", "password must be a string"},
      {"encrypted with an odd page size",
       "{" + fields + R"(, "password": "pw", "index_page_size": 1028})", "# 9487"},
      {"no fields", "{}", "no \"fields\""},
      {"key too long for the page",
       R"({"index_page_size": 1024, "fields": [{"name": "S", "type": "string", "length": 400}],
          "indexes": [{"name": "ByS", "fields": ["S"]}]})",
       "# 10026"},
      {"page size out of range", "{" + fields + R"(, "index_page_size": 100})", "# 9487"},
      {"invalid index name", "{" + fields + R"(, "indexes": [{"name": "1st", "fields": ["Code"]}]})",
       "# 10022"},
      {"index name repeated",
       "{" + fields +
           R"(, "indexes": [{"name": "A", "fields": ["Code"]}, {"name": "a", "fields": ["Code"]}]})",
       "# 10027"},
      {"index over a BLOB", "{" + fields + R"(, "primary_index": {"fields": ["Memo"]}})", "# 12292"},
      {"index over an unknown field",
       "{" + fields + R"(, "indexes": [{"name": "A", "fields": ["Nothing"]}]})", "# 10023"},
      {"field name repeated",
       R"({"fields": [{"name": "A", "type": "date"}, {"name": "a", "type": "date"}]})", "# 10038"},
      {"string without length", R"({"fields": [{"name": "A", "type": "string"}]})", "# 10000"},
      {"default of the wrong type",
       R"({"fields": [{"name": "A", "type": "integer", "default": "one"}]})", "# 10006"},
  };
  // All cases reuse table T and schema.json; checking for files after each case ties any leftover
  // to the case that made it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kura_test::CommandResult r = Create("T", WriteSchema(c.schema));
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(AnyFileOf("T"));
  }
}

// Only the .dat file exists, holding four bytes of text; kura-create must refuse, keep those bytes
// and make no index file.
TEST_F(KuraCreateTest, AnExistingTableIsRefusedAndKept) {
  kura_test::WriteNativeFile(dir_.NativePath("kubun.dat"), "keep");
  kura_test::CommandResult r = Create("kubun", kSchemas + "kubun.json");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("# 13060"), std::string::npos) << r.err;
  EXPECT_EQ(kura_test::ReadNativeFile(dir_.NativePath("kubun.dat")), "keep");
  EXPECT_FALSE(kura_test::NativeFileExists(dir_.NativePath("kubun.idx")));
}

TEST_F(KuraCreateTest, Usage) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string text;  // in the output or the error stream
  };
  const Case cases[] = {
      {"help", {"--help"}, 0, "usage: kura-create DIR TABLE SCHEMA.json"},
      {"no arguments", {}, 2, "usage:"},
      {"too few arguments", {dir_.native(), "T"}, 2, "usage:"},
      {"unknown option", {"--force", dir_.native(), "T", "s.json"}, 2, "unknown option --force"},
      {"missing schema file", {dir_.native(), "T", dir_.NativePath("none.json")}, 1, "cannot read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kura_test::CommandResult r = RunCommand(kCreate, c.arguments);
    EXPECT_EQ(r.exit_status, c.status);
    EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << r.out << r.err;
  }
  // After all the cases, none of them, not even those with valid-looking arguments, has created
  // files for T.
  EXPECT_FALSE(AnyFileOf("T"));
}

}  // namespace
