// Fuzzes a table's BLOB file: the header, the blocks and the chains of the values, and the free
// chain, first as a bare image through the BLOB file check, then in its table. A fixed table of records with memos (plain and compressed) and binary values of zero,
// one and several blocks is kept; each input changes its BLOB file. Then the table is verified
// by the checker, every value is read through a cursor, and, writing, a value is replaced, a
// record with a new value appended and one deleted: damage gives engine errors, never a crash,
// a read outside the file, a loop without end or an allocation without bound.
//
// Input: either "R" followed by a whole BLOB file, or patches of the kept file, each a 2-byte
// little-endian offset, a length byte and that many bytes (scripts/make-fuzz-seeds writes some).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/data_cursor.h"
#include "engine/format/field_definition.h"
#include "engine/io/data_engine.h"
#include "engine/io/engine_error.h"
#include "engine/maint/blob_file_check.h"
#include "engine/maint/table_checker.h"
#include "engine/maint/table_creator.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_session.h"
#include "engine/table/data_table.h"
#include "fuzz/fuzz_folder.h"
#include "fuzz/fuzz_tables.h"

namespace {

using namespace kura;

// Field positions; the compressed memo (3) lies between the two.
constexpr uint16_t kCode = 1, kMemo = 2, kData = 4;

struct TPristine {
  std::string data, index, blob;
};

TFieldDefinition Field(const char* name, uint8_t type, uint8_t sub_type, uint16_t length) {
  TFieldDefinition d;
  d.FieldName = name;
  d.DataType = type;
  d.SubType = sub_type;
  d.Length = length;
  return d;
}

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  return bytes;
}

// A fresh record image with a code and the given values (empty: null).
void AppendWithValues(TDataCursor& cursor, const std::string& code,
                      const std::vector<std::vector<uint8_t>>& values) {
  std::vector<uint8_t> image(cursor.RecordSize(), 0);
  const TFieldDefinition& field = *cursor.FieldDefinition(kCode);
  image[field.Offset] = 1;
  std::copy(code.begin(), code.end(), image.begin() + field.Offset + 1);
  for (uint16_t f = kMemo; f <= kData; ++f) {
    const std::vector<uint8_t>& value = values[f - kMemo];
    if (value.empty()) continue;
    int32_t size = 0;
    cursor.OpenBlob(f, image.data(), bmReadWrite, false, false, &size);
    cursor.PutBlob(f, image.data(), 0, value.data(), static_cast<int32_t>(value.size()));
  }
  cursor.AppendRecord(image.data());
  cursor.FreeAllBlobs(true);
}

TPristine MakePristine(TDataEngine* engine, const kura_fuzz::TFuzzFolder& folder) {
  TTableDescription d;
  d.Fields = {Field("Code", dtString, 0, 8), Field("Memo", dtBlob, fsMemo, 0),
              Field("Zipped", dtBlob, fsMemo, 0), Field("Data", dtBlob, 0, 0)};
  d.Fields[2].Compression = 6;
  d.BlobBlockSize = 64;
  d.TextIndexFields = {"Memo"};
  CreateTable(engine, folder.Engine(), "N", d);
  TDataSession* session = engine->StartDataSession("seed");
  TDataDirectory* directory = session->OpenDataDirectory("", folder.Engine(), false);
  {
    TDataCursor cursor(directory);
    cursor.SetTableName("N");
    cursor.OpenCursor();
    const std::vector<uint8_t> words = {'a', 'p', 'p', 'l', 'e', ' ', 'p', 'i', 'e'};
    AppendWithValues(cursor, "a", {words, words, Pattern(10, 1)});
    AppendWithValues(cursor, "b", {Pattern(300, 2), Pattern(2000, 3), Pattern(700, 4)});
    AppendWithValues(cursor, "c", {{}, {}, {}});
    AppendWithValues(cursor, "d", {Pattern(130, 5), {}, Pattern(64, 6)});
    cursor.CloseCursor();
  }
  session->CloseDataDirectory(directory);
  engine->CloseDataSession(session);
  return {folder.Read("N" + engine->DataExtension()), folder.Read("N" + engine->IndexExtension()),
          folder.Read("N" + engine->BlobExtension())};
}

