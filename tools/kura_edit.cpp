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
#include <algorithm>
#include <cstdio>
#include <initializer_list>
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
#include "platform/console.h"
#include "platform/path.h"
#include "platform/program_arguments.h"
#include "tools/common/blob_value.h"
#include "tools/common/field_input.h"
#include "tools/common/field_text.h"
#include "tools/common/json_value.h"
#include "tools/common/password_option.h"
#include "tools/common/tool_run.h"

namespace {

using namespace kura;
using kura_tools::JsonString;
using kura_tools::TJsonValue;

// The usage text printed for --help and after argument errors; it spells out the request and
// answer forms that Run, Locate and Find build, so a change to one side should keep the other in
// step.
constexpr const char* kUsage =
    "usage: kura-edit DIR TABLE [FILE|-] [--password PW]...\n"
    "  Applies the edits in FILE (standard input without FILE or with -) to the table TABLE\n"
    "  in the database directory DIR. Each line is one JSON object and one operation, under\n"
    "  the locks every program takes; each line is answered by one JSON line:\n"
    "    {\"op\":\"append\",\"values\":{...}}               -> {\"ok\":true,\"slot\":N,\"id\":N}\n"
    "    {\"op\":\"modify\",\"where\":{...},\"values\":{...}} -> {\"ok\":true,\"slot\":N}\n"
    "    {\"op\":\"delete\",\"where\":{...}}                -> {\"ok\":true,\"slot\":N}\n"
    "    {\"op\":\"locate\",\"where\":{...},\"options\":[\"partial\",\"nocase\"]}\n"
    "        -> {\"ok\":true,\"found\":true,\"slot\":N,\"values\":{...}}\n"
    "    {\"op\":\"find\",\"index\":NAME,\"key\":[...],\"nearest\":true}\n"
    "        -> {\"ok\":true,\"found\":true,\"slot\":N,\"values\":{...}}\n"
    "  modify and delete act on the record a locate of \"where\" finds (whole values,\n"
    "  case-sensitive; the first in the order of an index over those fields, else in\n"
    "  primary-index order); locate's \"partial\" matches the last field's text as a prefix,\n"
    "  \"nocase\" ignores letter case. find searches the index NAME (\"\" the primary index)\n"
    "  for the values of its first key fields; \"nearest\" stands on the first key not below\n"
    "  them (or the last record) and answers \"found\" for an exact match. A search without a\n"
    "  record answers {\"ok\":true,\"found\":false}.\n"
    "  Values take the forms of kura-dump --json; a BLOB value is null (empty), a text (memo\n"
    "  fields) or {\"hex\":\"...\"}, and cannot be searched for. A failure answers\n"
    "    {\"ok\":false,\"code\":N,\"error\":\"KURA_...\",\"message\":\"...\"}\n"
    "  and the run goes on. Exit status: 2 when a line was unreadable or named an unknown\n"
    "  operation or field (or for bad arguments), else 1 when an operation failed, else 0.\n"
    "  --password PW    a table password (repeatable, case-sensitive); an encrypted table\n"
    "                   opens with the one that fits\n"
    "  --help           this text\n";

// A line that cannot be run as it stands.
struct TBadInput {
  // Becomes the "message" member of the failure answer; Apply pairs it with code 0 and the name
  // KURA_BADINPUT, which sets it apart from engine failures.
  std::string message;
};

// Builds the answer by plain concatenation: name and message go through JsonString so quotes or
// control characters in them stay valid JSON, while the code is written as a bare number. For
// example, Failure(0, "KURA_BADINPUT", "x") gives
// {"ok":false,"code":0,"error":"KURA_BADINPUT","message":"x"}.
std::string Failure(uint16_t code, const std::string& name, const std::string& message) {
  return "{\"ok\":false,\"code\":" + std::to_string(code) + ",\"error\":" + JsonString(name) +
         ",\"message\":" + JsonString(message) + "}";
}

std::string EngineFailure(const EKuraEngineError& e) {
  // The symbolic name comes from the error table; a code without an entry, or with an empty
  // constant, is reported as KURA_ERROR, so "error" always holds a name.
  const TErrorTableEntry* entry = FindErrorTableEntry(e.ErrorCode());
  std::string name = entry != nullptr && entry->constant[0] != '\0' ? entry->constant : "KURA_ERROR";
  // The engine message is converted from the ANSI code page to UTF-8, because every answer line is
  // UTF-8.
  return Failure(e.ErrorCode(), name, platform::AnsiToUtf8(e.what()));
}

class TEditor {
 public:
  // The cursor is opened at once, for the whole run; an engine error here leaves Edit before any
  // input line is read.
  TEditor(TDataDirectory* directory, const AnsiString& table) : cursor_(directory) {
    cursor_.SetTableName(table);
    cursor_.OpenCursor();
  }

