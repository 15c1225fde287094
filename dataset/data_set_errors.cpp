/*
 * Builds error texts by putting up to four UTF-8 arguments, in turn, in place of each "%s" in a
 * format. DatabaseError then raises the text as EDatabaseError after converting it to ANSI.
 */
#include "dataset/data_set_errors.h"

#include "platform/ansi_text.h"

namespace kura {

std::string FormatErrorText(const char* format, const char* arg1, const char* arg2,
                            const char* arg3, const char* arg4) {
  const char* args[] = {arg1, arg2, arg3, arg4};
  size_t next = 0;
  std::string text;
  for (const char* p = format; *p != '\0'; ++p) {
    // Every "%s" uses up an argument slot, even when that argument is null or past the fourth. So
    // "%s-%s" with only arg2 set gives "-" followed by arg2.
    if (p[0] == '%' && p[1] == 's') {
      if (next < 4 && args[next] != nullptr) text += args[next];
      ++next;
      ++p;
    } else {
      text += *p;
    }
  }
  return text;
}

void DatabaseError(const char* format, const char* arg1, const char* arg2, const char* arg3,
                   const char* arg4) {
  throw EDatabaseError(platform::Utf8ToAnsi(FormatErrorText(format, arg1, arg2, arg3, arg4)));
}

}  // namespace kura
