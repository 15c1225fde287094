/*
 * Tests ParseV7Line, which turns one raw line of a code page 932 export into a TV7Line (number,
 * kind, column count, message, entry, notices), and TV7EntryReader, which reads a file line by
 * line into TV7Line values. The V7Lines fixture sets code page 932 for each test through
 * kura_test::ScopedCodePage. The tests pin down how a line's kind is chosen, which notices are
 * raised and in what order: cut texts, undecodable bytes, texts outside the code page. They also
 * check that skipping notices or reusing a TCodePageTexts cache changes no other result, and how
 * the reader numbers lines, stops and rewinds.
 */
#include "app/import/v7_entry_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/import/import_errors.h"
#include "engine/format/date_time.h"
#include "platform/ansi_text.h"
#include "tests/app_import/import_fixture.h"

namespace {

using namespace std::string_literals;
using import_test::ImportFileTest;
using import_test::JapaneseReading;
using import_test::Sjis;
using sorami::ParseV7Line;
using sorami::TV7Line;
using sorami::TV7LineKind;
using sorami::TV7Notice;
using sorami::TV7NoticeKind;

constexpr char kWarning[] = "ソラミのデータではありません。\r\n正しいファイルを指定してください。";

// Parses one raw line under JapaneseReading with notices collected, numbering it 1 unless told
// otherwise.
TV7Line Parse(const std::string& bytes, int64_t number = 1) {
  TV7Line line;
  ParseV7Line(bytes, number, JapaneseReading(), &line);
  return line;
}

// Day number of a date; a date the library refuses fails the calling test and gives 0.
int32_t Day(int year, int month, int day) {
  int32_t value = 0;
  EXPECT_TRUE(kura::TryEncodeDate(year, month, day, &value));
  return value;
}

class V7Lines : public testing::Test {
 protected:
  // Code page 932 for the duration of each test, so byte conversions do not depend on the
  // machine's setting.
  kura_test::ScopedCodePage code_page_{932};
};

TEST_F(V7Lines, AFullLineBecomesAnEntry) {
  const TV7Line line =
      Parse(Sjis("2024/04/01,101,現金,食費,\"パン, 牛乳\",,1280,35000,余分\r"), 7);
  ASSERT_EQ(line.kind, TV7LineKind::kEntry) << line.message;
  EXPECT_EQ(line.number, 7);
  EXPECT_EQ(line.column_count, 9u);
  EXPECT_EQ(line.entry.date, Day(2024, 4, 1));
  EXPECT_EQ(line.entry.code, "101");
  EXPECT_EQ(line.entry.account_name, "現金");
  EXPECT_EQ(line.entry.category, "食費");
  EXPECT_EQ(line.entry.description, "パン, 牛乳");
  // An empty amount column gives no value, not zero.
  EXPECT_EQ(line.entry.receipts, std::nullopt);
  EXPECT_EQ(line.entry.payments, std::optional<int32_t>(1280));
  EXPECT_TRUE(line.entry.HasCategory());
  EXPECT_TRUE(line.notices.empty());
}

TEST_F(V7Lines, TextsStayUntrimmedAndBlankColumnsStayAssigned) {
  // Column 4 quoted blank: assigned as it stands, but no category of its own. Column 8 empty.
  const TV7Line line = Parse(Sjis("2024/04/01,\" 1 \",\"現金 \",\" \",\"\u3000摘要\",\" 500\",\" \","));
  ASSERT_EQ(line.kind, TV7LineKind::kEntry) << line.message;
  EXPECT_EQ(line.column_count, 8u);
  EXPECT_EQ(line.entry.code, " 1 ");
  EXPECT_EQ(line.entry.account_name, "現金 ");
  EXPECT_EQ(line.entry.category, " ");
  // A category of blanks only is kept as text but does not count as a category.
  EXPECT_FALSE(line.entry.HasCategory());
  EXPECT_EQ(line.entry.description, "\u3000摘要");
  EXPECT_EQ(line.entry.receipts, std::optional<int32_t>(500));
  EXPECT_EQ(line.entry.payments, std::nullopt);
}

struct KindCase {
  const char* name;
  const char* utf8;
  TV7LineKind kind;
  size_t columns;
  const char* message;  // nullptr: the eight-column warning
};

class LineKinds : public V7Lines, public testing::WithParamInterface<KindCase> {};

// An entry line has no message; every other kind carries its case's text.
TEST_P(LineKinds, StopWhereTheImportStops) {
  const KindCase& c = GetParam();
  const TV7Line line = Parse(Sjis(c.utf8));
  EXPECT_EQ(line.kind, c.kind);
  EXPECT_EQ(line.column_count, c.columns);
  if (c.kind == TV7LineKind::kEntry) {
    EXPECT_EQ(line.message, "");
  } else {
    EXPECT_EQ(line.message, c.message != nullptr ? c.message : kWarning);
  }
}

// Lines of fewer than eight columns are kTooFewColumns, with empty and blank lines counted as zero
// columns. The date is checked before the amounts and receipts before payments, so only the first
// bad column is named, its text wrapped in doubled single quotes. Quotes keep "1,234" in one
// column, but it is still not a number. An unquoted blank splits a column: in BlankShiftsColumns
// the description becomes two columns, giving nine, and the receipts column receives its second
// half.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineKinds,
    testing::Values(
        KindCase{"Empty", "", TV7LineKind::kTooFewColumns, 0, nullptr},
        KindCase{"Blanks", " \t ", TV7LineKind::kTooFewColumns, 0, nullptr},
        KindCase{"SevenColumns", "2024/04/01,101,現金,食費,昼食,,500", TV7LineKind::kTooFewColumns, 7, nullptr},
        KindCase{"EightColumnsLastEmpty", "2024/04/01,101,現金,食費,昼食,,500,", TV7LineKind::kEntry, 8, nullptr},
        KindCase{"NotADate", "2024/13/01,101,現金,食費,昼食,,500,0", TV7LineKind::kNotConvertible, 8,
                 "''2024/13/01'' は日付ではありません"},
        KindCase{"EmptyDate", ",101,現金,食費,昼食,,500,0", TV7LineKind::kNotConvertible, 8,
                 "'''' は日付ではありません"},
        KindCase{"DateBeforeNumbers", "x,101,現金,食費,昼食,a,b,0", TV7LineKind::kNotConvertible, 8,
                 "''x'' は日付ではありません"},
        KindCase{"ReceiptsBeforePayments", "2024/04/01,101,現金,食費,昼食,a,b,0",
                 TV7LineKind::kNotConvertible, 8, "''a'' は整数ではありません"},
        KindCase{"Payments", "2024/04/01,101,現金,食費,昼食,,b,0", TV7LineKind::kNotConvertible, 8,
                 "''b'' は整数ではありません"},
        KindCase{"ThousandsSeparatorOnlyQuoted", "2024/04/01,101,現金,売上,売上,\"1,234\",,0",
                 TV7LineKind::kNotConvertible, 8, "''1,234'' は整数ではありません"},
        KindCase{"QuotedBlanksAroundNumber", "2024/04/01,101,現金,売上,売上,\" 12 \",,0",
                 TV7LineKind::kNotConvertible, 8, "'' 12 '' は整数ではありません"},
        // A blank in an unquoted description shifts the columns after it.
        KindCase{"BlankShiftsColumns", "2024/04/01,101,現金,食費,昼 食,500,,0", TV7LineKind::kNotConvertible, 9,
                 "''食'' は整数ではありません"},
        KindCase{"HexAndSigns", "2024/04/01,101,現金,食費,返金,-$10,+0x20,0", TV7LineKind::kEntry, 8, nullptr}),
    [](const testing::TestParamInfo<KindCase>& info) { return info.param.name; });

