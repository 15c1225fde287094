// Lookups: Locate through a unique index on a cached table against SQLite's prepared indexed
// SELECT, and SetToRecordNumber at growing table sizes (it should grow with the logarithm of the
// size) against SQLite's rowid lookup and LIMIT 1 OFFSET n. Each run builds its tables in a fresh
// folder under the temporary folder and removes them.
//
//   build/release/bench/find_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/io/data_engine.h"
#include "engine/maint/table_creator.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_session.h"
#include "engine/table/scoped_read_lock.h"
#include "bench/support/bench_folder.h"
#include "bench/support/sqlite_book.h"
#include "platform/file_system.h"
#include "platform/random_source.h"
#include "tests/support/cursor_table.h"

namespace {

using kura_bench::BenchFolder;


// Builds `count` rows: each code is "C" and i in seven digits, so codes are unique and rise with
// insertion order (i = 5 gives "C0000005"). Each amount is (i * 7919) % count, and 7919 shares no
// factor with any count used here (10000, 100000, 1000000). So every amount from 0 to count - 1
// appears exactly once, which the unique index on amount needs. For count 10, i = 1 gives 9 and i
// = 2 gives 8.
std::vector<kura_test::Row> Rows(int count) {
  std::vector<kura_test::Row> rows;
  for (int i = 0; i < count; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "C%07d", i);
    // The LL suffix does the product in long long, because i * 7919 reaches about 7.9e9 at a
    // million rows, past the int range.
    rows.push_back({code, static_cast<int32_t>((i * 7919LL) % count), "n"});
  }
  return rows;
}

// A table of `count` rows whose caches hold all of it, and one read-only cursor on it.
struct KuraTable {
  KuraTable(int count, bool secondary_indexes) {
    engine.Initialize("kura.lck");
    engine.SetMaxDataBufferSize(512 << 20);
    engine.SetMaxIndexBufferSize(512 << 20);
    engine.SetMaxDataBufferCount(2000000);
    engine.SetMaxIndexBufferCount(200000);
    // The Locate benchmark takes the helper's table, whose indexes Locate uses. The record-number
    // benchmark takes the three-field table described just below.
    if (secondary_indexes) {
      kura_test::CreateCursorTable(&engine, folder.path(), "Book", {4096});
    } else {
      kura::TTableDescription description;
      description.Fields = {kura_test::MakeField("Code", kura::dtString, 0, 12),
                            kura_test::MakeField("Amount", kura::dtInteger),
                            kura_test::MakeField("Name", kura::dtString, 0, 16)};
      description.IndexPageSize = 4096;
      kura::CreateTable(&engine, folder.path(), "Book", description);
    }
    directory = engine.StartDataSession("bench")->OpenDataDirectory("db", folder.path(), false);
    {
      // The writer lives in its own scope so that it is gone before the read-only cursor below
      // opens the table.
      kura_test::CursorTableWriter writer(directory, "Book");
      const std::vector<kura_test::Row> rows = Rows(count);
      // Rows go in slices of at most 10000, with std::min clamping the last slice. For 25000 rows
      // that gives [0, 10000), [10000, 20000) and [20000, 25000); a million rows makes 100 calls.
      for (size_t from = 0; from < rows.size(); from += 10000) {
        writer.AppendAll({rows.begin() + static_cast<long>(from),
                          rows.begin() + static_cast<long>(std::min(rows.size(), from + 10000))});
      }
    }
    cursor = std::make_unique<kura::TDataCursor>(directory);
    cursor->SetTableName("Book");
    cursor->SetReadOnly(true);
    cursor->OpenCursor();
  }
  // Members are destroyed in reverse order: the cursor first, then the engine, and the folder
  // last, so its files are removed only after the engine is done with them.
  BenchFolder folder;
  kura::TDataEngine engine;
  // This struct never frees the directory.
  kura::TDataDirectory* directory = nullptr;
  std::unique_ptr<kura::TDataCursor> cursor;
};

// The same rows as the engine side, so both sides hold the same data. Creating the unique index on
// amount depends on Rows giving every amount once.
sqlite3* SqliteTable(int count) {
  return kura_bench::SqliteBook(Rows(count), "CREATE UNIQUE INDEX by_amount ON book(amount)");
}

constexpr int kLocateRecords = 100000;

