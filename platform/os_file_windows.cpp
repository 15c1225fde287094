#include "platform/os_file.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <map>
#include <mutex>

#include "platform/file_fault.h"
#include "platform/os_error.h"
#include "platform/windows_api.h"

namespace platform {

namespace {

using internal::FailWithLastError;
using internal::HandleGuard;

bool Fail(int error) {
  SetLastOsError(error);
  return false;
}

DWORD FlagsAndAttributes(const FileOpenFlags& flags) {
  DWORD result = 0;
  if (flags.temporary) result |= FILE_ATTRIBUTE_TEMPORARY;
  if (flags.hidden) result |= FILE_ATTRIBUTE_HIDDEN;
  if (result == 0) result = FILE_ATTRIBUTE_NORMAL;
  if (flags.sequential_scan) result |= FILE_FLAG_SEQUENTIAL_SCAN;
  return result;
}

DWORD ShareFlags(FileShare share) {
  switch (share) {
    case FileShare::kNone:
      return 0;
    case FileShare::kRead:
      return FILE_SHARE_READ;
    case FileShare::kReadWrite:
      break;
  }
  return FILE_SHARE_READ | FILE_SHARE_WRITE;
}

bool HasReadOnlyAttribute(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
         !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Opens with the given disposition; only files on a disk count (a folder is refused by the API
// itself, a device or pipe here).
HANDLE OpenHandle(const std::string& path, DWORD access, FileShare share, DWORD disposition,
                  const FileOpenFlags& flags) {
  const std::wstring wide = internal::ToWidePath(path);
  // Windows refuses write access to a file with the read-only attribute, but a layer that maps
  // the attribute onto permission bits (Wine run by root) may not: the refusal must not depend
  // on who runs the program, and a create-always must never cut such a file.
  if ((access & GENERIC_WRITE) && HasReadOnlyAttribute(wide)) {
    Fail(kErrorAccessDenied);
    return INVALID_HANDLE_VALUE;
  }
  HandleGuard handle(CreateFileW(wide.c_str(), access, ShareFlags(share), nullptr, disposition,
                                 FlagsAndAttributes(flags), nullptr));
  if (!handle.valid()) {
    FailWithLastError();
    return INVALID_HANDLE_VALUE;
  }
  if (GetFileType(handle.get()) != FILE_TYPE_DISK) {
    Fail(kErrorAccessDenied);
    return INVALID_HANDLE_VALUE;
  }
  return handle.release();
}

void SplitOffset(int64_t value, DWORD* low, DWORD* high) {
  *low = static_cast<DWORD>(static_cast<uint64_t>(value) & 0xFFFFFFFFu);
  *high = static_cast<DWORD>(static_cast<uint64_t>(value) >> 32);
}

}  // namespace

// All transfers name their offset explicitly, so the handle's file pointer is kept here: a
// positioned transfer never moves it, and the OS's own pointer is used only to set the end.
class OsFile::Impl {
 public:
  explicit Impl(HANDLE handle) : handle_(handle) {}
  ~Impl() {
    // Closing releases the locks too, but the API asks for them to be released first.
    for (const auto& [first, last] : locked_) {
      DWORD low, high, length_low, length_high;
      SplitOffset(first, &low, &high);
      SplitOffset(last - first + 1, &length_low, &length_high);
      UnlockFile(handle_, low, high, length_low, length_high);
    }
    CloseHandle(handle_);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  HANDLE handle() const { return handle_; }

  std::mutex& pointer_mutex() { return pointer_mutex_; }
  int64_t position = 0;  // guarded by pointer_mutex()

  bool Lock(int64_t offset, int64_t length) {
    if (length < 1 || offset < 0 || offset > INT64_MAX - (length - 1))
      return Fail(kErrorInvalidParameter);
    const int64_t last = offset + (length - 1);
    std::lock_guard<std::mutex> guard(lock_mutex_);
    // The table of what this handle holds also answers the unlock by first byte.
    auto next = locked_.upper_bound(last);
    if (next != locked_.begin() && std::prev(next)->second >= offset) return Fail(kErrorLockViolation);
    DWORD low, high, length_low, length_high;
    SplitOffset(offset, &low, &high);
    SplitOffset(length, &length_low, &length_high);
    if (!LockFile(handle_, low, high, length_low, length_high)) return FailWithLastError();
    locked_.emplace(offset, last);
    return true;
  }

  bool Unlock(int64_t offset) {
    std::lock_guard<std::mutex> guard(lock_mutex_);
    auto it = locked_.find(offset);
    if (it == locked_.end()) return Fail(kErrorNotLocked);
    DWORD low, high, length_low, length_high;
    SplitOffset(it->first, &low, &high);
    SplitOffset(it->second - it->first + 1, &length_low, &length_high);
    if (!UnlockFile(handle_, low, high, length_low, length_high)) return FailWithLastError();
    locked_.erase(it);
    return true;
  }

 private:
  const HANDLE handle_;
  std::mutex pointer_mutex_;
  std::mutex lock_mutex_;
  std::map<int64_t, int64_t> locked_;  // first byte -> last byte, never overlapping
};

OsFile::OsFile(std::unique_ptr<Impl> impl, std::string path, FileAccess access, FileShare share)
    : impl_(std::move(impl)), path_(std::move(path)), access_(access), share_(share) {}

OsFile::~OsFile() = default;

std::unique_ptr<OsFile> OsFile::OpenExisting(const std::string& path, FileAccess access,
                                             FileShare share, FileOpenFlags flags) {
  if (access == FileAccess::kReadWrite && share == FileShare::kRead) {
    SetLastOsError(kErrorInvalidParameter);
    return nullptr;
  }
  const DWORD rights =
      access == FileAccess::kReadWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  const HANDLE handle = OpenHandle(path, rights, share, OPEN_EXISTING, flags);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::unique_ptr<OsFile>(new OsFile(std::make_unique<Impl>(handle), path, access, share));
}

std::unique_ptr<OsFile> OsFile::CreateAlways(const std::string& path, FileAccess access,
                                             FileShare share, FileOpenFlags flags) {
  if (share == FileShare::kRead) {
    SetLastOsError(kErrorInvalidParameter);
    return nullptr;
  }
  // The system checks the share modes of the other handles before it truncates anything.
  const HANDLE handle =
      OpenHandle(path, GENERIC_READ | GENERIC_WRITE, share, CREATE_ALWAYS, flags);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::unique_ptr<OsFile>(new OsFile(std::make_unique<Impl>(handle), path, access, share));
}

int64_t OsFile::Seek(int64_t distance, SeekOrigin origin) {
  std::lock_guard<std::mutex> guard(impl_->pointer_mutex());
  int64_t base = 0;
  if (origin == SeekOrigin::kCurrent) {
    base = impl_->position;
  } else if (origin == SeekOrigin::kEnd) {
    base = Size();
    if (base < 0) return -1;
  }
  if ((distance < 0 && base + distance < 0) || (distance > 0 && base > INT64_MAX - distance)) {
    SetLastOsError(kErrorInvalidParameter);
    return -1;
  }
  impl_->position = base + distance;
  return impl_->position;
}

namespace {

// Transfers all `count` bytes at `offset` unless the end of the file comes first; -1 on failure.
template <typename Transfer>
int64_t TransferAll(int64_t offset, int64_t count, Transfer transfer) {
  if (count < 0 || offset < 0) {
    SetLastOsError(kErrorInvalidParameter);
    return -1;
  }
  int64_t done = 0;
  while (done < count) {
    const DWORD chunk = static_cast<DWORD>(std::min<int64_t>(count - done, 1 << 30));
    OVERLAPPED at{};
    SplitOffset(offset + done, &at.Offset, &at.OffsetHigh);
    DWORD transferred = 0;
    if (!transfer(done, chunk, &transferred, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      FailWithLastError();
      return -1;
    }
    if (transferred == 0) break;
    done += transferred;
  }
  return done;
}

}  // namespace

int64_t OsFile::Read(void* buffer, int64_t count) {
  std::lock_guard<std::mutex> guard(impl_->pointer_mutex());
  const int64_t done = ReadAt(impl_->position, buffer, count);
  if (done > 0) impl_->position += done;
  return done;
}

int64_t OsFile::Write(const void* buffer, int64_t count) {
  std::lock_guard<std::mutex> guard(impl_->pointer_mutex());
  const int64_t done = WriteAt(impl_->position, buffer, count);
  if (done > 0) impl_->position += done;
  return done;
}

int64_t OsFile::ReadAt(int64_t offset, void* buffer, int64_t count) {
  auto* out = static_cast<char*>(buffer);
  const HANDLE handle = impl_->handle();
  return TransferAll(offset, count, [&](int64_t done, DWORD chunk, DWORD* n, OVERLAPPED* at) {
    return ReadFile(handle, out + done, chunk, n, at) != FALSE;
  });
}

int64_t OsFile::WriteAt(int64_t offset, const void* buffer, int64_t count) {
  if (access_ != FileAccess::kReadWrite) {
    SetLastOsError(kErrorAccessDenied);
    return -1;
  }
  const auto* in = static_cast<const char*>(buffer);
  const HANDLE handle = impl_->handle();
  // A fault injected for the tests (file_fault.h) cuts the write short, as a full disk would.
  const int64_t allowed = internal::WriteFaultAllowance(path_, count);
  const int64_t stored = TransferAll(
      offset, std::min(count, allowed), [&](int64_t done, DWORD chunk, DWORD* n, OVERLAPPED* at) {
        return WriteFile(handle, in + done, chunk, n, at) != FALSE;
      });
  if (stored >= 0 && allowed < count) {
    SetLastOsError(kErrorDiskFull);
    return -1;
  }
  return stored;
}

bool OsFile::SetEndOfFile() {
  if (access_ != FileAccess::kReadWrite) return Fail(kErrorAccessDenied);
  std::lock_guard<std::mutex> guard(impl_->pointer_mutex());
  LARGE_INTEGER position;
  position.QuadPart = impl_->position;
  if (!SetFilePointerEx(impl_->handle(), position, nullptr, FILE_BEGIN)) return FailWithLastError();
  if (!::SetEndOfFile(impl_->handle())) return FailWithLastError();
  return true;
}

bool OsFile::Flush() {
  // A handle without write access has nothing to write (and the API refuses it).
  if (access_ != FileAccess::kReadWrite) return true;
  if (!FlushFileBuffers(impl_->handle())) return FailWithLastError();
  return true;
}

int64_t OsFile::Size() {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(impl_->handle(), &size)) {
    FailWithLastError();
    return -1;
  }
  return size.QuadPart;
}

bool OsFile::LockRange(int64_t offset, int64_t length) { return impl_->Lock(offset, length); }

bool OsFile::UnlockRange(int64_t offset, int64_t /*length*/) { return impl_->Unlock(offset); }

}  // namespace platform
