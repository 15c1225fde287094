// kura-edit DIR TABLE [FILE|-]: applies edits given as JSON lines to a table, each line one
// operation of its own, and answers each line with one JSON line.
//
// The table is opened shared through a session, as every program sharing the directory opens
// it, with one cursor for the whole run: every operation takes and releases the locks of the
// locking protocol exactly as any program's append, edit or delete does, so other programs may
// work on the table meanwhile. Values use the forms of kura-dump --json, so that the values of a
// dumped record can be fed back. Input and output are UTF-8.
//
// Exit status: 2 for bad arguments (at once), or when any line was unreadable or named an
// unknown operation or field; else 1 when any operation failed; else 0. An engine error that
// stops the run (the table cannot be opened) prints its message and exits 1.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/cursor/data_cursor.h"
#include "engine/format/data_file.h"
#include "engine/format/field_definition.h"
#include "engine/format/record_format.h"
#include "engine/io/data_engine.h"
#include "engine/io/engine_error.h"
#include "engine/io/error_codes.h"
#include "engine/io/error_table.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_session.h"
#include "engine/table/data_table.h"
#include "platform/ansi_text.h"
#include "platform/path.h"
#include "tools/common/field_input.h"
#include "tools/common/field_text.h"
#include "tools/common/json_value.h"

namespace {

using namespace kura;
using kura_tools::JsonString;
using kura_tools::TJsonValue;

constexpr const char* kUsage =
    "usage: kura-edit DIR TABLE [FILE|-]\n"
    "  Applies the edits in FILE (standard input without FILE or with -) to the table TABLE\n"
    "  in the database directory DIR. Each line is one JSON object and one operation, under\n"
    "  the locks every program takes; each line is answered by one JSON line:\n"
    "    {\"op\":\"append\",\"values\":{...}}               -> {\"ok\":true,\"slot\":N,\"id\":N}\n"
    "    {\"op\":\"modify\",\"where\":{...},\"values\":{...}} -> {\"ok\":true,\"slot\":N}\n"
    "    {\"op\":\"delete\",\"where\":{...}}                -> {\"ok\":true,\"slot\":N}\n"
    "  modify and delete act on the first record in primary-index order whose fields equal\n"
    "  those of \"where\" (whole values, case-sensitive); without one: {\"ok\":true,\"found\":false}.\n"
    "  Values take the forms of kura-dump --json. A failure answers\n"
    "    {\"ok\":false,\"code\":N,\"error\":\"KURA_...\",\"message\":\"...\"}\n"
    "  and the run goes on. Exit status: 2 when a line was unreadable or named an unknown\n"
    "  operation or field (or for bad arguments), else 1 when an operation failed, else 0.\n"
    "  --help           this text\n";

// A line that cannot be run as it stands.
struct TBadInput {
  std::string message;
};

std::string Failure(uint16_t code, const std::string& name, const std::string& message) {
  return "{\"ok\":false,\"code\":" + std::to_string(code) + ",\"error\":" + JsonString(name) +
         ",\"message\":" + JsonString(message) + "}";
}

std::string EngineFailure(const EKuraEngineError& e) {
  const TErrorTableEntry* entry = FindErrorTableEntry(e.ErrorCode());
  std::string name = entry != nullptr && entry->constant[0] != '\0' ? entry->constant : "KURA_ERROR";
  return Failure(e.ErrorCode(), name, platform::AnsiToUtf8(e.what()));
}

class TEditor {
 public:
  TEditor(TDataDirectory* directory, const AnsiString& table) : cursor_(directory) {
    cursor_.SetTableName(table);
    cursor_.OpenCursor();
  }

  // The answer to one line; *bad is set for an unreadable line or an unknown name.
  std::string Apply(const std::string& line, bool* bad, bool* failed) {
    try {
      return Run(line);
    } catch (const TBadInput& e) {
      *bad = true;
      return Failure(0, "KURA_BADINPUT", e.message);
    } catch (const kura_tools::EJsonError& e) {
      *bad = true;
      return Failure(0, "KURA_BADINPUT", e.what());
    } catch (const EKuraEngineError& e) {
      *failed = true;
      return EngineFailure(e);
    }
  }

