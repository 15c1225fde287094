// The edges of navigation: an empty table, stepping past both ends, record numbers outside the
// order, a range over the 3rd to 5th keys, bookmarks of equal values and of deleted records, and
// physical order over deleted slots.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/byte_order.h"
#include "engine/io/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/format/record.h"
#include "tests/support/cursor_fixture.h"

namespace kura_test {
namespace {

using kura::KURA_BOF;
using kura::KURA_EOF;
using kura::KURA_NOCURRREC;
using kura::TDataCursor;

// Shared fixture for these tests: each test builds its own table with MakeTable and reads it
// through a fresh cursor from NewCursor.
class CursorEdgesTest : public CursorFixture {
 protected:
  // Rows with amounts 10, 20, ... in ID order.
  std::vector<StoredRow> Tens(int count) {
    std::vector<Row> rows;
    // Codes run "C1", "C2", ... with amount 10 times the position, so ByAmount order follows the
    // order of the returned rows and the tests can index them as rows[i].
    for (int i = 1; i <= count; ++i) rows.push_back({std::string("C").append(std::to_string(i)), i * 10, "n"});
    return writer_->AppendAll(rows);
  }
  // True when every byte equals value, and also for an empty vector; the tests use it to check
  // that a failed read zero-fills the caller's buffer.
  static bool AllBytes(const std::vector<uint8_t>& bytes, uint8_t value) {
    for (uint8_t b : bytes) {
      if (b != value) return false;
    }
    return true;
  }
};

TEST_F(CursorEdgesTest, AnEmptyTableHasNoCurrentRecordAnywhere) {
  MakeTable();
  auto cursor = NewCursor();
  std::vector<uint8_t> record = Buffer(*cursor);
  // The same empty-table rules must hold in primary order, in ByAmount order and in physical order
  // (kNoIndexPos).
  for (uint8_t index : {kPrimary, kByAmount, uint8_t(kura::kNoIndexPos)}) {
    SCOPED_TRACE(int(index));
    cursor->SetIndexPos(index);
    cursor->SetToBegin();
    // With no records, the begin position is before the first record and after the last at once.
    EXPECT_TRUE(cursor->IsBOF() && cursor->IsEOF());
    EXPECT_EQ(cursor->GetNextRecord(record.data()), KURA_EOF);
    EXPECT_TRUE(AllBytes(record, 0));
    // Refilling with 0xAA first makes the zero check below prove that GetCurrentRecord cleared the
    // buffer itself, rather than the earlier EOF read.
    record.assign(record.size(), 0xAA);
    EXPECT_EQ(cursor->GetCurrentRecord(record.data()), KURA_NOCURRREC);
    EXPECT_TRUE(AllBytes(record, 0));
    EXPECT_EQ(cursor->GetPriorRecord(record.data()), KURA_BOF);
    cursor->SetToEnd();
    // Even from the end, a prior read on an empty table reports BOF, not EOF.
    EXPECT_EQ(cursor->GetPriorRecord(record.data()), KURA_BOF);
    EXPECT_EQ(cursor->RecordNumber(), 0);
    EXPECT_EQ(cursor->RecordCount(), 0);
    // Record number 1 does not exist when the count is 0.
    EXPECT_FALSE(cursor->SetToRecordNumber(1));
  }
}

TEST_F(CursorEdgesTest, SteppingPastBothEndsKeepsTheEdgeRecord) {
  MakeTable();
  const std::vector<StoredRow> rows = Tens(3);
  auto cursor = NewCursor();
  cursor->SetIndexName("ByAmount");
  std::vector<uint8_t> record = Buffer(*cursor);
  cursor->SetToBegin();
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    EXPECT_EQ(RecordIDOf(record.data()), rows[i].id);
    // Record numbers count from 1 in the active order: after i+1 reads the number is i+1.
    EXPECT_EQ(cursor->RecordNumber(), i + 1);
  }
  // Prefilling shows that the failed EOF read wipes the buffer to zeros.
  record.assign(record.size(), 0xAA);
  EXPECT_EQ(cursor->GetNextRecord(record.data()), KURA_EOF);
  EXPECT_TRUE(AllBytes(record, 0));
  // Stepping past the end keeps the number of the last record, 3, and the next prior read returns
  // that same record, rows[2], not rows[1].
  EXPECT_EQ(cursor->RecordNumber(), 3);
  EXPECT_EQ(cursor->GetCurrentRecord(record.data()), KURA_EOF);
  ASSERT_EQ(cursor->GetPriorRecord(record.data()), 0);
  EXPECT_EQ(RecordIDOf(record.data()), rows[2].id);
  ASSERT_EQ(cursor->GetPriorRecord(record.data()), 0);
  EXPECT_EQ(RecordIDOf(record.data()), rows[1].id);

