// Fuzzes a whole table as another program (or a damaged disk) may leave it: the data file and the
// index file (its header, the index definitions and every page) are opened as every program
// opens them, verified by the table checker, and then read in the order of every index.
//
// Input: a 4-byte little-endian length N, N bytes of the data file, the rest the index file
// (scripts/make-fuzz-seeds packs real tables this way). Damage may give engine errors, never a
// crash, a read outside the files or a hang.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/io/data_engine.h"
#include "engine/io/engine_error.h"
#include "engine/maint/table_checker.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_session.h"
#include "engine/table/data_table.h"
#include "fuzz/fuzz_folder.h"
#include "fuzz/fuzz_tables.h"

namespace {

using namespace kura;

// Reads the table through a cursor in the order of each of its indexes (and in physical order).
void ReadInEveryOrder(TDataDirectory* directory) {
  TDataCursor cursor(directory);
  cursor.SetTableName("T");
  cursor.SetReadOnly(true);
  cursor.OpenCursor();
  std::vector<uint8_t> record(cursor.RecordSize());
  const uint8_t indexes = cursor.IndexCount();
  for (int pos = -1; pos < indexes; ++pos) {
    if (pos < 0) {
      cursor.SetIndexPos(kNoIndexPos);
    } else {
      cursor.SetIndexPos(static_cast<uint8_t>(pos));
    }
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
    }
    cursor.SetToEnd();
    while (cursor.GetPriorRecord(record.data()) == 0) {
    }
  }
  cursor.CloseCursor();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TDataEngine* engine = kura_fuzz::FuzzEngine();
  static kura_fuzz::TFuzzFolder* folder = new kura_fuzz::TFuzzFolder("table");
  if (size < 4) return 0;
  const size_t data_size =
      static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8 |
      static_cast<size_t>(data[2]) << 16 | static_cast<size_t>(data[3]) << 24;
  if (data_size > size - 4) return 0;
  folder->Empty();
  folder->Write("T" + engine->DataExtension(), kura_fuzz::AsText(data + 4, data_size));
  folder->Write("T" + engine->IndexExtension(),
                kura_fuzz::AsText(data + 4 + data_size, size - 4 - data_size));

  kura_fuzz::CheckThenVisit(engine, folder->Engine(), "T", kura_fuzz::TTableAccess::kReadOnly,
                            ReadInEveryOrder);
  return 0;
}
