// The three cash-book tables in a temporary folder, opened through the dataset components with
// the persistent fields of the window's data sets (formats, widths, the lookup of the account
// name), their data sources, and a fast way to fill the entries through the engine cursor.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dataset/data_source.h"
#include "dataset/field_factory.h"
#include "dataset/float_field.h"
#include "dataset/kura_database.h"
#include "dataset/kura_defaults.h"
#include "dataset/kura_table.h"
#include "engine/base/byte_order.h"
#include "engine/cursor/data_cursor.h"
#include "engine/format/data_file.h"
#include "engine/format/field_codec.h"
#include "engine/table/data_table.h"
#include "platform/ansi_text.h"
#include "tests/support/demo_tables.h"
#include "tests/support/temp_dir.h"

namespace sorami_test {

// Day number of 2024-04-01 (0001-01-01 is day 1).
inline constexpr int32_t kFirstDay = 738977;

// One entry as the engine stores it; the code and texts are ASCII.
struct GridEntry {
  // Engine day number of the entry; each entry starts on kFirstDay unless set otherwise.
  int32_t day = kFirstDay;
  std::string code;
  std::string category;
  std::string text;
  double receipts = 0;
  double payments = 0;
  double balance = 0;
};

// Builds entry i so that tests can tell rows apart by text alone. For example, i = 25 gives day
// kFirstDay + 2, code "0101" (100 + 25 % 3), category "K7", text "entry 25", no receipts, payments
// 250 and balance 25.
inline GridEntry NumberedEntry(int i) {
  GridEntry e;
  e.day = kFirstDay + i / 10;
  char code[8];
  // Codes cycle through 0100, 0101 and 0102, which are always four digits and fit the 8-byte
  // buffer.
  std::snprintf(code, sizeof code, "%04d", 100 + i % 3);
  e.code = code;
  e.category = "K" + std::to_string(i % 9);
  e.text = "entry " + std::to_string(i);
  // Even entries receive 1000 times i and odd entries pay 250. Entry 0 therefore has no receipts
  // and no payments.
  e.receipts = i % 2 == 0 ? 1000.0 * i : 0;
  e.payments = i % 2 == 0 ? 0 : 250;
  e.balance = i;
  return e;
}

// Appends `entries` through `cursor` (open on "SORAMI"), one engine append each.
inline void AppendEntries(kura::TDataCursor& cursor, const std::vector<GridEntry>& entries) {
  // The record format is taken once from the table's data file and reused to blank the image for
  // every entry.
  const kura::TRecordFormat format = cursor.DataTable()->DataFile()->RecordFormat();
  std::vector<uint8_t> image(cursor.RecordSize());
  const int32_t locale = cursor.LocaleID();
  for (const GridEntry& e : entries) {
    // The image is reset before each entry so that no value carries over from the previous record.
    format.InitRecord(image.data());
    uint8_t day[4];
    // Field positions 1 to 7 are written as day, code, category, text, receipts, payments and
    // balance, in that order.
    kura::PutI32(day, e.day);
    kura::PutFieldValue(*cursor.FieldDefinition(1), locale, image.data(), day);
    const auto text = [&](uint16_t pos, const std::string& s) {
      // The text buffer has the field's DataSize and starts zeroed. At most DataSize - 1 bytes are
      // copied, so the last byte stays zero and longer text is cut.
      std::vector<uint8_t> bytes(cursor.FieldDefinition(pos)->DataSize, 0);
      std::memcpy(bytes.data(), s.data(), std::min(s.size(), bytes.size() - 1));
      kura::PutFieldValue(*cursor.FieldDefinition(pos), locale, image.data(), bytes.data());
    };
    text(2, e.code);
    text(3, e.category);
    text(4, e.text);
    const auto number = [&](uint16_t pos, double d) {
      uint8_t bytes[8];
      kura::PutF64(bytes, d);
      kura::PutFieldValue(*cursor.FieldDefinition(pos), locale, image.data(), bytes);
    };
    number(5, e.receipts);
    number(6, e.payments);
    number(7, e.balance);
    // Each entry is appended directly through the engine cursor, not through the data set. The
    // data set must therefore be refreshed before it shows the new rows.
    cursor.AppendRecord(image.data());
  }
}

class GridCashBook {
 public:
  // Setup failures are reported with EXPECT, so the fixture is still built. Lock retries are kept
  // low so that lock waits end quickly.
  GridCashBook() {
    const std::string failure = kura_test::CreateDemoTables(dir_.native());
    EXPECT_EQ(failure, "");
    kura::TKuraEngine& engine = defaults_.Engine();
    engine.SetTableReadLockRetryCount(3);
    engine.SetTableReadLockWaitTime(1);
    engine.SetTableWriteLockRetryCount(3);
    engine.SetTableWriteLockWaitTime(1);
    database_.SetDatabaseName("soramiv8");
    database_.SetDirectory(platform::AnsiToUtf8(dir_.engine()));
    for (kura::TKuraTable* table : {&sorami_, &kamoku_, &kubun_})
      table->SetDatabaseName("soramiv8");
    sorami_.SetName("tblSorami");
    sorami_.SetTableName("SORAMI");
    kamoku_.SetName("tblKamoku");
    kamoku_.SetTableName("KAMOKU");
    kubun_.SetName("TableKubun");
    kubun_.SetTableName("kubun");
    // The persistent fields and data sources are set up before any table opens.
    AddFields();
    ds_sorami_.SetDataSet(&sorami_);
    ds_kamoku_.SetDataSet(&kamoku_);
    ds_kubun_.SetDataSet(&kubun_);
    // The accounts table opens before sorami_, so the lookup data set of 勘定科目名 is open when the
    // entries are opened.
    kamoku_.Open();
    kubun_.Open();
    sorami_.Open();
  }

