/*
 * Builds and inspects a cash-book database for the reliability tests. The constructor creates the
 * empty demo tables in a temporary folder. Export lines are built as UTF-8 and converted to the
 * ANSI code page when written. Table files are snapshotted and restored as raw bytes. Read opens
 * the tables through the import data module, and Check and RunImport launch external programs with
 * KURA_CODEPAGE=932 added to their environment.
 */
#include "tests/reliability/cash_book.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "app/dtm_sorami.h"
#include "dataset/kura_defaults.h"
#include "platform/ansi_text.h"
#include "platform/file_system.h"
#include "tests/support/demo_tables.h"

namespace kura_reliability {

namespace {

struct TAccount {
  const char* code;
  const char* name;
};
// Indices into these lists are taken modulo their size, so callers may pass any growing
// non-negative counter.
constexpr std::array<TAccount, 5> kAccounts{{{"101", "現金"},
                                              {"102", "普通預金"},
                                              {"103", "ゆうちょ銀行"},
                                              {"201", "クレジットカード"},
                                              {"301", "売掛金"}}};
constexpr std::array<const char*, 6> kCategories{"食費", "交通費", "日用品", "通信費", "売上", "給与"};

TProgramOptions InCodePage932(TProgramOptions options) {
  options.environment.push_back("KURA_CODEPAGE=932");
  return options;
}

}  // namespace

std::string ExportLine(int day, int account, int category, const std::string& description,
                       int amount) {
  char date[16];
  // The month is day/28%12+1 and the day is day%28+1, so every date is valid; for example, day 35
  // gives 2024/02/08.
  std::snprintf(date, sizeof date, "2024/%02d/%02d", day / 28 % 12 + 1, day % 28 + 1);
  const TAccount& a = kAccounts[static_cast<size_t>(account) % kAccounts.size()];
  // Field order is date, account code, account name, category, description, an empty field,
  // amount, and a final 0.
  return std::string(date) + "," + a.code + "," + a.name + "," +
         kCategories[static_cast<size_t>(category) % kCategories.size()] + "," + description +
         ",," + std::to_string(amount) + ",0";
}

std::vector<std::string> ExportLines(const std::string& prefix, int count, int first_account) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) {
    char description[32];
    std::snprintf(description, sizeof description, "%s-%04d", prefix.c_str(), i);
    // Entry i falls on day i*7%300, and its amount is 100+i. Accounts advance by one per line from
    // first_account, while i/2 gives each category to two consecutive lines; for example, i=3
    // gives 2024/01/22 and category 1.
    lines.push_back(ExportLine(i * 7 % 300, first_account + i, i / 2, description, 100 + i));
  }
  return lines;
}

TCashBook::TCashBook() {
  std::filesystem::create_directories(Table());
  const std::string failure = kura_test::CreateDemoTables(Table());
  // Throwing here keeps a test from running against a half-created book.
  if (!failure.empty()) throw std::runtime_error("kura-create: " + failure);
}

std::string TCashBook::WriteExport(const std::string& name,
                                   const std::vector<std::string>& lines) const {
  std::string bytes;
  for (const std::string& line : lines) bytes += platform::Utf8ToAnsi(line) + "\r\n";
  kura_test::WriteNativeFile(Path(name), bytes);
  return Path(name);
}

std::map<std::string, std::string> TCashBook::FilesIn(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const std::string& name : kura_test::NamesIn(folder)) {
    // Skipping the lock file means snapshots compare only table data, and a restore never
    // overwrites a live lock.
    if (name == "kura.lck") continue;
    files[name] = kura_test::ReadNativeFile(folder + "/" + name);
  }
  return files;
}

std::map<std::string, std::string> TCashBook::TableFiles() const { return FilesIn(Table()); }

void TCashBook::RestoreTableFiles(const std::map<std::string, std::string>& files) const {
  // Only the named files are rewritten; any other file in the folder stays as it is.
  for (const auto& [name, bytes] : files) kura_test::WriteNativeFile(Table() + "/" + name, bytes);
}

TBookContents TCashBook::Read() const {
  TBookContents contents;
  try {
    kura::TKuraDefaultComponents components;
    sorami::TDtmSorami data_module;
    data_module.OpenForImport(Table());
    const sorami::TImportTables tables = data_module.Tables();
    const auto read = [](kura::TDataSet* set, const char* field, std::vector<std::string>* out) {
      for (set->First(); !set->Eof(); set->Next()) out->push_back(set->FieldByName(field).AsString());
    };
    read(tables.entries, "摘要", &contents.descriptions);
    read(tables.accounts, "コード", &contents.account_codes);
    read(tables.categories, "区分", &contents.categories);
  } catch (const std::exception& e) {
    contents.error = e.what();
  }
  return contents;
}

TProgramResult TCashBook::Check() const {
  return RunProgram(kToolsDir + "/kura-check", {Table()}, InCodePage932({}));
}

TProgramResult RunImport(const std::string& csv, const std::string& table,
                         const std::vector<std::string>& extra_arguments,
                         const TProgramOptions& options) {
  std::vector<std::string> arguments = extra_arguments;
  arguments.push_back("--json");
  arguments.push_back(csv);
  arguments.push_back(table);
  // Caller arguments come first, then --json, the export and the table folder.
  return RunProgram(kImportProgram, arguments, InCodePage932(options));
}

}  // namespace kura_reliability
