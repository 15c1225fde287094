/*
 * Runs one open table: its data, index and blob files, its lock-file entry (FDataTableLocks), OS
 * byte locks on the data file for records, the whole table and semaphores, transactions, buffer
 * flushing, change detection and its password. OpenTable opens data, index, blob in that order and
 * reads the headers under the lock-file read lock. CloseTable releases locks and closes files once
 * the use count is zero outside a transaction. Record and table locks released inside a
 * transaction move to transaction sets and are only unlocked at commit or rollback through
 * UnlockAll(true). Multi-step cleanups run each step through TFinalSteps and call Finish last.
 */
#include "engine/table/data_table.h"

#include <exception>
#include <utility>

#include "engine/base/final_steps.h"
#include "engine/table/data_directory.h"
#include "engine/io/data_engine.h"
#include "engine/table/data_password.h"
#include "engine/table/data_session.h"
#include "engine/io/engine_error.h"
#include "engine/io/error_codes.h"
#include "engine/io/lock_acquire.h"
#include "engine/io/lock_file.h"
#include "engine/io/lock_regions.h"
#include "engine/table/table_names.h"
#include "engine/format/data_file.h"
#include "engine/format/blob_file.h"
#include "engine/format/index_file.h"
#include "engine/format/index_page.h"
#include "engine/format/record.h"

