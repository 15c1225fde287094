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

// The editing program under test; kura-dump is also run to produce a record to feed back.
const std::string kEdit = std::string(KURA_TOOLS_DIR) + "/kura-edit";
const std::string kDump = std::string(KURA_TOOLS_DIR) + "/kura-dump";

// Splits the output at each '\n'; text after the last newline is dropped, so "a\n\nb\n" gives "a",
// "" and "b", and empty text gives no lines.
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
  // Every call overwrites the same edits.jsonl in the table's directory and passes its path as the
  // third argument.
  CommandResult Edit(const std::string& input) {
    const std::string path = dir_.NativePath("edits.jsonl");
    WriteNativeFile(path, input);
    return RunCommand(kEdit, {dir_.native(), kTable, path});
  }
};

TEST_F(KuraEditTest, AnswersEveryLineAndLeavesASoundTable) {
  MakeLedger();
  // Thirteen requests, one answer line each, in this order: two appends of Code a1 (the second a
  // duplicate), modifies by a1 and A1, append b2, renaming b2 to a1, two deletes, four bad lines,
  // and a final append.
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
  // The shared opening of a key-violation answer; only the message after it changes.
  const char* keyviol = "{\"ok\":false,\"code\":9729,\"error\":\"KURA_KEYVIOL\",\"message\":";
  ASSERT_EQ(answers.size(), 13u) << run.out << run.err;
  EXPECT_EQ(answers[0], "{\"ok\":true,\"slot\":1,\"id\":1}");
  // rfind(..., 0) equal to 0 means the answer starts with the prefix, since it searches only from
  // position 0.
  EXPECT_EQ(answers[1].rfind(keyviol, 0), 0u) << answers[1];
  EXPECT_NE(answers[1].find("ByCode"), std::string::npos);
  EXPECT_EQ(answers[2], "{\"ok\":true,\"slot\":1}");
  // A where with "A1" finds nothing after "a1" was stored, so matching compares whole values and
  // case.
  EXPECT_EQ(answers[3], "{\"ok\":true,\"found\":false}") << "whole values, case-sensitive";
  EXPECT_EQ(answers[4], "{\"ok\":true,\"slot\":2,\"id\":2}");
  // Renaming b2 to a1 would repeat the key still held by slot 1, so the unique index refuses it.
  EXPECT_EQ(answers[5].rfind(keyviol, 0), 0u) << answers[5];
  // Both where values match slot 1 (a1 with the Amount 7 set earlier), so this deletes it and the
  // next delete finds nothing.
  EXPECT_EQ(answers[6], "{\"ok\":true,\"slot\":1}");
  EXPECT_EQ(answers[7], "{\"ok\":true,\"found\":false}");
  // Unparsable text, an unknown op, an unknown field and a text for the numeric Amount all get the
  // bad-input answer, code 0.
  for (size_t i : {8u, 9u, 10u, 11u}) {
    EXPECT_EQ(answers[i].rfind("{\"ok\":false,\"code\":0,\"error\":\"KURA_BADINPUT\"", 0), 0u)
        << answers[i];
  }
  EXPECT_NE(answers[10].find("Nope"), std::string::npos);
  // Slot 1 is free after the delete and is used again, but the new record takes id 3 rather than
  // 1.
  EXPECT_EQ(answers[12], "{\"ok\":true,\"slot\":1,\"id\":3}") << "the freed slot is reused";
  // The run ends with 2 because of the bad-input lines, even though most operations succeeded.
  EXPECT_EQ(run.exit_status, 2);

  // The table was changed by another process, so the cursor is refreshed before it is scanned.
  cursor_->Refresh();
  // The numbers in the pairs follow the ids the answers gave (b2 id 2, c3 id 3), not the slots; c3
  // has no Name, so it reads as empty.
  std::vector<std::pair<int32_t, LedgerRow>> expected = {{2, {"b2", "pear", 2}},
                                                         {3, {"c3", "", 3}}};
  EXPECT_EQ(Scan(), expected);
  EXPECT_TRUE(Checked());
  // After the tool has ended, the table either has no lock list or the list holds no lock states.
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
  // Stores "dup" once, so every later append of the same line breaks the unique key.
  Edit(failing);
  // 0 when everything worked or nothing was asked, 1 when an operation failed, and 2 when a line
  // is bad even if another line failed.
  for (const Case& c : {Case{"all done", good, 0}, Case{"an operation failed", failing, 1},
                        Case{"an unknown name", failing + unknown, 2},
                        Case{"nothing to do", "", 0}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Edit(c.input).exit_status, c.status);
  }
  // Too few or too many arguments, or an unknown option, are usage errors with status 2.
  EXPECT_EQ(RunCommand(kEdit, {dir_.native()}).exit_status, 2);
  EXPECT_EQ(RunCommand(kEdit, {dir_.native(), kTable, "a", "b"}).exit_status, 2);
  EXPECT_EQ(RunCommand(kEdit, {dir_.native(), kTable, "--bogus"}).exit_status, 2);
  const CommandResult help = RunCommand(kEdit, {"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_NE(help.out.find("usage: kura-edit"), std::string::npos);
  // A table that cannot be opened gives 1 before any input is read from "-".
  const CommandResult missing = RunCommand(kEdit, {dir_.native(), "NoSuchTable", "-"});
  EXPECT_EQ(missing.exit_status, 1) << missing.err;
}

TEST_F(KuraEditTest, ADumpedRecordFedBackIsTheSameRecord) {
  MakeLedger();
  // The name is stored in the table's ANSI encoding; the dump turns it into UTF-8 and kura-edit
  // must turn it back.
  const std::string name = platform::Utf8ToAnsi("\xE6\x97\xA5\xE6\x9C\xAC words");
  Append({"k\"q", name, -12});
  const CommandResult dump = RunCommand(kDump, {dir_.native(), kTable, "--json"});
  ASSERT_EQ(dump.exit_status, 0) << dump.err;
  const kura_tools::TJsonValue whole = kura_tools::ParseJson(dump.out);
  const kura_tools::TJsonValue& record = whole.Find("records")->items().at(0);
  // The dump's own text of the values, with the code changed so that the unique index allows it.
  std::string values = dump.out.substr(dump.out.find("\"values\": ") + 10);
  // The record line ends in "}}", so keeping one brace keeps exactly the values object.
  values = values.substr(0, values.find("}}") + 1);
  // In the JSON text the code k"q appears with its quote escaped, 4 characters, which are replaced
  // with k2.
  const size_t code = values.find("k\\\"q");
  ASSERT_NE(code, std::string::npos) << values;
  values.replace(code, 4, "k2");
  const CommandResult run = Edit("{\"op\":\"append\",\"values\":" + values + "}\n");
  // The only record already holds slot 1 and id 1, so the fed-back copy takes slot 2 and id 2.
  EXPECT_EQ(run.out, "{\"ok\":true,\"slot\":2,\"id\":2}\n") << run.err;
  cursor_->Refresh();
  const auto rows = Scan();
  ASSERT_EQ(rows.size(), 2u);
  // The parsed id is only used in the failure message; the row has to match in all three values.
  EXPECT_EQ(rows[1].second, (LedgerRow{"k2", name, -12}))
      << "record " << record.Find("id")->text();
}

}  // namespace

namespace {

TEST_F(KuraEditTest, LocateAndFindAnswerWithTheRecordTheyStandOn) {
  MakeLedger();
  const std::string appends =
      "{\"op\":\"append\",\"values\":{\"Code\":\"a1\",\"Name\":\"apple\",\"Amount\":5}}\n"
      "{\"op\":\"append\",\"values\":{\"Code\":\"b2\",\"Name\":\"Pear\",\"Amount\":2}}\n"
      "{\"op\":\"append\",\"values\":{\"Code\":\"b3\",\"Name\":\"plum\",\"Amount\":9}}\n";
  struct SearchCase {
    const char* request;
    const char* answer;  // the whole answer line
  };
  // Answers that find a record also carry its values in the same compact form as the requests.
  const std::string a1 = "\"values\":{\"Code\":\"a1\",\"Name\":\"apple\",\"Amount\":5}}";
  const std::string b2 = "\"values\":{\"Code\":\"b2\",\"Name\":\"Pear\",\"Amount\":2}}";
  const std::string b3 = "\"values\":{\"Code\":\"b3\",\"Name\":\"plum\",\"Amount\":9}}";
  const std::string found = "{\"ok\":true,\"found\":true,\"slot\":";
  // find with nearest may stand on a record without an exact match: found is false, yet a slot and
  // values follow.
  const std::string near = "{\"ok\":true,\"found\":false,\"slot\":";
  const std::string missing = "{\"ok\":true,\"found\":false}";
  // partial matches a prefix and nocase ignores letter case; all where fields must match together;
  // a5 with nearest stands on b2, the next key in ByCode order.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{\"op\":\"locate\",\"where\":{\"Code\":\"b2\"}}", found + "2," + b2},
      {"{\"op\":\"locate\",\"where\":{\"Code\":\"b\"},\"options\":[\"partial\"]}", found + "2," + b2},
      {"{\"op\":\"locate\",\"where\":{\"Code\":\"b\"}}", missing},
      {"{\"op\":\"locate\",\"where\":{\"Name\":\"pear\"}}", missing},
      {"{\"op\":\"locate\",\"where\":{\"Name\":\"pear\"},\"options\":[\"nocase\"]}", found + "2," + b2},
      {"{\"op\":\"locate\",\"where\":{\"Amount\":9,\"Code\":\"b3\"}}", found + "3," + b3},
      {"{\"op\":\"locate\",\"where\":{\"Amount\":9,\"Code\":\"b2\"}}", missing},
      {"{\"op\":\"find\",\"index\":\"ByCode\",\"key\":[\"a1\"]}", found + "1," + a1},
      {"{\"op\":\"find\",\"index\":\"ByCode\",\"key\":[\"a5\"]}", missing},
      {"{\"op\":\"find\",\"index\":\"ByCode\",\"key\":[\"a5\"],\"nearest\":true}", near + "2," + b2},
      {"{\"op\":\"find\",\"index\":\"ByAmount\",\"key\":[9]}", found + "3," + b3},
  };
  std::string input = appends;
  for (const auto& c : cases) input += c.first + "\n";
  const CommandResult run = Edit(input);
  const std::vector<std::string> answers = Lines(run.out);
  // Three append answers come first, so answers[3 + i] belongs to cases[i].
  ASSERT_EQ(answers.size(), 3 + cases.size()) << run.out << run.err;
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(answers[3 + i], cases[i].second) << cases[i].first;
  }
  // A search that finds nothing is still an answer with ok true, so the run ends with 0.
  EXPECT_EQ(run.exit_status, 0) << run.err;
}