void KuraLocateByUniqueIndex(benchmark::State& state) {
  KuraTable table(kLocateRecords, true);
  kura::TDataCursor& cursor = *table.cursor;
  std::vector<uint8_t> wanted(cursor.RecordSize(), 0), found(cursor.RecordSize(), 0);
  const kura::TFieldDefinition& amount = *cursor.FieldDefinition(2);
  kura::TKeyFields fields{};
  fields[0] = amount.FieldNum;
  // The read lock is held for the warm-up pass and every timed lookup, and it is released when the
  // function returns.
  kura::TScopedReadLock<kura::TDataCursor> lock(&cursor);
  // The writer's cursor closed the table, and with it the caches: one pass over every key
  // fills them, so that the timed lookups measure a cached table and not its first reads.
  for (int32_t amount_value = 0; amount_value < kLocateRecords; ++amount_value) {
    // The key image puts a byte set to 1 at the field offset and writes the 32-bit value just
    // after it.
    wanted[amount.Offset] = 1;
    kura::PutI32(wanted.data() + amount.Offset + 1, amount_value);
    // The warm-up result is ignored; only the timed loop checks that a record was found.
    cursor.Locate(1, fields, wanted.data(), false, 0, found.data());
  }
  // Seed 1 is shared with SqliteSelectByUniqueIndex, so both sides look up the same amounts in the
  // same order. Each value falls in 0..99999, and every one of those is stored.
  std::mt19937 random(1);
  for (auto _ : state) {
    wanted[amount.Offset] = 1;
    kura::PutI32(wanted.data() + amount.Offset + 1, static_cast<int32_t>(random() % kLocateRecords));
    if (!cursor.Locate(1, fields, wanted.data(), false, 0, found.data())) {
      state.SkipWithError("a record was not found");
    }
  }
}

void SqliteSelectByUniqueIndex(benchmark::State& state) {
  sqlite3* db = SqliteTable(kLocateRecords);
  sqlite3_stmt* select = nullptr;
  // Prepared once; each iteration only binds, steps and resets it.
  sqlite3_prepare_v2(db, "SELECT * FROM book WHERE amount = ?", -1, &select, nullptr);
  std::mt19937 random(1);
  for (auto _ : state) {
    sqlite3_bind_int(select, 1, static_cast<int>(random() % kLocateRecords));
    if (sqlite3_step(select) != SQLITE_ROW) state.SkipWithError("a record was not found");
    // Reading a column makes each step fetch row data, and DoNotOptimize keeps that read from
    // being dropped.
    benchmark::DoNotOptimize(sqlite3_column_text(select, 1));
    // The reset lets the next step rerun the query with the new binding.
    sqlite3_reset(select);
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
}

void KuraSetToRecordNumber(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  KuraTable table(count, false);
  kura::TDataCursor& cursor = *table.cursor;
  kura::TScopedReadLock<kura::TDataCursor> lock(&cursor);
  std::mt19937 random(2);
  for (auto _ : state) {
    // Record numbers start at 1, so the modulo gets + 1: count 10000 gives 1..10000. Seed 2 is
    // shared with both SQLite record lookups, so all three reach the same positions.
    const int32_t number = static_cast<int32_t>(random() % count) + 1;
    if (!cursor.SetToRecordNumber(number)) state.SkipWithError("the number was not reached");
  }
}

void SqliteRowidLookup(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  sqlite3* db = SqliteTable(count);
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT * FROM book WHERE id = ?", -1, &select, nullptr);
  std::mt19937 random(2);
  for (auto _ : state) {
    // The ids are bound as 1..count, the same range as the engine's record numbers.
    sqlite3_bind_int(select, 1, static_cast<int>(random() % count) + 1);
    if (sqlite3_step(select) != SQLITE_ROW) state.SkipWithError("a row was not found");
    sqlite3_reset(select);
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
}

void SqliteOffsetLookup(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  sqlite3* db = SqliteTable(count);
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT * FROM book ORDER BY id LIMIT 1 OFFSET ?", -1, &select, nullptr);
  std::mt19937 random(2);
  for (auto _ : state) {
    // OFFSET counts from 0, so there is no + 1: offset n is row n + 1 in id order. SQLite reaches
    // it by stepping past the first n rows.
    sqlite3_bind_int(select, 1, static_cast<int>(random() % count));
    if (sqlite3_step(select) != SQLITE_ROW) state.SkipWithError("a row was not found");
    sqlite3_reset(select);
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
}

}  // namespace

BENCHMARK(KuraLocateByUniqueIndex)->Unit(benchmark::kMicrosecond);
BENCHMARK(SqliteSelectByUniqueIndex)->Unit(benchmark::kMicrosecond);
// Each Arg becomes state.range(0), the table size of one run.
BENCHMARK(KuraSetToRecordNumber)->Arg(10000)->Arg(100000)->Arg(1000000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(SqliteRowidLookup)->Arg(10000)->Arg(100000)->Arg(1000000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(SqliteOffsetLookup)->Arg(10000)->Arg(100000)->Arg(1000000)
    ->Unit(benchmark::kMicrosecond);

// Supplies main, which parses options such as --benchmark_filter.
BENCHMARK_MAIN();
