/*
 * Formats a 16-byte GUID, laid out as CreateGuid fills it, as the braced text form with upper-case
 * hex digits.
 */
#include "platform/random_source.h"

#include <cstdio>

namespace platform {

std::string GuidToString(const uint8_t guid[16]) {
  // Data1 to Data3 are read little-endian, so stored bytes 00 01 02 03 print as 03020100; the last
  // eight bytes print in stored order.
  const uint32_t data1 = static_cast<uint32_t>(guid[0]) | static_cast<uint32_t>(guid[1]) << 8 |
                         static_cast<uint32_t>(guid[2]) << 16 | static_cast<uint32_t>(guid[3]) << 24;
  const unsigned data2 = static_cast<unsigned>(guid[4]) | static_cast<unsigned>(guid[5]) << 8;
  const unsigned data3 = static_cast<unsigned>(guid[6]) | static_cast<unsigned>(guid[7]) << 8;
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(data1), data2, data3, guid[8], guid[9], guid[10], guid[11],
                guid[12], guid[13], guid[14], guid[15]);
  return text;
}

}  // namespace platform
