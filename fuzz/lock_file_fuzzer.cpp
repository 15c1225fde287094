// Fuzzes the lock file a directory's programs share: its update counter and table list are read
// when a table is registered, and the list is written back with the new table. Whatever another
// program (or a damaged disk) left there must give an engine error or a sound list, never a
// crash or a read outside the buffers.
//
// Input: the whole lock file (update counter, list size, list). The folder also holds a small
// valid table "KAMOKU" to register.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/io/data_engine.h"
#include "engine/io/engine_error.h"
#include "engine/io/lock_file_list.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_session.h"
#include "engine/table/data_table.h"
#include "fuzz/fuzz_folder.h"
#include "fuzz/fuzz_tables.h"

namespace {

using namespace kura;

struct TPristine {
  std::string data;
  std::string index;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TDataEngine* engine = kura_fuzz::FuzzEngine();
  static kura_fuzz::TFuzzFolder* folder = new kura_fuzz::TFuzzFolder("lock");
  static const TPristine pristine = [] {
    kura_fuzz::CreateCashBookTable(engine, folder->Engine(), "KAMOKU");
    return TPristine{folder->Read("KAMOKU" + engine->DataExtension()),
                     folder->Read("KAMOKU" + engine->IndexExtension())};
  }();

  // The list alone (the bytes after the counter and the size): what decodes encodes back to the
  // same bytes.
  std::vector<AnsiString> names;
  const size_t list_size = size > 8 ? size - 8 : 0;
  const bool decoded = DecodeLockFileList(data + (size > 8 ? 8 : size), list_size, &names);
  if (decoded) {
    std::vector<uint8_t> encoded = EncodeLockFileList(names);
    // The encoding starts with the list size field.
    if (encoded.size() != list_size + 4 ||
        !std::equal(data + size - list_size, data + size, encoded.begin() + 4)) {
      __builtin_trap();
    }
  }
  // A list the directory cannot read makes it try again for a while and then work read-only
  // (a test of the suite covers that); only files it can read, or empty ones, go further here,
  // or each run would spend seconds waiting.
  const bool readable = size == 0 || (size >= 8 && GetI32(data) >= 0 && GetI32(data + 4) >= 4 &&
                                      GetI32(data + 4) <= kMaxLockFileListSize &&
                                      static_cast<size_t>(GetI32(data + 4)) + 4 <= size &&
                                      DecodeLockFileList(data + 8, GetI32(data + 4) - 4, &names));
  if (!readable) return 0;

  folder->Empty();
  folder->Write("KAMOKU" + engine->DataExtension(), pristine.data);
  folder->Write("KAMOKU" + engine->IndexExtension(), pristine.index);
  folder->Write(engine->LockFileName(), kura_fuzz::AsText(data, size));
  TDataSession* session = engine->StartDataSession("fuzz");
  try {
    TDataDirectory* directory = session->OpenDataDirectory("", folder->Engine(), false);
    try {
      TDataTable* table = directory->OpenDataTable("KAMOKU", "");
      directory->CloseDataTable(table);
    } catch (const EKuraEngineError&) {
    }
    session->CloseDataDirectory(directory);
  } catch (const EKuraEngineError&) {
  }
  engine->CloseDataSession(session);
  return 0;
}
