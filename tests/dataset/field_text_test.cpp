#include "dataset/field_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ansi_text.h"
#include "tests/support/scoped_code_page.h"

namespace {

using namespace std::string_literals;

// The shortcut for ASCII must never give other bytes than the platform's conversion, in code
// pages that keep ASCII as it is and in those that move control codes (the IBM PC pages); nor
// may a remembered conversion, also after a switch of code page (the same texts come back under
// each page, and each twice).
TEST(FieldText, ConvertsExactlyAsThePlatformInEveryCodePage) {
#ifdef _WIN32
  constexpr bool kPcPagesKeepAscii = true;  // Windows' tables keep their control codes as such
#else
  constexpr bool kPcPagesKeepAscii = false;  // ICU's map some of them to graphic characters
#endif
  const struct {
    int code_page;
    bool ascii_to_itself;
  } pages[] = {{932, true}, {936, true}, {950, true}, {1252, true}, {1251, true},
               {437, kPcPagesKeepAscii}, {850, kPcPagesKeepAscii}};
  const std::vector<std::string> texts = {
      "", "1000", "a\\b~c", "tab\there", "\x1A\x1C\x7F", "nul\0in"s, "現金", "A001現金",
      "A001現金" + std::string(64, 'x')};
  for (const auto& page : pages) {
    SCOPED_TRACE(page.code_page);
    kura_test::ScopedCodePage code_page(page.code_page);
    EXPECT_EQ(kura::AsciiConvertsToItself(), page.ascii_to_itself);
    for (int round = 0; round < 2; ++round) {
      for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const platform::AnsiString ansi = platform::Utf8ToAnsi(text);
        EXPECT_EQ(kura::FieldTextToAnsi(text), ansi);
        EXPECT_EQ(kura::FieldTextFromAnsi(ansi), platform::AnsiToUtf8(ansi));
        EXPECT_EQ(kura::FieldTextFromAnsi(text), platform::AnsiToUtf8(text));
      }
    }
  }
}

}  // namespace
