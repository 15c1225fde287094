// Appends per second into a table shaped like the cash book's entries (the automatic primary
// index and a non-unique index on the date), one locked, written-back operation per record as
// the import makes it, side by side in the same run with
//   (a) SQLite in WAL mode with synchronous=OFF, one autocommit INSERT per row into a table with
//       the same columns and the same index, and
//   (b) the protocol floor: a loop of only the system calls that one locked, written-back append
//       cannot avoid (take the table write lock and the record lock, read the header stamp,
//       write the record, one index page and the two headers, release the locks).
// It prints the three rates, the two ratios and the engine's peak memory (the process's peak
// resident set while only the engine has run, after a quarter and after all of the records: a
// cache that the settings bound keeps the two close whatever the table's size).
//
//   build/release/bench/append_bench [RECORDS [ROUNDS [engine]]]   (default 20000 records, 3 rounds)
// With "engine" only the engine side runs (for profiling it alone: perf record, strace -c).
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/cursor/data_cursor.h"
#include "engine/format/data_file.h"
#include "engine/format/field_codec.h"
#include "engine/io/data_engine.h"
#include "engine/io/lock_regions.h"
#include "engine/maint/table_creator.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_session.h"
#include "engine/table/data_table.h"
#include "platform/path.h"
#include "bench/support/bench_folder.h"
#include "platform/file_system.h"
#include "platform/os_file.h"
#include "platform/random_source.h"

namespace {

using kura_bench::BenchFolder;

using Clock = std::chrono::steady_clock;


// The process's peak resident set in KiB (0 where the system does not tell).
long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// One entry of the book: a date that advances every few entries, like a real book.
struct Entry {
  int32_t day;
  char code[5];
  char kubun[11];
  char text[31];
  double in, out, balance;
};

Entry EntryOf(int i) {
  Entry e{};
  e.day = 738000 + i / 7;
  std::snprintf(e.code, sizeof e.code, "%04d", 100 + i % 60);
  std::snprintf(e.kubun, sizeof e.kubun, "K%d", i % 9);
  std::snprintf(e.text, sizeof e.text, "entry %d of the book", i);
  e.in = (i % 3 == 0) ? 1000.0 + i : 0;
  e.out = (i % 3 == 0) ? 0 : 250.0 + i % 100;
  e.balance = 1e6 + i;
  return e;
}

// ---- The engine

// Processor time of the process (user and system) in seconds.
double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

struct EngineResult {
  double rate = 0;
  long peak_quarter_kib = 0;
  long peak_kib = 0;
};

EngineResult RunEngine(const std::string& folder, int records) {
  kura::TDataEngine engine;
  engine.Initialize("kura.lck");
  kura::TTableDescription t;
  const auto field = [](const char* name, uint8_t type, uint16_t length = 0) {
    kura::TFieldDefinition f;
    f.FieldName = name;
    f.DataType = type;
    f.Length = length;
    return f;
  };
  t.Fields = {field("Day", kura::dtDate),        field("Code", kura::dtString, 4),
              field("Kubun", kura::dtString, 10), field("Text", kura::dtString, 30),
              field("In", kura::dtFloat),         field("Out", kura::dtFloat),
              field("Balance", kura::dtFloat)};
  kura::TIndexDescription by_day;
  by_day.Name = "ByDay";
  by_day.FieldNames = {"Day"};
  t.SecondaryIndexes = {by_day};
  kura::CreateTable(&engine, folder, "SORAMI", t);
  kura::TDataDirectory* directory =
      engine.StartDataSession("bench")->OpenDataDirectory("db", folder, false);
  kura::TDataCursor cursor(directory);
  cursor.SetTableName("SORAMI");
  cursor.OpenCursor();
  const kura::TRecordFormat format = cursor.DataTable()->DataFile()->RecordFormat();
  std::vector<uint8_t> image(cursor.RecordSize());
  EngineResult result;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < records; ++i) {
    const Entry e = EntryOf(i);
    format.InitRecord(image.data());
    uint8_t value[41] = {};
    kura::PutI32(value, e.day);
    kura::PutFieldValue(*cursor.FieldDefinition(1), 0, image.data(), value);
    const auto text = [&](uint16_t pos, const char* s) {
      // The book's text fields are short: a buffer on the stack, as a caller would fill one.
      uint8_t bytes[64] = {};
      const size_t size = cursor.FieldDefinition(pos)->DataSize;
      if (size > sizeof bytes) std::exit(1);
      std::snprintf(reinterpret_cast<char*>(bytes), size, "%s", s);
      kura::PutFieldValue(*cursor.FieldDefinition(pos), 0, image.data(), bytes);
    };
    text(2, e.code);
    text(3, e.kubun);
    text(4, e.text);
    const auto number = [&](uint16_t pos, double d) {
      uint8_t bytes[8];
      kura::PutF64(bytes, d);
      kura::PutFieldValue(*cursor.FieldDefinition(pos), 0, image.data(), bytes);
    };
    number(5, e.in);
    number(6, e.out);
    number(7, e.balance);
    cursor.AppendRecord(image.data());
    if (i + 1 == records / 4) result.peak_quarter_kib = PeakResidentKiB();
  }
  result.rate = records / Seconds(start);
  result.peak_kib = PeakResidentKiB();
  if (cursor.TotalRecordCount() != records) {
    std::fprintf(stderr, "append_bench: the table holds %d records, not %d\n",
                 cursor.TotalRecordCount(), records);
    std::exit(1);
  }
  return result;
}

