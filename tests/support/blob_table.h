// A fixture for BLOB tests: a table "Notes" with a string key "Code", a memo "Memo" and a
// binary BLOB "Data" (512-byte blocks unless told otherwise), cursors on it, and helpers that
// store and read whole values through the cursor's BLOB operations. Header-only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/byte_order.h"
#include "engine/cursor/data_cursor.h"
#include "engine/format/blob_block.h"
#include "engine/format/blob_header.h"
#include "engine/format/data_file.h"
#include "engine/maint/table_creator.h"
#include "engine/table/data_table.h"
#include "tests/support/session_fixture.h"
#include "tests/support/temp_dir.h"

namespace kura_test {

// Field positions of the BLOB table.
enum BlobTableField : uint16_t { kNoteCode = 1, kNoteMemo = 2, kNoteData = 3 };

struct BlobTableShape {
  int32_t block_size = 512;
  uint8_t memo_compression = 0;
  bool text_index = false;  // a text index over the code and the memo
};

// `size` bytes that differ from block to block, so that a misplaced block shows.
inline std::vector<uint8_t> Pattern(size_t size, uint8_t seed = 1) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  return bytes;
}

inline std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

class BlobFixture : public SessionFixture {
 protected:
  static constexpr const char* kTable = "Notes";

  void MakeTable(const BlobTableShape& shape = {}) {
    kura::TTableDescription d;
    d.Fields = {MakeField("Code", kura::dtString, 0, 8),
                MakeField("Memo", kura::dtBlob, kura::fsMemo),
                MakeField("Data", kura::dtBlob)};
    d.Fields[1].Compression = shape.memo_compression;
    d.BlobBlockSize = shape.block_size;
    if (shape.text_index) d.TextIndexFields = {"Code", "Memo"};
    kura::CreateTable(&engine_, dir_.engine(), kTable, d);
    directory_ = OpenDirectory();
  }

  std::unique_ptr<kura::TDataCursor> NewCursor(kura::TDataDirectory* directory = nullptr,
                                               bool exclusive = false) {
    auto cursor = std::make_unique<kura::TDataCursor>(directory ? directory : directory_);
    cursor->SetTableName(kTable);
    cursor->SetExclusive(exclusive);
    cursor->OpenCursor();
    return cursor;
  }

  static std::vector<uint8_t> NewImage(kura::TDataCursor& cursor, const std::string& code) {
    std::vector<uint8_t> image(cursor.RecordSize(), 0);
    const kura::TFieldDefinition& field = *cursor.FieldDefinition(kNoteCode);
    image[field.Offset] = 1;
    std::copy(code.begin(), code.end(), image.begin() + field.Offset + 1);
    return image;
  }

  // Replaces the whole value of a field of `image` through a read-write handle, left open.
  static void SetValue(kura::TDataCursor& cursor, std::vector<uint8_t>* image, uint16_t field,
                       const std::vector<uint8_t>& value) {
    int32_t size = 0;
    cursor.OpenBlob(field, image->data(), kura::bmReadWrite, false, false, &size);
    cursor.TruncateBlob(field, image->data(), 0);
    cursor.PutBlob(field, image->data(), 0, value.data(), static_cast<int32_t>(value.size()));
  }

  // Appends a record with the given values; returns its slot.
  int32_t Append(kura::TDataCursor& cursor, const std::string& code,
                 const std::vector<uint8_t>& memo, const std::vector<uint8_t>& data = {}) {
    std::vector<uint8_t> image = NewImage(cursor, code);
    if (!memo.empty()) SetValue(cursor, &image, kNoteMemo, memo);
    if (!data.empty()) SetValue(cursor, &image, kNoteData, data);
    cursor.AppendRecord(image.data());
    cursor.FreeAllBlobs(true);
    return kura::GetI32(image.data() + 1);
  }

  // Replaces one value of the current record through an edit.
  static void ModifyCurrent(kura::TDataCursor& cursor, uint16_t field,
                            const std::vector<uint8_t>& value) {
    std::vector<uint8_t> image(cursor.RecordSize(), 0);
    ASSERT_EQ(cursor.GetCurrentRecord(image.data()), 0);
    ASSERT_EQ(cursor.GetCurrentRecord(image.data(), true), 0);
    SetValue(cursor, &image, field, value);
    cursor.ModifyRecord(image.data());
    cursor.FreeBlob(field, image.data());
  }

  // The whole value of a field of the current record.
  static std::vector<uint8_t> ValueOf(kura::TDataCursor& cursor, uint16_t field) {
    std::vector<uint8_t> image(cursor.RecordSize(), 0);
    EXPECT_EQ(cursor.GetCurrentRecord(image.data()), 0);
    return ValueOf(cursor, &image, field);
  }
  static std::vector<uint8_t> ValueOf(kura::TDataCursor& cursor, std::vector<uint8_t>* image,
                                      uint16_t field) {
    int32_t size = 0;
    cursor.OpenBlob(field, image->data(), kura::bmReadOnly, false, false, &size);
    std::vector<uint8_t> value(static_cast<size_t>(size));
    int32_t got = 0;
    cursor.GetBlob(field, image->data(), 0, value.data(), size, &got);
    EXPECT_EQ(got, size);
    cursor.FreeBlob(field, image->data());
    return value;
  }

  std::string BlobPath() const { return dir_.NativePath(std::string(kTable) + ".blb"); }
  std::string DataFilePath() const { return dir_.NativePath(std::string(kTable) + ".dat"); }

  // The BLOB file as it is on disk.
  struct BlobImage {
    std::string bytes;
    int32_t block_size = 512;
    kura::TBlobHeader Header() const {
      return kura::TBlobHeader::Decode(reinterpret_cast<const uint8_t*>(bytes.data()));
    }
    size_t Offset(int32_t block) const {
      return kura::kBlobHeaderSize + static_cast<size_t>(block - 1) * static_cast<size_t>(block_size);
    }
    kura::TBlockHeader Block(int32_t block) const {
      return kura::TBlockHeader::Decode(reinterpret_cast<const uint8_t*>(bytes.data() + Offset(block)));
    }
    void SetBlock(int32_t block, const kura::TBlockHeader& header) {
      header.Encode(reinterpret_cast<uint8_t*>(bytes.data() + Offset(block)));
    }
    std::vector<uint8_t> Data(int32_t block, size_t length) const {
      const char* at = bytes.data() + Offset(block) + kura::kBlockHeaderSize;
      return std::vector<uint8_t>(at, at + length);
    }
  };
  BlobImage ReadBlobFile(int32_t block_size = 512) const {
    return BlobImage{ReadNativeFile(BlobPath()), block_size};
  }
  void WriteBlobFile(const BlobImage& image) const { WriteNativeFile(BlobPath(), image.bytes); }

  // The stored BLOB field (null flag, block, signature) of a record slot, from the data file.
  struct StoredBlob {
    uint8_t flag;
    int32_t block;
    int32_t signature;
  };
  StoredBlob StoredField(kura::TDataCursor& cursor, int32_t slot, uint16_t field) const {
    const kura::TDataFile& data = *cursor.DataTable()->DataFile();
    const std::string bytes = ReadNativeFile(DataFilePath());
    const size_t at = static_cast<size_t>(data.HeaderSize()) +
                      static_cast<size_t>(slot - 1) * data.RecordLength() +
                      cursor.FieldDefinition(field)->Offset;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    return {p[0], kura::GetI32(p + 1), kura::GetI32(p + 5)};
  }

  kura::TDataDirectory* directory_ = nullptr;
};

}  // namespace kura_test
