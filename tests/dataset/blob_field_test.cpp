// Memo and binary fields of a table data set: values read and written through the field
// objects, kept across posts, edits and cancels, and never left open in the cursor.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "dataset/binary_field.h"
#include "dataset/kura_database.h"
#include "dataset/kura_table.h"
#include "engine/maint/table_creator.h"
#include "engine/maint/table_checker.h"
#include "platform/ansi_text.h"
#include "tests/dataset/kura_components_fixture.h"
#include "tests/support/data_file_builder.h"

namespace {

using kura::TFieldValue;
using kura::TKuraTable;
using kura_test::MakeField;

class BlobFieldTest : public kura_test::KuraComponentsTest {
 protected:
  // Creates NOTES with a four-byte code, a compressed memo field and a binary field. The 64-byte
  // blob blocks make a memo of a few hundred bytes span several blocks. The database component is
  // named and given the directory before the table opens through it.
  BlobFieldTest() {
    kura::TTableDescription notes;
    notes.Fields = {MakeField("Code", kura::dtString, 0, 4),
                    MakeField("Memo", kura::dtBlob, kura::fsMemo),
                    MakeField("Data", kura::dtBlob)};
    notes.Fields[1].Compression = 6;
    notes.BlobBlockSize = 64;
    kura::CreateTable(engine().Handle(), dir_.engine(), "NOTES", notes);
    database_ = std::make_unique<kura::TKuraDatabase>();
    database_->SetDatabaseName("db");
    database_->SetDirectory(dir_.engine());
    table_ = std::make_unique<TKuraTable>();
    table_->SetDatabaseName("db");
    table_->SetTableName("NOTES");
    table_->Open();
  }

  kura::TField& Field(const char* name) { return table_->FieldByName(name); }
  // The number of blob values the cursor holds open; the tests expect 0 outside editing.
  size_t OpenValues() { return table_->Handle()->OpenBlobCount(); }

  std::unique_ptr<kura::TKuraDatabase> database_;
  std::unique_ptr<TKuraTable> table_;
};

TEST_F(BlobFieldTest, ValuesGoInAndComeBackThroughTheFields) {
  // Over 200 bytes, so the memo spans several 64-byte blocks.
  const std::string memo = "\xE6\x97\xA5\xE6\x9C\xAC memo, long enough to take several blocks " +
                           std::string(200, '.');
  // The explicit length of 10 keeps the leading zero byte, where a C-string constructor would
  // stop.
  const std::string data("\x00\x01\xFF binary", 10);
  table_->Append();
  Field("Code").SetAsString("a");
  Field("Memo").SetAsString(memo);
  Field("Data").SetValue(TFieldValue(kura::TBytesValue{data}));
  // The record being inserted reads its own values.
  EXPECT_EQ(Field("Memo").AsString(), memo);
  table_->Post();
  // Post leaves none of the values it wrote open.
  EXPECT_EQ(OpenValues(), 0u);

  // After Close and Open, the fields read what was stored rather than the insert buffer.
  table_->Close();
  table_->Open();
  EXPECT_EQ(Field("Memo").AsString(), memo);
  EXPECT_EQ(Field("Memo").Value(), TFieldValue(memo));
  EXPECT_EQ(Field("Data").Value(), TFieldValue(kura::TBytesValue{data}));
  EXPECT_FALSE(Field("Memo").IsNull());

  table_->Edit();
  Field("Memo").SetAsString("short");
  Field("Data").Clear();
  table_->Post();
  EXPECT_EQ(Field("Memo").AsString(), "short");
  EXPECT_TRUE(Field("Data").IsNull());
  EXPECT_TRUE(Field("Data").Value().IsNull());
  // CheckTable must find no problem after the memo shrinks and the data value is cleared.
  EXPECT_TRUE(kura::CheckTable(table_->Handle()->DataTable()).Clean());
}

TEST_F(BlobFieldTest, CancelDropsTheChangedValues) {
  table_->Append();
  Field("Code").SetAsString("a");
  Field("Memo").SetAsString("kept");
  table_->Post();

  table_->Edit();
  Field("Memo").SetAsString("dropped");
  EXPECT_EQ(Field("Memo").AsString(), "dropped");
  // The edited memo stays open until Cancel closes it; the field then reads the stored value
  // again.
  EXPECT_EQ(OpenValues(), 1u);
  table_->Cancel();
  EXPECT_EQ(OpenValues(), 0u);
  EXPECT_EQ(Field("Memo").AsString(), "kept");

  table_->Append();
  Field("Memo").SetAsString("never stored");
  table_->Cancel();
  EXPECT_EQ(OpenValues(), 0u);
  // The cancelled append left no row behind.
  EXPECT_EQ(table_->RecordCount(), 1);
}

TEST_F(BlobFieldTest, ValuesAreSetOnlyWhileEditing) {
  table_->Append();
  Field("Code").SetAsString("a");
  table_->Post();
  // Outside Append or Edit, both fields refuse assignment with EDatabaseError.
  EXPECT_THROW(Field("Memo").SetAsString("x"), kura::EDatabaseError);
  EXPECT_THROW(Field("Data").SetAsInteger(5), kura::EDatabaseError);
}

}  // namespace
