/*
 * Tests SplitCommaText with one parameterised case per line shape, and tests IsBlankUtf8Text. Any
 * byte up to 32, including zero and other control bytes, separates columns like a comma, while
 * blanks next to a comma vanish. A double quote opens a quoted column only at that column's start.
 * Inside it, a doubled quote gives one quote and an unterminated quote runs to the end. U+3000 and
 * 0x7F are ordinary text. Each case's name becomes its test name.
 */
#include "app/import/comma_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sorami::IsBlankUtf8Text;
using sorami::SplitCommaText;

struct SplitCase {
  const char* name;
  std::string line;
  std::vector<std::string> columns;
};

class CommaText : public testing::TestWithParam<SplitCase> {};

TEST_P(CommaText, SplitsIntoColumns) {
  EXPECT_EQ(SplitCommaText(GetParam().line), GetParam().columns);
}

// The generator returns each case's name field, so every name must be a valid, unique test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommaText,
    testing::Values(
        SplitCase{"Plain", "a,b,c", {"a", "b", "c"}},
        SplitCase{"EmptyLine", "", {}},
        SplitCase{"BlanksOnly", " \t ", {}},
        SplitCase{"BlankSeparatesLikeAComma", "a b,c", {"a", "b", "c"}},
        SplitCase{"TabSeparates", "a\tb", {"a", "b"}},
        SplitCase{"BlanksAroundCommasVanish", "  a ,\t b  ", {"a", "b"}},
        SplitCase{"TwoCommasGiveAnEmptyColumn", "a,,b", {"a", "", "b"}},
        SplitCase{"LeadingComma", ",a", {"", "a"}},
        SplitCase{"TrailingComma", "a,", {"a", ""}},
        SplitCase{"LoneComma", ",", {"", ""}},
        SplitCase{"CommaThenBlankAtTheEndAddsNothing", "a, ", {"a"}},
        SplitCase{"QuotedComma", "\"a,b\",c", {"a,b", "c"}},
        SplitCase{"QuotedBlanksStay", "\" a b \",c", {" a b ", "c"}},
        SplitCase{"DoubledQuotes", "\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
        SplitCase{"EmptyQuoted", "\"\",\"\"", {"", ""}},
        SplitCase{"TextAfterClosingQuoteIsANewColumn", "\"ab\"cd,e", {"ab", "cd", "e"}},
        SplitCase{"BlankAfterClosingQuote", "\"a\" ,b", {"a", "b"}},
        SplitCase{"QuotedWithoutComma", "\"a\" \"b\"", {"a", "b"}},
        SplitCase{"UnterminatedQuoteRunsToTheEnd", "\"a,b c", {"a,b c"}},
        SplitCase{"DoubledQuoteAtTheEndDoesNotClose", "\"a\"\"", {"a\""}},
        SplitCase{"QuoteInsideAColumnIsOrdinary", "a\"b,c", {"a\"b", "c"}},
        SplitCase{"IdeographicSpaceIsOrdinary", "昼食\u3000弁当,x", {"昼食\u3000弁当", "x"}},
        SplitCase{"JapaneseText", "2024/04/01,101,現金,食費", {"2024/04/01", "101", "現金", "食費"}},
        SplitCase{"ZeroIsABlank", std::string("a\0b,\0c", 6), {"a", "b", "c"}},
        SplitCase{"ControlCharactersAreBlanks", "\x01" "a\x1F" "b\x7F", {"a", "b\x7F"}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

// Only bytes up to 32 count as blank, so U+3000, "0" and 0x7F all make a text non-blank.
TEST(BlankText, OnlyCodesUpTo32AreBlank) {
  EXPECT_TRUE(IsBlankUtf8Text(""));
  EXPECT_TRUE(IsBlankUtf8Text(" \t\r\n"));
  EXPECT_TRUE(IsBlankUtf8Text(std::string("\0 ", 2)));
  EXPECT_FALSE(IsBlankUtf8Text(" 0 "));
  EXPECT_FALSE(IsBlankUtf8Text("\u3000"));
  EXPECT_FALSE(IsBlankUtf8Text("\x7F"));
}

}  // namespace
