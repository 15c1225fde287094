/*
 * Implements the platform file-system calls on Windows by converting each engine path with
 * internal::ToWidePath and calling the wide-character Win32 API. A failure returns false or an
 * empty string after a Windows error number is stored for LastOsError: the system's own through
 * FailWithLastError, or a chosen one through Fail. Names returned to the caller are converted back
 * with WideToAnsi. QueryFileAttributes and FindFiles read the attribute flags and split 64-bit
 * sizes in the same way, so both report the same fields for the same entry.
 */
#include "platform/file_system.h"

#include <memory>

#include "platform/ansi_text.h"
#include "platform/file_mask.h"
#include "platform/os_error.h"
#include "platform/path.h"
#include "platform/windows_api.h"

namespace platform {

namespace {

using internal::FailWithLastError;

// Records a chosen error number instead of GetLastError and returns false, so a caller can write
// `return Fail(...)`.
bool Fail(int error) {
  SetLastOsError(error);
  return false;
}

// Reads attributes, size and times in one call. On failure the system error is recorded, so
// callers can return false at once.
bool GetAttributes(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA* data) {
  if (!GetFileAttributesExW(internal::ToWidePath(path).c_str(), GetFileExInfoStandard, data))
    return FailWithLastError();
  return true;
}

// Joins the two 32-bit halves. For example, high 1 and low 5 give 4294967301; the shift is done in
// uint64_t so that it cannot overflow.
int64_t SizeOf(DWORD high, DWORD low) {
  return static_cast<int64_t>(static_cast<uint64_t>(high) << 32 | low);
}

// Deleter for std::unique_ptr, so a search handle is closed on every return path of FindFiles.
struct FindCloser {
  void operator()(HANDLE handle) const { FindClose(handle); }
};

}  // namespace

bool QueryFileAttributes(const std::string& path, FileAttributes* attributes) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetAttributes(path, &data)) return false;
  attributes->is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  attributes->read_only = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  attributes->hidden = (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
  // A directory's size fields carry no meaning for callers, so its size is reported as 0.
  attributes->size = attributes->is_directory ? 0 : SizeOf(data.nFileSizeHigh, data.nFileSizeLow);
  return true;
}

bool SetReadOnlyAttribute(const std::string& path, bool read_only) {
  const std::wstring wide = internal::ToWidePath(path);
  const DWORD current = GetFileAttributesW(wide.c_str());
  if (current == INVALID_FILE_ATTRIBUTES) return FailWithLastError();
  // The other attribute bits are kept, so only the read-only flag changes.
  DWORD changed = read_only ? (current | FILE_ATTRIBUTE_READONLY) : (current & ~FILE_ATTRIBUTE_READONLY);
  // Clearing read-only from a file with no other attributes leaves 0, which SetFileAttributesW
  // does not accept; FILE_ATTRIBUTE_NORMAL is the value for "no attributes".
  if (changed == 0) changed = FILE_ATTRIBUTE_NORMAL;
  if (!SetFileAttributesW(wide.c_str(), changed)) return FailWithLastError();
  return true;
}

bool FileExists(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetAttributes(path, &data)) return false;
  // A directory under a file's name counts as missing, so the caller sees the same error as for a
  // missing file.
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Fail(kErrorFileNotFound);
  return true;
}

bool DirectoryExists(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetAttributes(path, &data)) return false;
  // The opposite case: a file where a directory was expected reads as a missing path.
  if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return Fail(kErrorPathNotFound);
  return true;
}

bool RemoveFile(const std::string& path) {
  if (!DeleteFileW(internal::ToWidePath(path).c_str())) return FailWithLastError();
  return true;
}

bool RenameFile(const std::string& old_path, const std::string& new_path) {
  const std::wstring old_wide = internal::ToWidePath(old_path);
  const std::wstring new_wide = internal::ToWidePath(new_path);
  // Without MOVEFILE_REPLACE_EXISTING an existing name is never replaced; without
  // MOVEFILE_COPY_ALLOWED a move to another volume fails with ERROR_NOT_SAME_DEVICE.
  if (!MoveFileExW(old_wide.c_str(), new_wide.c_str(), 0)) return FailWithLastError();
  // A change of letter case only must show in the folder; a layer that emulates the Windows
  // file system over a case-sensitive one (Wine) may keep the old spelling, so the new one is
  // then set through a name of its own.
  if (old_wide != new_wide &&
      CompareStringOrdinal(old_wide.c_str(), -1, new_wide.c_str(), -1, TRUE) == CSTR_EQUAL) {
    // Looks up the entry as the folder now stores it, to compare its spelling with the one asked
    // for.
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(new_wide.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      FindClose(search);
      const std::wstring wanted = internal::ToWidePath(ExtractFileName(new_path));
      if (wanted != found.cFileName) {
        // Two moves through an intermediate name force the folder to store the new spelling.
        const std::wstring step = new_wide + L".~rename";
        // When the first move fails, nothing has changed and the rename still counts as done. Only
        // a failed second move needs undoing.
        if (MoveFileExW(new_wide.c_str(), step.c_str(), 0) &&
            !MoveFileExW(step.c_str(), new_wide.c_str(), 0)) {
          const DWORD error = GetLastError();
          MoveFileExW(step.c_str(), old_wide.c_str(), 0);  // back under its old name
          SetLastOsError(static_cast<int>(error));
          return false;
        }
      }
    }
  }
  return true;
}

