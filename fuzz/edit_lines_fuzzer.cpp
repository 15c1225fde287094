// Fuzzes kura-edit's JSON lines: the tool itself (tools/kura_edit.cpp, built into this target with
// its main renamed) runs the input as its edit file against a table that has a field of nearly
// every type, secondary indexes with each key compression and a text index, holding a few
// records already. Any line may fail with an answer; none may crash, and the table must
// afterwards be one the checker finds sound: an edit is all or nothing.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include "engine/io/data_engine.h"
#include "engine/io/engine_error.h"
#include "engine/maint/table_checker.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_session.h"
#include "engine/table/data_table.h"
#include "fuzz/fuzz_folder.h"
#include "fuzz/fuzz_tables.h"

// tools/kura_edit.cpp's main.
int KuraEditMain(int argc, char** argv);

namespace {

using namespace kura;

// Records the table starts with, so that modify, delete, locate and find have something to meet.
constexpr const char* kStartingRecords =
    R"({"op":"append","values":{"Code":"a1","Name":"apple pie","Day":"2024-04-01","At":"12:30:00.000","Stamp":"2024-04-01 08:00:00.000","Yes":true,"Small":-3,"Count":1,"Big":9000000000,"Word":7,"Price":1.25,"Exact":12.34,"Raw":"00ff10203040"}})"
    "\n"
    R"({"op":"append","values":{"Code":"b2","Name":"Pear tart","Day":"2023-12-31","Count":2,"Exact":-1}})"
    "\n"
    R"({"op":"append","values":{"Code":"c3","Name":"apple jam","Count":3}})"
    "\n";

struct TPristine {
  std::string data;
  std::string index;
};

// Runs kura-edit over `lines` with its output thrown away; answers its exit status.
int RunEdit(const kura_fuzz::TFuzzFolder& folder, const std::string& lines) {
  folder.Write("edits.jsonl", lines);
  std::string directory = folder.Native(), table = "T", file = folder.Native("edits.jsonl");
  std::string program = "kura-edit";
  char* argv[] = {program.data(), directory.data(), table.data(), file.data(), nullptr};
  std::ostringstream sink;
  std::streambuf* out = std::cout.rdbuf(sink.rdbuf());
  std::streambuf* err = std::cerr.rdbuf(sink.rdbuf());
  const int status = KuraEditMain(4, argv);
  std::cout.rdbuf(out);
  std::cerr.rdbuf(err);
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TDataEngine* engine = kura_fuzz::FuzzEngine();
  static kura_fuzz::TFuzzFolder* folder = new kura_fuzz::TFuzzFolder("edit");
  static const TPristine pristine = [] {
    kura_fuzz::CreateTableFromSchema(engine, folder->Engine(), "T", kura_fuzz::kEveryTypeSchema);
    if (RunEdit(*folder, kStartingRecords) != 0) __builtin_trap();
    return TPristine{folder->Read("T" + engine->DataExtension()),
                     folder->Read("T" + engine->IndexExtension())};
  }();

  folder->Empty();
  folder->Write("T" + engine->DataExtension(), pristine.data);
  folder->Write("T" + engine->IndexExtension(), pristine.index);
  RunEdit(*folder, std::string(kura_fuzz::AsText(data, size)));

  TDataSession* session = engine->StartDataSession("fuzz");
  TDataDirectory* directory = session->OpenDataDirectory("", folder->Engine(), false);
  directory->SetTablesReadOnly(true);
  TDataTable* table = directory->OpenDataTable("T", "");
  if (!CheckTable(table).Clean()) __builtin_trap();
  directory->CloseDataTable(table);
  session->CloseDataDirectory(directory);
  engine->CloseDataSession(session);
  return 0;
}
