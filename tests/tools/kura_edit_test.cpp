// kura-edit on a table built by code: each line's answer, the table afterwards, the exit status
// of each kind of run, and a dumped record fed back.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/io/lock_file.h"
#include "platform/ansi_text.h"
#include "tests/support/child_process.h"
#include "tests/support/ledger_table.h"
#include "tests/support/temp_dir.h"
#include "tools/common/json_value.h"

namespace {

using namespace kura_test;

const std::string kEdit = std::string(KURA_TOOLS_DIR) + "/kura-edit";
const std::string kDump = std::string(KURA_TOOLS_DIR) + "/kura-dump";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

class KuraEditTest : public LedgerFixture {
 protected:
  CommandResult Edit(const std::string& input) {
    const std::string path = dir_.NativePath("edits.jsonl");
    WriteNativeFile(path, input);
    return RunCommand(kEdit, {dir_.native(), kTable, path});
  }
};

TEST_F(KuraEditTest, AnswersEveryLineAndLeavesASoundTable) {
  MakeLedger();
  const CommandResult run = Edit(
      "{\"op\":\"append\",\"values\":{\"Code\":\"a1\",\"Name\":\"\xE6\x97\xA5\xE6\x9C\xAC apple\",\"Amount\":5}}\n"
      "{\"op\":\"append\",\"values\":{\"Code\":\"a1\",\"Amount\":1}}\n"
      "{\"op\":\"modify\",\"where\":{\"Code\":\"a1\"},\"values\":{\"Amount\":7}}\n"
      "{\"op\":\"modify\",\"where\":{\"Code\":\"A1\"},\"values\":{\"Amount\":8}}\n"
      "{\"op\":\"append\",\"values\":{\"Code\":\"b2\",\"Name\":\"pear\",\"Amount\":2}}\n"
      "{\"op\":\"modify\",\"where\":{\"Code\":\"b2\"},\"values\":{\"Code\":\"a1\"}}\n"
      "{\"op\":\"delete\",\"where\":{\"Code\":\"a1\",\"Amount\":7}}\n"
      "{\"op\":\"delete\",\"where\":{\"Code\":\"a1\"}}\n"
      "not json\n"
      "{\"op\":\"upsert\"}\n"
      "{\"op\":\"append\",\"values\":{\"Nope\":1}}\n"
      "{\"op\":\"append\",\"values\":{\"Amount\":\"seven\"}}\n"
      "{\"op\":\"append\",\"values\":{\"Code\":\"c3\",\"Amount\":3}}\n");
  const std::vector<std::string> answers = Lines(run.out);
  const char* keyviol = "{\"ok\":false,\"code\":9729,\"error\":\"KURA_KEYVIOL\",\"message\":";
  ASSERT_EQ(answers.size(), 13u) << run.out << run.err;
  EXPECT_EQ(answers[0], "{\"ok\":true,\"slot\":1,\"id\":1}");
  EXPECT_EQ(answers[1].rfind(keyviol, 0), 0u) << answers[1];
  EXPECT_NE(answers[1].find("ByCode"), std::string::npos);
  EXPECT_EQ(answers[2], "{\"ok\":true,\"slot\":1}");
  EXPECT_EQ(answers[3], "{\"ok\":true,\"found\":false}") << "whole values, case-sensitive";
  EXPECT_EQ(answers[4], "{\"ok\":true,\"slot\":2,\"id\":2}");
  EXPECT_EQ(answers[5].rfind(keyviol, 0), 0u) << answers[5];
  EXPECT_EQ(answers[6], "{\"ok\":true,\"slot\":1}");
  EXPECT_EQ(answers[7], "{\"ok\":true,\"found\":false}");
  for (size_t i : {8u, 9u, 10u, 11u}) {
    EXPECT_EQ(answers[i].rfind("{\"ok\":false,\"code\":0,\"error\":\"KURA_BADINPUT\"", 0), 0u)
        << answers[i];
  }
  EXPECT_NE(answers[10].find("Nope"), std::string::npos);
  EXPECT_EQ(answers[12], "{\"ok\":true,\"slot\":1,\"id\":3}") << "the freed slot is reused";
  EXPECT_EQ(run.exit_status, 2);

  cursor_->Refresh();
  std::vector<std::pair<int32_t, LedgerRow>> expected = {{2, {"b2", "pear", 2}},
                                                         {3, {"c3", "", 3}}};
  EXPECT_EQ(Scan(), expected);
  EXPECT_TRUE(Checked());
  EXPECT_FALSE(cursor_->DataTable()->DataTableLocks() != nullptr &&
               !cursor_->DataTable()->DataTableLocks()->LockStates().Empty());
}

TEST_F(KuraEditTest, TheExitStatusSaysWhatWentWrong) {
  MakeLedger();
  struct Case {
    const char* name;
    std::string input;
    int status;
  };
  const std::string good = "{\"op\":\"append\",\"values\":{\"Code\":\"x\"}}\n";
  const std::string failing = "{\"op\":\"append\",\"values\":{\"Code\":\"dup\"}}\n";
  const std::string unknown = "{\"op\":\"append\",\"values\":{\"Code\":\"y\"},\"extra\":1}\n";
  Edit(failing);
  for (const Case& c : {Case{"all done", good, 0}, Case{"an operation failed", failing, 1},
                        Case{"an unknown name", failing + unknown, 2},
                        Case{"nothing to do", "", 0}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Edit(c.input).exit_status, c.status);
  }
  EXPECT_EQ(RunCommand(kEdit, {dir_.native()}).exit_status, 2);
  EXPECT_EQ(RunCommand(kEdit, {dir_.native(), kTable, "a", "b"}).exit_status, 2);
  EXPECT_EQ(RunCommand(kEdit, {dir_.native(), kTable, "--bogus"}).exit_status, 2);
  const CommandResult help = RunCommand(kEdit, {"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_NE(help.out.find("usage: kura-edit"), std::string::npos);
  const CommandResult missing = RunCommand(kEdit, {dir_.native(), "NoSuchTable", "-"});
  EXPECT_EQ(missing.exit_status, 1) << missing.err;
}

TEST_F(KuraEditTest, ADumpedRecordFedBackIsTheSameRecord) {
  MakeLedger();
  const std::string name = platform::Utf8ToAnsi("\xE6\x97\xA5\xE6\x9C\xAC words");
  Append({"k\"q", name, -12});
  const CommandResult dump = RunCommand(kDump, {dir_.native(), kTable, "--json"});
  ASSERT_EQ(dump.exit_status, 0) << dump.err;
  const kura_tools::TJsonValue whole = kura_tools::ParseJson(dump.out);
  const kura_tools::TJsonValue& record = whole.Find("records")->items().at(0);
  // The dump's own text of the values, with the code changed so that the unique index allows it.
  std::string values = dump.out.substr(dump.out.find("\"values\": ") + 10);
  values = values.substr(0, values.find("}}") + 1);
  const size_t code = values.find("k\\\"q");
  ASSERT_NE(code, std::string::npos) << values;
  values.replace(code, 4, "k2");
  const CommandResult run = Edit("{\"op\":\"append\",\"values\":" + values + "}\n");
  EXPECT_EQ(run.out, "{\"ok\":true,\"slot\":2,\"id\":2}\n") << run.err;
  cursor_->Refresh();
  const auto rows = Scan();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].second, (LedgerRow{"k2", name, -12}))
      << "record " << record.Find("id")->text();
}

}  // namespace
