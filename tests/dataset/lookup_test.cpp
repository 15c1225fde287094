#include <gtest/gtest.h>

#include "dataset/component_errors.h"
#include "dataset/float_field.h"
#include "dataset/string_field.h"
#include "engine/io/engine_error.h"
#include "tests/dataset/data_set_fixture.h"
#include "tests/support/scoped_code_page.h"

namespace {

using kura_test::VectorDataSet;
using kura_test::VectorTable;

// Entries with an account code and a lookup field for the account's name in a second data set.
struct CashBook {
  VectorTable accounts;
  VectorTable entries;
  VectorDataSet kamoku{&accounts};
  VectorDataSet sorami{&entries};

  CashBook() {
    accounts.AddField("Code", kura::ftString, 4);
    accounts.AddField("Name", kura::ftString, 20);
    accounts.AddRow({kura_test::Text("1000", 4), kura_test::Text("Cash", 20)});
    accounts.AddRow({kura_test::Text("2000", 4), kura_test::Text("Bank", 20)});
    entries.AddField("Code", kura::ftString, 4);
    entries.AddField("Amount", kura::ftFloat);
    entries.AddRow({kura_test::Text("2000", 4), kura_test::Float(5)});
    entries.AddRow({kura_test::Text("3000", 4), kura_test::Float(6)});
    sorami.AddField(kura::CreateField(kura::ftString, "Code", 4));
    sorami.AddField(kura::CreateField(kura::ftFloat, "Amount"));
    auto name = kura::CreateField(kura::ftString, "AccountName", 20);
    name->SetFieldKind(kura::fkLookup);
    name->SetKeyFields("Code");
    name->SetLookupDataSet(&kamoku);
    name->SetLookupKeyFields("Code");
    name->SetLookupResultField("Name");
    sorami.AddField(std::move(name));
  }
};

TEST(Lookup, OpeningOpensTheLookupDataSetAndFieldsFollowEachFetch) {
  CashBook book;
  book.sorami.Open();
  EXPECT_TRUE(book.kamoku.Active());
  kura::TField& name = book.sorami.FieldByName("AccountName");
  EXPECT_EQ(name.AsString(), "Bank");
  book.sorami.Next();
  EXPECT_TRUE(name.IsNull());  // account 3000 does not exist yet

  // The accounts grid stands on Bank and is typing a new account; the entry is fetched again.
  book.kamoku.Next();
  book.kamoku.Append();
  book.kamoku.FieldByName("Code").SetAsString("3000");
  book.kamoku.FieldByName("Name").SetAsString("Sales");
  book.accounts.AddRow({kura_test::Text("3000", 4), kura_test::Text("Sales", 20)});
  const int locates = book.kamoku.locate_calls;
  book.sorami.Prior();
  book.sorami.Next();
  EXPECT_EQ(name.AsString(), "Sales");
  EXPECT_GT(book.kamoku.locate_calls, locates);  // no cache: every fetch looks up
  // The lookups neither posted nor cancelled the half-typed account.
  EXPECT_EQ(book.kamoku.State(), kura::dsInsert);
  EXPECT_TRUE(book.kamoku.Modified());
  EXPECT_EQ(book.kamoku.FieldByName("Name").AsString(), "Sales");
  EXPECT_EQ(book.accounts.rows.size(), 3u);
  book.kamoku.Cancel();
  EXPECT_EQ(book.kamoku.FieldByName("Code").AsString(), "2000");  // where it stood

  // Editing the key recomputes the lookup at once.
  book.sorami.Edit();
  book.sorami.FieldByName("Code").SetAsString("1000");
  EXPECT_EQ(name.AsString(), "Cash");
}

TEST(Lookup, AnAssignmentLooksUpOnlyWhatDependsOnTheAssignedField) {
  CashBook book;
  int calculations = 0;
  book.sorami.OnCalcFields = [&](kura::TDataSet&) { ++calculations; };
  book.sorami.Open();
  kura::TField& name = book.sorami.FieldByName("AccountName");
  book.sorami.Edit();
  ASSERT_EQ(name.AsString(), "Bank");
  const int locates = book.kamoku.locate_calls;
  const int calculated = calculations;

  // Another key field's assignment keeps the looked-up name, and calculated fields still follow.
  book.sorami.FieldByName("Amount").SetAsFloat(7);
  EXPECT_EQ(book.kamoku.locate_calls, locates);
  EXPECT_EQ(calculations, calculated + 1);
  EXPECT_EQ(name.AsString(), "Bank");

  // The key's assignment looks up again, also when the new key has no account.
  book.sorami.FieldByName("Code").SetAsString("9999");
  EXPECT_EQ(book.kamoku.locate_calls, locates + 1);
  EXPECT_TRUE(name.IsNull());
  book.sorami.FieldByName("Amount").SetAsFloat(8);
  EXPECT_TRUE(name.IsNull());
  book.sorami.FieldByName("Code").SetAsString("1000");
  EXPECT_EQ(name.AsString(), "Cash");
  book.sorami.Post();
  EXPECT_EQ(name.AsString(), "Cash");
  EXPECT_EQ(book.entries.rows.size(), 2u);
}

TEST(Lookup, ALookupKeyedOnAnotherLookupFollowsIt) {
  CashBook book;
  auto code_again = kura::CreateField(kura::ftString, "CodeAgain", 4);
  code_again->SetFieldKind(kura::fkLookup);
  code_again->SetKeyFields("AccountName");
  code_again->SetLookupDataSet(&book.kamoku);
  code_again->SetLookupKeyFields("Name");
  code_again->SetLookupResultField("Code");
  book.sorami.AddField(std::move(code_again));
  book.sorami.Open();
  kura::TField& code_again_field = book.sorami.FieldByName("CodeAgain");
  EXPECT_EQ(code_again_field.AsString(), "2000");
  book.sorami.Edit();
  book.sorami.FieldByName("Code").SetAsString("1000");
  EXPECT_EQ(code_again_field.AsString(), "1000");
  book.sorami.FieldByName("Amount").SetAsFloat(9);
  EXPECT_EQ(code_again_field.AsString(), "1000");
  book.sorami.Cancel();
}

TEST(Lookup, LocateConvertsAndCutsItsValuesAndAMissKeepsTheRecord) {
  kura_test::ScopedCodePage code_page(932);
  auto table = kura_test::AccountsTable(3);
  VectorDataSet data_set(table.get());
  data_set.Open();
  data_set.Next();  // A002
  // A 5-byte code finds the 4-byte account: the value is cut as an assignment would cut it.
  EXPECT_TRUE(data_set.Locate("Code", {"A0033"}));
  EXPECT_EQ(kura_test::CodeOf(data_set), "A003");
  // A miss keeps the current record.
  EXPECT_FALSE(data_set.Locate("Code", {"B001"}));
  EXPECT_EQ(kura_test::CodeOf(data_set), "A003");
  EXPECT_TRUE(data_set.Locate("Code;Name", {"A001", "N1"}));
  EXPECT_EQ(data_set.RecNo(), 1);
  // Partial keys give the length of the last text field's bytes.
  EXPECT_TRUE(data_set.Locate("Code", {"A00"}, {.PartialKey = true}));
  EXPECT_EQ(data_set.last_request.PartialLength, 3u);
  EXPECT_EQ(kura_test::CodeOf(data_set), "A001");
  // Field-name and count errors.
  EXPECT_THROW(data_set.Locate("Nope", {"x"}), kura::EDatabaseError);
  try {
    data_set.Locate("", {});
    ADD_FAILURE();
  } catch (const kura::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), kura::SNoLocateFields);
  }
  std::string many = "Code";
  for (int i = 0; i < 128; ++i) many += ";Code";
  try {
    data_set.Locate(many, {});
    ADD_FAILURE();
  } catch (const kura::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), kura::STooManyLocateFields);
  }
  // Locate ends a pending insert first: posted when changed.
  data_set.Append();
  data_set.FieldByName("Code").SetAsString("A004");
  EXPECT_TRUE(data_set.Locate("Code", {"A004"}));
  EXPECT_EQ(table->rows.size(), 4u);
}

TEST(Lookup, ABlobFieldIsRefusedNamingTheDataSet) {
  VectorTable table;
  table.AddField("Code", kura::ftString, 4);
  table.AddField("Memo", kura::ftMemo);
  VectorDataSet data_set(&table);
  data_set.SetName("tblMemo");
  data_set.Open();
  try {
    data_set.Locate("Memo", {"x"});
    ADD_FAILURE();
  } catch (const kura::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "tblMemo: Blob field 'Memo' not allowed in locate or lookup");
  }
}

}  // namespace