TEST_F(KuraEditTest, ASearchThatCannotBeAskedIsRefused) {
  MakeLedger();
  // A missing or empty where, an unknown field or option, an extra member, a missing, empty or
  // three-value key, a text for the numeric ByAmount key, or a non-boolean nearest.
  const std::vector<std::string> refused = {
      "{\"op\":\"locate\"}",
      "{\"op\":\"locate\",\"where\":{}}",
      "{\"op\":\"locate\",\"where\":{\"Nope\":1}}",
      "{\"op\":\"locate\",\"where\":{\"Code\":\"a\"},\"options\":[\"fuzzy\"]}",
      "{\"op\":\"locate\",\"where\":{\"Code\":\"a\"},\"extra\":1}",
      "{\"op\":\"find\",\"index\":\"ByCode\"}",
      "{\"op\":\"find\",\"index\":\"ByCode\",\"key\":[]}",
      "{\"op\":\"find\",\"index\":\"ByCode\",\"key\":[\"a\",\"b\",\"c\"]}",
      "{\"op\":\"find\",\"index\":\"ByAmount\",\"key\":[\"seven\"]}",
      "{\"op\":\"find\",\"index\":\"ByCode\",\"key\":[\"a\"],\"nearest\":\"yes\"}",
  };
  for (const std::string& request : refused) {
    const CommandResult run = Edit(request + "\n");
    EXPECT_EQ(run.out.rfind("{\"ok\":false,\"code\":0,\"error\":\"KURA_BADINPUT\"", 0), 0u)
        << request << " -> " << run.out;
    EXPECT_EQ(run.exit_status, 2) << request;
  }
  // A well-formed request naming an unknown index reaches the engine, which answers with its own
  // error code.
  const CommandResult unknown = Edit("{\"op\":\"find\",\"index\":\"Nope\",\"key\":[1]}\n");
  EXPECT_EQ(unknown.out.rfind("{\"ok\":false,\"code\":10022,\"error\":\"KURA_INVALIDINDEXNAME\"", 0),
            0u)
      << unknown.out;
  // An engine refusal counts as a failed operation, status 1, not as bad input (2).
  EXPECT_EQ(unknown.exit_status, 1);
}

}  // namespace
