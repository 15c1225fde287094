/*
 * Turns the lines of a version 7 export into TV7Line records. ParseV7Line decodes a line's bytes
 * from the ANSI code page to UTF-8, splits it into columns and converts the date and the two
 * amounts. When notices are collected, it also checks the four texts against the code page and
 * their field sizes. TV7EntryReader takes raw lines from its TTextLineReader and hands each to
 * ParseV7Line with its own TCodePageTexts, which remembers text conversions across lines. Overlong
 * lines are marked without being parsed.
 */
#include "app/import/v7_entry_reader.h"

#include <algorithm>
#include <utility>

#include "app/import/comma_text.h"
#include "app/import/import_errors.h"
#include "platform/ansi_text.h"

namespace sorami {

namespace {

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Notices for a text that goes to a field of `size` bytes.
void CheckText(const std::string& text, int column, const char* field, size_t size,
               int64_t line, TCodePageTexts* texts, std::vector<TV7Notice>* notices) {
  // ASCII is the same bytes in every supported code page.
  if (IsAscii(text)) {
    // Here each character is one byte in both encodings, so the UTF-8 length is the field length
    // and substr cannot split a character: a code "ABCDEF" against the 4-byte field keeps "ABCD".
    if (text.size() > size)
      notices->push_back({TV7NoticeKind::kCut, line, column, field, text, text.substr(0, size)});
    return;
  }
  TCodePageTexts::TFit converted;
  // Without a cache the text is converted here; it fits the code page when converting it back
  // gives the same UTF-8.
  if (texts == nullptr) {
    converted.ansi = platform::Utf8ToAnsi(text);
    converted.in_code_page = platform::AnsiToUtf8(converted.ansi) == text;
  }
  const TCodePageTexts::TFit& fit = texts != nullptr ? texts->Of(text) : converted;
  const platform::AnsiString& ansi = fit.ansi;
  // The two notices are independent, so one text can raise both; kNotInCodePage comes first and
  // has an empty kept text.
  if (!fit.in_code_page)
    notices->push_back({TV7NoticeKind::kNotInCodePage, line, column, field, text, ""});
  // The length is compared in code-page bytes, not UTF-8 bytes; the kept text is the cut code-page
  // bytes shown back in UTF-8.
  if (ansi.size() > size) {
    notices->push_back({TV7NoticeKind::kCut, line, column, field, text,
                        platform::AnsiToUtf8(platform::CutAnsi(ansi, size))});
  }
}

// A whole-number column: absent when blank; false when it does not convert.
bool ReadAmount(const std::string& text, std::optional<int32_t>* amount) {
  // A blank column is not an error: it clears the amount and succeeds.
  if (IsBlankUtf8Text(text)) {
    amount->reset();
    return true;
  }
  int32_t value = 0;
  if (!TryReadWholeNumber(text, &value)) return false;
  *amount = value;
  return true;
}

}  // namespace

const TCodePageTexts::TFit& TCodePageTexts::Of(const std::string& text) {
  const int code_page = platform::AnsiCodePage();
  // Clearing everything at once keeps the map at kMaxTexts entries at most and drops conversions
  // made under another code page.
  if (code_page != code_page_ || fits_.size() >= kMaxTexts) {
    fits_.clear();
    code_page_ = code_page;
  }
  if (const auto known = fits_.find(text); known != fits_.end()) return known->second;
  TFit fit;
  fit.ansi = platform::Utf8ToAnsi(text);
  fit.in_code_page = platform::AnsiToUtf8(fit.ansi) == text;
  // Long texts are not cached; scratch_ is overwritten by the next long text, which is why the
  // returned reference lasts only until the next call.
  if (text.size() > kMaxTextBytes) {
    scratch_ = std::move(fit);
    return scratch_;
  }
  return fits_.emplace(text, std::move(fit)).first->second;
}

bool TV7Entry::HasCategory() const { return !IsBlankUtf8Text(category); }

void ParseV7Line(std::string_view bytes, int64_t number, const TDateReading& reading,
                 TV7Line* line, TV7Notices notices, TCodePageTexts* texts) {
  // Every field is reset before any early return, so a TV7Line reused across calls never keeps the
  // previous line's entry, message or notices.
  line->number = number;
  line->kind = TV7LineKind::kEntry;
  line->column_count = 0;
  line->entry = TV7Entry();
  line->message.clear();
  line->notices.clear();

  const bool collect = notices == TV7Notices::kCollect;
  size_t undecodable = 0;
  std::string text =
      collect ? platform::AnsiToUtf8Counted(bytes, &undecodable) : platform::AnsiToUtf8(bytes);
  // A zero byte would end the text in a field and the message boxes.
  if (collect) undecodable += static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\0'));
  // One notice per line, however many bytes are bad, with column 0 for the whole line.
  if (undecodable > 0)
    line->notices.push_back({TV7NoticeKind::kUndecodableBytes, number, 0, "", text, ""});

  std::vector<std::string> columns = SplitCommaText(text);
  line->column_count = columns.size();
  if (columns.size() < kV7ColumnCount) {
    line->kind = TV7LineKind::kTooFewColumns;
    line->message = kNotSoramiDataMessage;
    return;
  }
  TV7Entry& entry = line->entry;
  // Date, then receipts, then payments: the first of these that fails is the one reported.
  if (!TryReadDate(columns[0], reading, &entry.date)) {
    line->kind = TV7LineKind::kNotConvertible;
    line->message = NotADateMessage(columns[0]);
    return;
  }
  if (!ReadAmount(columns[5], &entry.receipts)) {
    line->kind = TV7LineKind::kNotConvertible;
    line->message = NotAnIntegerMessage(columns[5]);
    return;
  }
  if (!ReadAmount(columns[6], &entry.payments)) {
    line->kind = TV7LineKind::kNotConvertible;
    line->message = NotAnIntegerMessage(columns[6]);
    return;
  }
  // The texts are moved only once every conversion has passed, so a failing line leaves entry at
  // its default.
  entry.code = std::move(columns[1]);
  entry.account_name = std::move(columns[2]);
  entry.category = std::move(columns[3]);
  entry.description = std::move(columns[4]);
  // With kSkip, undecodable stayed zero and the text checks are skipped, so notices stays empty.
  if (!collect) return;
  // Column numbers count from 1, as the user sees them; the field name is the label carried in the
  // notice.
  CheckText(entry.code, 2, "コード", kCodeFieldSize, number, texts, &line->notices);
  CheckText(entry.account_name, 3, "勘定科目", kAccountNameFieldSize, number, texts,
            &line->notices);
  CheckText(entry.category, 4, "区分", kCategoryFieldSize, number, texts, &line->notices);
  CheckText(entry.description, 5, "摘要", kDescriptionFieldSize, number, texts,
            &line->notices);
}

TV7EntryReader::TV7EntryReader(const std::string& path, TDateReading reading)
    : lines_(path), reading_(std::move(reading)) {}

bool TV7EntryReader::Next(TV7Line* line, TV7Notices notices) {
  if (!lines_.ReadLine(&text_)) return false;
  if (!text_.too_long) {
    // A normal line is parsed with the reader's own cache, so a text that repeats is converted
    // once per code page.
    ParseV7Line(text_.bytes, text_.number, reading_, line, notices, &texts_);
    return true;
  }
  // Its beginning is no entry either, and may end inside a character: nothing of it is read.
  line->number = text_.number;
  // Same reset as in ParseV7Line, so no field of the previous line survives.
  line->kind = TV7LineKind::kTooLong;
  line->column_count = 0;
  line->entry = TV7Entry();
  line->message = LineTooLongMessage(text_.number);
  line->notices.clear();
  return true;
}

}  // namespace sorami
