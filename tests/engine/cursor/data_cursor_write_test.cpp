// Appending, modifying and deleting records through a cursor: against an in-memory model with
// the table checker after every step, and the faults a write must never cause.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/error_codes.h"
#include "engine/format/index_file.h"
#include "engine/format/record.h"
#include "tests/support/ledger_table.h"
#include "tests/support/temp_dir.h"

namespace kura_test {
namespace {

using kura::TDataCursor;

class WriteTest : public LedgerFixture {};

// ---- Model-based workloads

struct WorkloadCase {
  const char* name;
  LedgerShape shape;
  uint32_t seed;
};

class WorkloadTest : public LedgerFixture, public testing::WithParamInterface<WorkloadCase> {};

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST_P(WorkloadTest, MatchesTheModelAndStaysConsistent) {
  const WorkloadCase& c = GetParam();
  SCOPED_TRACE(testing::Message() << "seed " << c.seed);
  MakeLedger(c.shape);
  std::mt19937 random(c.seed);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  static const char* const kWords[] = {"apple", "Pear", "plum", "the", "fig", "APPLE", "kiwi"};
  const auto random_row = [&] {
    LedgerRow row;
    row.code = pick(8) == 0 ? "" : std::string(1, static_cast<char>("abcAB"[pick(5)])) + std::to_string(pick(40));
    for (int w = pick(4); w > 0; --w) row.name += std::string(row.name.empty() ? "" : " ") + kWords[pick(7)];
    row.amount = pick(20) - 5;
    return row;
  };
  const auto code_key = [&](const std::string& code) {
    return c.shape.case_insensitive_code ? Upper(code) : code;
  };
  std::map<int32_t, LedgerRow> model;  // by record ID
  int32_t next_id = 1;
  const auto clashes = [&](const LedgerRow& row, int32_t except_id) {
    if (!c.shape.unique_code) return false;
    for (const auto& [id, other] : model) {
      if (id != except_id && code_key(other.code) == code_key(row.code)) return true;
    }
    return false;
  };
  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE(testing::Message() << "step " << step);
    const int op = model.empty() ? 0 : pick(3);
    if (op == 0) {
      LedgerRow row = random_row();
      const bool clash = clashes(row, 0);
      uint16_t code = EngineErrorOf([&] { Append(row); });
      if (clash) {
        ASSERT_EQ(code, kura::KURA_KEYVIOL);
      } else {
        ASSERT_EQ(code, 0);
        if (c.shape.serial) {
          // The counter gives each record the next serial.
          std::vector<uint8_t> stored(cursor_->RecordSize());
          ASSERT_EQ(cursor_->GetCurrentRecord(stored.data()), 0);
          row.serial = RowOf(*cursor_, stored.data()).serial;
          ASSERT_EQ(row.serial, next_id);
        }
        model[next_id++] = row;
      }
    } else {
      auto it = model.begin();
      std::advance(it, pick(static_cast<int>(model.size())));
      const int32_t id = it->first;
      std::vector<uint8_t> image;
      ASSERT_TRUE(GoToID(id, &image));
      if (op == 1) {
        ASSERT_EQ(cursor_->GetCurrentRecord(image.data(), true), 0);
        LedgerRow row = it->second;
        if (pick(2) == 0) row.code = random_row().code;  // a key change, or none
        if (pick(2) == 0) row.name = random_row().name;
        row.amount = pick(20);
        if (c.shape.serial && pick(3) == 0) row.serial = 1000 + step;  // a unique-key change
        SetRow(*cursor_, row, &image);
        const bool clash = clashes(row, id);
        uint16_t code = EngineErrorOf([&] { cursor_->ModifyRecord(image.data()); });
        if (clash) {
          ASSERT_EQ(code, kura::KURA_KEYVIOL);
          cursor_->CancelRecord();
        } else {
          ASSERT_EQ(code, 0);
          it->second = row;
        }
      } else {
        ASSERT_EQ(cursor_->GetCurrentRecord(image.data()), 0);
        cursor_->DeleteRecord(image.data());
        model.erase(it);
      }
    }
    ASSERT_TRUE(Checked());
    std::vector<std::pair<int32_t, LedgerRow>> expected(model.begin(), model.end());
    ASSERT_EQ(Scan(), expected);
    ASSERT_EQ(cursor_->TotalRecordCount(), static_cast<int32_t>(model.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, WorkloadTest,
    testing::Values(WorkloadCase{"UniqueCode", {}, 11},
                    WorkloadCase{"CaseInsensitiveCode", {true, true, false, true, 1024, 8}, 12},
                    WorkloadCase{"NonUniqueCode", {false, false, false, true, 1024, 8}, 13},
                    WorkloadCase{"LargePagesWithSerial", {true, false, true, true, 4096, 8}, 14},
                    WorkloadCase{"LongCodesSmallPages", {true, false, false, true, 1024, 200}, 15}),
    [](const testing::TestParamInfo<WorkloadCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kura_test
