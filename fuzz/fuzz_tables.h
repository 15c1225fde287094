// Tables the fuzz targets start from, made by the engine's own table creation from JSON schemas
// (the kura-create format): the cash-book tables of schemas/ and one table that has a field of
// nearly every type, indexes with each key compression and a text index, so that edits reach
// every encoder and every kind of key.
#pragma once

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

#include "engine/io/data_engine.h"
#include "engine/io/engine_error.h"
#include "engine/maint/table_checker.h"
#include "engine/maint/table_creator.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_session.h"
#include "engine/table/data_table.h"
#include "tools/common/json_value.h"
#include "tools/common/table_schema.h"

namespace kura_fuzz {

inline constexpr std::string_view kEveryTypeSchema = R"({
  "description": "every type",
  "index_page_size": 1024,
  "fields": [
    {"name": "Code", "type": "string", "length": 12},
    {"name": "Name", "type": "string", "length": 40, "char_case": "upper"},
    {"name": "Day", "type": "date"},
    {"name": "At", "type": "time"},
    {"name": "Stamp", "type": "timestamp"},
    {"name": "Yes", "type": "boolean"},
    {"name": "Small", "type": "smallint"},
    {"name": "Count", "type": "integer"},
    {"name": "Big", "type": "largeint"},
    {"name": "Word", "type": "word"},
    {"name": "Price", "type": "float", "subtype": "currency"},
    {"name": "Exact", "type": "bcd", "decimals": 4},
    {"name": "Raw", "type": "bytes", "length": 6},
    {"name": "Serial", "type": "integer", "subtype": "autoinc"}
  ],
  "primary_index": {"fields": ["Code"]},
  "indexes": [
    {"name": "ByName", "fields": ["Name", {"name": "Day", "descending": true}],
     "case_insensitive": true, "compression": "full"},
    {"name": "ByCount", "fields": ["Count", "Exact"], "unique": true, "compression": "duplicate"},
    {"name": "ByStamp", "fields": ["Stamp"], "compression": "trailing", "no_statistics": true}
  ],
  "text_index": ["Name"]
})";

// Creates `table` in the engine directory `directory` from a schema text; raises what reading
// the schema or creating the table raises.
inline void CreateTableFromSchema(kura::TDataEngine* engine, const std::string& directory,
                                  const std::string& table, std::string_view schema) {
  kura::CreateTable(engine, directory, table,
                    kura_tools::ReadTableSchema(kura_tools::ParseJson(schema), engine));
}

// The cash-book table `table` ("SORAMI", "KAMOKU" or "kubun") from the repository's schemas.
inline void CreateCashBookTable(kura::TDataEngine* engine, const std::string& directory,
                                const std::string& table) {
  std::ifstream in(std::string(KURA_SOURCE_DIR) + "/schemas/" + table + ".json",
                   std::ios::binary);
  const std::string schema((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  CreateTableFromSchema(engine, directory, table, schema);
}

// The engine of the whole run, initialised once and never destroyed: libFuzzer may end the
// process from any point.
inline kura::TDataEngine* FuzzEngine() {
  static kura::TDataEngine* engine = [] {
    auto* e = new kura::TDataEngine();
    e->Initialize(e->LockFileName());
    return e;
  }();
  return engine;
}

enum class TTableAccess { kReadOnly, kReadWrite };

// Opens `table` of the engine directory `directory` in a session of its own, checks it, closes
// it, then gives the directory to `visit`. The files are arbitrary, so an engine error is
// expected at every step and ends only that step.
inline void CheckThenVisit(kura::TDataEngine* engine, const std::string& directory,
                           const std::string& table, TTableAccess access,
                           const std::function<void(kura::TDataDirectory*)>& visit) {
  kura::TDataSession* session = engine->StartDataSession("fuzz");
  try {
    kura::TDataDirectory* opened = session->OpenDataDirectory("", directory, false);
    if (access == TTableAccess::kReadOnly) opened->SetTablesReadOnly(true);
    try {
      kura::TDataTable* checked = opened->OpenDataTable(table, "");
      try {
        kura::CheckTable(checked);
      } catch (const kura::EKuraEngineError&) {
      }
      opened->CloseDataTable(checked);
    } catch (const kura::EKuraEngineError&) {
    }
    try {
      visit(opened);
    } catch (const kura::EKuraEngineError&) {
    }
    session->CloseDataDirectory(opened);
  } catch (const kura::EKuraEngineError&) {
  }
  engine->CloseDataSession(session);
}

}  // namespace kura_fuzz
