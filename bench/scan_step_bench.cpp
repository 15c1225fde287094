// The cost of one step of a scan in index order: GetNextRecord over a secondary index of a
// text and a descending text field, against SQLite stepping a query ordered by the same index.
// Each run builds its tables in a fresh folder under the temporary folder and removes them.
//
//   build/release/bench/scan_step_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/table/data_directory.h"
#include "engine/io/data_engine.h"
#include "engine/table/data_session.h"
#include "engine/table/scoped_read_lock.h"
#include "engine/cursor/data_cursor.h"
#include "bench/support/bench_folder.h"
#include "bench/support/sqlite_book.h"
#include "platform/file_system.h"
#include "platform/random_source.h"
#include "tests/support/cursor_table.h"

namespace {

using kura_bench::BenchFolder;


// Codes are (i * 7919) % count in six digits. With count 20000 each code appears once, but
// scrambled against insertion order: i = 1 gives "C007919" and i = 3 gives "C003757". So the index
// order differs from record order. Names cycle through 97 values ("n000" to "n096").
std::vector<kura_test::Row> Rows(int count) {
  std::vector<kura_test::Row> rows;
  for (int i = 0; i < count; ++i) {
    char code[16], name[16];
    std::snprintf(code, sizeof code, "C%06d", static_cast<int>((i * 7919LL) % count));
    std::snprintf(name, sizeof name, "n%03d", i % 97);
    rows.push_back({code, i, name});
  }
  return rows;
}

void KuraScanInIndexOrder(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  BenchFolder folder;
  kura::TDataEngine engine;
  engine.Initialize("kura.lck");
  kura_test::CreateCursorTable(&engine, folder.path(), "Book", {4096});
  kura::TDataDirectory* directory =
      engine.StartDataSession("bench")->OpenDataDirectory("db", folder.path(), false);
  {
    kura_test::CursorTableWriter writer(directory, "Book");
    writer.AppendAll(Rows(count));
  }
  kura::TDataCursor cursor(directory);
  cursor.SetTableName("Book");
  cursor.SetReadOnly(true);
  cursor.OpenCursor();
  // The index is chosen before the read lock is taken, and every scan below follows it.
  cursor.SetIndexPos(kura_test::kByCodeName);
  std::vector<uint8_t> record(cursor.RecordSize());
  kura::TScopedReadLock<kura::TDataCursor> lock(&cursor);
  for (auto _ : state) {
    // Each iteration rewinds to the start of the index and reads until GetNextRecord stops
    // returning 0. The count check catches a scan that ends early or repeats.
    cursor.SetToBegin();
    int seen = 0;
    while (cursor.GetNextRecord(record.data()) == 0) ++seen;
    if (seen != count) state.SkipWithError("the scan did not list every record");
  }
  // Items are records, so the reported rate is the cost of one scan step.
  state.SetItemsProcessed(state.iterations() * count);
}

void SqliteScanInIndexOrder(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  sqlite3* db =
      kura_bench::SqliteBook(Rows(count), "CREATE INDEX by_code_name ON book(code, name DESC, id)");
  sqlite3_stmt* scan = nullptr;
  // INDEXED BY makes preparation fail unless this index can be used. The ORDER BY matches the
  // index columns, so rows come out in index order with no separate sort.
  sqlite3_prepare_v2(db, "SELECT * FROM book INDEXED BY by_code_name ORDER BY code, name DESC, id",
                     -1, &scan, nullptr);
  for (auto _ : state) {
    int seen = 0;
    while (sqlite3_step(scan) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_text(scan, 1));
      ++seen;
    }
    // Resetting after the rows run out lets the next iteration restart the scan.
    sqlite3_reset(scan);
    if (seen != count) state.SkipWithError("the scan did not list every record");
  }
  sqlite3_finalize(scan);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * count);
}

}  // namespace

// One size, 20000 records, for both sides.
BENCHMARK(KuraScanInIndexOrder)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteScanInIndexOrder)->Arg(20000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