  cursor->SetToEnd();
  ASSERT_EQ(cursor->GetPriorRecord(record.data()), 0);
  EXPECT_EQ(RecordIDOf(record.data()), rows[2].id);
  cursor->SetToBegin();
  // Mirrors the end: at the begin position the current record reports BOF.
  EXPECT_EQ(cursor->GetCurrentRecord(record.data()), KURA_BOF);
  EXPECT_EQ(cursor->GetPriorRecord(record.data()), KURA_BOF);
  ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
  EXPECT_EQ(RecordIDOf(record.data()), rows[0].id);
}

TEST_F(CursorEdgesTest, RecordNumbersOutsideTheOrderLeaveTheCursorAtAnEdge) {
  MakeTable();
  const std::vector<StoredRow> rows = Tens(4);
  auto cursor = NewCursor();
  std::vector<uint8_t> record = Buffer(*cursor);
  // Number 0 lies below the first record: the call fails and leaves the cursor before the first,
  // so the next read returns rows[0].
  EXPECT_FALSE(cursor->SetToRecordNumber(0));
  EXPECT_TRUE(cursor->IsBOF());
  EXPECT_FALSE(cursor->IsEOF());
  ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
  EXPECT_EQ(RecordIDOf(record.data()), rows[0].id);

  // Number 5 lies past the 4 records: the call fails and leaves the cursor after the last, so a
  // prior read returns rows[3].
  EXPECT_FALSE(cursor->SetToRecordNumber(5));
  EXPECT_TRUE(cursor->IsEOF());
  EXPECT_FALSE(cursor->IsBOF());
  ASSERT_EQ(cursor->GetPriorRecord(record.data()), 0);
  EXPECT_EQ(RecordIDOf(record.data()), rows[3].id);
}

TEST_F(CursorEdgesTest, ARangeOverTheThirdToFifthKeysNumbersFromOne) {
  MakeTable();
  const std::vector<StoredRow> rows = Tens(7);
  auto cursor = NewCursor();
  cursor->SetIndexName("ByAmount");
  struct RangeCase {
    int32_t from, to;
  };
  // Bounds on the keys themselves and between them select the same three keys.
  for (RangeCase r : {RangeCase{30, 50}, RangeCase{25, 55}}) {
    SCOPED_TRACE(r.from);
    const std::vector<uint8_t> begin = Image({"", r.from, ""}), end = Image({"", r.to, ""});
    cursor->SetRange(false, begin.data(), 1, end.data(), 1);
    EXPECT_EQ(cursor->RecordCount(), 3);
    EXPECT_EQ(ScanIDs(*cursor), (std::vector<int32_t>{rows[2].id, rows[3].id, rows[4].id}));
    cursor->SetToBegin();
    std::vector<uint8_t> record = Buffer(*cursor);
    ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    // Inside a range, numbering restarts at 1 with the range's first record, amount 30.
    EXPECT_EQ(cursor->RecordNumber(), 1);
    EXPECT_EQ(cursor->GetPriorRecord(record.data()), KURA_BOF);
    cursor->SetToEnd();
    ASSERT_EQ(cursor->GetPriorRecord(record.data()), 0);
    EXPECT_EQ(RecordIDOf(record.data()), rows[4].id);
    EXPECT_EQ(cursor->RecordNumber(), 3);
    EXPECT_EQ(cursor->GetNextRecord(record.data()), KURA_EOF);
    // A bookmark outside the range lands on the nearest record inside it.
    cursor->ResetRange();
    // The bookmark is taken with no range in effect, on record 7 (amount 70), which lies above
    // both ranges.
    ASSERT_TRUE(cursor->SetToRecordNumber(7));
    std::vector<uint8_t> outside(cursor->BookmarkSize());
    cursor->GetBookmark(outside.data());
    cursor->SetRange(false, begin.data(), 1, end.data(), 1);
    // The call fails, yet the cursor is left past amount 50, so the prior read returns amount 50,
    // the last record inside the range.
    EXPECT_FALSE(cursor->SetToBookmark(outside.data(), false));
    EXPECT_EQ(cursor->GetPriorRecord(record.data()), 0);
    EXPECT_EQ(RecordIDOf(record.data()), rows[4].id);
  }
  // A range whose begin sorts after its end is empty.
  const std::vector<uint8_t> begin = Image({"", 50, ""}), end = Image({"", 30, ""});
  // Begin 50 sorts after end 30, so no key can fall between them.
  cursor->SetRange(false, begin.data(), 1, end.data(), 1);
  EXPECT_EQ(cursor->RecordCount(), 0);
  std::vector<uint8_t> record = Buffer(*cursor);
  EXPECT_EQ(cursor->GetNextRecord(record.data()), KURA_EOF);
  // Changing the index drops the range.
  cursor->SetIndexName("");
  EXPECT_FALSE(cursor->RangeInEffect());
  // Once the range is gone, all 7 records count again.
  EXPECT_EQ(cursor->RecordCount(), 7);
}

TEST_F(CursorEdgesTest, EqualValuesKeepDistinctBookmarksOrderedByRecordID) {
  MakeTable({4096, kura::icNone, false});
  const std::vector<StoredRow> rows =
      writer_->AppendAll({{"X", 5, "a"}, {"Y", 5, "b"}, {"Z", 4, "c"}});
  auto cursor = NewCursor();
  cursor->SetIndexName("ByAmount");
  std::vector<std::vector<uint8_t>> marks;
  // Bookmarks of records 1 to 3 in ByAmount order: marks[1] is X and marks[2] is Y.
  for (int32_t k = 1; k <= 3; ++k) {
    ASSERT_TRUE(cursor->SetToRecordNumber(k));
    marks.emplace_back(cursor->BookmarkSize());
    cursor->GetBookmark(marks.back().data());
  }
  EXPECT_EQ(ScanIDs(*cursor), (std::vector<int32_t>{rows[2].id, rows[0].id, rows[1].id}));
  EXPECT_NE(marks[1], marks[2]);
  // Equal keys still give distinct bookmarks, and the earlier ID compares as -1.
  EXPECT_EQ(cursor->CompareBookmarks(marks[1].data(), marks[2].data()), -1);
  EXPECT_EQ(cursor->CompareBookmarks(marks[2].data(), marks[1].data()), 1);
  EXPECT_EQ(cursor->CompareBookmarks(marks[0].data(), marks[0].data()), 0);
  // Going back to Y's bookmark lands on Y itself, not on the first record with amount 5.
  ASSERT_TRUE(cursor->SetToBookmark(marks[2].data(), false));
  EXPECT_EQ(Current(*cursor).id, rows[1].id);
}

TEST_F(CursorEdgesTest, ABookmarkOfADeletedRecordFindsTheNextOne) {
  MakeTable();
  const std::vector<StoredRow> rows = Tens(5);
  auto cursor = NewCursor();
  cursor->SetIndexName("ByAmount");
  // Both rounds share one table. The first deletes record 2 (amount 20, rows[1]); in the second,
  // record 3 among 10, 30, 40 and 50 is amount 40 (rows[3]).
  for (bool near_set : {false, true}) {
    SCOPED_TRACE(near_set);
    ASSERT_TRUE(cursor->SetToRecordNumber(near_set ? 3 : 2));
    std::vector<uint8_t> mark(cursor->BookmarkSize());
    cursor->GetBookmark(mark.data());
    writer_->Delete(rows[near_set ? 3 : 1]);
    cursor->SetToBegin();
    // In both rounds the bookmarked record is gone; the return value follows near_set, and either
    // way the cursor stands on the next key in order.
    EXPECT_EQ(cursor->SetToBookmark(mark.data(), near_set), near_set);
    EXPECT_EQ(Current(*cursor).id, rows[near_set ? 4 : 2].id);
  }
}

TEST_F(CursorEdgesTest, PhysicalOrderShowsEverySlotDeletedOnesIncluded) {
  MakeTable();
  const std::vector<StoredRow> rows = Tens(5);
  // Slots 2 and 4 are freed, leaving amounts 10, 30 and 50 live.
  writer_->Delete(rows[1]);
  writer_->Delete(rows[3]);
  auto cursor = NewCursor();
  cursor->SetIndexName("ByAmount");
  ASSERT_TRUE(cursor->SetToRecordNumber(2));  // amount 30, slot 3
  cursor->SetIndexPos(kura::kNoIndexPos);
  EXPECT_TRUE(cursor->IsPhysicalNavigation());
  EXPECT_EQ(Current(*cursor).slot, 3) << "the current record stays current";
  // Physical RecordCount counts all 5 slots, deleted ones too, while TotalRecordCount gives the 3
  // live records.
  EXPECT_EQ(cursor->RecordCount(), 5);
  EXPECT_EQ(cursor->TotalRecordCount(), 3);
  std::vector<uint8_t> record = Buffer(*cursor);
  cursor->SetToBegin();
  for (int32_t slot = 1; slot <= 5; ++slot) {
    ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    EXPECT_EQ(cursor->PhysicalRecordNumber(), slot);
    EXPECT_EQ(cursor->RecordNumber(), slot);
    // The first byte of each image is its status flag: the even slots 2 and 4 are the deleted
    // ones.
    EXPECT_EQ(record[0], slot % 2 == 0 ? kura::kRecordDeleted : kura::kRecordLive);
  }
  EXPECT_EQ(cursor->GetNextRecord(record.data()), KURA_EOF);
  ASSERT_EQ(cursor->GetPriorRecord(record.data()), 0);
  EXPECT_EQ(cursor->PhysicalRecordNumber(), 5);

  ASSERT_TRUE(cursor->SetToRecordNumber(4));
  EXPECT_EQ(cursor->PhysicalRecordNumber(), 4);
  // A physical bookmark is 4 bytes holding the slot number, read and written with GetI32 and
  // PutI32.
  ASSERT_EQ(cursor->BookmarkSize(), 4);
  std::vector<uint8_t> mark(4);
  cursor->GetBookmark(mark.data());
  EXPECT_EQ(kura::GetI32(mark.data()), 4);
  struct BookmarkCase {
    int32_t bookmark;
    int32_t slot;
  };
  // Out-of-range slots are clamped: -3 goes to slot 1 and 99 to slot 5, while 2 lands on deleted
  // slot 2 itself.
  for (BookmarkCase b : {BookmarkCase{2, 2}, BookmarkCase{-3, 1}, BookmarkCase{99, 5}}) {
    kura::PutI32(mark.data(), b.bookmark);
    cursor->SetToBookmark(mark.data(), true);
    EXPECT_EQ(cursor->PhysicalRecordNumber(), b.slot) << b.bookmark;
  }
  // Back to an index from a deleted slot: the next key in order.
  kura::PutI32(mark.data(), 4);
  ASSERT_TRUE(cursor->SetToBookmark(mark.data(), false));
  // Slot 4 held amount 40, which is deleted, so the cursor moves on to amount 50, rows[4].
  cursor->SetIndexName("ByAmount");
  EXPECT_EQ(Current(*cursor).id, rows[4].id);
}

}  // namespace
}  // namespace kura_test
