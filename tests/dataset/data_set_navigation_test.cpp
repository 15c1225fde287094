/*
 * Tests moving through a VectorDataSet built on the accounts table: walking forward and back
 * between Bof and Eof, the notifications a data link receives, bookmarks, a record layout that
 * fails the open, and window reads. Each test builds its own table with AccountsTable and opens a
 * fresh VectorDataSet on it. The tests that need a grid attach a RecordingLink through a
 * TDataSource before Open, so the link also hears the open. RecordingLink logs one string per
 * notification in events and can read back the codes of the rows it buffers.
 */
#include <gtest/gtest.h>

#include "dataset/data_link.h"
#include "dataset/data_source.h"
#include "engine/io/engine_error.h"
#include "tests/dataset/data_set_fixture.h"

namespace {

using kura_test::AccountsTable;
using kura_test::CodeOf;
using kura_test::VectorDataSet;

// A grid's link: records what it was told.
class RecordingLink : public kura::TDataLink {
 public:
  // Notifications in arrival order, each as one string such as "scrolled 1" or "record Name"; a
  // whole-record change logs "record " with a trailing space.
  std::vector<std::string> events;
  // Returns the Code of each buffered row in buffer order, so index ActiveRecord() of the result
  // should be the data set's current row.
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (int i = 0; i < RecordCount(); ++i) {
      // The scope points the data set's fields at buffer i only for this iteration, so FieldByName
      // reads that buffered row rather than the active one.
      kura::TDataSet::TRowScope row(*DataSet(), RowBuffer(i));
      rows.push_back(DataSet()->FieldByName("Code").AsString());
    }
    return rows;
  }

 protected:
  void ActiveChanged() override { events.push_back("active"); }
  void DataSetChanged() override { events.push_back("changed"); }
  void DataSetScrolled(int distance) override { events.push_back("scrolled " + std::to_string(distance)); }
  void EditingChanged() override { events.push_back("editing"); }
  // A null field means the whole record changed and logs "record " with an empty name.
  void RecordChanged(kura::TField* field) override {
    events.push_back(std::string("record ") + (field ? field->FieldName() : ""));
  }
};

// The cases cover an empty table and fewer, equal and more buffers than rows; for 5 rows and 3
// buffers the grid window holds only part of the table.
TEST(DataSetNavigation, MovesWithBofAndEofAtTheEnds) {
  const struct {
    int rows;
    int buffers;
  } cases[] = {{0, 1}, {1, 1}, {5, 1}, {5, 3}, {5, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.buffers << " buffers");
    auto table = AccountsTable(c.rows);
    VectorDataSet data_set(table.get());
    kura::TDataSource source;
    source.SetDataSet(&data_set);
    RecordingLink link;
    link.SetBufferCount(c.buffers);
    link.SetDataSource(&source);
    data_set.Open();
    // Right after Open, Bof is set even when the table has rows; Eof is set only when it is empty.
    EXPECT_TRUE(data_set.Bof());
    EXPECT_EQ(data_set.Eof(), c.rows == 0);
    EXPECT_EQ(data_set.IsEmpty(), c.rows == 0);
    std::vector<std::string> seen;
    while (!data_set.Eof()) {
      seen.push_back(CodeOf(data_set));
      // RecNo counts from 1, so the first code seen gives 1 and the fifth gives 5.
      EXPECT_EQ(data_set.RecNo(), static_cast<int>(seen.size()));
      data_set.Next();
    }
    EXPECT_EQ(static_cast<int>(seen.size()), c.rows);
    std::vector<std::string> back;
    // Walking back from Last and prepending each code rebuilds the forward order; with zero rows
    // neither loop runs and both lists stay empty.
    data_set.Last();
    while (!data_set.Bof()) {
      back.insert(back.begin(), CodeOf(data_set));
      data_set.Prior();
    }
    EXPECT_EQ(back, seen);
    if (c.rows == 0) continue;
    data_set.First();
    // MoveBy returns the distance actually moved: with 5 rows, MoveBy(100) from the first row
    // moves 4, sets Eof and stays on A005.
    EXPECT_EQ(data_set.MoveBy(100), c.rows - 1);
    EXPECT_TRUE(data_set.Eof());
    EXPECT_EQ(CodeOf(data_set), seen.back());
    EXPECT_EQ(data_set.MoveBy(-100), -(c.rows - 1));
    EXPECT_TRUE(data_set.Bof());
    // The grid's window always holds the active row.
    data_set.MoveBy(c.rows / 2);
    // With 5 rows, rows / 2 = 2 moves from A001 to A003, and the link's window must include that
    // row.
    const std::vector<std::string> rows = link.Rows();
    ASSERT_LT(link.ActiveRecord(), static_cast<int>(rows.size()));
    EXPECT_EQ(rows[link.ActiveRecord()], CodeOf(data_set));
    // The window holds min(rows, buffers) rows: 5 rows and 10 buffers give 5, 5 rows and 1 buffer
    // give 1.
    EXPECT_EQ(static_cast<int>(rows.size()), std::min(c.rows, c.buffers));
  }
}

