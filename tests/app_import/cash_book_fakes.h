// The three cash-book tables as in-memory data sets for the import tests: "SORAMI", "KAMOKU"
// (コード unique) and "kubun" (区分 unique), with the field types and sizes of the version 8
// tables. Failures are raised as the engine raises them (EKuraEngineError with its code), so that
// the import can tell a key violation from a lock it cannot get.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/import/v7_import.h"
#include "engine/io/engine_error.h"
#include "engine/io/error_codes.h"
#include "engine/format/date_time.h"
#include "platform/ansi_text.h"
#include "tests/dataset/support/vector_data_set.h"

namespace import_test {

[[noreturn]] inline void RaiseEngineError(uint16_t code, const char* text) {
  throw kura::EKuraEngineError(code, text, kura::TErrorContext{});
}

// A data set over a VectorTable whose stores and locates can be made to fail, counted from 1.
class FakeTableDataSet : public kura_test::VectorDataSet {
 public:
  explicit FakeTableDataSet(kura_test::VectorTable* table) : VectorDataSet(table) {}

  int fail_store_number = 0;   // the store that fails (KURA_LOCKED), 0: none
  int fail_locate_number = 0;  // the locate that fails (KURA_LOCKED), 0: none
  // Called before each store (another program's write between our Locate and our Post).
  std::function<void()> before_store;
  int store_calls = 0;
  int locates = 0;

 protected:
  void InsertSourceRecord(const uint8_t* record) override {
    if (before_store) before_store();
    if (++store_calls == fail_store_number)
      RaiseEngineError(kura::KURA_LOCKED, "Table is locked");
    try {
      VectorDataSet::InsertSourceRecord(record);
    } catch (const kura::EKuraEngineError&) {
      throw;
    } catch (const kura::EDatabaseError& error) {
      // The in-memory table's unique-value check.
      if (std::string(error.what()) == "Key violation")
        RaiseEngineError(kura::KURA_KEYVIOL, "Duplicate key found in the index");
      throw;
    }
  }
  bool LocateSourceRecord(const kura::TLocateRequest& request, uint8_t* found) override {
    if (++locates == fail_locate_number) RaiseEngineError(kura::KURA_LOCKED, "Table is locked");
    return VectorDataSet::LocateSourceRecord(request, found);
  }
};

struct CashBookFakes {
  kura_test::VectorTable sorami, kamoku, kubun;
  std::unique_ptr<FakeTableDataSet> entries, accounts, categories;

  CashBookFakes() {
    sorami.AddField("年月日", kura::ftDate);
    sorami.AddField("コード", kura::ftString, 4);
    sorami.AddField("区分", kura::ftString, 10);
    sorami.AddField("摘要", kura::ftString, 30);
    sorami.AddField("入金", kura::ftFloat);
    sorami.AddField("出金", kura::ftFloat);
    sorami.AddField("残高", kura::ftFloat);
    kamoku.AddField("コード", kura::ftString, 4);
    kamoku.AddField("勘定科目", kura::ftString, 20);
    kamoku.unique_field = 0;
    kubun.AddField("区分", kura::ftString, 10);
    kubun.unique_field = 0;
    entries = Open(&sorami, "tblSorami");
    accounts = Open(&kamoku, "tblKamoku");
    categories = Open(&kubun, "TableKubun");
  }

  sorami::TImportTables Tables() const {
    return {entries.get(), accounts.get(), categories.get()};
  }

  // Another program's account (the table's own bytes, code page text).
  void AddAccount(const std::string& code, const std::string& name) {
    kamoku.AddRow({kura_test::Text(platform::Utf8ToAnsi(code), 4),
                   kura_test::Text(platform::Utf8ToAnsi(name), 20)});
  }

  // Each row of `table` as "value|value|...", read through a data set of its own: texts as
  // UTF-8, dates as YYYY-MM-DD, floats as whole numbers, null as nothing.
  static std::vector<std::string> Rows(kura_test::VectorTable* table) {
    kura_test::VectorDataSet reader(table);
    reader.Open();
    std::vector<std::string> rows;
    for (reader.First(); !reader.Eof(); reader.Next()) {
      std::string row;
      for (size_t i = 0; i < reader.Fields().size(); ++i) {
        const auto& field = reader.Fields()[i];
        if (i > 0) row += "|";
        if (field->IsNull()) continue;
        if (field->DataType() == kura::ftDate) {
          int32_t day = 0, ms = 0;
          kura::TryDateTimeToParts(field->AsDateTime(), &day, &ms);
          row += kura::FormatDate(day);
        } else if (field->DataType() == kura::ftFloat) {
          const double value = field->AsFloat();
          row += std::to_string(static_cast<long long>(value));
          if (value != static_cast<double>(static_cast<long long>(value))) row += "+fraction";
        } else {
          row += field->AsString();
        }
      }
      rows.push_back(row);
    }
    return rows;
  }
  std::vector<std::string> EntryRows() { return Rows(&sorami); }
  std::vector<std::string> AccountRows() { return Rows(&kamoku); }
  std::vector<std::string> CategoryRows() { return Rows(&kubun); }

 private:
  static std::unique_ptr<FakeTableDataSet> Open(kura_test::VectorTable* table, const char* name) {
    auto data_set = std::make_unique<FakeTableDataSet>(table);
    data_set->SetName(name);
    data_set->Open();
    return data_set;
  }
};

}  // namespace import_test
