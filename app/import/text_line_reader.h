// TTextLineReader: reads a text file line by line, as the version 7 export is read.
//
// Lines: LF and CR LF end a line; a CR that is not followed by LF is dropped from the line's
// text; the byte 0x1A ends the file (what follows it is never read). A final line break does not
// start another line, but any byte before the end does: "a\r\n" is one line, "a\r\n\r\n" two
// (the second empty), "\r" one empty line. These are byte rules: in every supported code page
// LF, CR and 0x1A never occur inside a double-byte character.
//
// Sharing: the file is opened for reading with platform::FileShare::kRead: other programs may
// read it at the same time, and the open fails with kErrorSharingViolation while a program holds
// it open for writing (see platform/os_file.h for how far POSIX lets that be seen).
//
// Memory stays bounded whatever the file holds: the file is read in blocks of kBlockSize, and a
// line keeps at most kMaxLineBytes of its text; the rest of a longer line is read past, and the
// line comes back marked too_long.
//
// Failures of the open or of a read throw EImportFileError. A reader is used by one thread; it
// owns its file handle and closes it when destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class OsFile;
}

namespace sorami {

struct TTextLine {
  int64_t number = 0;     // 1 for the first line of the file
  std::string bytes;      // the text, without line break and CRs, at most kMaxLineBytes
  bool too_long = false;  // the line had more text than that; `bytes` is its beginning
};

class TTextLineReader {
 public:
  static constexpr size_t kBlockSize = 64 * 1024;
  static constexpr size_t kMaxLineBytes = 1024 * 1024;

  // Opens the file `path`: UTF-8, with "/" or "\" separators. A path that the ANSI code page
  // cannot express fails with kErrorInvalidName, as it would on a system of that code page.
  explicit TTextLineReader(const std::string& path);
  ~TTextLineReader();
  TTextLineReader(const TTextLineReader&) = delete;
  TTextLineReader& operator=(const TTextLineReader&) = delete;

  // The next line, or false at the end of the file.
  bool ReadLine(TTextLine* line);
  // Starts again at the first line (the file stays open).
  void Rewind();

  // Progress: the bytes of the lines returned so far, line breaks included, and the file's size
  // when it was opened or last rewound (a file that grows meanwhile is read to its new end).
  int64_t BytesRead() const { return consumed_; }
  int64_t FileSize() const { return size_; }
  // The number of the last line returned (0 before the first).
  int64_t LineNumber() const { return line_number_; }
  const std::string& path() const { return path_; }

 private:
  // Reads the next block; false at the end of the file.
  bool Fill();

  std::string path_;
  std::unique_ptr<platform::OsFile> file_;
  std::vector<char> block_;
  size_t position_ = 0;  // next unread byte of block_
  size_t filled_ = 0;    // bytes of block_ that hold file data
  bool at_end_ = false;  // the file's end or a 0x1A was reached
  int64_t consumed_ = 0;
  int64_t size_ = 0;
  int64_t line_number_ = 0;
};

}  // namespace sorami