// Notices: (kind, column, kept) of a line, in order.
struct NoticeView {
  // Kind, column and kept text of one notice, compared as a whole.
  TV7NoticeKind kind;
  // 0 for notices about the whole line.
  int column;
  std::string kept;
  bool operator==(const NoticeView&) const = default;
};

// Keeps the parts of each notice the tests compare, after checking that each notice carries its
// line's number.
std::vector<NoticeView> Views(const TV7Line& line) {
  std::vector<NoticeView> views;
  for (const TV7Notice& n : line.notices) {
    EXPECT_EQ(n.line, line.number);
    views.push_back({n.kind, n.column, n.kept});
  }
  return views;
}

// GoogleTest calls this to print a NoticeView when an expectation fails.
void PrintTo(const NoticeView& v, std::ostream* os) {
  *os << "{kind " << static_cast<int>(v.kind) << ", column " << v.column << ", kept \"" << v.kept
      << "\"}";
}

TEST_F(V7Lines, TextsLongerThanTheirFieldsAreReported) {
  // 摘要 of 31 bytes whose 30th byte begins a double-byte character: it is dropped whole.
  std::string long_description = "a";
  for (int i = 0; i < 15; ++i) long_description += "あ";
  std::string kept_description = "a";
  for (int i = 0; i < 14; ++i) kept_description += "あ";
  // The kept texts show the byte limits: code 4, account name 20, category 10, description 30. The
  // description has 1 + 15 × 2 = 31 bytes, and the 15th あ takes bytes 30 and 31, so the cut keeps
  // 29 bytes rather than half a character.
  const TV7Line line = Parse(Sjis("2024/04/01,10001,勘定科目の名前が長すぎる例,交通費交通費," +
                                  long_description + ",1,,0"));
  ASSERT_EQ(line.kind, TV7LineKind::kEntry) << line.message;
  const std::vector<NoticeView> expected = {
      {TV7NoticeKind::kCut, 2, "1000"},
      {TV7NoticeKind::kCut, 3, "勘定科目の名前が長す"},
      {TV7NoticeKind::kCut, 4, "交通費交通"},
      {TV7NoticeKind::kCut, 5, kept_description},
  };
  EXPECT_EQ(Views(line), expected);
  // A notice also names the field and holds the whole text from before the cut.
  EXPECT_STREQ(line.notices[0].field, "コード");
  EXPECT_EQ(line.notices[0].text, "10001");
  EXPECT_STREQ(line.notices[3].field, "摘要");
  // The entry keeps the whole texts: the table's setter cuts them.
  EXPECT_EQ(line.entry.code, "10001");
  EXPECT_EQ(line.entry.description, long_description);
}