// ---- SQLite

double RunSqlite(const std::string& folder, int records) {
  sqlite3* db = nullptr;
  const std::string path = platform::ToNativePath(folder + "\\sorami.sqlite");
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    std::fprintf(stderr, "append_bench: cannot open %s\n", path.c_str());
    std::exit(1);
  }
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;"
               "CREATE TABLE sorami(id INTEGER PRIMARY KEY, day INTEGER, code TEXT, kubun TEXT,"
               " text TEXT, amount_in REAL, amount_out REAL, balance REAL);"
               "CREATE INDEX by_day ON sorami(day, id);",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO sorami VALUES(NULL, ?, ?, ?, ?, ?, ?, ?)", -1, &insert,
                     nullptr);
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < records; ++i) {
    const Entry e = EntryOf(i);
    sqlite3_bind_int(insert, 1, e.day);
    sqlite3_bind_text(insert, 2, e.code, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, e.kubun, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, e.text, -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 5, e.in);
    sqlite3_bind_double(insert, 6, e.out);
    sqlite3_bind_double(insert, 7, e.balance);
    if (sqlite3_step(insert) != SQLITE_DONE) {
      std::fprintf(stderr, "append_bench: %s\n", sqlite3_errmsg(db));
      std::exit(1);
    }
    sqlite3_reset(insert);
  }
  const double rate = records / Seconds(start);
  sqlite3_finalize(insert);
  sqlite3_close(db);
  return rate;
}

// ---- The floor

