// The tools on an encrypted table: kura-create makes it from a schema with a password, and
// kura-dump, kura-check and kura-edit open it only with a fitting --password, refusing it
// otherwise with the engine's password error and a hint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/format/data_header.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using kura_test::CommandResult;
using kura_test::RunCommand;

// A directory prefix; each test appends the name of the tool it runs.
const std::string kTools = std::string(KURA_TOOLS_DIR) + "/";

class KuraEncryptedToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string schema = dir_.NativePath("schema.json");
    // The schema carries the password that kura-create encrypts the table with, and a compressed
    // memo so that blob data goes through the same path.
    kura_test::WriteNativeFile(schema, R"({"password": "Geheim",
        "fields": [{"name": "Code", "type": "string", "length": 8},
                   {"name": "Memo", "type": "blob", "subtype": "memo", "compression": 6}],
        "primary_index": {"fields": ["Code"]}})");
    // If the table cannot be created, the test stops here.
    const CommandResult created = RunCommand(kTools + "kura-create", {dir_.native(), "S", schema});
    ASSERT_EQ(created.exit_status, 0) << created.err;
  }

  // An edit file that appends a record with this code.
  std::string AppendEdit(const std::string& code) {
    // Each call overwrites the same file with a single append line for the given code.
    const std::string path = dir_.NativePath("edits.jsonl");
    std::string line = R"({"op":"append","values":{"Code":")";
    line.append(code);
    line.append(R"(","Memo":"erster Eintrag"}})");
    line.push_back('\n');
    kura_test::WriteNativeFile(path, line);
    return path;
  }

  // Adds one --password option per entry, in order; an empty list adds none.
  CommandResult Run(const std::string& tool, std::vector<std::string> arguments,
                    const std::vector<std::string>& passwords) {
    for (const std::string& password : passwords) {
      arguments.push_back("--password");
      arguments.push_back(password);
    }
    return RunCommand(kTools + tool, arguments);
  }

  kura_test::TempDir dir_;
};

// The header decodes without any password, showing the Encrypted flag and a set Digest, while the
// field names stored after it cannot be found in the file as plain text.
TEST_F(KuraEncryptedToolsTest, TheFilesAreEncryptedBehindAClearHeader) {
  const std::string data = kura_test::ReadNativeFile(dir_.NativePath("S.dat"));
  ASSERT_GT(data.size(), kura::kDataHeaderSize + 768u);
  const kura::TDataHeader header =
      kura::TDataHeader::Decode(reinterpret_cast<const uint8_t*>(data.data()));
  EXPECT_TRUE(header.Encrypted);
  EXPECT_NE(header.Digest, kura::TDigestBytes{});
  EXPECT_EQ(data.find("Code"), std::string::npos);  // the field definitions are enciphered
}

// Every tool with no, a wrong, a differently cased, the right, and a wrong then the right
// password.
TEST_F(KuraEncryptedToolsTest, ToolsOpenTheTableOnlyWithAFittingPassword) {
  struct Case {
    const char* name;
    std::vector<std::string> passwords;
    bool opens;
    const char* hint;
  };
  // Passwords are compared with case, and when several are given, the tools try each one.
  const Case cases[] = {
      {"none", {}, false, "give its password with --password PW"},
      {"wrong", {"falsch"}, false, "none of the passwords given opens the table"},
      {"other case", {"geheim"}, false, "none of the passwords given opens the table"},
      {"right", {"Geheim"}, true, ""},
      {"wrong then right", {"falsch", "Geheim"}, true, ""},
  };
  // The code is incremented before each case, giving A1 to A5, so an append that opens the table
  // never repeats a key of the unique primary index.
  char code[] = "A0";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++code[1];  // a new key for every run that may append
    const std::string edits = AppendEdit(code);
    const CommandResult edit = Run("kura-edit", {dir_.native(), "S", edits}, c.passwords);
    const CommandResult dump = Run("kura-dump", {dir_.native(), "S", "--json"}, c.passwords);
    const CommandResult check = Run("kura-check", {dir_.native(), "S"}, c.passwords);
    // With a fitting password, the memo text reads back through the dump, and kura-check finds no
    // problems.
    if (c.opens) {
      EXPECT_EQ(edit.exit_status, 0) << edit.err;
      EXPECT_NE(edit.out.find("\"ok\":true"), std::string::npos) << edit.out;
      EXPECT_EQ(dump.exit_status, 0) << dump.err;
      EXPECT_NE(dump.out.find("\"Encrypted\": true"), std::string::npos) << dump.out;
      EXPECT_NE(dump.out.find("erster Eintrag"), std::string::npos) << dump.out;
      EXPECT_EQ(check.exit_status, 0) << check.out;
      EXPECT_NE(check.out.find("S: no problems found"), std::string::npos) << check.out;
      continue;
    }
    // kura-edit and kura-dump report the refusal on standard error, kura-check on standard output;
    // all three end with 1.
    for (const CommandResult* r : {&edit, &dump}) {
      EXPECT_EQ(r->exit_status, 1);
      EXPECT_NE(r->err.find("# 10498"), std::string::npos) << r->err;
      EXPECT_NE(r->err.find(c.hint), std::string::npos) << r->err;
    }
    EXPECT_EQ(check.exit_status, 1);
    EXPECT_NE(check.out.find("# 10498"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find(c.hint), std::string::npos) << check.out;
  }
}

TEST_F(KuraEncryptedToolsTest, APasswordOptionWithoutItsValueIsBadUsage) {
  // --password as the last argument, with no value after it, is bad usage for each of the three
  // tools.
  for (const char* tool : {"kura-dump", "kura-check", "kura-edit"}) {
    SCOPED_TRACE(tool);
    const CommandResult r = RunCommand(kTools + tool, {dir_.native(), "S", "--password"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_NE(r.err.find("--password needs a value"), std::string::npos) << r.err;
  }
}

}  // namespace