// Open logs active, Next logs scrolled 1, Edit logs editing plus a whole-record change, the
// assignment logs record Name, Cancel logs editing then changed, and Close logs active; clearing
// first drops whatever the link logged while attaching.
TEST(DataSetNavigation, LinksHearOpenScrollsEditsAndFieldChanges) {
  auto table = AccountsTable(3);
  VectorDataSet data_set(table.get());
  kura::TDataSource source;
  source.SetDataSet(&data_set);
  RecordingLink link;
  link.SetDataSource(&source);
  link.events.clear();
  data_set.Open();
  data_set.Next();
  data_set.Edit();
  data_set.FieldByName("Name").SetAsString("x");
  data_set.Cancel();
  data_set.Close();
  const std::vector<std::string> expected = {
      "active", "scrolled 1", "editing", "record ", "record Name", "editing", "changed", "active"};
  EXPECT_EQ(link.events, expected);
  // The table image of row 1 (A002) still has 'N' at the Name offset plus one, so the cancelled
  // "x" never reached the table.
  EXPECT_EQ(table->rows[1].image[table->offsets[1] + 1], 'N');  // cancelled
}

// MoveBy(3) from the first row lands on A004.
TEST(DataSetNavigation, BookmarksReturnCompareAndDetectDeletedRecords) {
  auto table = AccountsTable(5);
  VectorDataSet data_set(table.get());
  data_set.Open();
  data_set.MoveBy(3);
  const kura::TBookmark fourth = data_set.GetBookmark();
  data_set.First();
  const kura::TBookmark first = data_set.GetBookmark();
  data_set.GotoBookmark(fourth);
  EXPECT_EQ(CodeOf(data_set), "A004");
  const struct {
    kura::TBookmark a, b;
    int expected;
  } cases[] = {{first, fourth, -1}, {fourth, first, 1}, {first, first, 0},
               {{}, first, 1},      {first, {}, -1},     {{}, {}, 0}};
  // An earlier bookmark compares as -1 and a later one as 1; an empty bookmark sorts after any
  // real one, and two empty bookmarks compare equal.
  for (const auto& c : cases) EXPECT_EQ(data_set.CompareBookmarks(c.a, c.b), c.expected);
  EXPECT_TRUE(data_set.BookmarkValid(first));
  // Erasing from the table's rows goes around the data set, so BookmarkValid can only see the
  // deletion by checking the table itself.
  table->rows.erase(table->rows.begin());  // another user deletes A001
  EXPECT_FALSE(data_set.BookmarkValid(first));
  data_set.Append();
  // An appended record reports RecNo 0.
  EXPECT_TRUE(data_set.GetBookmark().empty());  // a new record has none
  EXPECT_EQ(data_set.RecNo(), 0);
}

// An extra 65535 bytes per record makes the buffer layout too large; Open throws and leaves the
// set inactive, and the same object opens normally once the size is reset.
TEST(DataSetNavigation, ARecordTooLargeForTheBufferLayoutFailsTheOpen) {
  auto table = AccountsTable(1);
  VectorDataSet data_set(table.get());
  data_set.extra_record_size = 65535;
  EXPECT_THROW(data_set.Open(), kura::EDatabaseError);
  EXPECT_FALSE(data_set.Active());
  data_set.extra_record_size = 0;
  data_set.Open();
  EXPECT_EQ(CodeOf(data_set), "A001");
}

// 100000 rows with Code set to i % 10000, so rows 1 and 10001 both read "1"; unique_field -1 lets
// the codes repeat.
TEST(DataSetNavigation, WindowReadsLeaveTheActiveRecordAlone) {
  auto table = AccountsTable(0);
  table->unique_field = -1;  // codes repeat
  for (int i = 1; i <= 100000; ++i)
    table->AddRow({kura_test::Text(std::to_string(i % 10000), 4), kura_test::Text("n", 20)});
  VectorDataSet data_set(table.get());
  data_set.Open();
  // MoveBy(10) from row 1 makes RecNo 11; the pending edit of Name must survive every window read
  // below.
  data_set.MoveBy(10);
  data_set.Edit();
  data_set.FieldByName("Name").SetAsString("typing");
  const struct {
    int32_t first;
    size_t rows;
  } cases[] = {{1, 40}, {50000, 40}, {99980, 21}, {100001, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    // Windows use 1-based record numbers: 99980 gives 21 rows (99980 to 100000) and 100001 gives
    // none.
    const kura::TRecordWindow window = data_set.ReadWindow(c.first, 40);
    ASSERT_EQ(window.Count(), c.rows);
    for (size_t i = 0; i < window.Count(); ++i) {
      EXPECT_EQ(window.RecordNumber(i), c.first + static_cast<int32_t>(i));
      kura::TDataSet::TRowScope row(data_set, window.Row(i));
      EXPECT_EQ(data_set.FieldByName("Code").AsString(),
                std::to_string((c.first + static_cast<int32_t>(i)) % 10000));
    }
    EXPECT_EQ(data_set.State(), kura::dsEdit);
    EXPECT_EQ(data_set.RecNo(), 11);
    EXPECT_EQ(data_set.FieldByName("Name").AsString(), "typing");
  }
  // Record number 0 is below the first record and is refused.
  EXPECT_THROW(data_set.ReadWindow(0, 5), kura::EDatabaseError);
  // After the window reads, Post stores record 11 and Next moves on to 12, so navigation resumes
  // where it was.
  data_set.Post();
  EXPECT_EQ(data_set.RecNo(), 11);
  data_set.Next();
  EXPECT_EQ(data_set.RecNo(), 12);
}

}  // namespace