 private:
  std::string Run(const std::string& line) {
    const TJsonValue request = kura_tools::ParseJson(line);
    if (request.kind() != TJsonValue::Kind::kObject) throw TBadInput{"a JSON object is expected"};
    const TJsonValue* op = request.Find("op");
    if (op == nullptr || op->kind() != TJsonValue::Kind::kString) {
      throw TBadInput{"\"op\" is missing"};
    }
    const std::string& name = op->text();
    const bool append = name == "append", modify = name == "modify", remove = name == "delete";
    if (!append && !modify && !remove) throw TBadInput{"unknown operation \"" + name + "\""};
    for (const auto& [key, value] : request.members()) {
      const bool known = key == "op" || (key == "values" && !remove) || (key == "where" && !append);
      if (!known) throw TBadInput{"unknown member \"" + key + "\" for " + name};
    }
    const TJsonValue* values = request.Find("values");
    const TJsonValue* where = request.Find("where");
    if ((append || modify) && (values == nullptr || values->kind() != TJsonValue::Kind::kObject)) {
      throw TBadInput{"\"values\" must be an object"};
    }
    if (!append && (where == nullptr || where->kind() != TJsonValue::Kind::kObject)) {
      throw TBadInput{"\"where\" must be an object"};
    }
    // Every name and value is checked before anything is locked or changed.
    std::vector<uint8_t> image(cursor_.RecordSize(), 0);
    if (append) {
      cursor_.DataTable()->DataFile()->RecordFormat().InitRecord(image.data());
      Put(*values, image.data());
      cursor_.AppendRecord(image.data());
      std::vector<uint8_t> stored(cursor_.RecordSize(), 0);
      cursor_.GetCurrentRecord(stored.data());
      return "{\"ok\":true,\"slot\":" + std::to_string(GetI32(image.data() + 1)) +
             ",\"id\":" + std::to_string(GetI32(stored.data() + kRecordIDOffset)) + "}";
    }
    if (modify) Put(*values, image.data());  // only to check the names and values
    CheckWhere(*where);
    if (!FindWhere(*where, image.data())) return "{\"ok\":true,\"found\":false}";
    const int32_t slot = cursor_.PhysicalRecordNumber();
    if (remove) {
      cursor_.DeleteRecord(image.data());
    } else {
      if (cursor_.GetCurrentRecord(image.data(), true) != 0) {
        return "{\"ok\":true,\"found\":false}";
      }
      Put(*values, image.data());
      try {
        cursor_.ModifyRecord(image.data());
      } catch (...) {
        cursor_.CancelRecord();
        throw;
      }
    }
    return "{\"ok\":true,\"slot\":" + std::to_string(slot) + "}";
  }

  const TFieldDefinition& FieldNamed(const std::string& utf8) const {
    const AnsiString name = platform::Utf8ToAnsi(utf8);
    for (uint16_t pos = 1; pos <= cursor_.FieldCount(); ++pos) {
      const TFieldDefinition* field = cursor_.FieldDefinition(pos);
      if (platform::AnsiUpperCase(field->FieldName) == platform::AnsiUpperCase(name)) {
        return *field;
      }
    }
    throw TBadInput{"unknown field \"" + utf8 + "\""};
  }

  void Put(const TJsonValue& values, uint8_t* image) const {
    for (const auto& [key, value] : values.members()) {
      const TFieldDefinition& field = FieldNamed(key);
      const std::string error = kura_tools::EncodeFieldValue(field, cursor_.LocaleID(), value, image);
      if (!error.empty()) throw TBadInput{"field \"" + key + "\": " + error};
    }
  }

  void CheckWhere(const TJsonValue& where) const {
    std::vector<uint8_t> probe(cursor_.RecordSize(), 0);
    Put(where, probe.data());
  }

  // Leaves the cursor on the first record in primary-index order that matches, with its image.
  bool FindWhere(const TJsonValue& where, uint8_t* image) {
    cursor_.SetToBegin();
    while (cursor_.GetNextRecord(image) == 0) {
      bool all = true;
      for (const auto& [key, value] : where.members()) {
        std::string error;
        if (!kura_tools::FieldEquals(FieldNamed(key), cursor_.LocaleID(), value, image,
                                     cursor_.RecordSize(), &error)) {
          all = false;
          break;
        }
      }
      if (all) return true;
    }
    return false;
  }

  TDataCursor cursor_;
};

int Edit(const std::string& directory_utf8, const std::string& table_utf8, std::istream& in) {
  TDataEngine engine;
  const std::string directory =
      platform::ExcludeTrailingPathDelimiter(platform::FromNativePath(directory_utf8));
  std::string table = platform::Utf8ToAnsi(table_utf8);
  const std::string ext = platform::ExtractFileExt(table);
  if (platform::AnsiUpperCase(ext) == platform::AnsiUpperCase(engine.DataExtension())) {
    table = table.substr(0, table.size() - ext.size());
  }
  engine.Initialize(engine.LockFileName());
  TDataSession* session = engine.StartDataSession("kura-edit");
  TDataDirectory* database = session->OpenDataDirectory("", directory, false);
  TEditor editor(database, table);
  bool bad = false, failed = false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::cout << editor.Apply(line, &bad, &failed) << "\n";
    std::cout.flush();
  }
  return bad ? 2 : failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (a.size() > 1 && a[0] == '-') {
      std::cerr << "kura-edit: unknown option " << a << "\n" << kUsage;
      return 2;
    }
    positional.push_back(a);
  }
  if (positional.size() < 2 || positional.size() > 3 || positional[0].empty() ||
      positional[1].empty()) {
    std::cerr << kUsage;
    return 2;
  }
  std::ifstream file;
  const bool from_file = positional.size() == 3 && positional[2] != "-";
  if (from_file) {
    file.open(positional[2], std::ios::binary);
    if (!file) {
      std::cerr << "kura-edit: cannot read " << positional[2] << "\n";
      return 2;
    }
  }
  try {
    return Edit(positional[0], positional[1], from_file ? static_cast<std::istream&>(file) : std::cin);
  } catch (const EKuraEngineError& e) {
    std::cout.flush();
    std::cerr << "kura-edit: " << platform::AnsiToUtf8(e.what()) << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "kura-edit: " << e.what() << "\n";
    return 1;
  }
}
