/*
 * Runs every operation of a disk file through one shared OS handle, and each operation takes
 * FFileSection. Open creates that handle only while none is held, falling back to read-only access
 * when read-write is refused. Close drops the handle once FUseCount reaches 0. Failures come back
 * as negative values: -1 for bad arguments or a missing handle, and the negated mapped OS error
 * for failed OS calls.
 */
#include "engine/io/physical_file.h"

#include "engine/io/data_engine.h"
#include "platform/file_system.h"
#include "platform/os_error.h"

namespace kura {

TPhysicalFile::TPhysicalFile(TDataEngine* engine, const AnsiString& file_name)
    : TBaseFile(engine, file_name) {}

TPhysicalFile::~TPhysicalFile() = default;

platform::FileOpenFlags TPhysicalFile::OpenFlags() const {
  platform::FileOpenFlags flags;
  flags.temporary = FTemporary;
  flags.hidden = FHidden;
  // Every create and open asks for sequential-scan caching, along with the object's temporary and
  // hidden settings.
  flags.sequential_scan = true;
  return flags;
}

// Returns the engine's mapping of the last OS error negated, which is the form the failing paths
// return.
int32_t TPhysicalFile::MappedOSError() { return -FDataEngine->OSError(); }

int64_t TPhysicalFile::FileSize() {
  platform::CriticalSectionGuard guard(FFileSection);
  // With no OS handle the size comes from the file's attributes, or -1 when they cannot be
  // queried.
  if (!FPhysicalHandle) {
    platform::FileAttributes attributes;
    if (!platform::QueryFileAttributes(FFileName, &attributes)) return -1;
    return attributes.size;
  }
  return FPhysicalHandle->Seek(0, platform::SeekOrigin::kEnd);
}

int32_t TPhysicalFile::CreateNew() {
  platform::CriticalSectionGuard guard(FFileSection);
  // Refuses with -KURA_OSEACCES while the OS handle is open.
  if (FPhysicalHandle) return -KURA_OSEACCES;
  FPhysicalHandle = platform::OsFile::CreateAlways(FFileName, platform::FileAccess::kReadWrite,
                                                   platform::FileShare::kNone, OpenFlags());
  if (!FPhysicalHandle) return MappedOSError();
  // A newly created file is writable, so both read-only flags are cleared.
  FReadOnly = false;
  FMarkedReadOnly = false;
  return TBaseFile::CreateNew();
}

int32_t TPhysicalFile::Open() {
  platform::CriticalSectionGuard guard(FFileSection);
  // Only the first open, or one after the handle was dropped, reaches the OS; later opens reuse
  // the handle with its access and share mode.
  if (FUseCount == 0 || !FPhysicalHandle) {
    // FReadOnly is not cleared here, so a file already set read-only stays read-only; only the
    // attribute mark is recomputed.
    FMarkedReadOnly = false;
    platform::FileAttributes attributes;
    if (!platform::QueryFileAttributes(FFileName, &attributes)) return MappedOSError();
    if (attributes.read_only) {
      FReadOnly = true;
      FMarkedReadOnly = true;
    }
    platform::FileShare share =
        FExclusive ? platform::FileShare::kNone : platform::FileShare::kReadWrite;
    FPhysicalHandle = platform::OsFile::OpenExisting(
        FFileName, FReadOnly ? platform::FileAccess::kRead : platform::FileAccess::kReadWrite,
        share, OpenFlags());
    if (!FPhysicalHandle) {
      // A file that was already to be opened read-only has no fallback left.
      if (FReadOnly) return MappedOSError();
      // A file that may be read but not written is opened read-only; the caller learns it
      // through ReadOnly().
      FPhysicalHandle = platform::OsFile::OpenExisting(FFileName, platform::FileAccess::kRead,
                                                       share, OpenFlags());
      if (!FPhysicalHandle) return MappedOSError();
      FReadOnly = true;
    }
  }
  int32_t handle = TBaseFile::Open();
  // When the base open fails and no logical handle remains, the OS handle is dropped so that the
  // next Open starts afresh.
  if (handle < 0 && FUseCount == 0) FPhysicalHandle.reset();
  return handle;
}

void TPhysicalFile::Close(int32_t FileHandle) {
  platform::CriticalSectionGuard guard(FFileSection);
  TBaseFile::Close(FileHandle);
  if (FUseCount == 0) FPhysicalHandle.reset();
}

int32_t TPhysicalFile::Rename(const AnsiString& NewName) {
  platform::CriticalSectionGuard guard(FFileSection);
  // The OS rename comes first; the base object takes the new name only when it succeeded.
  if (!platform::RenameFile(FFileName, NewName)) return MappedOSError();
  return TBaseFile::Rename(NewName);
}

int32_t TPhysicalFile::Delete() {
  platform::CriticalSectionGuard guard(FFileSection);
  if (!platform::RemoveFile(FFileName)) return MappedOSError();
  return 0;
}

int32_t TPhysicalFile::Read(int32_t, void* Buffer, int32_t NumBytes) {
  platform::CriticalSectionGuard guard(FFileSection);
  if (!FPhysicalHandle || NumBytes < 0 || (Buffer == nullptr && NumBytes > 0)) return -1;
  return static_cast<int32_t>(FPhysicalHandle->Read(Buffer, NumBytes));
}

int32_t TPhysicalFile::Write(int32_t, const void* Buffer, int32_t NumBytes) {
  platform::CriticalSectionGuard guard(FFileSection);
  if (!FPhysicalHandle || NumBytes < 0 || (Buffer == nullptr && NumBytes > 0)) return -1;
  // A zero-byte write sets the end of file at the current pointer, which truncates or extends the
  // file.
  if (NumBytes == 0) return FPhysicalHandle->SetEndOfFile() ? 0 : -1;
  return static_cast<int32_t>(FPhysicalHandle->Write(Buffer, NumBytes));
}

int32_t TPhysicalFile::ReadAt(int32_t, int64_t Offset, void* Buffer, int32_t NumBytes) {
  platform::CriticalSectionGuard guard(FFileSection);
  if (!FPhysicalHandle || Offset < 0 || NumBytes < 0 || (Buffer == nullptr && NumBytes > 0)) {
    return -1;
  }
  return static_cast<int32_t>(FPhysicalHandle->ReadAt(Offset, Buffer, NumBytes));
}

int32_t TPhysicalFile::WriteAt(int32_t, int64_t Offset, const void* Buffer, int32_t NumBytes) {
  platform::CriticalSectionGuard guard(FFileSection);
  if (!FPhysicalHandle || Offset < 0 || NumBytes < 0 || (Buffer == nullptr && NumBytes > 0)) {
    return -1;
  }
  // A write of nothing moves the end of file in the sequential form; keep that meaning.
  if (NumBytes == 0) {
    // WriteAt(h, 4096, p, 0) ends the file at 4096; unlike other WriteAt calls, it leaves the
    // shared pointer at Offset.
    return FPhysicalHandle->Seek(Offset, platform::SeekOrigin::kBegin) == Offset &&
                   FPhysicalHandle->SetEndOfFile()
               ? 0
               : -1;
  }
  return static_cast<int32_t>(FPhysicalHandle->WriteAt(Offset, Buffer, NumBytes));
}

bool TPhysicalFile::Flush(int32_t) {
  platform::CriticalSectionGuard guard(FFileSection);
  return FPhysicalHandle && FPhysicalHandle->Flush();
}

int64_t TPhysicalFile::Seek(int32_t, int64_t Position, uint16_t From) {
  platform::CriticalSectionGuard guard(FFileSection);
  // From must be 0, 1 or 2 and is cast straight to platform::SeekOrigin.
  if (!FPhysicalHandle || From > 2) return -1;
  return FPhysicalHandle->Seek(Position, static_cast<platform::SeekOrigin>(From));
}

bool TPhysicalFile::Lock(int64_t Offset, int64_t LockLength) {
  platform::CriticalSectionGuard guard(FFileSection);
  // Returns false while no OS handle is open.
  return FPhysicalHandle && FPhysicalHandle->LockRange(Offset, LockLength);
}

bool TPhysicalFile::Unlock(int64_t Offset, int64_t LockLength) {
  platform::CriticalSectionGuard guard(FFileSection);
  return FPhysicalHandle && FPhysicalHandle->UnlockRange(Offset, LockLength);
}

}  // namespace kura
