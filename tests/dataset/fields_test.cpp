/*
 * Tests the field classes through AllKinds, a table with one field of each mapped type, opened and
 * appended so that every field accepts values in insert state. Values go in through setters such
 * as SetAsString, SetAsInteger, SetAsFloat, SetText and SetValue and come back through typed
 * getters, DisplayText and Text. A refused value throws EDatabaseError and leaves the stored value
 * as it was. The last test binds declared fields by name against the accounts table when the set
 * opens.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dataset/date_time_field.h"
#include "dataset/float_field.h"
#include "dataset/integer_field.h"
#include "dataset/string_field.h"
#include "engine/io/engine_error.h"
#include "engine/format/date_time.h"
#include "platform/ansi_text.h"
#include "tests/dataset/data_set_fixture.h"
#include "tests/support/scoped_code_page.h"

namespace {

using kura_test::VectorDataSet;
using kura_test::VectorTable;

// One field of each kind the tables map, in a data set standing in insert state.
struct AllKinds {
  // table is declared before data_set, so it is built first and destroyed last while data_set
  // holds its address.
  VectorTable table;
  VectorDataSet data_set{&table};
  // The fields must all be added before Open; Append then leaves the set in insert, where field
  // assignment is allowed.
  AllKinds() {
    table.AddField("Text", kura::ftString, 4);
    table.AddField("Day", kura::ftDate);
    table.AddField("Time", kura::ftTime);
    table.AddField("Stamp", kura::ftDateTime);
    table.AddField("Flag", kura::ftBoolean);
    table.AddField("Small", kura::ftSmallint);
    table.AddField("Word", kura::ftWord);
    table.AddField("Int", kura::ftInteger);
    table.AddField("Big", kura::ftLargeint);
    table.AddField("Float", kura::ftFloat);
    table.AddField("Money", kura::ftCurrency);
    table.AddField("Bcd", kura::ftBCD, 2);
    table.AddField("Bytes", kura::ftBytes, 3);
    data_set.Open();
    data_set.Append();
  }
  // The fields follow AddField order, so table.offsets[9] belongs to "Float", the tenth field.
  kura::TField& F(const char* name) { return data_set.FieldByName(name); }
};

// Under code page 932 each of these Japanese characters takes two ANSI bytes, and Text's size 4
// counts ANSI bytes: "A現金" keeps A (1 byte) and 現 (2 bytes), and 金 would need bytes 4 and 5.
TEST(Fields, TextIsUtf8OutsideAndCutToItsSizeInBytes) {
  kura_test::ScopedCodePage code_page(932);
  AllKinds k;
  const struct {
    const char* utf8;
    const char* stored;
  } cases[] = {
      {"ABCDE", "ABCD"},
      {"現金", "現金"},   // two double-byte characters: 4 bytes
      {"A現金", "A現"},  // the second would be split: dropped whole
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    k.F("Text").SetAsString(c.utf8);
    EXPECT_EQ(k.F("Text").AsString(), c.stored);
    EXPECT_EQ(k.F("Text").IsNull(), c.stored[0] == '\0');  // empty text is stored as null
  }
  auto& text = static_cast<kura::TStringField&>(k.F("Text"));
  text.SetAsString("現金");
  EXPECT_EQ(text.AsAnsiString(), platform::Utf8ToAnsi("現金"));
  // "現金" is six bytes in UTF-8 but only four in the stored ANSI text.
  EXPECT_EQ(text.AsAnsiString().size(), 4u);
}

TEST(Fields, NumbersConvertAndRefuseWhatDoesNotFit) {
  AllKinds k;
  k.F("Float").SetAsInteger(1234);  // the integer setter stores the same value
  EXPECT_EQ(k.F("Float").Value(), kura::TFieldValue(1234.0));
  k.F("Float").SetText("1,234.5");
  EXPECT_EQ(k.F("Float").AsFloat(), 1234.5);
  // AsInteger rounds 1234.5 half away from zero to 1235.
  EXPECT_EQ(k.F("Float").AsInteger(), 1235);
  EXPECT_THROW(k.F("Float").SetText("12x"), kura::EDatabaseError);
  EXPECT_THROW(k.F("Float").SetAsFloat(std::numeric_limits<double>::quiet_NaN()),
               kura::EDatabaseError);
  // The NaN was refused, so the value still is the 1234.5 set from text.
  EXPECT_EQ(k.F("Float").AsFloat(), 1234.5);  // a refused value changes nothing
  k.F("Float").SetText("");
  EXPECT_TRUE(k.F("Float").IsNull());

  const struct {
    const char* field;
    int64_t ok;
    int64_t too_big;
  } ranges[] = {{"Small", -32768, 32768}, {"Word", 65535, -1}, {"Int", 2147483647, 2147483648}};
  // For each type the boundary value fits and one step past it throws without changing the field:
  // Small takes -32768 but not 32768, Word takes 65535 but not -1, Int takes 2147483647 but not
  // 2147483648.
  for (const auto& r : ranges) {
    SCOPED_TRACE(r.field);
    k.F(r.field).SetAsInteger(r.ok);
    EXPECT_EQ(k.F(r.field).AsInteger(), r.ok);
    EXPECT_THROW(k.F(r.field).SetAsInteger(r.too_big), kura::EDatabaseError);
    EXPECT_EQ(k.F(r.field).AsInteger(), r.ok);
  }
  k.F("Big").SetAsString("-9223372036854775808");
  EXPECT_EQ(k.F("Big").AsInteger(), std::numeric_limits<int64_t>::min());
  k.F("Int").SetAsFloat(2.5);  // half away from zero
  EXPECT_EQ(k.F("Int").AsInteger(), 3);
  // Bcd was declared with size 2 and keeps two decimals, so -12.345 reads back near -12.34.
  k.F("Bcd").SetAsFloat(-12.345);
  EXPECT_DOUBLE_EQ(k.F("Bcd").AsFloat(), -12.34);  // two decimals kept
  // SetText accepts "yes" for a boolean, while DisplayText writes it as "True".
  k.F("Flag").SetText("yes");
  EXPECT_TRUE(k.F("Flag").AsBoolean());
  EXPECT_EQ(k.F("Flag").DisplayText(), "True");
  // Two bytes go into a three-byte field; the display shows each byte as two hex digits and the
  // unfilled third byte as 00.
  k.F("Bytes").SetValue(kura::TFieldValue(kura::TBytesValue{"\x01\xAB"}));
  EXPECT_EQ(k.F("Bytes").DisplayText(), "01AB00");
}

// The display format drives DisplayText and the edit format drives Text.
TEST(Fields, CashBookFloatFormatsAndNonFiniteValuesFromADamagedRecord) {
  AllKinds k;
  auto& amount = static_cast<kura::TFloatField&>(k.F("Float"));
  amount.SetDisplayFormat("#,###");
  amount.SetEditFormat("0");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double value;
    const char* display;
    const char* edit;
  } cases[] = {{0, "", "0"}, {2.5, "3", "3"}, {-1234.5, "-1,235", "-1235"}, {1e12, "1,000,000,000,000", "1000000000000"}};
  for (const auto& c : cases) {
    amount.SetAsFloat(c.value);
    EXPECT_EQ(amount.DisplayText(), c.display);
    EXPECT_EQ(amount.Text(), c.edit);
    // Writing the edit text back stores the rounded whole number: 2.5 shows as "3" and reads back
    // as 3, the same as std::round.
    amount.SetText(amount.Text());  // edit text reads back as the rounded whole number
    EXPECT_EQ(amount.AsFloat(), std::round(c.value));
  }
  // A cleared field shows as empty text, just like zero under "#,###".
  amount.Clear();
  EXPECT_EQ(amount.DisplayText(), "");
  // A NaN written into the record by a damaged file shows, it does not crash.
  uint8_t* record = const_cast<uint8_t*>(k.data_set.RingBuffer(k.data_set.ActiveRecord()));
  record[k.table.offsets[9]] = 1;
  kura::PutF64(record + k.table.offsets[9] + 1, nan);
  EXPECT_EQ(amount.DisplayText(), "NaN");
  EXPECT_EQ(amount.Text(), "NaN");
  // The currency flag matters only without a display format.
  auto& money = static_cast<kura::TFloatField&>(k.F("Money"));
  // A ftCurrency field reports Currency(); the expected prefix is a backslash converted from ANSI
  // to UTF-8, so it follows the current code page.
  EXPECT_TRUE(money.Currency());
  money.SetAsFloat(1234);
  EXPECT_EQ(money.DisplayText(), platform::AnsiToUtf8("\\") + "1,234");
  money.SetDisplayFormat("#,##0");
  EXPECT_EQ(money.DisplayText(), "1,234");
}

TEST(Fields, DatesKeepTheDateAndUseTheShortDateFormat) {
  AllKinds k;
  int32_t day = 0;
  ASSERT_TRUE(kura::TryEncodeDate(2024, 3, 5, &day));
  const double noon = kura::DateTimeFromParts(day, 12 * 3600000);
  // A date field drops the time part, so noon on the day reads back as midnight.
  k.F("Day").SetAsDateTime(noon);  // only the date is kept
  EXPECT_EQ(k.F("Day").AsDateTime(), kura::DateTimeFromParts(day, 0));
  EXPECT_EQ(k.F("Day").DisplayText(), "2024/03/05");
  k.F("Day").SetText("2024/12/31");
  EXPECT_EQ(k.F("Day").Text(), "2024/12/31");
  // Month 13 is refused and the field keeps 2024/12/31.
  EXPECT_THROW(k.F("Day").SetText("2024/13/01"), kura::EDatabaseError);
  EXPECT_EQ(k.F("Day").Text(), "2024/12/31");
  k.F("Stamp").SetAsDateTime(noon);
  EXPECT_EQ(k.F("Stamp").DisplayText(), "2024/03/05 12:00:00");
  k.F("Stamp").SetText("2024/03/06 7:30");
  // Date-times show seconds and do not pad the hour, so "7:30" is shown as "7:30:00".
  EXPECT_EQ(k.F("Stamp").DisplayText(), "2024/03/06 7:30:00");
  k.F("Time").SetText("23:59:58");
  EXPECT_EQ(k.F("Time").DisplayText(), "23:59:58");
}

TEST(Fields, BindingByNameChecksTypesAndCutsLongerTextFields) {
  auto table = kura_test::AccountsTable(1);
  {
    VectorDataSet data_set(table.get());
    // The declared size 10 gives way to the table's 4, and once any field is declared only
    // declared fields exist.
    data_set.AddField(kura::CreateField(kura::ftString, "Code", 10));  // longer than the table's 4
    data_set.Open();
    EXPECT_EQ(data_set.FieldByName("Code").Size(), 4u);
    EXPECT_EQ(data_set.FieldByName("Code").Origin(), "T.Code");
    EXPECT_EQ(data_set.Fields().size(), 1u);  // further table fields are not shown
  }
  {
    VectorDataSet data_set(table.get());
    // A shorter declared size is kept: the stored "N1" fits, and written text is cut to 2 bytes,
    // so "xyz" becomes "xy".
    data_set.AddField(kura::CreateField(kura::ftString, "Name", 2));  // shorter: opens and cuts
    data_set.Open();
    EXPECT_EQ(data_set.FieldByName("Name").AsString(), "N1");
    data_set.Edit();
    data_set.FieldByName("Name").SetAsString("xyz");
    EXPECT_EQ(data_set.FieldByName("Name").AsString(), "xy");
  }
  const struct {
    const char* name;
    kura::TFieldType type;
  } bad[] = {{"Missing", kura::ftString}, {"Code", kura::ftInteger}, {"Amount", kura::ftDate}};
  // A missing name or a declared type that does not match the table field makes Open throw and
  // leaves the set inactive.
  for (const auto& b : bad) {
    SCOPED_TRACE(b.name);
    VectorDataSet data_set(table.get());
    data_set.AddField(kura::CreateField(b.type, b.name, 4));
    EXPECT_THROW(data_set.Open(), kura::EDatabaseError);
    EXPECT_FALSE(data_set.Active());
  }
}

}  // namespace
