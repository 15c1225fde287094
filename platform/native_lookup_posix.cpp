/*
 * Finds names on a case-sensitive POSIX file system the way Windows would, by falling back to a
 * directory entry that differs only in letter case. It also turns errno into Windows error
 * numbers, telling a missing file apart from a missing folder.
 */
#include "platform/native_lookup.h"

#include <cerrno>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "platform/os_error.h"
#include "platform/path.h"
#include "platform/unicode_text.h"

namespace platform::internal {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// Splits "a/b/c" into "a" and "c" ("/c" -> "/" and "c"; "c" -> "." and "c").
void SplitNative(const std::string& path, std::string* folder, std::string* name) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    folder->assign(1, '.');
    *name = path;
  } else {
    // A slash at position 0 keeps "/" as the folder, so the root is not turned into an empty
    // string.
    folder->assign(path, 0, slash == 0 ? 1 : slash);
    name->assign(path, slash + 1, std::string::npos);
  }
}

}  // namespace

// Compares the names as UTF-16 with ICU's default full case folding. An error from ICU counts as a
// mismatch.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const std::u16string wa = Utf8ToUtf16(a);
  const std::u16string wb = Utf8ToUtf16(b);
  UErrorCode error = U_ZERO_ERROR;
  const int32_t result = u_strCaseCompare(
      reinterpret_cast<const UChar*>(wa.data()), static_cast<int32_t>(wa.size()),
      reinterpret_cast<const UChar*>(wb.data()), static_cast<int32_t>(wb.size()),
      U_FOLD_CASE_DEFAULT, &error);
  return U_SUCCESS(error) && result == 0;
}

std::string ResolveNativeName(const std::string& native_path) {
  struct stat st;
  // The exact name wins. Any error other than "does not exist" is returned unchanged so the later
  // call reports it.
  if (lstat(native_path.c_str(), &st) == 0 || errno != ENOENT) return native_path;
  std::string folder, name;
  SplitNative(native_path, &folder, &name);
  // Only the last component is resolved; missing parent folders are left for the caller's error.
  if (name.empty() || name == "." || name == "..") return native_path;
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return native_path;
  while (dirent* entry = readdir(dir.get())) {
    if (SameNameIgnoringCase(entry->d_name, name)) {
      // Keeps the path up to the name, so only the last component's spelling changes. The first
      // entry that matches is used.
      const std::string prefix = native_path.substr(0, native_path.size() - name.size());
      return prefix + entry->d_name;
    }
  }
  return native_path;
}

std::string ResolveNativePath(const std::string& engine_path) {
  return ResolveNativeName(ToNativePath(engine_path));
}

int NotFoundError(const std::string& native_path) {
  std::string folder, name;
  SplitNative(native_path, &folder, &name);
  struct stat st;
  // An existing folder means only the file is missing (kErrorFileNotFound); otherwise the path
  // itself is missing.
  if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kErrorFileNotFound;
  return kErrorPathNotFound;
}

int SetLastErrorForPath(const std::string& native_path) {
  // errno is saved and restored, so callers can still inspect it after the error has been
  // recorded.
  const int saved = errno;
  const int error = saved == ENOENT ? NotFoundError(native_path) : ErrnoToWindowsError(saved);
  SetLastOsError(error);
  errno = saved;
  return error;
}

}  // namespace platform::internal
