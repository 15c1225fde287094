/*
 * Splits a file into lines by reading it in fixed-size blocks into block_ and scanning each block
 * for a line feed or 0x1A. ReadLine keeps looping across block boundaries and calls Fill whenever
 * the block is used up, so one line may be built from several blocks. position_ and filled_ mark
 * the unread part of the block, consumed_ counts the bytes handed out as lines, and at_end_ stops
 * further reads once the end or a 0x1A has been met. Rewind seeks back to the start and resets all
 * of this state.
 */
#include "app/import/text_line_reader.h"

#include <cstring>

#include "app/import/import_errors.h"
#include "platform/ansi_text.h"
#include "platform/os_error.h"
#include "platform/os_file.h"
#include "platform/path.h"

namespace sorami {

namespace {

constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';
constexpr char kEndOfFile = '\x1a';

// The first line feed or end-of-file byte in [begin, end), or end.
const char* FindLineStop(const char* begin, const char* end) {
  for (const char* p = begin; p != end; ++p) {
    if (*p == kLineFeed || *p == kEndOfFile) return p;
  }
  return end;
}

// Appends [begin, end) without its CRs, keeping at most TTextLineReader::kMaxLineBytes.
void AppendText(const char* begin, const char* end, TTextLine* line) {
  while (begin != end) {
    // CRs are removed piece by piece: each run up to the next CR is appended and the CR itself is
    // stepped over, so "a\rb" becomes "ab".
    const void* cr = std::memchr(begin, kCarriageReturn, static_cast<size_t>(end - begin));
    const char* stop = cr != nullptr ? static_cast<const char*>(cr) : end;
    const size_t room = TTextLineReader::kMaxLineBytes - line->bytes.size();
    const auto length = static_cast<size_t>(stop - begin);
    // Once room is 0, every further piece sets too_long and appends nothing, but the text is still
    // passed over so the line ends at its real break.
    if (length > room) line->too_long = true;
    line->bytes.append(begin, length < room ? length : room);
    begin = stop == end ? end : stop + 1;
  }
}

}  // namespace

TTextLineReader::TTextLineReader(const std::string& path) : path_(path), block_(kBlockSize) {
  // The engine's path form is ANSI text; a name it cannot hold must not open another file whose
  // name has "?" in its place.
  const platform::AnsiString ansi = platform::Utf8ToAnsi(path);
  if (platform::AnsiToUtf8(ansi) != path) throw EImportFileError(platform::kErrorInvalidName, path);
  file_ = platform::OsFile::OpenExisting(platform::FromNativePath(path), platform::FileAccess::kRead,
                                         platform::FileShare::kRead,
                                         {.sequential_scan = true});
  if (!file_) throw EImportFileError(platform::LastOsError(), path);
  size_ = file_->Size();
  if (size_ < 0) throw EImportFileError(platform::LastOsError(), path);
}

TTextLineReader::~TTextLineReader() = default;

bool TTextLineReader::Fill() {
  // Once a 0x1A has set at_end_, the bytes after it stay unread even though the file has more.
  if (at_end_) return false;
  const int64_t count = file_->Read(block_.data(), static_cast<int64_t>(block_.size()));
  if (count < 0) throw EImportFileError(platform::LastOsError(), path_);
  position_ = 0;
  filled_ = static_cast<size_t>(count);
  if (count == 0) at_end_ = true;
  return count > 0;
}

bool TTextLineReader::ReadLine(TTextLine* line) {
  line->bytes.clear();
  line->too_long = false;
  bool started = false;  // a byte of this line has been read
  for (;;) {
    if (position_ == filled_ && !Fill()) break;
    const char* begin = block_.data() + position_;
    const char* end = block_.data() + filled_;
    const char* stop = FindLineStop(begin, end);
    // started records that any byte was seen, even a lone CR that AppendText drops, so "\r" still
    // gives one empty line.
    if (stop != begin) started = true;
    AppendText(begin, stop, line);
    const auto length = static_cast<size_t>(stop - begin);
    position_ += length;
    consumed_ += static_cast<int64_t>(length);
    // The block ran out before a line break; the loop refills and carries on with the same line.
    if (stop == end) continue;
    if (*stop == kLineFeed) {
      ++position_;
      ++consumed_;
      line->number = ++line_number_;
      return true;
    }
    // 0x1A: nothing after it is read.
    at_end_ = true;
    position_ = filled_;
    break;
  }
  // Reached only when the file ends without a final line feed: a line is returned only if it has
  // bytes, so "a\r\n" gives one line and no empty second one.
  if (!started) return false;
  line->number = ++line_number_;
  return true;
}

void TTextLineReader::Rewind() {
  if (file_->Seek(0, platform::SeekOrigin::kBegin) < 0)
    throw EImportFileError(platform::LastOsError(), path_);
  // The size is read again because the file may have grown since it was opened.
  size_ = file_->Size();
  if (size_ < 0) throw EImportFileError(platform::LastOsError(), path_);
  position_ = 0;
  filled_ = 0;
  at_end_ = false;
  consumed_ = 0;
  line_number_ = 0;
}

}  // namespace sorami