// Each text is exactly at its limit: a code of two double-byte characters is 4 bytes, the account
// name 20, the category 10 and the description of fifteen double-byte characters 30.
TEST_F(V7Lines, TextsThatFitExactlyAreNotReported) {
  std::string thirty_bytes;
  for (int i = 0; i < 15; ++i) thirty_bytes += "あ";
  const TV7Line line =
      Parse(Sjis("2024/04/01,現金,勘定科目の名前が長す,交通費交通," + thirty_bytes + ",,1,0"));
  ASSERT_EQ(line.kind, TV7LineKind::kEntry) << line.message;
  EXPECT_EQ(Views(line), std::vector<NoticeView>{});
}

TEST_F(V7Lines, DoubleByteCharactersAreNeverDelimiters) {
  // ソ (83 5C), 表 (95 5C) and ポ (83 7C) have ASCII trail bytes; the line is split on its
  // characters, so each stays whole.
  const TV7Line line = Parse("2024/04/01,\x83\x5C,\x95\x5C,\x83\x7C,\x83\x5C\x95\x5C\x83\x7C,1,,0");
  ASSERT_EQ(line.kind, TV7LineKind::kEntry) << line.message;
  EXPECT_EQ(line.entry.code, "ソ");
  EXPECT_EQ(line.entry.account_name, "表");
  EXPECT_EQ(line.entry.category, "ポ");
  EXPECT_EQ(line.entry.description, "ソ表ポ");
  EXPECT_TRUE(line.notices.empty());
}