// The BLOB file the input describes.
std::string BlobFileOf(const uint8_t* data, size_t size, const std::string& pristine) {
  if (size > 0 && data[0] == 'R') return std::string(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string file = pristine;
  for (size_t at = 0; at + 3 <= size;) {
    const size_t offset = static_cast<size_t>(data[at]) | static_cast<size_t>(data[at + 1]) << 8;
    const size_t length = data[at + 2];
    at += 3;
    for (size_t i = 0; i < length && at < size; ++i, ++at) {
      if (offset + i < file.size()) file[offset + i] = static_cast<char>(data[at]);
    }
  }
  return file;
}

void ReadAndWrite(TDataDirectory* directory) {
  TDataCursor cursor(directory);
  cursor.SetTableName("N");
  cursor.OpenCursor();
  std::vector<uint8_t> image(cursor.RecordSize());
  cursor.SetToBegin();
  while (cursor.GetNextRecord(image.data()) == 0) {
    for (uint16_t f = kMemo; f <= kData; ++f) {
      try {
        int32_t size = 0;
        cursor.OpenBlob(f, image.data(), bmReadOnly, false, false, &size);
        std::vector<uint8_t> value(static_cast<size_t>(size > 0 ? size : 0));
        int32_t got = 0;
        cursor.GetBlob(f, image.data(), 0, value.data(), size, &got);
        cursor.FreeBlob(f, image.data());
      } catch (const EKuraEngineError&) {
        cursor.FreeAllBlobs(true);
      }
    }
  }
  try {
    AppendWithValues(cursor, "e", {Pattern(200, 7), Pattern(90, 8), Pattern(5, 9)});
  } catch (const EKuraEngineError&) {
    cursor.FreeAllBlobs(true);
  }
  try {
    cursor.SetToBegin();
    if (cursor.GetNextRecord(image.data()) == 0 && cursor.GetCurrentRecord(image.data(), true) == 0) {
      int32_t size = 0;
      cursor.OpenBlob(kData, image.data(), bmReadWrite, false, false, &size);
      cursor.TruncateBlob(kData, image.data(), 0);
      const std::vector<uint8_t> value = Pattern(150, 10);
      cursor.PutBlob(kData, image.data(), 0, value.data(), static_cast<int32_t>(value.size()));
      cursor.ModifyRecord(image.data());
      cursor.FreeAllBlobs(true);
    }
  } catch (const EKuraEngineError&) {
    cursor.FreeAllBlobs(true);
    cursor.CancelRecord();
  }
  try {
    cursor.SetToEnd();
    if (cursor.GetPriorRecord(image.data()) == 0) cursor.DeleteRecord(image.data());
  } catch (const EKuraEngineError&) {
  }
  cursor.CloseCursor();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TDataEngine* engine = kura_fuzz::FuzzEngine();
  static kura_fuzz::TFuzzFolder* folder = new kura_fuzz::TFuzzFolder("blob");
  static const TPristine pristine = MakePristine(engine, *folder);

  const std::string blob = BlobFileOf(data, size, pristine.blob);
  // The image alone, as plain chains and as compressed ones.
  const auto* image = reinterpret_cast<const uint8_t*>(blob.data());
  CheckBlobFileImage(image, blob.size(), 64, false);
  CheckBlobFileImage(image, blob.size(), 64, true);

  folder->Empty();
  folder->Write("N" + engine->DataExtension(), pristine.data);
  folder->Write("N" + engine->IndexExtension(), pristine.index);
  folder->Write("N" + engine->BlobExtension(), blob);

  kura_fuzz::CheckThenVisit(engine, folder->Engine(), "N", kura_fuzz::TTableAccess::kReadWrite,
                            ReadAndWrite);
  return 0;
}
