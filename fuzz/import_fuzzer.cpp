// Fuzzes a whole import: the input is a version 7 export, imported by the command-line importer's
// own code into a fresh database of the three empty cash-book tables. The import may refuse the
// file with a message; it must never crash, and whatever it wrote must leave three tables the
// checker finds sound (every account and category once: their primary indexes are unique).
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "app/dtm_sorami.h"
#include "app/import/import_command.h"
#include "dataset/kura_defaults.h"
#include "engine/io/data_engine.h"
#include "engine/maint/table_checker.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_session.h"
#include "engine/table/data_table.h"
#include "fuzz/fuzz_folder.h"
#include "fuzz/fuzz_tables.h"

namespace {

using namespace kura;

const char* const kTables[] = {"SORAMI", "KAMOKU", "kubun"};

struct TPristine {
  std::vector<std::string> files;  // data and index file of each table, in kTables order
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TKuraDefaultComponents* components = new TKuraDefaultComponents();
  static TDataEngine* engine = kura_fuzz::FuzzEngine();
  static kura_fuzz::TFuzzFolder* folder = new kura_fuzz::TFuzzFolder("import");
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const char* table : kTables) {
      n.push_back(std::string(table) + engine->DataExtension());
      n.push_back(std::string(table) + engine->IndexExtension());
    }
    return n;
  }();
  static const TPristine pristine = [] {
    TPristine p;
    for (const char* table : kTables) kura_fuzz::CreateCashBookTable(engine, folder->Engine(), table);
    for (const std::string& name : names) p.files.push_back(folder->Read(name));
    return p;
  }();
  static_cast<void>(components);

  folder->Empty();
  for (size_t i = 0; i < names.size(); ++i) folder->Write(names[i], pristine.files[i]);
  folder->Write("export.csv", kura_fuzz::AsText(data, size));

  sorami::TDtmSoramiImportOpener opener;
  std::ostringstream out, err;
  sorami::TImportCommandContext context{.opener = opener,
                                        .out = out,
                                        .err = err,
                                        .err_is_terminal = false,
                                        .default_directory = folder->Native(),
                                        .reading = {"yyyy/MM/dd", '/', 2024},
                                        .now = {2024, 6, 1, 12, 0, 0, 0}};
  sorami::RunImportCommand({"--no-backup", folder->Native("export.csv"), folder->Native()},
                           context);

  TDataSession* session = engine->StartDataSession("fuzz");
  TDataDirectory* directory = session->OpenDataDirectory("", folder->Engine(), false);
  directory->SetTablesReadOnly(true);
  for (const char* name : kTables) {
    TDataTable* table = directory->OpenDataTable(name, "");
    if (!CheckTable(table).Clean()) __builtin_trap();
    directory->CloseDataTable(table);
  }
  session->CloseDataDirectory(directory);
  engine->CloseDataSession(session);
  return 0;
}
