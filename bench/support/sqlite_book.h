// The SQLite side of the benchmarks over the cursor test table: the same rows in an in-memory
// table book(id, code, amount, name) with one index. Header-only.
#pragma once

#include <sqlite3.h>

#include <vector>

#include "tests/support/cursor_table.h"

namespace kura_bench {

// An in-memory database holding `rows` (IDs 1, 2, ... in order) and the index `index_sql`
// ("CREATE INDEX ..."). The caller closes it.
inline sqlite3* SqliteBook(const std::vector<kura_test::Row>& rows, const char* index_sql) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "CREATE TABLE book(id INTEGER PRIMARY KEY, code TEXT, amount INTEGER, name TEXT)",
               nullptr, nullptr, nullptr);
  sqlite3_exec(db, index_sql, nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO book VALUES(?, ?, ?, ?)", -1, &insert, nullptr);
  int id = 0;
  for (const kura_test::Row& row : rows) {
    sqlite3_bind_int(insert, 1, ++id);
    sqlite3_bind_text(insert, 2, row.code.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 3, row.amount);
    sqlite3_bind_text(insert, 4, row.name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  return db;
}

}  // namespace kura_bench
