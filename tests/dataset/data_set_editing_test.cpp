/*
 * Checks how a data set handles editing over an in-memory accounts table: Append, Insert, Edit,
 * Post, Cancel and Delete, with their state changes and row locks. Each test builds
 * AccountsTable(n), whose rows have codes A001 onward and names N1 onward, as the lookups show. It
 * opens a VectorDataSet on that table and sets hooks such as init_record, fail_read_after_store or
 * read_only to reach edge cases. The assertions read both the data set's state and the table's
 * rows and locks, so they show what actually reached storage.
 */
#include <gtest/gtest.h>

#include "dataset/component_errors.h"
#include "dataset/data_set_errors.h"
#include "engine/io/engine_error.h"
#include "platform/ansi_text.h"
#include "tests/dataset/data_set_fixture.h"

namespace {

using kura_test::AccountsTable;
using kura_test::CodeOf;
using kura_test::VectorDataSet;

// The expected messages are in the ANSI code page, so the UTF-8 literals are converted before
// comparing.
std::string Ansi(const char* utf8) { return platform::Utf8ToAnsi(utf8); }

TEST(DataSetEditing, AnUntouchedAppendIsDiscardedAndATouchedOneIsPosted) {
  auto table = AccountsTable(2);
  // For every new record buffer, sets the byte at Amount's offset to 1 and writes the double 7.0
  // right after it.
  table->init_record = [&](uint8_t* record) {  // a default for Amount
    record[table->offsets[2]] = 1;
    kura::PutF64(record + table->offsets[2] + 1, 7.0);
  };
  VectorDataSet data_set(table.get());
  data_set.Open();
  data_set.Append();
  // The first, untouched Append is dropped, so the table still has 2 rows.
  data_set.Append();  // nothing set: the first is cancelled
  EXPECT_EQ(table->rows.size(), 2u);
  data_set.FieldByName("Code").SetAsString("B001");
  EXPECT_TRUE(data_set.Modified());
  data_set.Append();  // one field set: posted, with the default elsewhere
  ASSERT_EQ(table->rows.size(), 3u);
  EXPECT_EQ(data_set.State(), kura::dsInsert);
  data_set.Cancel();
  // The posted B001 row has Amount 7.0 from init_record and a null Name.
  ASSERT_TRUE(data_set.Locate("Code", {"B001"}));
  EXPECT_EQ(data_set.FieldByName("Amount").AsFloat(), 7.0);
  EXPECT_TRUE(data_set.FieldByName("Name").IsNull());
}

TEST(DataSetEditing, AFailingStoreKeepsInsertStateAndBufferUntilCancel) {
  auto table = AccountsTable(2);
  VectorDataSet data_set(table.get());
  data_set.Open();
  data_set.Append();
  data_set.FieldByName("Code").SetAsString("A001");  // the unique key exists
  data_set.FieldByName("Name").SetAsString("dup");
  // A001 already exists, so the store fails while the state and the buffer stay for a retry.
  EXPECT_THROW(data_set.Post(), kura::EDatabaseError);
  EXPECT_EQ(data_set.State(), kura::dsInsert);
  EXPECT_EQ(data_set.FieldByName("Name").AsString(), "dup");
  data_set.FieldByName("Code").SetAsString("A009");  // a later Post retries
  data_set.Post();
  EXPECT_EQ(table->rows.size(), 3u);
  EXPECT_EQ(CodeOf(data_set), "A009");

  data_set.Append();
  data_set.FieldByName("Code").SetAsString("A001");
  EXPECT_THROW(data_set.Post(), kura::EDatabaseError);
  // Cancel after a failed Post drops the new record, and the table keeps 3 rows.
  data_set.Cancel();
  EXPECT_EQ(data_set.State(), kura::dsBrowse);
  EXPECT_EQ(table->rows.size(), 3u);
}

TEST(DataSetEditing, DeleteWhileInsertingOnlyCancelsTheNewRecord) {
  for (bool append : {false, true}) {
    SCOPED_TRACE(append ? "Append" : "Insert");
    auto table = AccountsTable(3);
    VectorDataSet data_set(table.get());
    data_set.Open();
    data_set.Next();  // on A002
    append ? data_set.Append() : data_set.Insert();
    data_set.FieldByName("Code").SetAsString("Z001");
    // Delete in insert state only cancels the new record; no stored row is removed.
    data_set.Delete();
    EXPECT_EQ(data_set.State(), kura::dsBrowse);
    EXPECT_EQ(table->rows.size(), 3u);  // A002 is still there, and active again
    EXPECT_EQ(CodeOf(data_set), "A002");
  }
}

TEST(DataSetEditing, PostLeavesEditingOnceStoredEvenWhenRereadingFails) {
  for (bool insert : {true, false}) {
    SCOPED_TRACE(insert ? "insert" : "edit");
    auto table = AccountsTable(2);
    VectorDataSet data_set(table.get());
    data_set.Open();
    insert ? data_set.Append() : data_set.Edit();
    data_set.FieldByName("Code").SetAsString("C001");
    // The store succeeds, and the reread that follows it throws.
    table->fail_read_after_store = true;
    EXPECT_THROW(data_set.Post(), kura::EDatabaseError);
    // Post still leaves editing and clears Modified, so the later moves do not store the record a
    // second time.
    EXPECT_EQ(data_set.State(), kura::dsBrowse);
    EXPECT_FALSE(data_set.Modified());
    EXPECT_EQ(data_set.stores, 1);
    data_set.First();  // a later move must not store it again
    data_set.Last();
    EXPECT_EQ(data_set.stores, 1);
    EXPECT_EQ(table->rows.size(), insert ? 3u : 2u);
    // No row lock outlives the failed Post.
    EXPECT_TRUE(table->locks.empty());
  }
}

TEST(DataSetEditing, CloseAndDestructionInEditStateReleaseTheRecordLock) {
  auto table = AccountsTable(2);
  {
    VectorDataSet data_set(table.get());
    data_set.Open();
    // Edit takes the row lock, so a second data set on the same row is refused.
    data_set.Edit();
    data_set.FieldByName("Name").SetAsString("changed");
    EXPECT_EQ(table->locks.size(), 1u);
    VectorDataSet other(table.get());
    other.Open();
    EXPECT_THROW(other.Edit(), kura::EDatabaseError);  // locked by the first
    EXPECT_EQ(other.State(), kura::dsBrowse);
    // Close in edit state discards the change, stores nothing and releases the lock.
    data_set.Close();
    EXPECT_TRUE(table->locks.empty());
    EXPECT_EQ(table->rows.size(), 2u);
    EXPECT_EQ(data_set.stores, 0);  // dropped, never posted
    other.Edit();
    EXPECT_EQ(table->locks.size(), 1u);
  }  // `other` destroyed in edit state
  EXPECT_TRUE(table->locks.empty());
}

TEST(DataSetEditing, RefusalsKeepTheStateAndNameTheField) {
  auto table = AccountsTable(1);
  VectorDataSet data_set(table.get());
  data_set.Open();
  // Assignment outside editing.
  try {
    data_set.FieldByName("Name").SetAsString("x");
    ADD_FAILURE();
  } catch (const kura::EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), kura::SNotEditing);
  }
  // A read-only field.
  data_set.Edit();
  data_set.FieldByName("Name").SetReadOnly(true);
  try {
    data_set.FieldByName("Name").SetAsString("x");
    ADD_FAILURE();
  } catch (const kura::EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "Field 'Name' cannot be modified");
  }
  data_set.FieldByName("Name").SetReadOnly(false);
  // A required field left null, named in the Japanese text.
  data_set.FieldByName("Name").SetRequired(true);
  // A null required field fails at Post, and the data set stays in edit state.
  data_set.FieldByName("Name").Clear();
  try {
    data_set.Post();
    ADD_FAILURE();
  } catch (const kura::EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), Ansi("項目 'Name' の値が必要です"));
  }
  EXPECT_EQ(data_set.State(), kura::dsEdit);
  data_set.Cancel();
  // A data set that cannot be modified.
  table->read_only = true;
  // Each operation is called through a member pointer and must throw the read-only message while
  // leaving the state at browse.
  for (auto op : {&kura::TDataSet::Append, &kura::TDataSet::Insert, &kura::TDataSet::Edit,
                  &kura::TDataSet::Delete}) {
    try {
      (data_set.*op)();
      ADD_FAILURE();
    } catch (const kura::EDatabaseError& e) {
      EXPECT_EQ(std::string(e.what()), Ansi("書き込み禁止のデータは変更できません"));
    }
    EXPECT_EQ(data_set.State(), kura::dsBrowse);
  }
}

