// The import of a generated version 7 export of N lines (default 100 000) through the whole
// path: reading, splitting and converting every line, then storing it. The baseline is SQLite
// doing the same storage work in the same run: append the entry, look up the account and the
// category and insert them when missing, one autocommit statement each, in WAL mode with
// synchronous=OFF. Reading and converting are the same code on both sides.
//
//   build/release/bench/import_bench [--benchmark_filter=...]
//   KURA_BENCH_IMPORT_LINES=1000000 build/release/bench/import_bench
//
// The engine side creates the three tables from the repository's schemas in a fresh folder
// and runs the import itself (ImportV7File) over the table components, without the backup.
//
// Each benchmark reports lines per second and the process's peak resident memory (VmHWM) after
// its run, so that a run with ten times the lines shows whether memory stays flat.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/dtm_sorami.h"
#include "app/import/v7_check.h"
#include "app/import/v7_import.h"
#include "dataset/kura_defaults.h"
#include "engine/io/data_engine.h"
#include "engine/maint/table_creator.h"
#include "tools/common/json_value.h"
#include "tools/common/table_schema.h"
#include "app/import/v7_entry_reader.h"
#include "engine/format/date_time.h"
#include "platform/ansi_text.h"
#include "bench/support/bench_folder.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/random_source.h"

namespace {

using kura_bench::BenchFolder;

// Lines per second of the last run of each side, for the ratio printed at the end.
double g_kura_rate = 0;
double g_sqlite_rate = 0;

int64_t LineCount() {
  const char* text = std::getenv("KURA_BENCH_IMPORT_LINES");
  const long long n = text != nullptr ? std::atoll(text) : 0;
  return n > 0 ? n : 100000;
}


// Writes an export of `lines` entries over 60 accounts and 25 categories, in code page 932.
void WriteExport(const std::string& native_path, int64_t lines) {
  static const char* kDescriptions[] = {"昼食", "電車代", "\"パン,牛乳\"", "給与", "家賃",
                                        "\"文具,コピー用紙\"", "ガソリン代"};
  std::ofstream out(native_path, std::ios::binary);
  if (!out) throw std::runtime_error("cannot write " + native_path);
  char line[256];
  for (int64_t i = 0; i < lines; ++i) {
    const int day = static_cast<int>(i % 28) + 1;
    const int month = static_cast<int>(i / 28 % 12) + 1;
    const int account = static_cast<int>(i * 7 % 60);
    const int category = static_cast<int>(i * 3 % 25);
    const long long amount = 100 + i * 37 % 50000;
    std::snprintf(line, sizeof line, "2024/%02d/%02d,%d,科目%02d,区分%02d,%s,%s,%s,0\r\n", month,
                  day, 100 + account, account, category, kDescriptions[i % 7],
                  i % 5 == 0 ? std::to_string(amount).c_str() : "",
                  i % 5 == 0 ? "" : std::to_string(amount).c_str());
    out << platform::Utf8ToAnsi(line);
  }
}

long PeakResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
    status.ignore(1 << 16, '\n');
  }
  return 0;
}

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() { return statement_; }
  // Runs the statement once; answers whether it gave a row.
  bool Step() {
    const int result = sqlite3_step(statement_);
    sqlite3_reset(statement_);
    if (result != SQLITE_ROW && result != SQLITE_DONE)
      throw std::runtime_error(sqlite3_errstr(result));
    return result == SQLITE_ROW;
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error != nullptr ? error : "sqlite3_exec failed";
    sqlite3_free(error);
    throw std::runtime_error(message);
  }
}