TEST_F(V7Lines, ALeadByteBeforeACommaOrQuoteIsReportedNotSwallowed) {
  // In code page 932 no character has 0x2C or 0x22 as trail byte: a lead byte before them is a
  // byte that does not decode. The comma and the quote stay what they are, and the line is
  // reported with the undecodable byte, which would otherwise be stored as "?".
  const TV7Line comma = Parse("2024/04/01,101,\x81,x,y,1,,0", 3);
  ASSERT_EQ(comma.kind, TV7LineKind::kEntry) << comma.message;
  EXPECT_EQ(comma.column_count, 8u);
  // The stray lead byte decodes to U+FFFD, which has no code page 932 form, so the account name
  // column (3) gets a second notice.
  EXPECT_EQ(comma.entry.account_name, "\uFFFD");
  EXPECT_EQ(Views(comma), (std::vector<NoticeView>{{TV7NoticeKind::kUndecodableBytes, 0, ""},
                                                   {TV7NoticeKind::kNotInCodePage, 3, ""}}));
  // A whole-line notice carries the decoded line as its text.
  EXPECT_EQ(comma.notices[0].text, "2024/04/01,101,\uFFFD,x,y,1,,0");

  // The lead byte sits before the closing quote, which still ends the description.
  const TV7Line quote = Parse("2024/04/01,101,a,x,\"y\x81\",1,,0");
  ASSERT_EQ(quote.kind, TV7LineKind::kEntry) << quote.message;
  EXPECT_EQ(quote.entry.description, "y\uFFFD");
  EXPECT_EQ(quote.notices.front().kind, TV7NoticeKind::kUndecodableBytes);
}

TEST_F(V7Lines, UndecodableAndZeroBytesAreReportedOnEveryKindOfLine) {
  struct Case {
    std::string bytes;
    TV7LineKind kind;
  };
  // The s suffix turns the literal with the zero byte into a full std::string; without it the text
  // would stop at the zero byte.
  const Case cases[] = {
      {"2024/04/01,101,a,x,\x85\x40,1,,0", TV7LineKind::kEntry},     // an unassigned code
      {"2024/04/01,101,a,x,y\xA0,1,,0", TV7LineKind::kEntry},        // a byte without character
      {"2024/04/01,101,a,x,y,1,,0\x83", TV7LineKind::kEntry},        // a lead byte at the end
      {"2024/04/01,101,a,x,\"y\0z\",1,,0"s, TV7LineKind::kEntry},         // a zero byte
      {"\x85\x40", TV7LineKind::kTooFewColumns},
      {"\xA0/04/01,101,a,x,y,1,,0", TV7LineKind::kNotConvertible},
  };
  // Whatever kind the line ends as, the first notice is about undecodable bytes and names column
  // 0, the whole line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const TV7Line line = Parse(c.bytes);
    EXPECT_EQ(line.kind, c.kind);
    ASSERT_FALSE(line.notices.empty());
    EXPECT_EQ(line.notices.front().kind, TV7NoticeKind::kUndecodableBytes);
    EXPECT_EQ(line.notices.front().column, 0);
  }
}

// Parsing with TV7Notices::kSkip must leave out the notices and give every other result of the
// default collecting parse, for each kind of line.
TEST_F(V7Lines, SkippingNoticesChangesNothingElse) {
  std::string long_description = "a";
  for (int i = 0; i < 15; ++i) long_description += "あ";
  const std::string lines[] = {
      Sjis("2024/04/01,10001,勘定科目の名前が長すぎる例,交通費交通費," + long_description +
           ",1,,0"),                                   // cut texts
      "2024/04/01,101,\x81,x,y,1,,0",                  // undecodable, not in the code page
      "2024/04/01,101,a,x,\"y\0z\",1,,0"s,               // a zero byte
      Sjis("2024/04/01, 101 ,現金,, 昼食 ,\" 12\",-3,0"),  // blanks kept, amounts read
      "\x85\x40",                                      // too few columns
      "2024/13/01,101,a,x,y,1,,0",                      // not a date
      "2024/04/01,101,a,x,y,1,x,0",                     // not a number
  };
  for (const std::string& bytes : lines) {
    SCOPED_TRACE(bytes);
    const TV7Line collected = Parse(bytes, 4);
    TV7Line skipped;
    ParseV7Line(bytes, 4, JapaneseReading(), &skipped, sorami::TV7Notices::kSkip);
    EXPECT_TRUE(skipped.notices.empty());
    EXPECT_EQ(skipped.number, collected.number);
    EXPECT_EQ(skipped.kind, collected.kind);
    EXPECT_EQ(skipped.column_count, collected.column_count);
    EXPECT_EQ(skipped.message, collected.message);
    EXPECT_EQ(skipped.entry.date, collected.entry.date);
    EXPECT_EQ(skipped.entry.code, collected.entry.code);
    EXPECT_EQ(skipped.entry.account_name, collected.entry.account_name);
    EXPECT_EQ(skipped.entry.category, collected.entry.category);
    EXPECT_EQ(skipped.entry.description, collected.entry.description);
    EXPECT_EQ(skipped.entry.receipts, collected.entry.receipts);
    EXPECT_EQ(skipped.entry.payments, collected.entry.payments);
  }
}

