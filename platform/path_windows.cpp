#include "platform/path.h"

#include "platform/ansi_text.h"
#include "platform/windows_api.h"

namespace platform {

std::string ToNativePath(const std::string& engine_path) {
  // Convert first: in UTF-8 every 0x2F byte is a real "/".
  std::string native = AnsiToUtf8(engine_path);
  for (char& c : native) {
    if (c == '/') c = '\\';
  }
  return native;
}

namespace internal {

std::wstring ToWidePath(const std::string& engine_path) {
  return Utf8ToWide(ToNativePath(engine_path));
}

}  // namespace internal

}  // namespace platform