TEST(DataSetEditing, KeyEditingTakesOnlyKeyFieldsAndPostKeepsCancelRestores) {
  auto table = AccountsTable(1);
  VectorDataSet data_set(table.get());
  data_set.Open();
  // SetKey accepts values only for key fields. Post keeps the key buffer, and Cancel restores the
  // key kept before.
  data_set.SetKey();
  EXPECT_THROW(data_set.FieldByName("Name").SetAsString("x"), kura::EDatabaseError);
  data_set.FieldByName("Code").SetAsString("K1");
  data_set.Post();
  const std::vector<uint8_t> kept = data_set.saved_key();
  // Byte 1 of the saved key holds the first character of the code, as this check reads it.
  EXPECT_EQ(kept[1], 'K');
  data_set.SetKey();
  data_set.FieldByName("Code").SetAsString("K2");
  data_set.Cancel();
  EXPECT_EQ(data_set.saved_key(), kept);
}

TEST(DataSetEditing, EditAndDeleteWorkOnTheActiveRecordEvenAfterLookups) {
  auto table = AccountsTable(5);
  VectorDataSet data_set(table.get());
  data_set.Open();
  // Moves two rows forward to A003.
  data_set.MoveBy(2);  // A003
  // A lookup moves the source; the edit must still store A003.
  EXPECT_EQ(data_set.Lookup("Code", {"A005"}, "Name").Text(), "N5");
  data_set.Edit();
  EXPECT_EQ(data_set.Lookup("Code", {"A001"}, "Name").Text(), "N1");
  data_set.FieldByName("Name").SetAsString("third");
  data_set.Post();
  EXPECT_EQ(CodeOf(data_set), "A003");
  EXPECT_EQ(data_set.FieldByName("Name").AsString(), "third");
  EXPECT_EQ(data_set.Lookup("Code", {"A001"}, "Name").Text(), "N1");
  // Delete removes A003, and the next row, A004, becomes active.
  data_set.Delete();
  EXPECT_EQ(table->rows.size(), 4u);
  EXPECT_EQ(CodeOf(data_set), "A004");  // the following record takes its place
  EXPECT_FALSE(data_set.Locate("Code", {"A003"}));
}

}  // namespace
