/*
 * Keeps one hidden lock file per directory: its byte ranges serve as table and directory locks,
 * and its contents list the table names under an update count. TDataDirectoryLocks owns the file
 * and one TDataTableLocks per listed name; a table's ID is its 1-based list position, and the
 * region helpers derive the table's read slots, write region and transaction byte from that ID.
 * Open creates or opens the file and loads the list; AddDataTable rereads and extends the list
 * under the file's write region. While the directory is read-only or the file is closed, the lock
 * methods change only in-memory states.
 */
#include "engine/io/lock_file.h"

#include <exception>

#include "engine/base/byte_order.h"
#include "engine/io/data_engine.h"
#include "engine/io/engine_file.h"
#include "engine/io/error_codes.h"
#include "engine/io/lock_acquire.h"
#include "engine/io/lock_file_list.h"
#include "engine/io/lock_regions.h"
#include "platform/ansi_text.h"
#include "platform/clock.h"
#include "platform/path.h"

namespace kura {

namespace {

// The lock-file regions are held only for a moment, so their retries are fixed.
constexpr uint32_t kLockFileRetries = 32768;
// Up to 32769 attempts with 32768 pauses of 3 ms give about 98 seconds of waiting before a
// lock-file region is given up.
constexpr uint32_t kLockFileWaitTime = 3;
// Opening an existing lock file: attempts and the pause after a failed one (another program
// may be creating the file and hold it exclusively for a moment).
constexpr int kOpenAttempts = 11;
// Eleven failed opens mean eleven 100 ms pauses, about 1.1 seconds, before the directory falls
// back to read-only.
constexpr uint32_t kOpenRetryWait = 100;
// Longer names cannot be stored in the list.
constexpr size_t kMaxStoredNameLength = 255;

// Returns false when the OS refuses the unlock; cleanup paths ignore the result, and the other
// paths raise the matching unlock error.
bool Unlock(TEngineFile& file, const TLockRegion& region) {
  return file.LockRegion(region.offset, region.length, false);
}

bool SameTableName(const AnsiString& a, const AnsiString& b) {
  return a.size() == b.size() && platform::AnsiUpperCase(a) == platform::AnsiUpperCase(b);
}

}  // namespace

// ---- TDataTableLocks

TDataTableLocks::TDataTableLocks(TDataDirectoryLocks* owner, int32_t table_id,
                                 AnsiString table_name)
    : FDataDirectoryLocks(owner), FTableID(table_id), FTableName(std::move(table_name)) {}

// OS locks are taken only while the directory is writable and its lock file is open; otherwise
// each lock method below just records the state and succeeds.
bool TDataTableLocks::Locking() const {
  return !FDataDirectoryLocks->FReadOnly && FDataDirectoryLocks->FLockFile->IsOpen();
}

TEngineFile& TDataTableLocks::File() const { return *FDataDirectoryLocks->FLockFile; }

const TDataEngine& TDataTableLocks::Engine() const { return *FDataDirectoryLocks->FDataEngine; }

void TDataTableLocks::Raise(uint16_t code) const {
  TErrorContext context;
  context.table_name = FTableName;
  context.database_name = FDataDirectoryLocks->ProperDirectoryName();
  FDataDirectoryLocks->FDataEngine->RaiseError(code, context);
}

// Returns false with nothing taken while the table holds any state, including the states that the
// directory-wide locks set on every table.
bool TDataTableLocks::ReadLock() {
  if (!FLockStates.Empty()) return false;
  if (Locking()) {
    uint16_t slot = 0;
    if (!AcquireReadSlot(File(), TableReadBase(Engine(), FTableID), Engine().ReadLockRetries(),
                         Engine().ReadLockWaitTime(), &slot)) {
      Raise(KURA_READLOCK);
    }
    // The slot is kept because ReadUnlock and ReleaseAllLocks must unlock exactly this slot's
    // byte, base + slot - 1.
    FReadLockSlot = slot;
  }
  FLockStates.Include(lsReadLocked);
  return true;
}

void TDataTableLocks::ReadUnlock() {
  if (!FLockStates.Contains(lsReadLocked)) return;
  // The state is cleared before the unlock, so the table is already marked unlocked when a failed
  // unlock is reported.
  FLockStates.Exclude(lsReadLocked);
  if (Locking() && !Unlock(File(), TableReadSlot(Engine(), FTableID, FReadLockSlot))) {
    Raise(KURA_READUNLOCK);
  }
}

// Returns whether this call took the transaction byte. It returns false with nothing done when the
// table is already write-locked, and every table is marked that way under the directory's
// transaction-write lock.
bool TDataTableLocks::WriteLock(bool TransLock) {
  if (FLockStates.Contains(lsWriteLocked)) return false;
  const TDataEngine& e = Engine();
  bool took_trans = false;
  if (TransLock && !FLockStates.Contains(lsTransLocked)) {
    TLockRegion trans = TableTransByte(e, FTableID);
    if (Locking() && !AcquireRange(File(), trans.offset, trans.length, e.WriteLockRetries(),
                                   e.WriteLockWaitTime())) {
      Raise(KURA_WRITELOCK);
    }
    FLockStates.Include(lsTransLocked);
    took_trans = true;
  }
  TLockRegion region = TableWriteRegion(e, FTableID);
  if (Locking() && !AcquireRange(File(), region.offset, region.length, e.WriteLockRetries(),
                                 e.WriteLockWaitTime())) {
    // Only a transaction byte taken by this call is given back; one held before stays held.
    if (took_trans) {
      Unlock(File(), TableTransByte(e, FTableID));
      FLockStates.Exclude(lsTransLocked);
    }
    Raise(KURA_WRITELOCK);
  }
  FLockStates.Include(lsWriteLocked);
  return took_trans;
}

void TDataTableLocks::WriteUnlock(bool TransUnlock) {
  if (!FLockStates.Contains(lsWriteLocked)) return;
  const TDataEngine& e = Engine();
  FLockStates.Exclude(lsWriteLocked);
  // Under the directory's transaction-write lock the state stands for that region, which the
  // directory gives back itself.
  bool ok = !Locking() || FDataDirectoryLocks->FTransWriteLocked ||
            Unlock(File(), TableWriteRegion(e, FTableID));
  // Under the directory's transaction lock only the state is dropped, and no per-table byte is
  // unlocked.
  if (TransUnlock && FLockStates.Contains(lsTransLocked)) {
    FLockStates.Exclude(lsTransLocked);
    if (Locking() && !FDataDirectoryLocks->FTransLocked &&
        !Unlock(File(), TableTransByte(e, FTableID))) {
      ok = false;
    }
  }
  // Failures of both unlocks are reported as one error, after both states have been cleared.
  if (!ok) Raise(KURA_WRITEUNLOCK);
}

bool TDataTableLocks::TransLock() {
  // Returns false when the state is already held, also when TransLockDataDirectory set it.
  if (FLockStates.Contains(lsTransLocked)) return false;
  const TDataEngine& e = Engine();
  TLockRegion trans = TableTransByte(e, FTableID);
  if (Locking() && !AcquireRange(File(), trans.offset, trans.length, e.TransLockRetries(),
                                 e.TransLockWaitTime())) {
    Raise(KURA_TRANSLOCK);
  }
  FLockStates.Include(lsTransLocked);
  return true;
}

void TDataTableLocks::TransUnlock() {
  if (!FLockStates.Contains(lsTransLocked)) return;
  FLockStates.Exclude(lsTransLocked);
  if (Locking() && !FDataDirectoryLocks->FTransLocked &&
      !Unlock(File(), TableTransByte(Engine(), FTableID))) {
    Raise(KURA_TRANSUNLOCK);
  }
}

// ---- TDataDirectoryLocks

TDataDirectoryLocks::TDataDirectoryLocks(TDataEngine* engine, const AnsiString& directory,
                                         bool in_memory)
    : FDataEngine(engine),
      FDirectory(directory),
      FInMemory(in_memory),
      FLockFile(std::make_unique<TEngineFile>(engine)) {
  // FDirectory is joined without adding a delimiter, here and in CreateLockFile's mask, so it is
  // used with its trailing delimiter, which ProperDirectoryName strips.
  FLockFile->SetFileName(FDirectory + engine->LockFileName());
  FLockFile->SetHidden(true);
  FLockFile->SetInMemory(in_memory);
}

// Locks go first, because ReleaseAllLocks walks the table objects to find the slots and regions to
// unlock; the file closes last because every unlock needs its handle.
TDataDirectoryLocks::~TDataDirectoryLocks() {
  ReleaseAllLocks();
  FDataTableLocksList.clear();
  try {
    FLockFile->CloseFile();
  } catch (...) {
    // Nothing can be done about a failing close here; the registry frees the object anyway.
  }
}

AnsiString TDataDirectoryLocks::ProperDirectoryName() const {
  return platform::ExcludeTrailingPathDelimiter(FDirectory);
}

void TDataDirectoryLocks::Raise(uint16_t code, const AnsiString& table_name) const {
  TErrorContext context;
  context.table_name = table_name.empty() ? FLockFile->ProperFileName() : table_name;
  context.database_name = ProperDirectoryName();
  FDataEngine->RaiseError(code, context);
}

// IDs are 1-based list positions: the third name appended gets ID 3, and the region helpers place
// that table's locks by this number.
TDataTableLocks* TDataDirectoryLocks::Append(const AnsiString& TableName) {
  FDataTableLocksList.push_back(std::make_unique<TDataTableLocks>(
      this, static_cast<int32_t>(FDataTableLocksList.size() + 1), TableName));
  return FDataTableLocksList.back().get();
}

// Builds a new lock file that lists the directory's table files, with at most kMaxLockFileTables
// names and none longer than 255 characters, then writes it and closes it. On a std::exception it
// empties the list, sets FUpdateCount to -1, deletes a file that this call created and makes the
// directory read-only.
bool TDataDirectoryLocks::CreateLockFile() {
  bool created = false;
  try {
    FLockFile->CreateFile();
    created = true;
    FUpdateCount = 0;
    std::vector<AnsiString> names;
    FDataEngine->GetFileNames(FInMemory, FDirectory + "*" + FDataEngine->DataExtension(), false,
                              false, &names);
    for (const AnsiString& name : names) {
      // The limit is checked before each append, so the list stops at kMaxLockFileTables even when
      // more files exist.
      if (FDataTableLocksList.size() == kMaxLockFileTables) break;
      if (name.size() <= kMaxStoredNameLength) Append(name);
    }
    WriteTableList();
    FLockFile->CloseFile();
    return true;
  } catch (const std::exception&) {
    FDataTableLocksList.clear();
    // No stored count equals -1, because ReadTableList rejects negative counts, so the next read
    // always reloads the list.
    FUpdateCount = -1;
    FLockFile->CloseFile();
    // A lock file that this call made but could not fill would leave every later opener
    // without a readable list; nobody else can have read it (it was held exclusively).
    if (created) {
      try {
        FLockFile->DeleteFile();
      } catch (const std::exception&) {
      }
    }
    FReadOnly = true;
    return false;
  }
}

// Sets FReadOnly as well. filled means that this call created the file, so the in-memory list
// already matches it and is not read back.
void TDataDirectoryLocks::Open() {
  bool filled = false;
  if (!FLockFile->Exists()) filled = CreateLockFile();
  // A failed creation still reaches this loop, which opens the file if one exists by then.
  for (int attempt = 0; attempt < kOpenAttempts && FLockFile->Exists(); ++attempt) {
    try {
      FLockFile->OpenFile();
      // A lock file that may not be written cannot carry exclusive locks for this program (the
      // OS grants only shared ones through a read-only handle): the directory is read-only.
      FReadOnly = FLockFile->ReadOnly();
      if (!filled && !FReadOnly && FLockFile->GetSize() == 0) {
        // Its creator died before it wrote the list: it holds the file alone from creating it
        // to closing it, so nobody can have read or registered anything here. It is made again,
        // as a missing one is; otherwise one crash would leave the directory read-only for good.
        FLockFile->CloseFile();
        filled = CreateLockFile();
        continue;
      }
      if (!filled && !FReadOnly) ReadTableListLocked();
      break;
    } catch (const std::exception&) {
      // A failure thrown as a std::exception closes the file and waits before the next attempt;
      // after the last attempt the file stays closed and the check below makes the directory
      // read-only.
      FLockFile->CloseFile();
      platform::SleepMilliseconds(kOpenRetryWait);
    }
  }
  if (!FLockFile->IsOpen()) FReadOnly = true;
}

// Reads the list while holding one random read slot of the lock file; the slot is given back on
// every path, without a report when the read threw.
void TDataDirectoryLocks::ReadTableListLocked() {
  TLockRegion base = LockFileReadSlot(*FDataEngine, 1);
  uint16_t slot = 0;
  if (!AcquireReadSlot(*FLockFile, base.offset, kLockFileRetries, kLockFileWaitTime, &slot)) {
    Raise(KURA_LOCKREADLOCK);
  }
  FLockSlot = slot;
  TLockRegion held = LockFileReadSlot(*FDataEngine, slot);
  try {
    ReadTableList();
  } catch (...) {
    Unlock(*FLockFile, held);
    throw;
  }
  if (!Unlock(*FLockFile, held)) Raise(KURA_LOCKREADUNLOCK);
}

// Rereads only when the stored update count differs from FUpdateCount. The size field counts 4
// more bytes than follow it, so a size of 4 leaves no name bytes to read. A negative count, a size
// out of range or an undecodable list raises KURA_HEADERCORRUPT.
void TDataDirectoryLocks::ReadTableList() {
  TEngineFileLock section(*FLockFile);
  uint8_t field[4];
  FLockFile->Seek(lock_file_offsets::kUpdateCount, 0);
  FLockFile->Read(field, 4, false);
  int32_t count = GetI32(field);
  if (count < 0) Raise(KURA_HEADERCORRUPT);
  if (count == FUpdateCount) return;
  FLockFile->Read(field, 4, false);
  int32_t size = GetI32(field);
  if (size < 4 || size > kMaxLockFileListSize) Raise(KURA_HEADERCORRUPT);
  std::vector<uint8_t> bytes(static_cast<size_t>(size - 4));
  if (!bytes.empty()) FLockFile->Read(bytes.data(), size - 4, false);
  std::vector<AnsiString> names;
  if (!DecodeLockFileList(bytes.data(), bytes.size(), &names)) Raise(KURA_HEADERCORRUPT);
  // Entries are only ever appended: the known ones keep their objects and IDs.
  for (size_t i = FDataTableLocksList.size(); i < names.size(); ++i) Append(names[i]);
  FUpdateCount = count;
}

// The encoded list is written right after the count, where ReadTableList reads the size field and
// the names; adopting the new count keeps this process from rereading its own write.
void TDataDirectoryLocks::WriteTableList() {
  TEngineFileLock section(*FLockFile);
  std::vector<AnsiString> names;
  names.reserve(FDataTableLocksList.size());
  for (const auto& locks : FDataTableLocksList) names.push_back(locks->TableName());
  std::vector<uint8_t> list = EncodeLockFileList(names);
  // A count of -1, left by a failed creation, restarts from 0.
  int32_t count = NextUpdateCount(FUpdateCount < 0 ? 0 : FUpdateCount);
  uint8_t field[4];
  PutI32(field, count);
  FLockFile->Seek(lock_file_offsets::kUpdateCount, 0);
  FLockFile->Write(field, 4);
  FLockFile->Write(list.data(), static_cast<int32_t>(list.size()));
  FLockFile->Flush();
  FUpdateCount = count;
}

// The 0-based index returned is the table ID minus 1.
int32_t TDataDirectoryLocks::FindDataTable(const AnsiString& TableName) const {
  for (size_t i = 0; i < FDataTableLocksList.size(); ++i) {
    if (SameTableName(FDataTableLocksList[i]->TableName(), TableName)) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

void TDataDirectoryLocks::CheckTableLimit() const {
  if (FDataTableLocksList.size() >= kMaxLockFileTables) Raise(KURA_DATABASEFULL);
}

// Names are cut to 255 characters, so a longer name and its cut form share one entry. Without OS
// locking the entry is found or appended in memory only; otherwise the list is reread under the
// lock file's write region, so newer entries from another process are seen before an ID is
// assigned.
TDataTableLocks* TDataDirectoryLocks::AddDataTable(const AnsiString& TableName) {
  AnsiString name = TableName.substr(0, kMaxStoredNameLength);
  if (FReadOnly || !FLockFile->IsOpen()) {
    int32_t position = FindDataTable(name);
    if (position >= 0) return FDataTableLocksList[static_cast<size_t>(position)].get();
    CheckTableLimit();
    return Append(name);
  }
  TLockRegion region = LockFileWriteRegion(*FDataEngine);
  if (!AcquireRange(*FLockFile, region.offset, region.length, kLockFileRetries,
                    kLockFileWaitTime)) {
    Raise(KURA_LOCKWRITELOCK, name);
  }
  TDataTableLocks* result = nullptr;
  try {
    ReadTableList();
    int32_t position = FindDataTable(name);
    if (position >= 0) {
      result = FDataTableLocksList[static_cast<size_t>(position)].get();
    } else {
      CheckTableLimit();
      result = Append(name);
      try {
        WriteTableList();
      } catch (...) {
        // The unwritten entry is dropped, so the in-memory list keeps matching the file.
        FDataTableLocksList.pop_back();
        throw;
      }
    }
  } catch (...) {
    // On a throw the unlock result is ignored, so the original error propagates.
    Unlock(*FLockFile, region);
    throw;
  }
  if (!Unlock(*FLockFile, region)) Raise(KURA_LOCKWRITEUNLOCK, name);
  return result;
}

// Takes the directory's transaction region once, but marks every current table on each call;
// tables appended later are not marked.
void TDataDirectoryLocks::TransLockDataDirectory() {
  if (!FTransLocked) {
    TLockRegion region = DirectoryTransRegion(*FDataEngine);
    if (!FReadOnly && FLockFile->IsOpen() &&
        !AcquireRange(*FLockFile, region.offset, region.length, FDataEngine->TransLockRetries(),
                      FDataEngine->TransLockWaitTime())) {
      Raise(KURA_TRANSLOCK);
    }
    FTransLocked = true;
  }
  for (const auto& locks : FDataTableLocksList) locks->FLockStates.Include(lsTransLocked);
}

// States are cleared for every table before the OS unlock, however each table got its transaction
// state.
void TDataDirectoryLocks::TransUnlockDataDirectory() {
  for (const auto& locks : FDataTableLocksList) locks->FLockStates.Exclude(lsTransLocked);
  if (!FTransLocked) return;
  FTransLocked = false;
  if (!FReadOnly && FLockFile->IsOpen() &&
      !Unlock(*FLockFile, DirectoryTransRegion(*FDataEngine))) {
    Raise(KURA_TRANSUNLOCK);
  }
}

// Marking every table write-locked makes their WriteLock return false and their WriteUnlock skip
// the table write region while this lock is held.
void TDataDirectoryLocks::TransWriteLockDataDirectory() {
  if (!FTransWriteLocked) {
    TLockRegion region = DirectoryTransWriteRegion(*FDataEngine);
    if (!FReadOnly && FLockFile->IsOpen() &&
        !AcquireRange(*FLockFile, region.offset, region.length, FDataEngine->WriteLockRetries(),
                      FDataEngine->WriteLockWaitTime())) {
      Raise(KURA_TRANSLOCK);
    }
    FTransWriteLocked = true;
  }
  for (const auto& locks : FDataTableLocksList) locks->FLockStates.Include(lsWriteLocked);
}

void TDataDirectoryLocks::TransWriteUnlockDataDirectory() {
  for (const auto& locks : FDataTableLocksList) locks->FLockStates.Exclude(lsWriteLocked);
  if (!FTransWriteLocked) return;
  FTransWriteLocked = false;
  if (!FReadOnly && FLockFile->IsOpen() &&
      !Unlock(*FLockFile, DirectoryTransWriteRegion(*FDataEngine))) {
    Raise(KURA_TRANSUNLOCK);
  }
}

// Unlock results are ignored, as the method is noexcept; per table, regions covered by a
// directory-wide lock are skipped, and the directory regions are unlocked once at the end.
void TDataDirectoryLocks::ReleaseAllLocks() noexcept {
  // Without OS locking nothing is unlocked, and the states are kept.
  if (FReadOnly || !FLockFile->IsOpen()) return;
  const TDataEngine& e = *FDataEngine;
  for (const auto& locks : FDataTableLocksList) {
    TLockStates states = locks->FLockStates;
    if (states.Contains(lsReadLocked)) {
      Unlock(*FLockFile, TableReadSlot(e, locks->FTableID, locks->FReadLockSlot));
    }
    if (states.Contains(lsWriteLocked) && !FTransWriteLocked) {
      Unlock(*FLockFile, TableWriteRegion(e, locks->FTableID));
    }
    if (states.Contains(lsTransLocked) && !FTransLocked) {
      Unlock(*FLockFile, TableTransByte(e, locks->FTableID));
    }
    locks->FLockStates = TLockStates();
  }
  if (FTransWriteLocked) Unlock(*FLockFile, DirectoryTransWriteRegion(e));
  if (FTransLocked) Unlock(*FLockFile, DirectoryTransRegion(e));
  FTransWriteLocked = false;
  FTransLocked = false;
}

}  // namespace kura
