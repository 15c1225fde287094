#include "platform/path.h"

#include "platform/ansi_text.h"

namespace platform {

std::string ToNativePath(const std::string& engine_path) {
  // Convert first: in UTF-8 every 0x5C byte is a real "\".
  std::string native = AnsiToUtf8(engine_path);
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

}  // namespace platform