// Remembered conversions give the notices of fresh ones, line after line, also for a text seen
// before under another code page and for texts too long to keep.
TEST_F(V7Lines, RememberedTextsGiveTheSameNotices) {
  // kMaxTextBytes bytes of x plus é, which is two bytes in UTF-8, make a text longer than the
  // cache keeps.
  std::string long_description(sorami::TCodePageTexts::kMaxTextBytes, 'x');
  long_description += "é";
  const std::string lines[] = {
      Sjis("2024/04/01,101,勘定科目の名前が長すぎる例,交通費,昼食,1,,0"),
      Sjis("2024/04/02,101,勘定科目の名前が長すぎる例,交通費,昼食,1,,0"),
      "2024/04/03,101,\x81,x,y,1,,0",
      Sjis("2024/04/04,102,現金,交通費,") + "caf\xE9,,2,0",
  };
  sorami::TCodePageTexts texts;
  // 932, then 1252, then 932 again, so texts remembered under one code page are looked up under
  // another.
  for (int code_page : {932, 1252, 932}) {
    SCOPED_TRACE(code_page);
    kura_test::ScopedCodePage page(code_page);
    for (const std::string& bytes : lines) {
      SCOPED_TRACE(bytes);
      TV7Line fresh;
      TV7Line remembered;
      ParseV7Line(bytes, 1, JapaneseReading(), &fresh);
      // The same line parsed with kCollect and the shared TCodePageTexts; its notices must match
      // those of the uncached parse.
      ParseV7Line(bytes, 1, JapaneseReading(), &remembered, sorami::TV7Notices::kCollect, &texts);
      EXPECT_EQ(Views(remembered), Views(fresh));
    }
  }
  // A text too long to keep is still converted.
  const std::string utf8 = long_description;
  // After the loop the fixture's code page 932 is in force, and é has no form there, so the long
  // text is not in the code page, yet its conversion matches a direct platform::Utf8ToAnsi.
  const sorami::TCodePageTexts::TFit& fit = texts.Of(utf8);
  EXPECT_FALSE(fit.in_code_page);
  EXPECT_EQ(fit.ansi, platform::Utf8ToAnsi(utf8));
}

// TV7EntryReader gives every line, failing ones included, with its number and kind.
TEST_F(ImportFileTest, TheReaderGivesEveryLineInOrder) {
  const std::string path = WriteFile(Sjis("2024/04/01,101,現金,食費,昼食,,500,0\r\n"
                                          "\r\n"
                                          "2024/04/02,101,現金,食費,夕食,,800\r\n") +
                                     std::string(sorami::TTextLineReader::kMaxLineBytes + 1, 'x') +
                                     "\r\n\x1A" + Sjis("2024/04/03,101,現金,食費,朝食,,300,0\r\n"));
  sorami::TV7EntryReader reader(path, JapaneseReading());
  std::vector<std::pair<int64_t, TV7LineKind>> seen;
  TV7Line line;
  while (reader.Next(&line)) seen.emplace_back(line.number, line.kind);
  const std::vector<std::pair<int64_t, TV7LineKind>> expected = {
      {1, TV7LineKind::kEntry},
      {2, TV7LineKind::kTooFewColumns},
      {3, TV7LineKind::kTooFewColumns},
      {4, TV7LineKind::kTooLong},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(line.message, "4 行目が長すぎます。ソラミのデータではありません。");

  reader.Rewind();
  ASSERT_TRUE(reader.Next(&line));
  EXPECT_EQ(line.number, 1);
  EXPECT_EQ(line.entry.description, "昼食");
}

}  // namespace
