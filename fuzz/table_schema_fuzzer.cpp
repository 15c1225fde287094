// Fuzzes kura-create's input: the JSON reader, the schema reader and then the engine's table
// creation with whatever description they accept. A description the engine refuses gives its
// error; one it accepts must give a table that opens and that the checker finds sound.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/io/data_engine.h"
#include "engine/io/engine_error.h"
#include "engine/maint/table_checker.h"
#include "engine/maint/table_creator.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_session.h"
#include "engine/table/data_table.h"
#include "fuzz/fuzz_folder.h"
#include "tools/common/json_value.h"
#include "tools/common/table_schema.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kura::TDataEngine* engine = [] {
    auto* e = new kura::TDataEngine();
    e->Initialize(e->LockFileName());
    return e;
  }();
  static kura_fuzz::TFuzzFolder* folder = new kura_fuzz::TFuzzFolder("schema");
  kura::TTableDescription description;
  try {
    description = kura_tools::ReadTableSchema(kura_tools::ParseJson(kura_fuzz::AsText(data, size)),
                                              engine);
  } catch (const kura_tools::EJsonError&) {
    return 0;
  }
  folder->Empty();
  try {
    kura::CreateTable(engine, folder->Engine(), "T", description);
  } catch (const kura::EKuraEngineError&) {
    return 0;
  }
  kura::TDataSession* session = engine->StartDataSession("fuzz");
  kura::TDataDirectory* directory = session->OpenDataDirectory("", folder->Engine(), false);
  directory->SetTablesReadOnly(true);
  kura::TDataTable* table = directory->OpenDataTable("T", "");
  if (!kura::CheckTable(table).Clean()) __builtin_trap();
  directory->CloseDataTable(table);
  session->CloseDataDirectory(directory);
  engine->CloseDataSession(session);
  return 0;
}
