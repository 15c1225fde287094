// A table for tests of record writes: a code (optionally with a unique index, case-insensitive
// or not), a name (text-indexed, with a descending non-unique index), an amount (non-unique
// index) and an optional auto-increment serial with a unique index; cursors on it in a fixture,
// record images built from values, and the values read back. Header-only.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/byte_order.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_table.h"
#include "engine/cursor/data_cursor.h"
#include "engine/format/data_file.h"
#include "engine/format/field_codec.h"
#include "engine/maint/table_checker.h"
#include "engine/maint/table_creator.h"
#include "tests/support/data_file_builder.h"
#include "tests/support/session_fixture.h"

namespace kura_test {

// Picks what CreateLedger builds. The defaults give a unique, case-sensitive 8-character code, a
// text index and the ByName index on Name, no serial, and 1024-byte index pages.
struct LedgerShape {
  bool unique_code = true;
  bool case_insensitive_code = false;
  bool serial = false;      // an auto-increment "Serial" with the unique index "BySerial"
  bool text_index = true;   // the words of "Name"
  bool name_index = true;   // "ByName"
  int32_t page_size = 1024;
  int code_length = 8;
};

// One record's values as SetRow writes them and RowOf reads them back. The defaulted comparison
// lets a test compare a Scan result with the rows it expects.
struct LedgerRow {
  // SetRow writes an empty code as a null field, and RowOf reads a null field back as "", so the
  // two round-trip.
  std::string code;  // "" is null
  std::string name;
  int32_t amount = 0;
  // A non-zero serial is written as given. RowOf returns the stored value, including one the
  // counter assigned.
  int32_t serial = 0;  // 0: blank (the counter gives one)
  friend bool operator==(const LedgerRow&, const LedgerRow&) = default;
};

// Fields go in the order Code, Name, Amount, then Serial when requested. SetRow and RowOf reach
// them by positions 1 to 4 in this order.
inline void CreateLedger(kura::TDataEngine* engine, const std::string& directory,
                         const std::string& name, const LedgerShape& shape) {
  kura::TTableDescription t;
  t.Fields = {MakeField("Code", kura::dtString, 0, static_cast<uint16_t>(shape.code_length)),
              MakeField("Name", kura::dtString, 0, 40), MakeField("Amount", kura::dtInteger)};
  if (shape.serial) t.Fields.push_back(MakeField("Serial", kura::dtInteger, kura::fsAutoInc));
  kura::TIndexDescription by_code;
  by_code.Name = "ByCode";
  by_code.FieldNames = {"Code"};
  by_code.Unique = shape.unique_code;
  by_code.CaseInsensitive = shape.case_insensitive_code;
  kura::TIndexDescription by_name;
  by_name.Name = "ByName";
  by_name.FieldNames = {"Name"};
  // One flag for each entry of FieldNames: Name is ordered descending.
  by_name.DescendingFields = {true};
  kura::TIndexDescription by_amount;
  by_amount.Name = "ByAmount";
  by_amount.FieldNames = {"Amount"};
  // ByCode is always the first secondary index. ByName is present only when name_index is set, so
  // the position of ByAmount and BySerial depends on the shape.
  t.SecondaryIndexes = {by_code};
  if (shape.name_index) t.SecondaryIndexes.push_back(by_name);
  t.SecondaryIndexes.push_back(by_amount);
  if (shape.serial) {
    kura::TIndexDescription by_serial;
    by_serial.Name = "BySerial";
    by_serial.FieldNames = {"Serial"};
    by_serial.Unique = true;
    t.SecondaryIndexes.push_back(by_serial);
  }
  if (shape.text_index) t.TextIndexFields = {"Name"};
  t.IndexPageSize = shape.page_size;
  kura::CreateTable(engine, directory, name, t);
}

class LedgerFixture : public SessionFixture {
 protected:
  static constexpr const char* kTable = "Ledger";

  // Must run before any helper that falls back to cursor_ or directory_. The shape is kept so
  // tests can read it later.
  void MakeLedger(const LedgerShape& shape = {}) {
    shape_ = shape;
    CreateLedger(&engine_, dir_.engine(), kTable, shape);
    directory_ = OpenDirectory();
    cursor_ = NewCursor();
  }

  // A null directory falls back to directory_, so this needs MakeLedger first. Pass another
  // directory to open a cursor through a separate session.
  std::unique_ptr<kura::TDataCursor> NewCursor(kura::TDataDirectory* directory = nullptr,
                                               bool exclusive = false) {
    auto cursor = std::make_unique<kura::TDataCursor>(directory ? directory : directory_);
    cursor->SetTableName(kTable);
    cursor->SetExclusive(exclusive);
    cursor->OpenCursor();
    return cursor;
  }

  static const kura::TFieldDefinition& Field(const kura::TDataCursor& c, uint16_t pos) {
    return *c.FieldDefinition(pos);
  }