double RunFloor(const std::string& folder, int records) {
  kura::TDataEngine engine;  // for the protocol's lock offsets
  engine.Initialize("kura.lck");
  const auto create = [&](const char* name) {
    auto file = platform::OsFile::CreateAlways(folder + "\\" + name,
                                               platform::FileAccess::kReadWrite,
                                               platform::FileShare::kReadWrite);
    if (!file) {
      std::fprintf(stderr, "append_bench: cannot create %s\n", name);
      std::exit(1);
    }
    return file;
  };
  std::unique_ptr<platform::OsFile> lock_file = create("floor.lck");
  std::unique_ptr<platform::OsFile> data = create("floor.dat");
  std::unique_ptr<platform::OsFile> index = create("floor.idx");
  constexpr int64_t kDataHeader = 512 + 7 * 768;
  constexpr int64_t kRecord = 128;
  constexpr int64_t kIndexHeader = 4096;
  constexpr int64_t kPage = 1024;
  std::vector<uint8_t> header(kIndexHeader, 0), record(kRecord, 1), page(kPage, 2);
  data->WriteAt(0, header.data(), kDataHeader);
  index->WriteAt(0, header.data(), kIndexHeader);
  const kura::TLockRegion trans = kura::TableTransByte(engine, 1);
  const kura::TLockRegion write = kura::TableWriteRegion(engine, 1);
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < records; ++i) {
    const int32_t slot = i + 1;
    const kura::TLockRegion record_lock = kura::RecordLockByte(engine, slot);
    bool ok = lock_file->LockRange(trans.offset, trans.length) &&
              lock_file->LockRange(write.offset, write.length);
    uint8_t stamp[4];
    ok = ok && data->ReadAt(0, stamp, 4) == 4;
    ok = ok && data->LockRange(record_lock.offset, record_lock.length);
    ok = ok && data->WriteAt(kDataHeader + (slot - 1) * kRecord, record.data(), kRecord) == kRecord;
    ok = ok && index->WriteAt(kIndexHeader + (slot / 40) * kPage, page.data(), kPage) == kPage;
    ok = ok && data->WriteAt(0, header.data(), 512) == 512;
    ok = ok && index->WriteAt(0, header.data(), kIndexHeader) == kIndexHeader;
    ok = ok && data->UnlockRange(record_lock.offset, record_lock.length) &&
         lock_file->UnlockRange(write.offset, write.length) &&
         lock_file->UnlockRange(trans.offset, trans.length);
    if (!ok) {
      std::fprintf(stderr, "append_bench: a system call of the floor failed\n");
      std::exit(1);
    }
  }
  return records / Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  const int records = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const bool engine_only = argc > 3 && std::string(argv[3]) == "engine";
  if (records < 4 || rounds < 1 || (argc > 3 && !engine_only) || argc > 4) {
    std::fprintf(stderr,
                 "usage: append_bench [RECORDS [ROUNDS [engine]]]   (at least 4 records)\n");
    return 2;
  }
  if (engine_only) {
    double best = 0, best_cpu = 1e9;
    for (int round = 0; round < rounds; ++round) {
      BenchFolder folder("kura-append-");
      const double cpu = CpuSeconds();
      best = std::max(best, RunEngine(folder.path(), records).rate);
      best_cpu = std::min(best_cpu, (CpuSeconds() - cpu) * 1e6 / records);
    }
    std::printf("engine appends/s            %.0f   (%.1f us processor time per operation)\n",
                best, best_cpu);
    return 0;
  }
  // The machine may be shared: each side runs in several rounds, interleaved, and keeps its
  // best rate, so that a pause in one round does not decide the ratios.
  const long before_kib = PeakResidentKiB();
  EngineResult kura;
  double sqlite = 0, floor = 0;
  // Processor time per operation, the smallest of the rounds (microseconds).
  double kura_cpu = 1e9, sqlite_cpu = 1e9, floor_cpu = 1e9;
  const auto per_op = [&](double since) { return (CpuSeconds() - since) * 1e6 / records; };
  for (int round = 0; round < rounds; ++round) {
    BenchFolder folder("kura-append-");
    double cpu = CpuSeconds();
    const EngineResult k = RunEngine(folder.path(), records);
    kura_cpu = std::min(kura_cpu, per_op(cpu));
    if (round == 0) kura = k;
    if (k.rate > kura.rate) kura.rate = k.rate;
    cpu = CpuSeconds();
    sqlite = std::max(sqlite, RunSqlite(folder.path(), records));
    sqlite_cpu = std::min(sqlite_cpu, per_op(cpu));
    cpu = CpuSeconds();
    floor = std::max(floor, RunFloor(folder.path(), records));
    floor_cpu = std::min(floor_cpu, per_op(cpu));
  }
  std::printf("records                     %d (best of %d rounds)\n", records, rounds);
  std::printf("engine appends/s            %.0f\n", kura.rate);
  std::printf("SQLite inserts/s            %.0f   (WAL, synchronous=OFF, autocommit)\n", sqlite);
  std::printf("protocol floor appends/s    %.0f\n", floor);
  std::printf("engine / SQLite             %.2f   (target at least 2)\n", kura.rate / sqlite);
  std::printf("floor / engine              %.2f   (target at most 1.5)\n", floor / kura.rate);
  std::printf("processor time per operation: engine %.1f us, SQLite %.1f us, floor %.1f us\n",
              kura_cpu, sqlite_cpu, floor_cpu);
  std::printf("  ratios on processor time: engine / SQLite %.2f, floor / engine %.2f\n",
              sqlite_cpu / kura_cpu, kura_cpu / floor_cpu);
  std::printf("engine peak memory KiB      %ld after %d records, %ld after %d (%ld before)\n",
              kura.peak_quarter_kib, records / 4, kura.peak_kib, records, before_kib);
  return 0;
}
