/*
 * Compares two texts with the user's default locale, with or without case, and folds the Windows
 * three-valued result into -1, 0 or 1.
 */
#include "platform/system_locale.h"

namespace platform {

namespace {

int CompareUserDefault(std::string_view a, std::string_view b, uint32_t flags) {
  const int result = CompareStringLocale(UserDefaultLocale(), flags, a.data(),
                                         static_cast<int>(a.size()), b.data(),
                                         static_cast<int>(b.size()));
  // Subtracting kCompareEqual maps 1, 2, 3 to -1, 0, 1; a result of 0 means the locale is not
  // valid, and the raw bytes then decide.
  if (result != 0) return result - kCompareEqual;
  const int bytes = a.compare(b);
  return bytes < 0 ? -1 : bytes > 0 ? 1 : 0;
}

}  // namespace

int CompareTextUserDefault(std::string_view a, std::string_view b) {
  return CompareUserDefault(a, b, kNormIgnoreCase);
}

int CompareStrUserDefault(std::string_view a, std::string_view b) {
  return CompareUserDefault(a, b, 0);
}

}  // namespace platform