// Bound as the fields would store them: texts in the code page, cut to the field size.
void BindText(sqlite3_stmt* statement, int index, const std::string& utf8, size_t size) {
  const std::string ansi = platform::CutAnsi(platform::Utf8ToAnsi(utf8), size);
  sqlite3_bind_blob(statement, index, ansi.data(), static_cast<int>(ansi.size()),
                    SQLITE_TRANSIENT);
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void SqliteImport(benchmark::State& state) {
  const int64_t lines = LineCount();
  double seconds = 0;
  platform::SetAnsiCodePage(932);
  BenchFolder folder("kura-import-bench-");
  const std::string csv = folder.native("export.csv");
  WriteExport(csv, lines);
  for (auto _ : state) {
    state.PauseTiming();
    const std::string db_path = folder.native("sorami.db");
    for (const char* suffix : {"", "-wal", "-shm"})
      platform::RemoveFile(platform::FromNativePath(db_path + suffix));
    const auto started = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    if (sqlite3_open(db_path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("open");
    Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;");
    Exec(db,
         "CREATE TABLE sorami(id INTEGER PRIMARY KEY, date INTEGER, code BLOB, category BLOB, "
         "description BLOB, receipts REAL, payments REAL, balance REAL);"
         "CREATE TABLE kamoku(code BLOB PRIMARY KEY, name BLOB);"
         "CREATE TABLE kubun(category BLOB PRIMARY KEY);");
    state.ResumeTiming();
    {
      Statement insert_entry(db,
                             "INSERT INTO sorami(date, code, category, description, receipts, "
                             "payments) VALUES(?,?,?,?,?,?)");
      Statement find_account(db, "SELECT 1 FROM kamoku WHERE code = ?");
      Statement insert_account(db, "INSERT INTO kamoku(code, name) VALUES(?,?)");
      Statement find_category(db, "SELECT 1 FROM kubun WHERE category = ?");
      Statement insert_category(db, "INSERT INTO kubun(category) VALUES(?)");
      sorami::TV7EntryReader reader(csv, sorami::TDateReading::FromSystem());
      if (sorami::CheckV7File(reader).outcome != sorami::TV7CheckOutcome::kComplete)
        throw std::runtime_error("the generated export does not check");
      sorami::TV7Line line;
      while (reader.Next(&line)) {
        const sorami::TV7Entry& e = line.entry;
        sqlite3_stmt* s = insert_entry.get();
        sqlite3_bind_double(s, 1, kura::DateTimeFromParts(e.date, 0));
        BindText(s, 2, e.code, sorami::kCodeFieldSize);
        BindText(s, 3, e.category, sorami::kCategoryFieldSize);
        BindText(s, 4, e.description, sorami::kDescriptionFieldSize);
        e.receipts ? sqlite3_bind_double(s, 5, *e.receipts) : sqlite3_bind_null(s, 5);
        e.payments ? sqlite3_bind_double(s, 6, *e.payments) : sqlite3_bind_null(s, 6);
        insert_entry.Step();
        BindText(find_account.get(), 1, e.code, sorami::kCodeFieldSize);
        if (!find_account.Step()) {
          BindText(insert_account.get(), 1, e.code, sorami::kCodeFieldSize);
          BindText(insert_account.get(), 2, e.account_name, sorami::kAccountNameFieldSize);
          insert_account.Step();
        }
        if (e.HasCategory()) {
          BindText(find_category.get(), 1, e.category, sorami::kCategoryFieldSize);
          if (!find_category.Step()) {
            BindText(insert_category.get(), 1, e.category, sorami::kCategoryFieldSize);
            insert_category.Step();
          }
        }
      }
    }
    sqlite3_close(db);
    seconds += Seconds(started);
  }
  g_sqlite_rate = static_cast<double>(lines) * static_cast<double>(state.iterations()) / seconds;
  state.counters["lines_per_s"] =
      benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_rss_kb"] = static_cast<double>(PeakResidentKilobytes());
  state.counters["lines"] = static_cast<double>(lines);
}

std::string ReadText(const std::string& native_path) {
  std::ifstream in(native_path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The three cash-book tables, empty, from the schemas of the repository.
void CreateCashBookTables(const std::string& directory) {
  kura::TDataEngine engine;
  engine.Initialize(engine.LockFileName());
  for (const char* table : {"SORAMI", "KAMOKU", "kubun"}) {
    const std::string schema =
        ReadText(std::string(KURA_SOURCE_DIR) + "/schemas/" + table + ".json");
    kura::CreateTable(&engine, directory, table,
                      kura_tools::ReadTableSchema(kura_tools::ParseJson(schema), &engine));
  }
}

void KuraImport(benchmark::State& state) {
  const int64_t lines = LineCount();
  double seconds = 0;
  platform::SetAnsiCodePage(932);
  BenchFolder folder("kura-import-bench-");
  const std::string csv = folder.native("export.csv");
  WriteExport(csv, lines);
  for (auto _ : state) {
    state.PauseTiming();
    BenchFolder tables("kura-import-bench-");
    CreateCashBookTables(tables.path());
    kura::TKuraDefaultComponents components;
    state.ResumeTiming();
    const auto started = std::chrono::steady_clock::now();
    {
      // The tables as the program opens them: through the data module's components.
      sorami::TDtmSorami database;
      database.OpenForImport(platform::ToNativePath(tables.path()));
      sorami::TImportObserver quiet;
      const sorami::TImportSummary summary = sorami::ImportV7File(
          csv, sorami::TDateReading::FromSystem(), database.Tables(), quiet);
      if (summary.outcome != sorami::TImportOutcome::kComplete ||
          summary.entries_added != lines)
        throw std::runtime_error("the import stopped: " + summary.message);
    }
    seconds += Seconds(started);
  }
  g_kura_rate = static_cast<double>(lines) * static_cast<double>(state.iterations()) / seconds;
  state.counters["lines_per_s"] =
      benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_rss_kb"] = static_cast<double>(PeakResidentKilobytes());
  state.counters["lines"] = static_cast<double>(lines);
}

BENCHMARK(KuraImport)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(SqliteImport)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_kura_rate > 0 && g_sqlite_rate > 0)
    std::printf("engine / SQLite lines per second: %.2f (target: at least 2)\n",
                g_kura_rate / g_sqlite_rate);
  return 0;
}