  // The answer to one line; *bad is set for an unreadable line or an unknown name.
  std::string Apply(const std::string& line, bool* bad, bool* failed) {
    // The flags are only ever set to true, so they gather over all lines: a bad line sets bad, an
    // engine error sets failed, and either way one failure line is answered and the caller reads
    // the next line. Exceptions of other types are not caught here.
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
  // Parses one line, sends locate and find to their own methods, and carries out append, modify
  // and delete itself; all request checks come before any cursor search or write.
  std::string Run(const std::string& line) {
    const TJsonValue request = kura_tools::ParseJson(line);
    if (request.kind() != TJsonValue::Kind::kObject) throw TBadInput{"a JSON object is expected"};
    const TJsonValue* op = request.Find("op");
    if (op == nullptr || op->kind() != TJsonValue::Kind::kString) {
      throw TBadInput{"\"op\" is missing"};
    }
    const std::string& name = op->text();
    if (name == "locate") return Locate(request);
    if (name == "find") return Find(request);
    // Operation names are compared exactly, so a differently cased name such as "Append" is
    // refused as an unknown operation.
    const bool append = name == "append", modify = name == "modify", remove = name == "delete";
    if (!append && !modify && !remove) throw TBadInput{"unknown operation \"" + name + "\""};
    // Each write operation accepts only its own members: append takes "values", delete takes
    // "where", modify takes both. For example, {"op":"delete","values":{}} is refused here before
    // anything is searched.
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
    // Values the cursor holds open for the write are given back however it ends.
    struct TFreeBlobs {
      TDataCursor& cursor;
      ~TFreeBlobs() { cursor.FreeAllBlobs(true); }
    } free_blobs{cursor_};
    if (append) {
      // The record format first fills the image with its initial contents; fields that "values"
      // does not name keep those contents.
      cursor_.DataTable()->DataFile()->RecordFormat().InitRecord(image.data());
      // Put encodes and checks every named field before PutBlobs stores any BLOB data, so an
      // unknown name or a bad value throws before BLOB storage begins.
      Put(*values, image.data());
      PutBlobs(*values, image.data());
      cursor_.AppendRecord(image.data());
      // The id is read back from the record the cursor now stands on, at kRecordIDOffset; the
      // slot, by contrast, is read from the image handed to AppendRecord, at byte offset 1.
      std::vector<uint8_t> stored(cursor_.RecordSize(), 0);
      cursor_.GetCurrentRecord(stored.data());
      return "{\"ok\":true,\"slot\":" + std::to_string(GetI32(image.data() + 1)) +
             ",\"id\":" + std::to_string(GetI32(stored.data() + kRecordIDOffset)) + "}";
    }
    // Encodes into the zero image only to raise name and value errors before the search; the real
    // write encodes again, into the located record.
    if (modify) Put(*values, image.data());  // only to check the names and values
    // "where" is checked in a scratch image so its errors count as bad input before any locate
    // takes place.
    CheckWhere(*where);
    // A "where" that matches nothing still answers ok, and sets neither the bad nor the failed
    // flag.
    if (!FindWhere(*where, image.data())) return "{\"ok\":true,\"found\":false}";
    // The slot is taken straight after the locate, while the cursor still stands on the matched
    // record and before the record is deleted or changed.
    const int32_t slot = cursor_.PhysicalRecordNumber();
    if (remove) {
      cursor_.DeleteRecord(image.data());
    } else {
      // Unlike the re-read after an append, this call passes true as its second argument; a
      // non-zero result is answered as found:false, not as a failure.
      if (cursor_.GetCurrentRecord(image.data(), true) != 0) {
        return "{\"ok\":true,\"found\":false}";
      }
      // Only the named fields are overwritten in the current record's image, so fields left out
      // keep their stored values.
      Put(*values, image.data());
      try {
        PutBlobs(*values, image.data());
        cursor_.ModifyRecord(image.data());
      } catch (...) {
        cursor_.CancelRecord();
        throw;
      }
    }
    return "{\"ok\":true,\"slot\":" + std::to_string(slot) + "}";
  }

  // Names are converted to ANSI and upper-cased on both sides, so "name" and "NAME" find the same
  // field; positions run from 1 to FieldCount, the first match wins, and no match is bad input.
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

  // The BLOB values of "values" (checked by Put), opened for writing in the image.
  void PutBlobs(const TJsonValue& values, uint8_t* image) {
    // This second pass handles only dtBlob fields; the decoded bytes are stored through the cursor
    // into the record image.
    for (const auto& [key, value] : values.members()) {
      const TFieldDefinition& field = FieldNamed(key);
      if (field.DataType != kura::dtBlob) continue;
      std::vector<uint8_t> bytes;
      const std::string error = kura_tools::ParseBlobValue(field, value, &bytes);
      if (!error.empty()) throw TBadInput{"field \"" + key + "\": " + error};
      kura_tools::StoreBlobValue(cursor_, field, image, bytes);
    }
  }

  void CheckWhere(const TJsonValue& where) const {
    // The probe image is thrown away; only the errors that Put raises matter.
    std::vector<uint8_t> probe(cursor_.RecordSize(), 0);
    Put(where, probe.data());
  }

  // The fields of "where", and a record image holding their values, for a locate.
  struct TSearch {
    // The number of entries used in fields.
    uint16_t count = 0;
    // Field numbers in the order the members of "where" list them, which is the field order passed
    // to the locate.
    TKeyFields fields{};
    std::vector<uint8_t> image;
    uint16_t last_length = 0;  // the last field's value in bytes, for a prefix search
  };

  TSearch SearchFor(const TJsonValue& where) const {
    // At least one field is required, and at most kMaxKeyFields, the number of entries TKeyFields
    // has room for.
    if (where.members().empty()) throw TBadInput{"\"where\" names no field"};
    if (where.members().size() > kMaxKeyFields) throw TBadInput{"\"where\" names too many fields"};
    TSearch search;
    search.image.assign(cursor_.RecordSize(), 0);
    for (const auto& [key, value] : where.members()) {
      const TFieldDefinition& field = FieldNamed(key);
      const std::string error =
          kura_tools::EncodeFieldValue(field, cursor_.LocaleID(), value, search.image.data());
      if (!error.empty()) throw TBadInput{"field \"" + key + "\": " + error};
      search.fields[search.count++] = field.FieldNum;
      // Reset for every field, so it ends up describing only the last one; a last value that is
      // not text leaves it 0.
      search.last_length = 0;
      if (value.kind() == TJsonValue::Kind::kString) {
        // Counts bytes after conversion to ANSI and clips to the field size: the text "Sm" gives
        // 2, and a text longer than DataSize gives DataSize.
        search.last_length = static_cast<uint16_t>(
            std::min<size_t>(platform::Utf8ToAnsi(value.text()).size(), field.DataSize));
      }
    }
    return search;
  }

  // Leaves the cursor on the record a locate of "where" finds (whole values, case-sensitive),
  // with its image.
  bool FindWhere(const TJsonValue& where, uint8_t* image) {
    const TSearch search = SearchFor(where);
    // false and 0 make this locate case-sensitive and whole-value, as the usage text promises for
    // modify and delete.
    return cursor_.Locate(search.count, search.fields, search.image.data(), false, 0, image);
  }

  // The answer for the record the cursor stands on; `exact` false after a nearest search that
  // stopped on another key.
  std::string Found(const uint8_t* image, bool exact = true) {
    // Lists every field of the record in field-position order, not only the searched ones; exact
    // is written as the "found" member.
    std::string out = "{\"ok\":true,\"found\":";
    out += exact ? "true" : "false";
    out += ",\"slot\":";
    out += std::to_string(cursor_.PhysicalRecordNumber());
    out += ",\"values\":{";
    for (uint16_t pos = 1; pos <= cursor_.FieldCount(); ++pos) {
      const TFieldDefinition& field = *cursor_.FieldDefinition(pos);
      if (pos > 1) out += ',';
      out += JsonString(platform::AnsiToUtf8(field.FieldName));
      out += ':';
      kura_tools::TFieldValue value = kura_tools::DecodeFieldValue(field, image);
      // For a BLOB field the decoded value is filled in with the data the cursor loads for that
      // field of the image.
      if (field.DataType == kura::dtBlob) kura_tools::LoadBlobValue(cursor_, field, image, &value);
      out += kura_tools::JsonValue(value);
    }
    return out + "}}";
  }

  // Unlike the check in Run, the message here does not name the operation.
  static void OnlyMembers(const TJsonValue& request, std::initializer_list<const char*> names) {
    for (const auto& [key, value] : request.members()) {
      bool known = false;
      for (const char* name : names) known = known || key == name;
      if (!known) throw TBadInput{"unknown member \"" + key + "\""};
    }
  }

  std::string Locate(const TJsonValue& request) {
    OnlyMembers(request, {"op", "where", "options"});
    const TJsonValue* where = request.Find("where");
    if (where == nullptr || where->kind() != TJsonValue::Kind::kObject) {
      throw TBadInput{"\"where\" must be an object"};
    }
    bool partial = false, nocase = false;
    // "options" may be left out; a repeated option is accepted, and any item other than the texts
    // "partial" or "nocase" is bad input.
    if (const TJsonValue* options = request.Find("options")) {
      if (options->kind() != TJsonValue::Kind::kArray) throw TBadInput{"\"options\" must be a list"};
      for (const TJsonValue& option : options->items()) {
        const bool is_text = option.kind() == TJsonValue::Kind::kString;
        if (is_text && option.text() == "partial") {
          partial = true;
        } else if (is_text && option.text() == "nocase") {
          nocase = true;
        } else {
          throw TBadInput{"unknown option in \"options\""};
        }
      }
    }
    const TSearch search = SearchFor(*where);
    std::vector<uint8_t> image(cursor_.RecordSize(), 0);
    // A prefix of no bytes would match every value: an empty prefix is a whole-value search.
    const uint16_t partial_length = partial ? search.last_length : 0;
    if (!cursor_.Locate(search.count, search.fields, search.image.data(), nocase, partial_length,
                        image.data())) {
      return "{\"ok\":true,\"found\":false}";
    }
    return Found(image.data());
  }

  std::string Find(const TJsonValue& request) {
    OnlyMembers(request, {"op", "index", "key", "nearest"});
    const TJsonValue* index = request.Find("index");
    const TJsonValue* key = request.Find("key");
    const TJsonValue* nearest = request.Find("nearest");
    if (index == nullptr || index->kind() != TJsonValue::Kind::kString) {
      throw TBadInput{"\"index\" must be a text"};
    }
    if (key == nullptr || key->kind() != TJsonValue::Kind::kArray) {
      throw TBadInput{"\"key\" must be a list"};
    }
    if (nearest != nullptr && nearest->kind() != TJsonValue::Kind::kBoolean) {
      throw TBadInput{"\"nearest\" must be true or false"};
    }
    // Changes the index of the run's one cursor; nothing here sets it back after the request.
    cursor_.SetIndexName(platform::Utf8ToAnsi(index->text()));
    // Read after the switch, so the limit is the key length of the named index.
    const uint8_t key_fields = cursor_.KeyFieldCount();
    if (key->items().empty() || key->items().size() > key_fields) {
      throw TBadInput{"\"key\" must hold 1 to " + std::to_string(key_fields) + " values"};
    }
    std::vector<uint8_t> image(cursor_.RecordSize(), 0);
    for (size_t i = 0; i < key->items().size(); ++i) {
      // Key values map by position onto the index's key fields; a key field with no definition
      // cannot be given a value and is bad input.
      const TFieldDefinition* field = cursor_.FieldDefinition(cursor_.KeyFields()[i]);
      if (field == nullptr) throw TBadInput{"key field " + std::to_string(i + 1) + " cannot be given"};
      const std::string error =
          kura_tools::EncodeFieldValue(*field, cursor_.LocaleID(), key->items()[i], image.data());
      if (!error.empty()) throw TBadInput{"key value " + std::to_string(i + 1) + ": " + error};
    }
    const bool soft = nearest != nullptr && nearest->boolean();
    std::vector<uint8_t> found(cursor_.RecordSize(), 0);
    // Passes the number of values given, so a shorter key searches on the leading key fields only;
    // soft turns on the nearest search.
    const bool hit = cursor_.Find(false, image.data(), static_cast<int>(key->items().size()), soft,
                                  0, found.data());
    // A failed exact search answers found:false; a nearest search goes on even without a hit,
    // since the cursor may stand on a neighbouring record.
    if (!hit && !soft) return "{\"ok\":true,\"found\":false}";
    // When the cursor stands before the first or after the last record, or on slot 0, there is no
    // record to report.
    if (cursor_.IsBOF() || cursor_.IsEOF() || cursor_.PhysicalRecordNumber() == 0) {
      return "{\"ok\":true,\"found\":false}";
    }
    // After a nearest search, hit tells whether the record it stands on matched the key exactly.
    return Found(found.data(), hit);
  }

  TDataCursor cursor_;
};

int Edit(const std::string& directory_utf8, const std::string& table_utf8, std::istream& in,
         const kura_tools::TPasswordOptions& passwords) {
  TDataEngine engine;
  const std::string directory =
      platform::ExcludeTrailingPathDelimiter(platform::FromNativePath(directory_utf8));
  // A table name given with the engine's data extension, in any letter case, has the extension
  // stripped, so the bare and the full file name open the same table.
  std::string table = platform::Utf8ToAnsi(table_utf8);
  const std::string ext = platform::ExtractFileExt(table);
  if (platform::AnsiUpperCase(ext) == platform::AnsiUpperCase(engine.DataExtension())) {
    table = table.substr(0, table.size() - ext.size());
  }
  // The engine is initialized before a session is started, and passwords are added before the
  // directory and the table are opened.
  engine.Initialize(engine.LockFileName());
  TDataSession* session = engine.StartDataSession("kura-edit");
  kura_tools::AddPasswords(session, passwords);
  TDataDirectory* database = session->OpenDataDirectory("", directory, false);
  TEditor editor(database, table);
  bool bad = false, failed = false;
  std::string line;
  while (std::getline(in, line)) {
    // Input is read in binary mode, so a CR left by CRLF line ends is dropped here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Each answer is flushed at once, so a program feeding lines through a pipe can read an answer
    // before it sends the next line.
    std::cout << editor.Apply(line, &bad, &failed) << "\n";
    std::cout.flush();
  }
  // Bad input outranks failure: a run with both exits 2.
  return bad ? 2 : failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The arguments are taken as UTF-8 before any parsing.
  platform::TUtf8Arguments arguments(argc, argv);
  argc = arguments.Count();
  argv = arguments.Values();
  const platform::TUtf8ConsoleOutput utf8_console;
  std::vector<std::string> positional;
  kura_tools::TPasswordOptions passwords;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // --help or -h anywhere on the line prints the usage text and ends the run, even after other
    // arguments.
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    }
    switch (kura_tools::TakePasswordOption(argc, argv, &i, &passwords)) {
      case kura_tools::TPasswordOptionResult::Taken:
        continue;
      case kura_tools::TPasswordOptionResult::MissingValue:
        std::cerr << "kura-edit: --password needs a value\n" << kUsage;
        return 2;
      case kura_tools::TPasswordOptionResult::NotThisOption:
        break;
    }
    // A lone "-" is not an option; it is kept as the FILE argument that means standard input.
    if (a.size() > 1 && a[0] == '-') {
      std::cerr << "kura-edit: unknown option " << a << "\n" << kUsage;
      return 2;
    }
    positional.push_back(a);
  }
  // DIR and TABLE must be present and non-empty; a third argument is optional, and a fourth is
  // refused.
  if (positional.size() < 2 || positional.size() > 3 || positional[0].empty() ||
      positional[1].empty()) {
    std::cerr << kUsage;
    return 2;
  }
  std::ifstream file;
  // A third argument of "-" reads standard input, just as leaving it out does.
  const bool from_file = positional.size() == 3 && positional[2] != "-";
  if (from_file) {
    file.open(platform::Utf8ToStreamPath(positional[2]), std::ios::binary);
    if (!file) {
      std::cerr << "kura-edit: cannot read " << positional[2] << "\n";
      return 2;
    }
  }
  // The file is opened before the engine starts, so an unreadable file exits 2 without opening any
  // table.
  return kura_tools::RunReportingErrors("kura-edit", passwords, [&] {
    return Edit(positional[0], positional[1],
                from_file ? static_cast<std::istream&>(file) : std::cin, passwords);
  });
}