bool MakeDirectory(const std::string& path) {
  if (!CreateDirectoryW(internal::ToWidePath(path).c_str(), nullptr)) return FailWithLastError();
  return true;
}

bool ForceDirectories(const std::string& path) {
  if (path.empty()) return Fail(kErrorInvalidParameter);
  const std::string full = ExcludeTrailingPathDelimiter(path);
  // A path such as "\" or "/" becomes empty once the delimiter is stripped, so only its existence
  // can be checked.
  if (full.empty()) return DirectoryExists(path);  // the root
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExW(internal::ToWidePath(full).c_str(), GetFileExInfoStandard, &data)) {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return true;
    // A file already holds the name, so no directory can be made there.
    return Fail(kErrorAlreadyExists);
  }
  // The parents first, outermost first; a drive or share root ends the walk.
  const std::string parent = ExcludeTrailingPathDelimiter(ExtractFilePath(full));
  // The size test stops the recursion once stripping no longer shortens the path. A parent ending
  // in ':' is a drive such as "C:", which cannot be created.
  if (!parent.empty() && parent.size() < full.size() && parent.back() != ':' &&
      !ForceDirectories(parent))
    return false;
  if (CreateDirectoryW(internal::ToWidePath(full).c_str(), nullptr)) return true;
  // Another process may have made the name in the meantime. That is only success if the entry is a
  // directory.
  if (GetLastError() == ERROR_ALREADY_EXISTS) return DirectoryExists(full) || Fail(kErrorAlreadyExists);
  return FailWithLastError();
}

bool RemoveEmptyDirectory(const std::string& path) {
  if (!RemoveDirectoryW(internal::ToWidePath(path).c_str())) return FailWithLastError();
  return true;
}

bool FindFiles(const std::string& mask_path, std::vector<DirectoryEntry>* entries) {
  entries->clear();
  const std::string folder = ExtractFilePath(mask_path);
  // The mask is turned into UTF-8 so that MatchesMaskUtf8 compares it with UTF-8 forms of the wide
  // names.
  const std::string mask = AnsiToUtf8(ExtractFileName(mask_path));
  // Every entry is listed and matched here rather than by the system's own pattern, which also
  // matches the short 8.3 names and so would list "table.data" for "*.dat".
  WIN32_FIND_DATAW found;
  HANDLE raw = FindFirstFileExW(internal::ToWidePath(folder + "*").c_str(), FindExInfoBasic, &found,
                                FindExSearchNameMatch, nullptr, 0);
  if (raw == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A folder with no entries at all gives an empty list, not an error.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return true;  // an empty root
    // Bad folder names are reported as a missing path, like any other path that cannot be found.
    return Fail(error == ERROR_DIRECTORY || error == ERROR_INVALID_NAME
                    ? kErrorPathNotFound
                    : static_cast<int>(error));
  }
  std::unique_ptr<void, FindCloser> search(raw);
  do {
    const std::wstring name = found.cFileName;
    // The "." and ".." entries are skipped, so the list holds only real children.
    if (name == L"." || name == L"..") continue;
    if (!internal::MatchesMaskUtf8(internal::WideToUtf8(name), mask)) continue;
    DirectoryEntry out;
    out.name = internal::WideToAnsi(name);
    out.is_directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    out.read_only = (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    out.hidden = (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
    out.size = out.is_directory ? 0 : SizeOf(found.nFileSizeHigh, found.nFileSizeLow);
    entries->push_back(std::move(out));
  } while (FindNextFileW(search.get(), &found));
  // The loop also ends when FindNextFileW fails for another reason. The partial list is cleared,
  // so callers never see part of a folder.
  if (GetLastError() != ERROR_NO_MORE_FILES) {
    entries->clear();
    return FailWithLastError();
  }
  return true;
}

std::string TempFolder() {
  wchar_t buffer[MAX_PATH + 2];
  // The size passed leaves one spare slot. A result of 0 is a failure, and a result above the size
  // passed is the size that would be needed, which is treated as a failure too.
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH + 1) {
    FailWithLastError();
    return std::string();
  }
  // The trailing delimiter is ensured, so callers can append a file name directly.
  return IncludeTrailingPathDelimiter(internal::WideToAnsi(std::wstring_view(buffer, length)));
}

std::string CurrentDirectory() {
  // With no buffer, the call returns the size needed, counting the terminating null.
  const DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) {
    FailWithLastError();
    return std::string();
  }
  std::wstring buffer(needed, L'\0');
  const DWORD length = GetCurrentDirectoryW(needed, buffer.data());
  // A length of at least `needed` means the directory changed and grew between the two calls.
  if (length == 0 || length >= needed) {
    FailWithLastError();
    return std::string();
  }
  buffer.resize(length);
  return internal::WideToAnsi(buffer);
}

std::string ExpandFileName(const std::string& path) {
  // An empty path gives an empty result without touching the last error.
  if (path.empty()) return std::string();
  const std::wstring wide = internal::ToWidePath(path);
  // Same two-call pattern as CurrentDirectory: the first call returns the size including the null,
  // the second returns the length without it.
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) {
    FailWithLastError();
    return std::string();
  }
  std::wstring buffer(needed, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), needed, buffer.data(), nullptr);
  if (length == 0 || length >= needed) {
    FailWithLastError();
    return std::string();
  }
  buffer.resize(length);
  return internal::WideToAnsi(buffer);
}

}  // namespace platform