  // The buffer starts zero-filled, so bytes SetRow does not touch stay zero.
  static std::vector<uint8_t> Image(const kura::TDataCursor& c, const LedgerRow& row) {
    std::vector<uint8_t> image(c.RecordSize(), 0);
    SetRow(c, row, &image);
    return image;
  }

  static void SetRow(const kura::TDataCursor& c, const LedgerRow& row,
                     std::vector<uint8_t>* image) {
    const int32_t locale = c.LocaleID();
    const auto put_text = [&](uint16_t pos, const std::string& text) {
      const kura::TFieldDefinition& f = Field(c, pos);
      if (text.empty()) {
        kura::PutFieldValue(f, locale, image->data(), nullptr);
        return;
      }
      // The value is copied into a zeroed buffer of DataSize bytes, taking at most DataSize - 1 of
      // them. With DataSize 9, a 12-character code keeps its first 8 bytes followed by a zero.
      std::vector<uint8_t> value(f.DataSize, 0);
      std::memcpy(value.data(), text.data(), std::min<size_t>(text.size(), f.DataSize - 1));
      kura::PutFieldValue(f, locale, image->data(), value.data());
    };
    put_text(1, row.code);
    put_text(2, row.name);
    uint8_t amount[4];
    kura::PutI32(amount, row.amount);
    kura::PutFieldValue(Field(c, 3), locale, image->data(), amount);
    // A fourth field exists only when the ledger was made with serial set.
    if (c.FieldCount() >= 4) {
      uint8_t serial[4];
      kura::PutI32(serial, row.serial);
      // A serial of 0 is written as null, leaving the auto-increment to assign one.
      kura::PutFieldValue(Field(c, 4), locale, image->data(), row.serial == 0 ? nullptr : serial);
    }
  }

  // Each field starts with a flag byte, 0 meaning null, and its value follows at Offset + 1. Text
  // stops at the first zero byte or after DataSize bytes.
  static LedgerRow RowOf(const kura::TDataCursor& c, const uint8_t* image) {
    LedgerRow row;
    const auto text = [&](uint16_t pos) {
      const kura::TFieldDefinition& f = Field(c, pos);
      if (image[f.Offset] == 0) return std::string();
      const char* p = reinterpret_cast<const char*>(image + f.Offset + 1);
      return std::string(p, strnlen(p, f.DataSize));
    };
    row.code = text(1);
    row.name = text(2);
    row.amount = kura::GetI32(image + Field(c, 3).Offset + 1);
    if (c.FieldCount() >= 4) row.serial = kura::GetI32(image + Field(c, 4).Offset + 1);
    return row;
  }

  static int32_t IDOf(const uint8_t* image) { return kura::GetI32(image + kura::kRecordIDOffset); }

  // Appends through the cursor; returns the slot.
  int32_t Append(const LedgerRow& row, kura::TDataCursor* c = nullptr) {
    c = c ? c : cursor_.get();
    std::vector<uint8_t> image = Image(*c, row);
    c->AppendRecord(image.data());
    // The slot is read from bytes 1 to 4 of the image as it stands after AppendRecord.
    return kura::GetI32(image.data() + 1);
  }

  // Every record in primary-index order (record ID), with its ID.
  std::vector<std::pair<int32_t, LedgerRow>> Scan(kura::TDataCursor* c = nullptr) {
    c = c ? c : cursor_.get();
    std::vector<std::pair<int32_t, LedgerRow>> rows;
    // One buffer is reused: each record is decoded into a LedgerRow before the next read
    // overwrites it.
    std::vector<uint8_t> image(c->RecordSize());
    c->SetToBegin();
    while (c->GetNextRecord(image.data()) == 0) rows.emplace_back(IDOf(image.data()), RowOf(*c, image.data()));
    return rows;
  }

  // Positions the cursor on the record with this ID (primary index active) and leaves its
  // image in *image: true when found.
  bool GoToID(int32_t id, std::vector<uint8_t>* image, kura::TDataCursor* c = nullptr) {
    c = c ? c : cursor_.get();
    image->assign(c->RecordSize(), 0);
    c->SetToBegin();
    // A linear scan from the start. When no record has this ID, it returns false with the cursor
    // past the last record.
    while (c->GetNextRecord(image->data()) == 0) {
      if (IDOf(image->data()) == id) return true;
    }
    return false;
  }

  ::testing::AssertionResult Checked(kura::TDataCursor* c = nullptr) {
    c = c ? c : cursor_.get();
    kura::TTableCheckResult result = kura::CheckTable(c->DataTable());
    if (result.Clean()) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    for (const kura::TTableProblem& p : result.Problems) failure << p.Place << ": " << p.Message << "\n";
    return failure;
  }

  // The shape given to the last MakeLedger call.
  LedgerShape shape_;
  kura::TDataDirectory* directory_ = nullptr;
  std::unique_ptr<kura::TDataCursor> cursor_;
};

}  // namespace kura_test
