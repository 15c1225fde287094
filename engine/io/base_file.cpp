/*
 * Keeps the bookkeeping of a file without touching any storage: a sorted list of open handles,
 * each with its own position, a shared logical size, and a sorted list of byte-range locks. Read
 * and Write only move positions and grow the size, and their buffer arguments are not used.
 * FFileSection guards handles, positions and size, and FLockSection guards the lock list apart
 * from them. ReadAt and WriteAt hold FFileSection while calling Seek and Read or Write, which take
 * it again, so these calls rely on that section being re-entrant.
 */
#include "engine/io/base_file.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "engine/io/error_codes.h"

namespace kura {

TBaseFile::TBaseFile(TDataEngine* engine, const AnsiString& file_name)
    : FDataEngine(engine), FFileName(file_name) {}

TBaseFile::~TBaseFile() = default;

int64_t TBaseFile::FileSize() {
  platform::CriticalSectionGuard guard(FFileSection);
  return FFileSize;
}

// Binary search is valid because handles are only appended in increasing order and Close erases
// without reordering.
TBaseFile::THandleEntry* TBaseFile::FindHandle(int32_t FileHandle) {
  // Handles are appended in increasing order, so the list stays sorted.
  auto it = std::lower_bound(FHandlesList.begin(), FHandlesList.end(), FileHandle,
                             [](const THandleEntry& e, int32_t h) { return e.handle < h; });
  return it != FHandlesList.end() && it->handle == FileHandle ? &*it : nullptr;
}

// Callers hold FFileSection. Fails with -KURA_OSEMFILE at 65535 uses or once FLastHandle reaches
// the Int32 maximum; since FLastHandle only grows, a closed handle's number is never handed out
// again.
int32_t TBaseFile::AddHandle() {
  if (FUseCount == std::numeric_limits<uint16_t>::max() ||
      FLastHandle == std::numeric_limits<int32_t>::max()) {
    return -KURA_OSEMFILE;
  }
  ++FLastHandle;
  FHandlesList.push_back({FLastHandle, 0});
  ++FUseCount;
  return FLastHandle;
}

int32_t TBaseFile::CreateNew() {
  platform::CriticalSectionGuard guard(FFileSection);
  int32_t handle = AddHandle();
  // A failed handle is negative, and then the size stays as it was.
  if (handle > 0) FFileSize = 0;
  return handle;
}

int32_t TBaseFile::Open() {
  platform::CriticalSectionGuard guard(FFileSection);
  return AddHandle();
}

void TBaseFile::Close(int32_t FileHandle) {
  platform::CriticalSectionGuard guard(FFileSection);
  THandleEntry* entry = FindHandle(FileHandle);
  if (entry == nullptr) return;
  // The entry pointer is turned back into an iterator by its distance from the start of the list.
  FHandlesList.erase(FHandlesList.begin() + (entry - FHandlesList.data()));
  --FUseCount;
}

int32_t TBaseFile::Rename(const AnsiString& NewName) {
  platform::CriticalSectionGuard guard(FFileSection);
  FFileName = NewName;
  return 0;
}

int32_t TBaseFile::Delete() { return 0; }

// Moves the position by the bytes available: size 100, position 90 and 20 requested give 10 and
// position 100. A position at or past the end gives 0; an unknown handle or a negative count gives
// -1.
int32_t TBaseFile::Read(int32_t FileHandle, void*, int32_t NumBytes) {
  platform::CriticalSectionGuard guard(FFileSection);
  THandleEntry* entry = FindHandle(FileHandle);
  if (entry == nullptr || NumBytes < 0) return -1;
  if (entry->position >= FFileSize) return 0;
  int32_t count =
      static_cast<int32_t>(std::min<int64_t>(NumBytes, FFileSize - entry->position));
  entry->position += count;
  return count;
}

int32_t TBaseFile::Write(int32_t FileHandle, const void*, int32_t NumBytes) {
  platform::CriticalSectionGuard guard(FFileSection);
  THandleEntry* entry = FindHandle(FileHandle);
  if (entry == nullptr || NumBytes < 0) return -1;
  // Rejects a write whose end position would overflow Int64.
  if (entry->position > std::numeric_limits<int64_t>::max() - NumBytes) return -1;
  // A zero-byte write sets the size to the handle's position, shrinking or growing it: position 40
  // with size 100 leaves size 40.
  if (NumBytes == 0) {
    FFileSize = entry->position;
    return 0;
  }
  entry->position += NumBytes;
  if (entry->position > FFileSize) FFileSize = entry->position;
  return NumBytes;
}

int32_t TBaseFile::ReadAt(int32_t FileHandle, int64_t Offset, void* Buffer, int32_t NumBytes) {
  platform::CriticalSectionGuard guard(FFileSection);
  // A negative offset or a failed Seek gives -1 without reading.
  if (Offset < 0 || Seek(FileHandle, Offset, 0) != Offset) return -1;
  return Read(FileHandle, Buffer, NumBytes);
}

int32_t TBaseFile::WriteAt(int32_t FileHandle, int64_t Offset, const void* Buffer,
                           int32_t NumBytes) {
  platform::CriticalSectionGuard guard(FFileSection);
  if (Offset < 0 || Seek(FileHandle, Offset, 0) != Offset) return -1;
  return Write(FileHandle, Buffer, NumBytes);
}

bool TBaseFile::Flush(int32_t) { return true; }

// From is 1 for the current position, 2 for the end, and anything else for the start. An unknown
// handle returns 0; a result below zero or past the Int64 maximum returns -1 and leaves the
// position unchanged. Seeking past the end is allowed.
int64_t TBaseFile::Seek(int32_t FileHandle, int64_t Position, uint16_t From) {
  platform::CriticalSectionGuard guard(FFileSection);
  THandleEntry* entry = FindHandle(FileHandle);
  if (entry == nullptr) return 0;
  int64_t base = From == 1 ? entry->position : From == 2 ? FFileSize : 0;
  if ((Position < 0 && base + Position < 0) ||
      (Position > 0 && base > std::numeric_limits<int64_t>::max() - Position)) {
    return -1;
  }
  entry->position = base + Position;
  return entry->position;
}

// Locks cover inclusive ranges kept sorted by start and never overlapping. With [10, 19] held,
// Lock(15, 10) covers 15..24 and is refused because the earlier range ends at 19 >= 15, while
// Lock(20, 5) succeeds.
bool TBaseFile::Lock(int64_t Offset, int64_t LockLength) {
  if (Offset < 0 || LockLength < 1 ||
      Offset > std::numeric_limits<int64_t>::max() - (LockLength - 1)) {
    return false;
  }
  platform::CriticalSectionGuard guard(FLockSection);
  int64_t last = Offset + (LockLength - 1);
  auto it = std::lower_bound(FLocksList.begin(), FLocksList.end(), Offset,
                             [](const TLockEntry& e, int64_t first) { return e.first < first; });
  if (it != FLocksList.end() && it->first == Offset) return false;
  if (it != FLocksList.begin() && std::prev(it)->last >= Offset) return false;
  if (it != FLocksList.end() && it->first <= last) return false;
  FLocksList.insert(it, {Offset, last, LockLength});
  return true;
}

// A lock is found by its start offset alone; the length argument is ignored.
bool TBaseFile::Unlock(int64_t Offset, int64_t) {
  platform::CriticalSectionGuard guard(FLockSection);
  auto it = std::lower_bound(FLocksList.begin(), FLocksList.end(), Offset,
                             [](const TLockEntry& e, int64_t first) { return e.first < first; });
  if (it == FLocksList.end() || it->first != Offset) return false;
  FLocksList.erase(it);
  return true;
}

}  // namespace kura
