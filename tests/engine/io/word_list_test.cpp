/*
 * Checks how the engine splits text into words for a text index, using the default text index
 * parameters. Each case goes through the fixture's Build, which hands the text to
 * TDataEngine::BuildWordList with the default space and include byte sets. The cases cover word
 * boundaries and start positions, dropped bytes, the 60-character cap, the partial-word wildcard,
 * and occurrence counting with its cap. They also cover the two optional hooks, which are set on
 * the engine before building, and finally the defaults themselves.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/io/data_engine.h"
#include "engine/io/text_index_words.h"

namespace {

using kura::TWordList;

class WordListTest : public testing::Test {
 protected:
  TWordList Build(const std::string& text, bool occurrences = false, bool partial = false) {
    // The list starts with a stale entry. Every expectation leaves that entry out, so
    // BuildWordList replaces the list's contents rather than appending to them; the empty text
    // case ends with an empty list.
    TWordList list = {{"stale", 9}};
    engine_.BuildWordList("T", "F", text.data(), text.size(), &list, params_.space_chars,
                          params_.include_chars, occurrences, partial);
    return list;
  }

  kura::TDataEngine engine_;
  kura::TTextIndexParams params_ = kura::TDataEngine::GetDefaultTextIndexParams();
};

TEST_F(WordListTest, SplitsAtSpacesAndKeepsTextOrderWithStartPositions) {
  struct Case {
    const char* text;
    TWordList words;
  };
  // Positions are byte offsets into the text. In "ab#cd @x", '#' is in neither set and so vanishes
  // inside the word, giving "abcd" at 0. '@' is dropped too, so "x" starts at 7, its own offset.
  const Case kCases[] = {
      {"Apple, banana cherry  date", {{"Apple", 0}, {"banana", 7}, {"cherry", 14}, {"date", 22}}},
      // Stop words are the caller's business.
      {"the cat and THE dog", {{"the", 0}, {"cat", 4}, {"and", 8}, {"THE", 12}, {"dog", 16}}},
      // Bytes outside both sets are dropped; a word starts at its first kept byte.
      {"ab#cd @x", {{"abcd", 0}, {"x", 7}}},
      {"x-y/z\\w`v", {{"x", 0}, {"y", 2}, {"z", 4}, {"w", 6}, {"v", 8}}},
      {"", {}},
      {" ,;", {}},
  };
  // A failing case prints its text in quotes, so leading or trailing spaces stay visible.
  for (const auto& c : kCases) EXPECT_EQ(Build(c.text), c.words) << '"' << c.text << '"';
}

TEST_F(WordListTest, WordsStopAtSixtyCharacters) {
  // The 70 'a's become one 60-character word at 0, and the 10 extra bytes start no second word.
  // "b" keeps its true offset: 70 letters plus 1 space gives 71.
  TWordList list = Build(std::string(70, 'a') + " b");
  EXPECT_EQ(list, (TWordList{{std::string(60, 'a'), 0}, {"b", 71}}));
}

TEST_F(WordListTest, PartialWordsKeepTheirWildcard) {
  // '*' is a default space byte, yet with partial set it stays on the end of "data". Without
  // partial it ends the word, and "base" is at 6 either way.
  EXPECT_EQ(Build("data* base", false, true), (TWordList{{"data*", 0}, {"base", 6}}));
  EXPECT_EQ(Build("data* base", false, false), (TWordList{{"data", 0}, {"base", 6}}));
}

TEST_F(WordListTest, OccurrencesCountEachWordOnceInOrder) {
  // With occurrences, the second number is a count instead of a position. "a" and "A" are counted
  // as one word (2), the output is sorted and not in first-seen order, so "b" (3) follows "a".
  EXPECT_EQ(Build("b a b A c b", true), (TWordList{{"a", 2}, {"b", 3}, {"c", 1}}));
  std::string many;
  for (int i = 0; i < 70000; ++i) many += "x ";
  // The word appears 70000 times, but its count stops at 65535.
  EXPECT_EQ(Build(many, true), (TWordList{{"x", 65535}}));
}

TEST_F(WordListTest, TheTokenHookDecidesAndAFailingHookIncludes) {
  // The hook sees the table, field and token; a false return drops the token. A throwing hook
  // keeps the token, as "boom" shows.
  engine_.SetTextIndexTokenFilterHook(
      [](const std::string& table, const std::string& field, const std::string& token) {
        if (token == "boom") throw std::runtime_error("hook failure");
        return table == "T" && field == "F" && token[0] != 'x';
      });
  // "xray" is dropped because of its first letter, while "yes" and "boom" keep the offsets they
  // have in the text.
  EXPECT_EQ(Build("xray yes boom"), (TWordList{{"yes", 5}, {"boom", 9}}));
}

TEST_F(WordListTest, TheTextFilterHookRewritesAndAFailingHookPassesThrough) {
  // Without a hook, the filter returns its input unchanged.
  EXPECT_EQ(engine_.TextIndexFilter("T", "F", "plain"), "plain");
  engine_.SetTextIndexFilterHook([](const std::string&, const std::string&, const std::string& t) {
    if (t.empty()) throw std::runtime_error("hook failure");
    return t + "!";
  });
  EXPECT_EQ(engine_.TextIndexFilter("T", "F", "plain"), "plain!");
  // The hook throws on empty text, so the input comes back as it was.
  EXPECT_EQ(engine_.TextIndexFilter("T", "F", ""), "");
}

TEST_F(WordListTest, DefaultParameters) {
  EXPECT_EQ(params_.stop_words,
            (std::vector<std::string>{"A", "AN", "AND", "BE", "FOR", "HOW", "IN", "IS",
                                      "IT", "OF", "ON", "OR", "THAT", "THE", "THIS", "TO",
                                      "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"}));
  std::string spaces, includes;
  // Turns each 256-bit set into the string of its member bytes, in ascending order, so that it can
  // be compared.
  for (int c = 0; c < 256; ++c) {
    if (params_.space_chars.test(c)) spaces += static_cast<char>(c);
    if (params_.include_chars.test(c)) includes += static_cast<char>(c);
  }
  std::string expected_spaces;
  // Bytes 1 to 32 are the control bytes and the space; byte 0 is not a space byte.
  for (int c = 1; c <= 32; ++c) expected_spaces += static_cast<char>(c);
  expected_spaces += "*+,-./:;<=>\\`";
  EXPECT_EQ(spaces, expected_spaces);
  std::string expected_includes = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
  // Every byte from 128 to 254 is a word byte, and 255 is in neither set.
  for (int c = 128; c <= 254; ++c) expected_includes += static_cast<char>(c);
  EXPECT_EQ(includes, expected_includes);
}

}  // namespace
