// TV7EntryReader: the lines of a version 7 export as cash-book entries.
//
// Each line is decoded from the ANSI code page into UTF-8, split into columns (comma_text.h) and
// converted:
//
//   column  content        entry field     conversion
//   1       date           date            TryReadDate by the regional settings
//   2       account code   code            text (コード, 4 bytes)
//   3       account name   account_name    text (勘定科目 of a new account, 20 bytes)
//   4       category       category        text (区分, 10 bytes)
//   5       description    description     text (摘要, 30 bytes)
//   6       receipts       receipts        whole number when not blank, else absent
//   7       payments       payments        whole number when not blank, else absent
//   8       -              -               must be present; further columns are not read
//
// Texts stay as the columns hold them (untrimmed); the table's text setter later converts them
// to the code page and cuts them to the field size. Conversions run in the order the import
// assigns the fields (date, then receipts, then payments), so a line with several bad columns
// reports the same one the import would stop at.
//
// Besides its kind, each line carries notices of what would otherwise be lost without a word:
// bytes the code page cannot decode (each becomes U+FFFD, which the code page cannot hold and
// would store as "?") or zero bytes, for every line; and for entry lines, texts the code page
// cannot hold and texts longer than their field (a double-byte character that the cut would
// split is dropped whole).
//
// A reader owns its file (TTextLineReader: opened shared for reading, writers refused) and is
// used by one thread; failures to read throw EImportFileError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/import/text_line_reader.h"
#include "app/import/v7_conversions.h"

namespace sorami {

// Sizes in bytes of the code page of the fields the texts go to.
inline constexpr size_t kCodeFieldSize = 4;
inline constexpr size_t kAccountNameFieldSize = 20;
inline constexpr size_t kCategoryFieldSize = 10;
inline constexpr size_t kDescriptionFieldSize = 30;

// A line with fewer columns is not an entry.
inline constexpr size_t kV7ColumnCount = 8;

struct TV7Entry {
  int32_t date = 0;                 // day number, 0001-01-01 is day 1
  std::string code;                 // UTF-8, untrimmed, like the three below
  std::string account_name;
  std::string category;
  std::string description;
  std::optional<int32_t> receipts;  // absent when the column is blank
  std::optional<int32_t> payments;

  // A blank category is still assigned to the entry but adds no category of its own.
  bool HasCategory() const;
};

enum class TV7NoticeKind {
  kUndecodableBytes,  // the line has bytes the code page cannot decode, or a zero byte
  kNotInCodePage,     // a text has characters the code page cannot hold
  kCut,               // a text is longer than its field
};

struct TV7Notice {
  TV7NoticeKind kind = TV7NoticeKind::kCut;
  int64_t line = 0;
  int column = 0;          // 2 to 5; 0 for kUndecodableBytes, which concerns the whole line
  const char* field = "";  // the field's name (UTF-8): "コード", "勘定科目", "区分", "摘要"; "" for 0
  std::string text;        // the column's text; for kUndecodableBytes the decoded line
  std::string kept;        // kCut: what the field will hold
};

enum class TV7LineKind {
  kEntry,           // every column converts
  kTooFewColumns,   // fewer than 8 columns; column_count 0 is an empty line
  kNotConvertible,  // column 1, 6 or 7 does not convert
  kTooLong,         // longer than TTextLineReader::kMaxLineBytes: certainly not an entry
};

struct TV7Line {
  int64_t number = 0;
  TV7LineKind kind = TV7LineKind::kEntry;
  size_t column_count = 0;
  TV7Entry entry;                  // kEntry only
  std::string message;             // the other kinds: the text the user is shown
  std::vector<TV7Notice> notices;  // in column order; at most one per column and kind
};

// Whether a line's notices are wanted. The check collects them; the writing pass after it reads
// the same lines again and needs only their entries, and skips the texts' second conversion to
// the code page and back.
enum class TV7Notices { kCollect, kSkip };

// What texts become in the active code page, remembered per text: an export repeats its
// accounts, categories and descriptions on many lines, and looking a text up costs far less
// than converting it there and back. Keeps at most kMaxTexts texts of at most kMaxTextBytes
// bytes, and starts again empty when full or when the code page changed. One thread.
class TCodePageTexts {
 public:
  static constexpr size_t kMaxTexts = 4096;
  static constexpr size_t kMaxTextBytes = 256;

  struct TFit {
    bool in_code_page = true;  // the text comes back from the code page as it was
    std::string ansi;          // the text in the code page
  };
  // The text (UTF-8) in the code page; the reference lasts until the next call.
  const TFit& Of(const std::string& text);

 private:
  std::unordered_map<std::string, TFit> fits_;
  int code_page_ = 0;
  TFit scratch_;  // for texts too long to keep
};

// Converts one line of the file (its bytes in the code page, without line break) numbered
// `number`. Pure apart from the active code page. With kSkip, `notices` stays empty and
// everything else is as with kCollect. `texts`, when given, remembers the texts' conversions.
void ParseV7Line(std::string_view bytes, int64_t number, const TDateReading& reading,
                 TV7Line* line, TV7Notices notices = TV7Notices::kCollect,
                 TCodePageTexts* texts = nullptr);

class TV7EntryReader {
 public:
  // Opens the file (see TTextLineReader); throws EImportFileError.
  TV7EntryReader(const std::string& path, TDateReading reading);

  // The next line, or false at the end of the file.
  bool Next(TV7Line* line, TV7Notices notices = TV7Notices::kCollect);
  // Starts again at the first line.
  void Rewind() { lines_.Rewind(); }

  int64_t BytesRead() const { return lines_.BytesRead(); }
  int64_t FileSize() const { return lines_.FileSize(); }
  const TDateReading& reading() const { return reading_; }

 private:
  TTextLineReader lines_;
  TDateReading reading_;
  TTextLine text_;  // kept between lines so that its buffer is reused
  TCodePageTexts texts_;
};

}  // namespace sorami
