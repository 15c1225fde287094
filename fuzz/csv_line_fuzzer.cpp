// Fuzzes one line of the version 7 export through the splitter and the conversions: decoding from
// the code page, the comma-text columns, the date by several regional settings and the whole
// numbers. The first input byte chooses the settings, the rest is the line's bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/import/comma_text.h"
#include "app/import/v7_conversions.h"
#include "app/import/v7_entry_reader.h"

namespace {

// Short date formats that order the numbers differently, with and without an era.
const sorami::TDateReading kReadings[] = {
    {"yyyy/MM/dd", '/', 2024}, {"dd.MM.yyyy", '.', 2024}, {"M/d/yy", '/', 2025},
    {"gg y/M/d", '/', 2024},   {"yy-MM-dd", '-', 1999},
};

// 0001-01-01 to 9999-12-31.
constexpr int32_t kLastDay = 3652059;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const sorami::TDateReading& reading = kReadings[data[0] % std::size(kReadings)];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  sorami::TV7Line line;
  sorami::ParseV7Line(bytes, 1, reading, &line);
  if (line.kind == sorami::TV7LineKind::kEntry) {
    if (line.entry.date < 1 || line.entry.date > kLastDay) __builtin_trap();
  }
  for (const sorami::TV7Notice& notice : line.notices) {
    if (notice.kind == sorami::TV7NoticeKind::kCut && notice.kept.size() >= notice.text.size()) {
      __builtin_trap();  // a cut keeps less than there was
    }
  }

  // The pieces on their own, on the raw bytes as UTF-8 text.
  for (const std::string& column : sorami::SplitCommaText(bytes)) {
    int32_t day = 0, number = 0;
    if (sorami::TryReadDate(column, reading, &day) && (day < 1 || day > kLastDay)) {
      __builtin_trap();
    }
    sorami::TryReadWholeNumber(column, &number);
    sorami::IsBlankUtf8Text(column);
  }
  return 0;
}
