/*
 * Wraps one engine-managed file. TEngineFile keeps the file name and open flags, and asks
 * TDataEngine to test, open, create, close, delete or rename the file. After opening, it reads,
 * writes, seeks and locks through the TBaseFile and handle the engine returned. Engine calls
 * report failure as a negated error code, which is raised through the engine with the bare file
 * name as the table name. Until an open or create succeeds, FBaseFile is null: reads and writes
 * raise, while seeks, size and region locks return 0 or false.
 */
#include "engine/io/engine_file.h"

#include <cstdlib>

#include "engine/io/base_file.h"
#include "engine/io/data_engine.h"
#include "engine/io/error_codes.h"
#include "platform/path.h"

namespace kura {

TEngineFile::TEngineFile(TDataEngine* engine) : FDataEngine(engine) {}

// The qualified call runs this class's CloseFile even if a derived class overrides it.
TEngineFile::~TEngineFile() {
  if (FIsOpen) {
    try {
      TEngineFile::CloseFile();
    } catch (...) {
      // A destructor must not throw; the registry frees the object with the engine anyway.
    }
  }
}

std::string TEngineFile::ProperFileName() const { return platform::ExtractFileName(FFileName); }

TErrorContext TEngineFile::ErrorContext() const {
  TErrorContext context;
  context.table_name = ProperFileName();
  return context;
}

void TEngineFile::RaiseFileError(uint16_t code) const {
  FDataEngine->RaiseError(code, ErrorContext());
}

void TEngineFile::OpenFile() {
  // Testing existence first makes a missing file report KURA_OSENOENT.
  if (!Exists()) RaiseFileError(KURA_OSENOENT);
  bool marked_read_only = false;
  // This is an in-out value: it starts as the requested mode, and the engine may change it.
  bool read_only = FReadOnly;
  TBaseFile* file = nullptr;
  int32_t result = FDataEngine->OpenFile(FFileName, FInMemory, &file, &marked_read_only,
                                         &read_only,
                                         {.Exclusive = FExclusive, .Temporary = FTemporary,
                                          .Hidden = FHidden});
  // A negative result carries the error code with its sign flipped, so -5 raises code 5. Otherwise
  // the result is the handle.
  if (result < 0) RaiseFileError(static_cast<uint16_t>(-result));
  // The state is updated only after the open succeeded.
  FBaseFile = file;
  FHandle = result;
  FReadOnly = read_only;
  FMarkedReadOnly = marked_read_only;
  FIsOpen = true;
}

void TEngineFile::CreateFile() {
  TBaseFile* file = nullptr;
  int32_t result = FDataEngine->CreateFile(FFileName, FInMemory, &file, FTemporary, FHidden);
  if (result < 0) RaiseFileError(static_cast<uint16_t>(-result));
  FBaseFile = file;
  FHandle = result;
  FReadOnly = false;
  FMarkedReadOnly = false;
  FIsOpen = true;
}

void TEngineFile::CloseFile() {
  if (FBaseFile != nullptr) FDataEngine->CloseFile(FBaseFile, FInMemory, FHandle);
  FBaseFile = nullptr;
  FHandle = 0;
  FIsOpen = false;
}

void TEngineFile::DeleteFile() {
  int32_t result = FDataEngine->DeleteFile(FFileName, FInMemory);
  if (result < 0) RaiseFileError(static_cast<uint16_t>(-result));
}

void TEngineFile::RenameFile(const std::string& NewName) {
  int32_t result = FDataEngine->RenameFile(FFileName, FInMemory, NewName);
  if (result < 0) RaiseFileError(static_cast<uint16_t>(-result));
  // The name changes only after the engine's rename succeeded.
  FFileName = NewName;
}

int32_t TEngineFile::Read(void* Buffer, int32_t NumBytes, bool IgnoreLessBytes) {
  if (FBaseFile == nullptr) RaiseFileError(KURA_READERR);
  int32_t count = FBaseFile->Read(FHandle, Buffer, NumBytes);
  // A short read raises unless IgnoreLessBytes is set. For example, asking for 10 bytes and
  // receiving 4 returns 4 only with the flag set.
  if (count < 0 || (count < NumBytes && !IgnoreLessBytes)) RaiseFileError(KURA_READERR);
  return count;
}

int32_t TEngineFile::ReadAt(int64_t Offset, void* Buffer, int32_t NumBytes,
                            bool IgnoreLessBytes) {
  if (FBaseFile == nullptr) RaiseFileError(KURA_READERR);
  int32_t count = FBaseFile->ReadAt(FHandle, Offset, Buffer, NumBytes);
  if (count < 0 || (count < NumBytes && !IgnoreLessBytes)) RaiseFileError(KURA_READERR);
  return count;
}

void TEngineFile::WriteAt(int64_t Offset, const void* Buffer, int32_t NumBytes) {
  if (FBaseFile == nullptr) RaiseFileError(KURA_WRITEERR);
  if (FBaseFile->WriteAt(FHandle, Offset, Buffer, NumBytes) != NumBytes) {
    RaiseFileError(KURA_WRITEERR);
  }
}

// The stored format is one length byte followed by that many bytes. If the length byte is missing,
// the result is empty. With IgnoreLessBytes, resize trims the string to the bytes actually read.
std::string TEngineFile::ReadString(bool IgnoreLessBytes) {
  uint8_t length = 0;
  if (Read(&length, 1, IgnoreLessBytes) < 1) return std::string();
  std::string value(length, '\0');
  int32_t count = Read(value.data(), length, IgnoreLessBytes);
  value.resize(static_cast<size_t>(count));
  return value;
}

void TEngineFile::Write(const void* Buffer, int32_t NumBytes) {
  if (FBaseFile == nullptr) RaiseFileError(KURA_WRITEERR);
  if (FBaseFile->Write(FHandle, Buffer, NumBytes) != NumBytes) RaiseFileError(KURA_WRITEERR);
}

void TEngineFile::WriteString(const std::string& Value) {
  // Longer values are truncated: a 300-character string writes a length of 255 and its first 255
  // bytes.
  uint8_t length = static_cast<uint8_t>(Value.size() > 255 ? 255 : Value.size());
  Write(&length, 1);
  Write(Value.data(), length);
}

void TEngineFile::Flush() {
  if (FBaseFile != nullptr) FBaseFile->Flush(FHandle);
}

int64_t TEngineFile::Seek(int64_t Position, uint16_t From) {
  return FBaseFile == nullptr ? 0 : FBaseFile->Seek(FHandle, Position, From);
}

// Origin 1 seeks relative to the current position, so an offset of 0 returns that position without
// moving it.
int64_t TEngineFile::GetPos() { return Seek(0, 1); }

int64_t TEngineFile::GetSize() {
  if (FBaseFile == nullptr) return 0;
  // The lock is held across the three seeks: save the position, move to the end (origin 2) to get
  // the size, then restore the position from the start (origin 0).
  TEngineFileLock lock(*this);
  int64_t position = GetPos();
  int64_t size = Seek(0, 2);
  Seek(position, 0);
  return size;
}

// LockIt chooses between locking and unlocking the byte range. No handle is passed for either
// call.
bool TEngineFile::LockRegion(int64_t Offset, int64_t LockLength, bool LockIt) {
  if (FBaseFile == nullptr) return false;
  return LockIt ? FBaseFile->Lock(Offset, LockLength) : FBaseFile->Unlock(Offset, LockLength);
}

bool TEngineFile::Exists() const { return FDataEngine->FileExists(FFileName, FInMemory, FHidden); }

void TEngineFile::LockFile() {
  if (FBaseFile != nullptr) FBaseFile->LockFileSection();
}

void TEngineFile::UnlockFile() {
  if (FBaseFile != nullptr) FBaseFile->UnlockFileSection();
}

}  // namespace kura