  // Tables close in the reverse order of opening, and the database closes last.
  ~GridCashBook() {
    sorami_.Close();
    kubun_.Close();
    kamoku_.Close();
    database_.Close();
  }

  // Goes through the data set's Append and Post, so the account is posted like an edit made in the
  // window.
  void AddAccount(const std::string& code, const std::string& name) {
    kamoku_.Append();
    kamoku_.FieldByName("コード").SetAsString(code);
    kamoku_.FieldByName("勘定科目").SetAsString(name);
    kamoku_.Post();
  }

  // Appends `count` numbered entries from `from` on through the table's own cursor and reads
  // the data set's rows again.
  void AppendNumbered(int from, int count) {
    std::vector<GridEntry> entries;
    entries.reserve(static_cast<size_t>(count));
    for (int i = from; i < from + count; ++i) entries.push_back(NumberedEntry(i));
    AppendEntries(*sorami_.Handle(), entries);
    // Refresh makes the data set read the records that were appended beneath it.
    sorami_.Refresh();
  }

  const kura_test::TempDir& dir() const { return dir_; }

  // Declared first, so the temporary folder outlives every component that holds its files open.
  kura_test::TempDir dir_;
  kura::TKuraDefaultComponents defaults_;
  kura::TKuraDatabase database_;
  kura::TKuraTable sorami_, kamoku_, kubun_;
  kura::TDataSource ds_sorami_, ds_kamoku_, ds_kubun_;

 private:
  void AddFields() {
    // Each float column gets its own display width and format. Its edit format "0" shows a plain
    // whole number while editing.
    const auto add_float = [&](const char* name, int width, const char* display, bool currency) {
      auto field = kura::CreateField(kura::ftFloat, name);
      auto* number = static_cast<kura::TFloatField*>(field.get());
      number->SetDisplayWidth(width);
      number->SetDisplayFormat(display);
      number->SetEditFormat("0");
      number->SetCurrency(currency);
      sorami_.AddField(std::move(field));
    };
    auto date = kura::CreateField(kura::ftDate, "年月日");
    date->SetDisplayWidth(10);
    sorami_.AddField(std::move(date));
    auto code = kura::CreateField(kura::ftString, "コード", 4);
    code->SetDisplayWidth(6);
    code->SetAlignment(kura::taCenter);
    sorami_.AddField(std::move(code));
    auto name = kura::CreateField(kura::ftString, "勘定科目名", 20);
    // This lookup shows the 勘定科目 of the kamoku_ row whose コード matches the entry's code, and shows
    // nothing when no account matches.
    name->SetFieldKind(kura::fkLookup);
    name->SetKeyFields("コード");
    name->SetLookupDataSet(&kamoku_);
    name->SetLookupKeyFields("コード");
    name->SetLookupResultField("勘定科目");
    sorami_.AddField(std::move(name));
    auto category = kura::CreateField(kura::ftString, "区分", 10);
    sorami_.AddField(std::move(category));
    auto text = kura::CreateField(kura::ftString, "摘要", 30);
    text->SetDisplayWidth(21);
    sorami_.AddField(std::move(text));
    add_float("入金", 9, "#,###", false);
    add_float("出金", 9, "#,###", false);
    add_float("残高", 10, "#,##0", true);
  }
};

}  // namespace sorami_test