namespace kura {

namespace {

}  // namespace

// FRequestedReadOnly keeps the mode that was asked for, while FReadOnly may later be raised by the
// files' own state. The semaphore bitmap is one larger than the semaphore range so that numbers 1
// to the range are used as bit indices directly.
TDataTable::TDataTable(TDataDirectory* Owner, const AnsiString& TableName,
                       const AnsiString& ErrorTableName, TTableMode Mode)
    : FDataDirectory(Owner),
      FTableName(TableName),
      FErrorTableName(ErrorTableName),
      FExclusive(Mode.Exclusive),
      FReadOnly(Mode.ReadOnly),
      FTemporary(Mode.Temporary),
      FRequestedReadOnly(Mode.ReadOnly),
      FDataFile(std::make_unique<TDataFile>(this)),
      FIndexFile(std::make_unique<TIndexFile>(this)),
      FBlobFile(std::make_unique<TBlobFile>(this)),
      FRecordLocks(8192),
      FTransactionRecordLocks(8192),
      FSemaphoreLocks(static_cast<uint32_t>(Owner->DataEngine()->SemaphoreLockRange() + 1)) {}

// Never lets an error out: a running transaction is rolled back with errors dropped, an exclusive,
// writable, non-temporary table writes its caches, then all locks are released and the files
// closed.
TDataTable::~TDataTable() {
  if (FInTransaction) {
    try {
      RollbackTransaction();
    } catch (const std::exception&) {
    }
  }
  if (FIsOpen) {
    if (FExclusive && !FReadOnly && !FTemporary) {
      try {
        FlushBuffers();
      } catch (const std::exception&) {
      }
    }
    ReleaseAllLocks();
    CloseFiles();
  }
}

// ---- Names and settings

TDataEngine* TDataTable::DataEngine() const { return FDataDirectory->DataEngine(); }

TDataSession* TDataTable::DataSession() const { return FDataDirectory->DataSession(); }

// Messages name the table by the error name when the caller gave one.
std::string TDataTable::ProperTableName() const {
  return FErrorTableName.empty() ? FTableName : FErrorTableName;
}

std::string TDataTable::ProperDatabaseName() const {
  return FDataDirectory->GetProperDataDirectoryName();
}

bool TDataTable::StrictChangeDetection() const { return DataSession()->StrictChangeDetection(); }

bool TDataTable::ForceBufferFlush() const { return DataSession()->ForceBufferFlush(); }

bool TDataTable::HasBlobFields() const {
  return FDataFile->IsOpen() && FDataFile->BlobFieldCount() > 0;
}

// Zero while there is no lock-file entry: for exclusive or marked read-only tables and after
// CloseFiles.
int32_t TDataTable::TableID() const {
  return FDataTableLocks != nullptr ? FDataTableLocks->TableID() : 0;
}

void TDataTable::Raise(uint16_t Code) const {
  TErrorContext context;
  context.table_name = ProperTableName();
  context.database_name = ProperDatabaseName();
  DataEngine()->RaiseError(Code, context);
}

// ---- Open and close

void TDataTable::OpenTable(bool SystemOpen, bool DoHeaderChecks) {
  // A client open counts its use before the already-open check, so every client open needs a
  // matching client close; a system open of an open table changes nothing.
  if (!SystemOpen) IncUseCount();
  if (FIsOpen) return;
  // Set before the files open; on failure the use taken above is returned, locks are released and
  // CloseFiles sets it back to false, so no half-open table remains.
  FIsOpen = true;
  try {
    OpenFiles(DoHeaderChecks);
  } catch (...) {
    if (!SystemOpen) DecUseCount();
    ReleaseAllLocks();
    CloseFiles();
    throw;
  }
}

void TDataTable::OpenFiles(bool DoHeaderChecks) {
  TDataEngine& engine = *DataEngine();
  const AnsiString& directory = FDataDirectory->Directory();
  const bool in_memory = FDataDirectory->InMemory();
  // Each file's name comes from the directory path, the table name and the engine's normal or
  // temporary extension for that kind of file.
  FDataFile->SetFileName(TableFileName(
      engine, directory, FTableName,
      FTemporary ? engine.DataTempExtension() : engine.DataExtension()));
  FIndexFile->SetFileName(TableFileName(
      engine, directory, FTableName,
      FTemporary ? engine.IndexTempExtension() : engine.IndexExtension()));
  FBlobFile->SetFileName(TableFileName(
      engine, directory, FTableName,
      FTemporary ? engine.BlobTempExtension() : engine.BlobExtension()));
  // All three files get the requested mode, not FReadOnly, before any of them opens.
  for (TBufferedFile* file : {static_cast<TBufferedFile*>(FDataFile.get()),
                              static_cast<TBufferedFile*>(FIndexFile.get()),
                              static_cast<TBufferedFile*>(FBlobFile.get())}) {
    file->SetExclusive(FExclusive);
    file->SetReadOnly(FRequestedReadOnly);
    file->SetInMemory(in_memory);
    file->SetTemporary(FTemporary);
  }

  // The data file settles the password before anything enciphered is read.
  FDataFile->OpenFile();
  FIndexFile->SetDataFile(FDataFile.get());
  OpenIndexFile();
  // The blob file opens only when the data header declares blob fields, with its block size taken
  // from that header; otherwise it stays closed and every later step skips it through IsOpen.
  if (FDataFile->BlobFieldCount() > 0) {
    FBlobFile->SetBlockSize(FDataFile->BlobBlockSize());
    FBlobFile->OpenFile();
  }

  // The table becomes read-only when any open file ended up read-only; a file marked read-only
  // forces it as well.
  FReadOnly = FDataFile->ReadOnly() || FIndexFile->ReadOnly() ||
              (FBlobFile->IsOpen() && FBlobFile->ReadOnly());
  FMarkedReadOnly = FDataFile->MarkedReadOnly() || FIndexFile->MarkedReadOnly() ||
                    (FBlobFile->IsOpen() && FBlobFile->MarkedReadOnly());
  if (FMarkedReadOnly) FReadOnly = true;

  // Only shared tables that can change get a lock-file entry; every later lock-file call checks
  // FDataTableLocks for null.
  if (!FExclusive && !FMarkedReadOnly) {
    FDataTableLocks = FDataDirectory->Locks()->AddDataTable(FTableName);
  }
  // Headers are read under the read lock when ReadLock grants it, and the lock is given back on
  // success and on failure alike.
  bool read_locked = FDataTableLocks != nullptr && FDataTableLocks->ReadLock();
  try {
    ReadHeaders();
    if (DoHeaderChecks) CheckHeaders();
  } catch (...) {
    if (read_locked) FDataTableLocks->ReadUnlock();
    throw;
  }
  if (read_locked) FDataTableLocks->ReadUnlock();
}

// Only a missing file or a read error is recovered here; any other index error reaches OpenTable,
// which closes everything again.
void TDataTable::OpenIndexFile() {
  try {
    FIndexFile->OpenFile();
    return;
  } catch (const EKuraEngineError& e) {
    if (e.ErrorCode() != KURA_OSENOENT && e.ErrorCode() != KURA_READERR) throw;
  }
  // A missing or unreadable index file is made anew and empty; the cursor rebuilds the
  // primary index from the records. A table opened read-only may not write: it goes on
  // without an index file (records are still readable in physical order), and the file is
  // left for the next writer to rebuild.
  FMissingIndex = true;
  FIndexFile->CloseFile();
  if (FRequestedReadOnly) return;
  // A fresh file gets its header and index definitions written with force, then is closed and
  // reopened through the normal open path.
  FIndexFile->CreateFile();
  FIndexFile->WriteHeader(true);
  FIndexFile->WriteIndexDefinitions(true);
  FIndexFile->CloseFile();
  FIndexFile->OpenFile();
}

void TDataTable::ReadHeaders() {
  if (FDataFile->IsOpen()) FDataFile->ReadHeader();
  if (FIndexFile->IsOpen()) FIndexFile->ReadHeader();
  if (FBlobFile->IsOpen()) FBlobFile->ReadHeader();
}

void TDataTable::CheckHeaders() {
  if (FDataFile->IsOpen()) FDataFile->CheckHeader();
  // A rebuilt or absent index has nothing to check against.
  if (FIndexFile->IsOpen() && !FMissingIndex) FIndexFile->CheckHeader();
  if (FBlobFile->IsOpen()) FBlobFile->CheckHeader();
}

// A closed table ignores the call. The client use is returned first; the table stays open while
// other uses remain or a transaction runs.
void TDataTable::CloseTable(bool FreeIfTemporary, bool SystemOpen) {
  if (!FIsOpen) return;
  if (!SystemOpen) DecUseCount();
  if (FUseCount > 0 || FInTransaction) return;
  TFinalSteps steps;
  // Exclusive writable tables write their caches and trim the buffers, unless a temporary table is
  // being freed, whose caches are discarded without writing.
  if (FExclusive && !FReadOnly) {
    steps.Run([&] {
      if (FreeIfTemporary && FTemporary) {
        FreeBuffers();
      } else {
        FlushBuffers({.AdjustBuffers = true});
      }
    });
  }
  // Ordinary locks, then transaction locks, then semaphores, then the lock-file locks; the table
  // is outside its transaction here, so each is really released.
  steps.Run([&] { UnlockAll(false); });
  steps.Run([&] { UnlockAll(true); });
  steps.Run([&] { UnlockAllSemaphores(); });
  if (FDataTableLocks != nullptr) {
    steps.Run([&] { FDataTableLocks->ReadUnlock(); });
    steps.Run([&] { FDataTableLocks->WriteUnlock(true); });
  }
  // A shared table of a directory that keeps tables open keeps its files and caches.
  if (!FDataDirectory->KeepTablesOpen() || SystemOpen || FExclusive) CloseFiles();
  steps.Finish();
}

// Unconditional teardown: every OS byte recorded in the bitmaps and flags is unlocked directly,
// bypassing UnlockRecord/UnlockTable, which would only defer them inside a transaction; then the
// bookkeeping is cleared. Lock-file errors are swallowed to keep the function noexcept.
void TDataTable::ReleaseAllLocks() noexcept {
  const TDataEngine& e = *DataEngine();
  if (FDataFile->IsOpen()) {
    // A record is in one of the two sets at a time, each holding its OS lock once.
    for (TDataBitmap* set : {&FRecordLocks, &FTransactionRecordLocks}) {
      for (uint32_t r = set->FindNext(1); r != TDataBitmap::kNotFound; r = set->FindNext(r + 1)) {
        TLockRegion region = RecordLockByte(e, static_cast<int32_t>(r));
        FDataFile->LockRegion(region.offset, region.length, false);
      }
    }
    if (FTableLock || FTransactionTableLock) {
      TLockRegion region = TableLockRegion(e);
      FDataFile->LockRegion(region.offset, region.length, false);
    }
    for (uint32_t s = FSemaphoreLocks.FindNext(1); s != TDataBitmap::kNotFound;
         s = FSemaphoreLocks.FindNext(s + 1)) {
      TLockRegion region = SemaphoreLockByte(e, static_cast<int32_t>(s));
      FDataFile->LockRegion(region.offset, region.length, false);
    }
  }
  FRecordLocks.Clear();
  FTransactionRecordLocks.Clear();
  FSemaphoreLocks.Clear();
  FTableLock = false;
  FTransactionTableLock = false;
  if (FDataTableLocks != nullptr) {
    try {
      FDataTableLocks->ReadUnlock();
    } catch (const std::exception&) {
    }
    try {
      FDataTableLocks->WriteUnlock(true);
    } catch (const std::exception&) {
    }
    try {
      // In an unrestricted directory transaction this table's transaction byte lies in the
      // directory's region (see MarkTransLocked in StartTransaction), so the table leaves it
      // alone; otherwise it unlocks it itself.
      if (!FDataDirectory->InTransaction() || FDataDirectory->RestrictedTransaction()) {
        FDataTableLocks->TransUnlock();
      }
    } catch (const std::exception&) {
    }
  }
}

// Closes in reverse open order (blob, index, data), ignoring errors, and resets the per-open state
// so a later OpenTable starts afresh.
void TDataTable::CloseFiles() noexcept {
  for (TBufferedFile* file : {static_cast<TBufferedFile*>(FBlobFile.get()),
                              static_cast<TBufferedFile*>(FIndexFile.get()),
                              static_cast<TBufferedFile*>(FDataFile.get())}) {
    try {
      file->CloseFile();
    } catch (const std::exception&) {
    }
  }
  FDataTableLocks = nullptr;
  FMissingIndex = false;
  FWrittenTo = false;
  FIsOpen = false;
}

// ---- Transactions

void TDataTable::StartTransaction(bool Restricted) {
  // Read-only tables never join a transaction and a second start is ignored. Exclusive tables
  // write their caches first, because rollback frees the caches and rereads the headers from disk.
  if (FReadOnly || FInTransaction) return;
  if (FExclusive) FlushBuffers();
  if (FDataTableLocks != nullptr) {
    if (Restricted) {
      // Restricted: this table's own transaction byte. If TransLock reports false, the transaction
      // still starts, but without change detection.
      if (FDataTableLocks->TransLock()) {
        try {
          // The transaction starts on the table as it is now; either way the caches are current.
          static_cast<void>(PerformChangeDetection());
        } catch (...) {
          FDataTableLocks->TransUnlock();
          throw;
        }
      }
    } else {
      // The directory's transaction region covers this table's byte.
      FDataTableLocks->MarkTransLocked();
      static_cast<void>(PerformChangeDetection());
    }
  }
  FRestrictedTransaction = Restricted;
  FInTransaction = true;
}

void TDataTable::CommitTransaction(bool ForceFlush, bool ReleaseLocks) {
  if (!FInTransaction) return;
  // Only a restricted transaction takes the table write lock around its commit; an unrestricted
  // one relies on the directory's region.
  const bool table_write_lock = FRestrictedTransaction && FDataTableLocks != nullptr;
  // Out of the transaction while the buffers are written.
  FInTransaction = false;
  // Without ReleaseLocks the changes are written but the transaction goes on: a write lock taken
  // only for this flush is given back, and FInTransaction is restored before Finish, so it holds
  // even when a step failed.
  if (!ReleaseLocks) {
    bool took_write = false;
    TFinalSteps steps;
    steps.Run([&] {
      if (table_write_lock && !FDataTableLocks->LockStates().Contains(lsWriteLocked)) {
        FDataTableLocks->WriteLock(false);
        took_write = true;
      }
      FlushBuffers({.ForceOSFlush = ForceFlush});
    });
    if (took_write) steps.Run([&] { FDataTableLocks->WriteUnlock(false); });
    FInTransaction = true;
    steps.Finish();
    return;
  }
  // If the write lock cannot be had, the table stays in its transaction, and the error propagates.
  if (table_write_lock) {
    try {
      FDataTableLocks->WriteLock(true);
    } catch (...) {
      FInTransaction = true;
      throw;
    }
  }
  TFinalSteps steps;
  steps.Run([&] { FlushBuffers({.AdjustBuffers = true, .ForceOSFlush = ForceFlush}); });
  if (table_write_lock) steps.Run([&] { FDataTableLocks->WriteUnlock(true); });
  // Runs with FInTransaction already false, so the deferred record and table locks are unlocked at
  // the OS instead of being deferred again.
  steps.Run([&] { UnlockAll(true); });
  FRestrictedTransaction = false;
  steps.Finish();
}

void TDataTable::RollbackTransaction() {
  if (!FInTransaction) return;
  // Cleared first for the same reason as in commit. Freeing the buffers and rereading the headers
  // from disk drops every uncommitted change.
  FInTransaction = false;
  TFinalSteps steps;
  steps.Run([&] { FreeBuffers({.AdjustBuffers = true, .ReadHeaders = true}); });
  steps.Run([&] { UnlockAll(true); });
  if (FRestrictedTransaction && FDataTableLocks != nullptr) {
    steps.Run([&] { FDataTableLocks->TransUnlock(); });
  }
  FRestrictedTransaction = false;
  steps.Finish();
}

// ---- Lock-file locks

TTableChange TDataTable::ReadLockTable() {
  // Returns Unchanged without taking anything when there is no lock-file entry, a table lock is
  // held, or ReadLock reports false. Otherwise the read lock stays with the caller and is returned
  // here only if change detection throws.
  if (FDataTableLocks == nullptr || FTableLock || !FDataTableLocks->ReadLock()) {
    return TTableChange::Unchanged;
  }
  try {
    return PerformChangeDetection();
  } catch (...) {
    FDataTableLocks->ReadUnlock();
    throw;
  }
}

void TDataTable::ReadUnlockTable() {
  if (FDataTableLocks != nullptr && !FTableLock) FDataTableLocks->ReadUnlock();
}

TTableChange TDataTable::WriteLockTable() {
  // WriteLock gets true outside a transaction and false inside; WriteUnlock gets the same value,
  // so the pairs match.
  if (FDataTableLocks == nullptr || FTableLock || !FDataTableLocks->WriteLock(!FInTransaction)) {
    return TTableChange::Unchanged;
  }
  try {
    return PerformChangeDetection();
  } catch (...) {
    FDataTableLocks->WriteUnlock(!FInTransaction);
    throw;
  }
}

void TDataTable::WriteUnlockTable() {
  if (FDataTableLocks != nullptr && !FTableLock) FDataTableLocks->WriteUnlock(!FInTransaction);
}

TTableChange TDataTable::ReadLockForCacheMiss() { return ReadLockTable(); }

// ---- Record, table and semaphore locks (data file)

bool TDataTable::AcquireDataFileRange(int64_t Offset, int64_t Length) {
  // Retries and wait come from the session's settings.
  const TDataSession& session = *DataSession();
  return AcquireRange(*FDataFile, Offset, Length, session.LockRetries(), session.LockWait());
}

// Valid records are 1 to RecordLockRange; a record already in the held set raises. A record in the
// transaction set already owns its OS byte, so it only moves back. Example: in a transaction, lock
// 5, unlock 5 (moved to the transaction set), lock 5 again: no OS call, and the bit moves from the
// transaction set to the held set.
TTableChange TDataTable::LockRecord(int32_t RecordToLock) {
  if (!Locking()) return TTableChange::Unchanged;
  if (FTableLock || FTransactionTableLock) return TTableChange::Unchanged;
  if (RecordToLock <= 0 || RecordToLock > DataEngine()->RecordLockRange() ||
      FRecordLocks.TestBit(static_cast<uint32_t>(RecordToLock))) {
    Raise(KURA_RECLOCKFAILED);
  }
  const uint32_t record = static_cast<uint32_t>(RecordToLock);
  bool changed = false;
  if (!FTransactionRecordLocks.TestBit(record)) {
    const bool strict = StrictChangeDetection();
    const TDataSession& session = *DataSession();
    // Only the non-strict mode takes the table read lock before the first try, and its change
    // detection result counts toward the answer.
    if (!strict) changed = ReadLockTable() == TTableChange::Changed;
    TLockRegion region = RecordLockByte(*DataEngine(), RecordToLock);
    for (uint32_t failures = 0;
         !FDataFile->LockRegion(region.offset, region.length, true);) {
      // The holder may need the table write lock to finish its change: give the read lock
      // back while waiting.
      ReadUnlockTable();
      // With LockRetries 15 the sixteenth refusal raises; each of the fifteen waits before that
      // lasts LockWait milliseconds.
      if (++failures > session.LockRetries()) Raise(KURA_RECLOCKFAILED);
      platform::SleepMilliseconds(session.LockWait());
      if (ReadLockTable() == TTableChange::Changed) changed = true;
    }
  }
  FRecordLocks.SetBit(record);
  FTransactionRecordLocks.ClearBit(record);
  return changed ? TTableChange::Changed : TTableChange::Unchanged;
}

// A record held in neither set, or a number of zero or less, raises.
void TDataTable::UnlockRecord(int32_t RecordToUnlock) {
  if (!Locking() || FTableLock) return;
  const uint32_t record = static_cast<uint32_t>(RecordToUnlock);
  if (RecordToUnlock <= 0 ||
      (!FRecordLocks.TestBit(record) && !FTransactionRecordLocks.TestBit(record))) {
    Raise(KURA_UNLOCKFAILED);
  }
  FRecordLocks.ClearBit(record);
  // Inside a transaction the OS lock is kept and the record moves to the transaction set until
  // commit or rollback.
  if (FInTransaction) {
    FTransactionRecordLocks.SetBit(record);
    return;
  }
  FTransactionRecordLocks.ClearBit(record);
  TLockRegion region = RecordLockByte(*DataEngine(), RecordToUnlock);
  if (!FDataFile->LockRegion(region.offset, region.length, false)) Raise(KURA_UNLOCKFAILED);
}

// Refused while a table lock or any record lock, including deferred ones, is held.
TTableChange TDataTable::LockTable() {
  if (!Locking()) return TTableChange::Unchanged;
  if (FTableLock || FRecordLocks.Count() > 0 || FTransactionRecordLocks.Count() > 0) {
    Raise(KURA_LOCKED);
  }
  TLockRegion region = TableLockRegion(*DataEngine());
  bool took = false;
  // A deferred table lock of this transaction already owns the OS range and is just made active
  // again.
  if (!FTransactionTableLock) {
    if (!AcquireDataFileRange(region.offset, region.length)) Raise(KURA_LOCKED);
    took = true;
  }
  TTableChange changed = TTableChange::Unchanged;
  // Change detection runs only when the lock-file entry holds no lock state; the OS range taken
  // here is given back if it throws.
  if (FDataTableLocks->LockStates().Empty()) {
    try {
      changed = PerformChangeDetection();
    } catch (...) {
      if (took) FDataFile->LockRegion(region.offset, region.length, false);
      throw;
    }
  }
  FTableLock = true;
  return changed;
}

// Like UnlockRecord: inside a transaction the table lock is deferred rather than released.
void TDataTable::UnlockTable() {
  if (!Locking()) return;
  if (!FTableLock && !FTransactionTableLock) Raise(KURA_UNLOCKFAILED);
  FTableLock = false;
  if (FInTransaction) {
    FTransactionTableLock = true;
    return;
  }
  FTransactionTableLock = false;
  TLockRegion region = TableLockRegion(*DataEngine());
  if (!FDataFile->LockRegion(region.offset, region.length, false)) Raise(KURA_UNLOCKFAILED);
}

// Valid numbers are 1 to SemaphoreLockRange. Numbers out of range, already held or not acquired
// report false rather than raising.
bool TDataTable::LockSemaphore(int32_t SemaphoreToLock) {
  if (SemaphoreToLock <= 0 || SemaphoreToLock > DataEngine()->SemaphoreLockRange()) return false;
  const uint32_t semaphore = static_cast<uint32_t>(SemaphoreToLock);
  // Held already by this object: the OS would refuse it after every retry.
  if (FSemaphoreLocks.TestBit(semaphore)) return false;
  TLockRegion region = SemaphoreLockByte(*DataEngine(), SemaphoreToLock);
  if (!AcquireDataFileRange(region.offset, region.length)) return false;
  FSemaphoreLocks.SetBit(semaphore);
  return true;
}

bool TDataTable::UnlockSemaphore(int32_t SemaphoreToUnlock) {
  if (SemaphoreToUnlock <= 0 || SemaphoreToUnlock > DataEngine()->SemaphoreLockRange()) {
    return false;
  }
  const uint32_t semaphore = static_cast<uint32_t>(SemaphoreToUnlock);
  // Only what this object holds: the OS lock table is shared by every session of the process.
  if (!FSemaphoreLocks.TestBit(semaphore)) return false;
  TLockRegion region = SemaphoreLockByte(*DataEngine(), SemaphoreToUnlock);
  if (!FDataFile->LockRegion(region.offset, region.length, false)) return false;
  FSemaphoreLocks.ClearBit(semaphore);
  return true;
}

// Each UnlockRecord clears its own bit, and the search goes on from r + 1. The callers here run it
// outside the transaction, so every lock is released at the OS.
void TDataTable::UnlockAll(bool TransactionLocks) {
  TFinalSteps steps;
  TDataBitmap& records = TransactionLocks ? FTransactionRecordLocks : FRecordLocks;
  for (uint32_t r = records.FindNext(1); r != TDataBitmap::kNotFound;
       r = records.FindNext(r + 1)) {
    steps.Run([&] { UnlockRecord(static_cast<int32_t>(r)); });
  }
  // The table lock of the chosen set is released after the records.
  if (TransactionLocks ? FTransactionTableLock : FTableLock) steps.Run([&] { UnlockTable(); });
  steps.Finish();
}

// Failures are ignored: UnlockSemaphore reports false and that bit stays set.
void TDataTable::UnlockAllSemaphores() {
  for (uint32_t s = FSemaphoreLocks.FindNext(1); s != TDataBitmap::kNotFound;
       s = FSemaphoreLocks.FindNext(s + 1)) {
    UnlockSemaphore(static_cast<int32_t>(s));
  }
}

// Own locks answer true at once. Otherwise the OS byte is tried and given back immediately, so a
// refusal means another holder.
bool TDataTable::RecordIsLocked(int32_t RecordNum) {
  if (RecordNum <= 0) return false;
  const uint32_t record = static_cast<uint32_t>(RecordNum);
  if (FTableLock || FTransactionTableLock || FRecordLocks.TestBit(record) ||
      FTransactionRecordLocks.TestBit(record)) {
    return true;
  }
  // Records beyond the lockable range, or tables without locking, answer false without probing.
  if (!Locking() || RecordNum > DataEngine()->RecordLockRange()) return false;
  TLockRegion region = RecordLockByte(*DataEngine(), RecordNum);
  if (!FDataFile->LockRegion(region.offset, region.length, true)) return true;
  FDataFile->LockRegion(region.offset, region.length, false);
  return false;
}

bool TDataTable::TableIsLocked() {
  if (FTableLock || FTransactionTableLock) return true;
  // Own record locks make the answer false without probing the OS range.
  if (!Locking() || FRecordLocks.Count() > 0 || FTransactionRecordLocks.Count() > 0) return false;
  TLockRegion region = TableLockRegion(*DataEngine());
  if (!FDataFile->LockRegion(region.offset, region.length, true)) return true;
  FDataFile->LockRegion(region.offset, region.length, false);
  return false;
}

bool TDataTable::CheckForRecordLock(int32_t RecordNum) const {
  return RecordNum > 0 && FRecordLocks.TestBit(static_cast<uint32_t>(RecordNum));
}

bool TDataTable::CheckForTransactionRecordLock(int32_t RecordNum) const {
  return RecordNum > 0 && FTransactionRecordLocks.TestBit(static_cast<uint32_t>(RecordNum));
}

bool TDataTable::SemaphoreIsLocked(int32_t Semaphore) const {
  return Semaphore > 0 && FSemaphoreLocks.TestBit(static_cast<uint32_t>(Semaphore));
}

// ---- Buffers

TReadResult TDataTable::GetRecord(int32_t RecordNum, TRecord** Record, TReadAhead ReadAhead) {
  return FDataFile->GetRecord(RecordNum, Record, ReadAhead);
}

void TDataTable::PutRecord(TRecord* Record) { FDataFile->PutRecord(Record); }

TReadResult TDataTable::GetPage(int32_t IndexPos, int32_t PageNum, TPage** Page) {
  return FIndexFile->GetPage(IndexPos, PageNum, Page);
}

void TDataTable::PutPage(TPage* Page) { FIndexFile->PutPage(Page); }

// Returns whether anything was written; a read-only table writes nothing.
bool TDataTable::FlushBuffers(TFlushOptions Options) {
  if (FReadOnly) return false;
  // Inside a transaction nothing reaches the files; only the requested header stamps are updated.
  if (FInTransaction) {
    UpdateHeaderStamps(Options.ForceDataHeader, Options.ForceIndexHeader,
                       Options.ForceBlobHeader);
    return false;
  }
  // The OS flush runs when it was asked for or the session forces it.
  const bool os_flush = Options.ForceOSFlush || ForceBufferFlush();
  bool data_header = false, index_header = false, blob_header = false, anything = false;
  // The chains first: a record that reaches the disk names blocks that are already there.
  if (FBlobFile->IsOpen()) {
    bool blocks = FBlobFile->FlushBuffers();
    blob_header = FBlobFile->WriteHeader(Options.ForceBlobHeader || blocks);
    if (blocks || blob_header) {
      anything = true;
      if (os_flush) FBlobFile->Flush();
    }
    if (Options.AdjustBuffers) FBlobFile->AdjustBuffers();
  }
  if (FDataFile->IsOpen()) {
    bool blocks = FDataFile->FlushBuffers();
    data_header = FDataFile->WriteHeader(Options.ForceDataHeader || blocks);
    bool definitions = FDataFile->WriteFieldDefinitions();
    if (blocks || data_header || definitions) {
      anything = true;
      if (os_flush) FDataFile->Flush();
    }
    if (Options.AdjustBuffers) FDataFile->AdjustBuffers();
  }
  if (FIndexFile->IsOpen()) {
    bool blocks = FIndexFile->FlushBuffers();
    index_header = FIndexFile->WriteHeader(Options.ForceIndexHeader || blocks);
    bool definitions = FIndexFile->WriteIndexDefinitions(false);
    if (blocks || index_header || definitions) {
      anything = true;
      if (os_flush) FIndexFile->Flush();
    }
    if (Options.AdjustBuffers) FIndexFile->AdjustBuffers();
  }
  // Other programs compare only the data header's stamp: it must move with every change.
  if ((index_header || blob_header) && !data_header && FDataFile->IsOpen()) {
    // Example: only an index page changed, so the index header was written but the data header was
    // not; it is forced here.
    FDataFile->WriteHeader(true);
    if (os_flush) FDataFile->Flush();
  }
  return anything;
}

void TDataTable::UpdateHeaderStamps(bool UpdateDataHeader, bool UpdateIndexHeader,
                                    bool UpdateBlobHeader) {
  if (UpdateDataHeader && FDataFile->IsOpen()) FDataFile->UpdateHeaderStamp();
  if (UpdateIndexHeader && FIndexFile->IsOpen()) FIndexFile->UpdateHeaderStamp();
  if (UpdateBlobHeader && FBlobFile->IsOpen()) FBlobFile->UpdateHeaderStamp();
}

// Drops cached blocks without writing them; with ReadHeaders the headers come back from disk,
// which is how rollback forgets header changes.
void TDataTable::FreeBuffers(TFreeBuffersOptions Options) {
  if (FDataFile->IsOpen()) {
    FDataFile->FreeBuffers();
    if (Options.AdjustBuffers) FDataFile->AdjustBuffers();
    if (Options.ReadHeaders) FDataFile->ReadHeader();
  }
  if (FIndexFile->IsOpen()) {
    FIndexFile->FreeBuffers();
    if (Options.AdjustBuffers) FIndexFile->AdjustBuffers();
    if (Options.ReadHeaders) FIndexFile->ReadHeader();
    if (Options.ReadIndexes) FIndexFile->ReadIndexDefinitions();
  }
  if (FBlobFile->IsOpen()) {
    FBlobFile->FreeBuffers();
    if (Options.AdjustBuffers) FBlobFile->AdjustBuffers();
    if (Options.ReadHeaders) FBlobFile->ReadHeader();
  }
}

// Skipped when the session forces flushes, since FlushBuffers then flushes the OS buffers after
// each write.
void TDataTable::FlushOSBuffers() {
  if (FReadOnly || ForceBufferFlush()) return;
  if (FDataFile->IsOpen()) FDataFile->Flush();
  if (FIndexFile->IsOpen()) FIndexFile->Flush();
  if (FBlobFile->IsOpen()) FBlobFile->Flush();
}

// The data file decides whether the table changed; on a change every cache is dropped and the
// index and blob headers are reread.
TTableChange TDataTable::PerformChangeDetection() {
  if (!FDataFile->IsOpen() || !FDataFile->CheckForChanges()) return TTableChange::Unchanged;
  FDataFile->FreeBuffers();
  if (FIndexFile->IsOpen()) {
    FIndexFile->ReadHeader();
    FIndexFile->FreeBuffers();
  }
  if (FBlobFile->IsOpen()) {
    FBlobFile->ReadHeader();
    FBlobFile->FreeBuffers();
  }
  return TTableChange::Changed;
}

std::unique_ptr<TRecord> TDataTable::CreateRecord() {
  return std::make_unique<TRecord>(FDataFile.get());
}

std::unique_ptr<TPage> TDataTable::CreatePage(int32_t IndexPos) {
  auto page = std::make_unique<TPage>(FIndexFile.get());
  page->Initialize(IndexPos);
  return page;
}

// ---- Passwords

bool TDataTable::AskForPassword() { return DataSession()->AskForPassword(); }

// The first listed password whose key deciphers the check value wins, and the table keeps its own
// copy sharing that cipher context. Otherwise the hook is asked again and again while it says yes
// and adds a password.
void TDataTable::VerifyDigest(const uint8_t Digest[16]) {
  TDataSession& session = *DataSession();
  for (;;) {
    if (TDataPassword* password = session.FindPasswordForDigest(Digest)) {
      auto copy = std::make_unique<TDataPassword>(DataEngine(), &session);
      copy->Copy(*password);
      FDataPassword = std::move(copy);
      return;
    }
    // Asking again only makes sense when the hook gave the session something new to try.
    uint32_t revision = session.PasswordRevision();
    // Example: a hook that answers true but adds only an already-listed text leaves the revision
    // unchanged, so this raises instead of looping forever.
    if (!AskForPassword() || session.PasswordRevision() == revision) {
      Raise(KURA_NOTSUFFTABLERIGHTS);
    }
  }
}

// Same loop, but by password text; the check value of the found password is written into
// CheckValue.
void TDataTable::GetDigestForPassword(const AnsiString& Value, uint8_t CheckValue[16]) {
  TDataSession& session = *DataSession();
  for (;;) {
    if (TDataPassword* password = session.GetDataPassword(Value)) {
      auto copy = std::make_unique<TDataPassword>(DataEngine(), &session);
      copy->Copy(*password);
      FDataPassword = std::move(copy);
      FDataPassword->GetCheckValue(CheckValue);
      return;
    }
    uint32_t revision = session.PasswordRevision();
    if (!AskForPassword() || session.PasswordRevision() == revision) {
      Raise(KURA_NOTSUFFTABLERIGHTS);
    }
  }
}

bool TDataTable::IsEncrypted() const { return FDataFile->IsOpen() && FDataFile->Encrypted(); }

void TDataTable::Encrypt(uint8_t* Buffer, size_t Size) {
  // Nothing of an encrypted table is ever written or read without its key.
  if (!FDataPassword) Raise(KURA_NOTSUFFTABLERIGHTS);
  FDataPassword->Encrypt(Buffer, Size);
}

void TDataTable::Decrypt(uint8_t* Buffer, size_t Size) {
  if (!FDataPassword) Raise(KURA_NOTSUFFTABLERIGHTS);
  FDataPassword->Decrypt(Buffer, Size);
}

}  // namespace kura
