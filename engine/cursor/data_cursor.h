// TDataCursor: one user's view of one table: its own position, active index and range, and its
// own copies of the field definitions, laid over the TDataTable that every cursor of the same
// directory object shares.
//
// Life cycle. Created closed and registered with its directory; SetTableName (and the modes
// Exclusive, ReadOnly) only while closed; OpenCursor borrows the shared table from the directory
// and leaves the cursor before the first record of the primary index (physical order for a
// source-table cursor); CloseCursor gives the table back. A failing open leaves the cursor
// closed and the table's use count as it was. The destructor closes (errors swallowed) and
// unregisters.
//
// Position (TPosition). With an index the position is a private copy of the current leaf page,
// the slot of the current key in it and the key's rank in the index (Place), and the flags
// AtBOF/AtEOF:
//   neither       on a record
//   AtBOF only    before the first record (the copy holds the first visible key)
//   AtEOF only    after the last record (the copy holds the last visible key)
//   both          empty: no visible record
// Without an index (position 255, physical order) it is the slot number RecordNumber and the
// flags; every slot of the data file is visible then, deleted ones included. The ends of the
// order are results, not errors: KURA_BOF, KURA_EOF and KURA_NOCURRREC come back as return
// values with the caller's buffer zero-filled.
//
// Other programs' changes. Every read operation starts by comparing the table's update stamps
// with the cursor's copy and repositions by the key of its current record image when they
// differ; with the session's strict change detection it holds the table read lock for its whole
// length instead. A read that misses the cache takes the table read lock itself; when that finds
// a foreign change the caches are dropped and the operation starts again on fresh pages, so that
// it never combines pages of two states of the table. Every lock an operation takes is released
// when it ends, on every path. Exclusive and marked-read-only cursors never lock and never see
// foreign changes.
//
// Ownership: the cursor owns its record images, its page copy and its field definitions; it
// borrows the table (the directory owns it) and the directory, which must outlive the cursor.
// Operations that need an open cursor raise KURA_NOCURRREC on a closed one; the properties of a
// closed cursor are zero or empty. One thread at a time; nothing here guards concurrent calls on
// one cursor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/ansi_string.h"
#include "engine/base/safe_object.h"
#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/filter_bitmap.h"
#include "engine/cursor/index_tree.h"
#include "engine/cursor/index_walker.h"
#include "engine/cursor/text_index_upkeep.h"
#include "engine/format/field_definition.h"
#include "engine/format/index_definition.h"
#include "engine/format/index_key.h"
#include "engine/io/error_context.h"
#include "engine/io/locale_char_map.h"
#include "engine/io/read_ahead.h"
#include "engine/io/table_change.h"
#include "engine/table/table_options.h"

namespace kura {

class TDataDirectory;
class TDataEngine;
class TDataFile;
class TDataTable;
class TPage;
class TRecord;

// Key field numbers and per-field descending flags of an index (entry i - 1 is key field i).
using TKeyFields = std::array<uint16_t, kMaxKeyFields>;
using TDescendingKeyFields = std::array<bool, kMaxKeyFields>;

// `FIndex.Pos` while OpenCursor has not selected an index yet.
constexpr uint8_t kIndexNotSelected = 128;

// The range key buffers hold one key of at most this many bytes.
constexpr size_t kRangeBufferSize = kMaxKeySize;

// Options of the record writes; the defaults are those of a data set's post.
struct TAppendOptions {
  bool RefreshFilter = true;
  bool SetRecordHash = true;
  bool SkipKeyChecks = false;
  bool SkipAutoInc = false;
  // Keep bytes 1..4 of the caller's image in the stored record (else they are zero).
  bool CopyRecordNo = false;
};
struct TModifyOptions {
  // Ends a pessimistic edit: the record lock taken when it began is given back.
  bool UnlockIt = true;
  bool RefreshFilter = true;
  bool SkipKeyChecks = false;
};
struct TDeleteOptions {
  bool RefreshFilter = true;
};
// What TDataCursor::FlushBuffers does; every field left out is false.
struct TCursorFlushOptions {
  bool ForceFlush = false;        // writes even through an exclusive cursor
  bool AdjustBuffers = false;     // resizes the caches afterwards
  bool ForceDataHeader = false;   // writes (or, exclusive, advances) the header even unchanged
  bool ForceIndexHeader = false;
  bool ForceBlobHeader = false;
};

// A cursor holds at most this many open BLOB values.
constexpr size_t kMaxOpenBlobs = 128;

class TDataCursor : public TSafeObject, private TReadAheadSource {
 public:
  // A closed cursor registered with `Owner`.
  explicit TDataCursor(TDataDirectory* Owner);
  ~TDataCursor() override;

  // Closes the cursor (CloseCursor(true)) and forgets everything it set up.
  void Reset();

  // ---- Names and modes (only while closed: KURA_TABLEOPEN otherwise)

  // Keeps the part after the last "\" or ":", without a trailing data extension (any case),
  // cut to 60 characters.
  void SetTableName(const AnsiString& Value);
  void SetErrorTableName(const AnsiString& Value);
  const AnsiString& TableName() const { return FTableName; }
  const AnsiString& ErrorTableName() const { return FErrorTableName; }
  // The error table name when set, else the table name.
  const AnsiString& ProperTableName() const;
  AnsiString ProperDataDirectoryName() const;

  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value);
  // Read-only as asked for, or forced on by a read-only table.
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  // Roles of internal opens (SQL result sets, source tables, temporary and system opens) and of
  // maintenance; an ordinary table cursor has all of them off.
  void SetResultSet(bool Value) { FResultSet = Value; }
  void SetSourceTable(bool Value) { FSourceTable = Value; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  void SetSystemOpen(bool Value) { FSystemOpen = Value; }
  void SetRepairing(bool Value) { FRepairing = Value; }
  void SetAlteringStructure(bool Value) { FAlteringStructure = Value; }
  bool NoCursorChangeDetection() const { return FNoCursorChangeDetection; }
  void SetNoCursorChangeDetection(bool Value) { FNoCursorChangeDetection = Value; }

  // ---- Open and close

  // Opens on TableName(); nothing when open. Every open asks the directory for the table.
  // Raises the table's open errors, KURA_OSEACCES for an exclusive conflict, and whatever the
  // index rebuild of a table with a missing index file raises; the cursor is then closed again.
  void OpenCursor();
  // Gives the table back; nothing when closed. The cursor is closed afterwards even when the
  // table's close raised (the error then propagates).
  void CloseCursor(bool FreeIfTemporary = true);
  bool IsOpen() const { return FIsOpen; }

  // ---- Index selection

  // Selects the index whose name equals Value without regard to case ("" is the primary index)
  // and keeps the current record current, now in the new order; drops the range. Nothing when
  // that index is active already. KURA_INVALIDINDEXNAME (index and position unchanged) when no
  // index has the name.
  void SetIndexName(const AnsiString& Value);
  // The same by position: 0 primary, 1..IndexCount secondary, 255 physical order; other
  // positions raise KURA_INVALIDINDEXNAME.
  void SetIndexPos(uint8_t Value);
  const AnsiString& IndexName() const { return FIndex.Name; }
  uint8_t IndexPos() const { return FIndex.Pos; }
  bool IsPhysicalNavigation() const { return FIndex.Pos == kNoIndexPos; }
  uint16_t KeySize() const { return FIndex.KeySize; }
  uint8_t KeyFieldCount() const { return FIndex.KeyFieldCount; }
  const TKeyFields& KeyFields() const { return FIndex.KeyFields; }
  bool KeyUnique() const { return FIndex.Unique; }
  bool KeyDescending() const { return FIndex.Descending; }
  bool KeyCaseInsensitive() const { return FIndex.CaseInsensitive; }
  uint8_t CompressionType() const { return FIndex.CompressionType; }
  bool NoKeyStatistics() const { return FIndex.NoStatistics; }
  uint8_t IndexCount() const;
  bool AutoPrimaryIndex() const;
  // The table's definition at a position, or nullptr.
  const TIndexDefinition* GetIndexDefinition(uint8_t CurIndexPos) const;

  // Keys of the active index (an index must be active).
  void GetKeyValues(const uint8_t* RecordBuffer, uint8_t* KeyBuffer) const;
  int CompareKeys(const uint8_t* KeyA, const uint8_t* KeyB, size_t Length) const;
  // Overwrite the key bytes from `Length` on so that the key sorts before (Low) or after (High)
  // every key that shares its first `Length` bytes.
  void FillKeyLow(uint8_t* KeyBuffer, size_t Length) const;
  void FillKeyHigh(uint8_t* KeyBuffer, size_t Length) const;
  // The comparison length of the first `FieldCount` key fields.
  size_t KeyLengthOfFields(int FieldCount) const;

  // ---- Change detection

  // Changed when the table's update stamps differ from the cursor's copy (never for an exclusive
  // or marked-read-only cursor). Nothing is discarded here; CheckForTableChanges resynchronises.
  TTableChange PerformChangeDetection() const;
  void SynchLastUpdateStamps();
  // Takes and releases the table read lock: repositions when anything changed.
  void Refresh();
  // Repositions unconditionally.
  void ForceRefresh();
  // Rereads the current record image (read-ahead in Direction: 0 none, 1 forward, 2 backward).
  void RefreshCurrentRecord(uint8_t Direction);
  // Finds the current record again in the current order.
  void RepositionCurrentRecord();
  // Recomputes the range's sequence numbers (and, with filters, the filter bitmap).
  void RefreshRangeAndFilters();

  // ---- Locks (nothing for exclusive or marked-read-only cursors, semaphores excepted). The
  // table's lock errors propagate. A lock that finds a foreign change repositions the cursor.

  void ReadLockTable();
  void ReadUnlockTable();
  void WriteLockTable();
  void WriteUnlockTable();
  // RecordToLock 0 is the current record.
  void LockRecord(int32_t RecordToLock = 0);
  void UnlockRecord(int32_t RecordToUnlock = 0);
  bool RecordIsLocked();
  bool TableIsLocked();
  void LockTable();
  void UnlockTable();
  bool LockSemaphore(int32_t SemaphoreToLock);
  bool UnlockSemaphore(int32_t SemaphoreToUnlock);

  // ---- Range on the active index

  // Begin and end keys from key buffers (KeysProvided) or built from record buffers. A field
  // count from 1 to KeyFieldCount - 1, or any count on a non-unique index (0 there meaning all
  // key fields), limits the key to those fields: the rest is filled to sort lowest (begin) or
  // highest (end). A null buffer is an all-zero key. Repositions the current record.
  void SetRange(bool KeysProvided, const uint8_t* BeginBuffer, int BeginFieldCount,
                const uint8_t* EndBuffer, int EndFieldCount);
  void ResetRange();
  bool RangeInEffect() const { return FRange.InEffect; }

  // ---- Writing back

  // A shared cursor (or with ForceFlush) writes every dirty buffer and the changed or forced
  // headers; an exclusive one only advances the stamps, keeping its changes in the cache. The
  // cursor then takes the new stamps as its own.
  void FlushBuffers(TCursorFlushOptions Options = {});
  void FlushOSBuffers();
  void FreeBuffers(TFreeBuffersOptions Options = {});

  // ---- Guards

  void CheckExclusive() const;    // KURA_NEEDEXCLACCESS
  void CheckNotReadOnly() const;  // KURA_OSEACCES
  void CheckNotOpen() const;      // KURA_TABLEOPEN
  void CheckTransaction();
  // Raises ErrorCode with the cursor's names and the message; nothing for 0.
  void CheckError(uint16_t ErrorCode, const AnsiString& ErrorMsg = {}) const;

  // ---- Navigation

  void SetToBegin();
  void SetToEnd();
  // True when RecordNumber() now equals Value; 0 leaves the cursor before the first record,
  // RecordCount() + 1 after the last.
  bool SetToRecordNumber(int32_t Value);
  // Bookmarks are BookmarkSize() bytes: the whole key of the current slot, or the 4-byte slot
  // number in physical order.
  uint16_t BookmarkSize() const;
  void GetBookmark(uint8_t* BookmarkBuffer) const;
  void ClearBookmark(uint8_t* BookmarkBuffer) const;
  int CompareBookmarks(const uint8_t* FirstBuffer, const uint8_t* SecondBuffer) const;
  // Positions on the bookmarked record or, when it is gone, on the next one in order. True with
  // NearSet; otherwise true only when the bookmark of the new position equals the given one.
  bool SetToBookmark(const uint8_t* BookmarkBuffer, bool NearSet,
                     bool SuppressChangeDetection = false);

  // 0, KURA_BOF, KURA_EOF or KURA_NOCURRREC; RecordBuffer (RecordSize() bytes, may be null) gets
  // the record image or zeros. With LockIt (an edit begins) the image is kept as the record
  // before the edit; the pessimistic protocol locks the record; a record that changed since the
  // caller's image was read raises KURA_KEYORRECDELETED (the record is unlocked again).
  uint16_t GetCurrentRecord(uint8_t* RecordBuffer, bool LockIt = false);
  uint16_t GetNextRecord(uint8_t* RecordBuffer);
  uint16_t GetPriorRecord(uint8_t* RecordBuffer);
  // A fresh record with the current record's field values (auto-increment fields left out, BLOB
  // fields left empty); 0 or the code GetCurrentRecord would give.
  uint16_t CloneCurrentRecord(uint8_t* RecordBuffer);

  // 1-based within the range (0 when there is no current key); the number of visible records;
  // the table's live records.
  int32_t RecordNumber() const;
  int32_t RecordCount() const;
  int32_t TotalRecordCount() const;
  int32_t PhysicalRecordNumber() const;
  bool IsBOF() const { return FPosition.AtBOF; }
  bool IsEOF() const { return FPosition.AtEOF; }

  // The number of consecutive record slots a read of the current record in `Direction` (1
  // forward, else backward) should fetch, 1..Maximum (the data file asks on a cache miss).
  int32_t GetReadAheadEstimate(int Direction, int32_t Maximum);

  // ---- Find and Locate (each one read operation: a foreign change met on the way restarts it)
  //
  // Search values come in a record image (RecordSize() bytes) holding them in their fields; a
  // null flag asks for a null field. Bad arguments raise before anything is read:
  // KURA_INDEXLIMIT for no field or more than 128, KURA_OUTOFRANGE for a field number the table
  // does not have or a partial length longer than the last field's key bytes,
  // KURA_SEARCHCOLREQD for a BLOB field.

  // The first record, in the active order, whose `NumberOfFields` fields `Fields` hold the
  // values of `RecordBuffer` (case-insensitively for strings when asked; the last field, when a
  // string, on its first `LastPartialLength` bytes when that is not 0). Searches an index whose
  // leading key fields are those fields (unless a range on another index is set), otherwise
  // walks the active order. Found: the cursor stands on it in the active order and its image
  // goes to `NewRecordBuffer` (may be null). Not found, or a null `RecordBuffer`: false, and the
  // cursor and `NewRecordBuffer` are left exactly as they were.
  bool Locate(uint16_t NumberOfFields, const TKeyFields& Fields, const uint8_t* RecordBuffer,
              bool IsCaseInsensitive, uint16_t LastPartialLength, uint8_t* NewRecordBuffer);
  // A key search in the active index (KURA_INVALIDINDEXNAME in physical order). `Buffer` is a
  // whole key (KeyProvided) or a record image; `SearchFieldCount` leading key fields (0: all)
  // and `PartialLength` bytes of the next one limit the comparison. An exact search that misses
  // leaves the cursor as it was; a soft seek (IsSoftSeek) stands on the first key not below the
  // search key, or on the last record when there is none, and tells whether that key matched.
  // `NewRecordBuffer` (may be null) gets the image of the record the cursor then stands on,
  // except after a miss of an exact search.
  bool Find(bool KeyProvided, const uint8_t* Buffer, int SearchFieldCount, bool IsSoftSeek,
            uint16_t PartialLength, uint8_t* NewRecordBuffer);
  // Whether `Second` can serve a search described by `First` (see the .cpp for the rules).
  bool CompareIndexDefinitions(const TIndexDefinition& First, const TIndexDefinition& Second,
                               bool PartialFieldsMatch, bool DescendingFieldsMatch) const;
  // The first index position (primary first) whose leading key fields are `Fields` in order.
  bool IndexAvailableForFields(uint16_t NumberOfFields, const TKeyFields& Fields,
                               bool IsCaseInsensitive, bool MatchDescending,
                               uint8_t* AvailableIndexPos) const;
  // Makes the index with the smallest key that starts with `FieldNum` the active one (as
  // SetIndexPos does: the current record stays current, the range goes); false when none fits.
  bool ChangeToIndexForFields(uint16_t FieldNum, bool IsCaseInsensitive, bool AnyIndex);
  // Whether the active index's key of the current record image equals `KeyBuffer` on
  // `CompareLength` bytes (0: the whole key).
  bool CompareCurrentRecordToKey(const uint8_t* KeyBuffer, uint16_t CompareLength) const;
  // Primitives of statement execution and stream loading. ExactFind: the record whose key (all
  // fields, without the record ID of a non-unique index) equals that of the record image
  // `Buffer`; not found leaves the cursor as it was. CompareFind: a search on the first
  // `SearchFieldCount` key fields; true when the key reached does not lie above the search key
  // there (or, searching whole keys, on an exact hit). SetCurrentRecord: reads slot `RecNumber`
  // into the current image (a number outside the data file clears the image).
  bool ExactFind(const uint8_t* Buffer, uint8_t* NewRecordBuffer);
  bool CompareFind(const uint8_t* Buffer, int SearchFieldCount);
  void SetCurrentRecord(int32_t RecNumber);

  // ---- Record writes
  //
  // Each is one unit under the table write lock (a shared cursor outside a transaction; an
  // exclusive one takes no locks): every check that can fail without damage (read-only, record
  // identity, validity, BLOB values, every unique key) runs before the first change; the
  // changes are made in the caches and written back once, data, index and headers with new
  // stamps, so that another program sees the whole change or none of it. An error after the
  // first change drops the operation's buffers and rereads the headers, so that the table is as
  // it was (inside a transaction the transaction's rollback restores it instead). Every lock
  // the operation took is released on every path; a release error never replaces the error
  // that ended the operation. The engine's trigger hook runs before and after, its error hook
  // may turn a failure into a silent abort or a retry of the whole operation.
  //
  // Appends RecordBuffer (RecordSize() bytes) as a new record: bytes 1..4 of RecordBuffer get
  // the slot number. Blank auto-increment fields and the record ID come from the header's
  // counters; after a counter wrapped, values that a live record's key already holds are
  // skipped. KURA_KEYVIOL, KURA_REQDERR/MINVALERR/MAXVALERR, KURA_NOTABLOB for a BLOB value
  // (BLOB values cannot be stored yet), KURA_FILECORRUPT for a broken free-slot chain, the lock
  // errors.
  void AppendRecord(uint8_t* RecordBuffer, const TAppendOptions& Options = {});
  // Replaces the record the edit began on (GetCurrentRecord with LockIt) by RecordBuffer. The
  // stored slot must still be live with the same record ID (and, with optimistic locking, the
  // same hash), else KURA_KEYORRECDELETED; its stored image gives the old keys. KURA_NOCURRREC
  // when no edit began.
  void ModifyRecord(const uint8_t* RecordBuffer, const TModifyOptions& Options = {});
  // Deletes the current record; RecordBuffer (may be null) is the caller's image of it, whose
  // hash must still match on a shared cursor. KURA_NOCURRREC (buffer zero-filled, nothing
  // locked) without a current record; KURA_KEYORRECDELETED when the stored slot is no longer
  // the record the cursor read. The cursor moves on to the next record in order.
  void DeleteRecord(uint8_t* RecordBuffer, const TDeleteOptions& Options = {});
  // Ends an edit without writing: a pessimistic edit's record lock is given back.
  void CancelRecord();

  // ---- BLOB values (blob_buffer.h)
  //
  // `FieldNum` is a field position 1..FieldCount(); a number the table does not have raises
  // KURA_OUTOFRANGE, a field that is not a BLOB KURA_NOTABLOB. `UsePhysicalFields` names the
  // physical numbering, which is the only one this cursor has. A record buffer's BLOB field holds
  // the chain's first block and signature, or while the value is open the buffer's handle.
  //
  // Opens the field's value of `RecordBuffer` (RecordSize() bytes) in `Mode` and stores the
  // handle in the field; the value's size goes to *NewSize. An open handle of this cursor is
  // opened again (use count + 1). The value is read under the cursor's read protocol; a record
  // buffer whose signature is out of date is refreshed from the stored record first. Raises
  // KURA_INVALIDBLOBOFFSET for a negative value that is no handle of this cursor,
  // KURA_OPENBLOBLIMIT past 128 open values, KURA_KEYORRECDELETED when the record was deleted or
  // replaced, KURA_UNCOMPRESS for a stored value that does not inflate, and the chain errors of
  // blob_chain.h.
  void OpenBlob(uint16_t FieldNum, uint8_t* RecordBuffer, TBlobOpenMode Mode,
                bool UsePhysicalFields, bool SystemBlob, int32_t* NewSize);
  // Drops one use of the field's handle (KURA_INVALIDBLOBHANDLE without one); the last use puts
  // the block number and signature back into the field and frees the buffer.
  void FreeBlob(uint16_t FieldNum, uint8_t* RecordBuffer, bool UsePhysicalFields = false,
                bool SystemBlob = false);
  // *ActualBytes := the bytes from Offset that exist, at most ReadBytes; copied to Buffer.
  void GetBlob(uint16_t FieldNum, const uint8_t* RecordBuffer, int32_t Offset, uint8_t* Buffer,
               int32_t ReadBytes, int32_t* ActualBytes, bool UsePhysicalFields = false);
  // Writes WriteBytes at Offset (the value grows, a gap is zero) and sets the field's null flag
  // to (size != 0). KURA_OSEACCES on a value opened read-only (nothing changes); values past
  // 2147483647 bytes raise KURA_INVALIDBLOBLEN.
  void PutBlob(uint16_t FieldNum, uint8_t* RecordBuffer, int32_t Offset, const uint8_t* Buffer,
               int32_t WriteBytes, bool UsePhysicalFields = false);
  void TruncateBlob(uint16_t FieldNum, uint8_t* RecordBuffer, int32_t NewBytes,
                    bool UsePhysicalFields = false);
  void GetBlobSize(uint16_t FieldNum, const uint8_t* RecordBuffer, int32_t* Size,
                   bool UsePhysicalFields = false);
  bool ValidBlobHandle(uint16_t FieldNum, const uint8_t* RecordBuffer,
                       bool UsePhysicalFields = false) const;
  bool ValidBlobBufferHandle(int32_t BlobHandle, int32_t* BlobBufferPos) const;
  int32_t GetBlobSignature(uint16_t FieldNum, const uint8_t* RecordBuffer,
                           bool UsePhysicalFields = false) const;
  void PutBlobSignature(uint16_t FieldNum, uint8_t* RecordBuffer, int32_t BlobSignature,
                        bool UsePhysicalFields = false);
  // Every BLOB field opened read-write as a system value and truncated to 0.
  void DeleteAllBlobs(uint8_t* RecordBuffer);
  // First block and signature of every BLOB field from source to destination (flags stay).
  void CopyBlobBlocks(const uint8_t* SourceRecordBuffer, uint8_t* DestRecordBuffer,
                      bool UsePhysicalFields = false);
  // Frees, as system values, the fields' handles whose buffers are clean or engine-allocated.
  void CancelAllBlobs(uint8_t* RecordBuffer);
  // Frees every open value (ForceFree) or only the engine-allocated ones.
  void FreeAllBlobs(bool ForceFree, bool NoRemoteCall = false);
  // Opens every BLOB field as a private copy (never written back).
  void CreateBlobCopies(uint8_t* RecordBuffer, bool UsePhysicalFields = false);
  size_t OpenBlobCount() const { return FBlobBuffers.size(); }
  // The open value of a handle of this cursor, or nullptr.
  TBlobBuffer* FindBlobBuffer(int32_t Handle) const;

  // ---- Index upkeep of the active index (under the table write lock)

  bool KeyExists(const uint8_t* Key);
  [[noreturn]] void RaiseKeyViolation();
  void InsertIndexKey(const uint8_t* Key, int32_t RecordNumber);
  void DeleteIndexKey(const uint8_t* Key);
  void ChangeIndexKey(const uint8_t* OldKey, const uint8_t* NewKey, int32_t RecordNumber);

  // ---- Table properties

  TDataDirectory* DataDirectory() const { return FDataDirectory; }
  TDataTable* DataTable() const { return FDataTable; }
  TDataEngine* DataEngine() const;
  uint16_t RecordSize() const { return FRecordSize; }
  uint16_t FieldCount() const { return FFieldCount; }
  // The cursor's own field definition at a position 1..FieldCount(), or nullptr.
  const TFieldDefinition* FieldDefinition(uint16_t Position) const;
  int32_t LocaleID() const { return FLocaleID; }
  bool HasValidityChecks() const { return FHasValidityChecks; }
  bool HasDefaultValues() const { return FHasDefaultValues; }
  bool HasAutoIncFields() const { return FHasAutoIncFields; }
  bool HasExpressionFields() const { return FHasExpressionFields; }
  int32_t LastAutoIncID() const;
  const AnsiString& Description() const;
  double LastUpdated() const;
  bool Encrypted() const;
  uint16_t UserMajorVersion() const;
  uint16_t UserMinorVersion() const;
  uint8_t VersionNum() const;
  int32_t IndexPageSize() const;
  int32_t BlobBlockSize() const;
  int32_t TotalReadAheads() const { return FTotalReadAheads; }
  int64_t TotalSizeReadAheads() const { return FTotalSizeReadAheads; }

 private:
  // The data file asks on a cache miss how far this cursor's order runs on in the file.
  int32_t ReadAheadEstimate(int Direction, int32_t Maximum) override {
    return GetReadAheadEstimate(Direction, Maximum);
  }

  class TReadOperation;
  friend class TReadOperation;
  // The searches of Find and Locate (data_cursor_find.cpp).
  class TSearcher;
  friend class TSearcher;

  // The record writes (data_cursor_write.cpp).
  class TWriteUnit;
  friend class TWriteUnit;
  void AppendOnce(uint8_t* RecordBuffer, const TAppendOptions& Options);
  void ModifyOnce(const uint8_t* RecordBuffer, const TModifyOptions& Options);
  void DeleteOnce(uint8_t* RecordBuffer, const TDeleteOptions& Options);
  // Runs `Once` until it succeeds, the error hook (kind ErrorType) aborts, or it fails.
  template <typename Once>
  void WithErrorHook(int ErrorType, int32_t RecordNumber, const uint8_t* RecordBuffer,
                     Once&& Body);
  void FireTrigger(int TriggerType, int32_t RecordNumber, const uint8_t* RecordBuffer,
                   const uint8_t* OldRecordBuffer);
  // The BLOB values of a record write (data_cursor_blob.cpp).
  class TBlobWrites;
  friend class TBlobWrites;
  const TFieldDefinition& BlobField(uint16_t FieldNum) const;
  TBlobBuffer* BufferOfField(const TFieldDefinition& Field, const uint8_t* RecordBuffer) const;
  TBlobBuffer* CheckedBufferOfField(const TFieldDefinition& Field,
                                    const uint8_t* RecordBuffer) const;
  void ReleaseBlobBuffer(TBlobBuffer* Buffer);
  int32_t NewBlobHandle();
  int32_t RecordNumberOf(const uint8_t* RecordBuffer) const;
  // Reads the buffer's value (one read operation); false when the signatures differ.
  bool ReadBlobValue(TBlobBuffer* Buffer);
  // The key of a record in the index at Position (selected), KeySize() bytes.
  std::vector<uint8_t> KeyOf(const uint8_t* RecordBuffer);
  // Whether a key of the index `Definition` can collide with a live record's because of a
  // counter value (the record ID or an auto-increment field), once the counter wrapped.
  bool KeyUsesCounters(const TIndexDefinition& Definition, bool IDsCheckedByPrimary) const;
  // The text-index keys of a record (none without a text index).
  std::vector<std::vector<uint8_t>> TextIndexKeysOf(const uint8_t* RecordBuffer,
                                                    const TMemoTexts* Memos = nullptr);
  // Gives every new record ID and auto-increment value to Scratch, skipping values that a live
  // record's key already holds, and checks every unique key.
  void AssignCountersAndCheckKeys(uint8_t* Scratch, const std::vector<uint8_t>& Base,
                                  const TAppendOptions& Options, bool* AutoIncAssigned);
  // Applies the text index difference between two images of record Number.
  // Memo fields take their texts from the memo lists (null: none).
  bool UpdateTextIndex(const uint8_t* OldImage, const uint8_t* NewImage, int32_t Number,
                       const TMemoTexts* OldMemos = nullptr,
                       const TMemoTexts* NewMemos = nullptr);
  bool HasTextIndex() const;

  // Names for errors.
  TErrorContext ErrorNames() const;
  // Low-level page checks name the table itself.
  TErrorContext PageErrorNames() const;
  [[noreturn]] void Raise(uint16_t Code, const TErrorContext& Context) const;
  // KURA_NOCURRREC for an operation on a closed cursor.
  void CheckOpen() const;
  const TDataFile* Header() const;

  // Opening steps.
  void OpenSteps();
  void BuildDefaultFieldMapping();
  void FreeCursorState();
  void RestoreDefaultIndexDefinitions();
  void RebuildPrimaryIndex();

  // Index selection.
  bool IndexFileOpen() const;
  void SelectIndexPos(uint8_t Position);
  void LoadIndexDefinition();
  void ClearIndexDefinition();
  void ChangeIndex(uint8_t Position);
  TIndexWalker Walker();
  // The upkeep of the active index (KURA_INVALIDINDEXNAME in physical order).
  TIndexTree ActiveTree();

  // Change detection as each read operation starts.
  void BeginRead();
  void CheckForTableChanges();
  // Takes the table's stamps, recomputes the range and repositions.
  void Resynchronize();
  // Runs one attempt of an operation's body until no read reported a change; a stale page
  // copy that survives a resynchronisation more than a few times means a damaged index.
  template <typename Body>
  void UntilSettled(Body&& body);
  bool StampsDiffer() const;

  // Position helpers.
  void ResetPosition();
  void ClearRange();
  class TPositionLoan;
  void TakePlace(TIndexPlace&& Place);
  bool HasCurrentSlot() const;
  const uint8_t* CurrentKey() const;
  TKeyBounds RangeBounds() const;
  // Whether a key of the active index lies inside the range (always without one).
  bool InRange(const uint8_t* Key) const;

  // The navigation primitives; false when a read reported a change.
  bool GoFirst();
  bool GoLast();
  bool MoveCursor(int32_t Count);
  bool SeekKey(const uint8_t* Key, bool Nearest, bool KeepEdges, bool* Hit);
  bool RepositionByKey();
  void RepositionPhysical();
  bool RepositionCurrentRecordOnce();
  bool RefreshCurrentRecordOnce(uint8_t Direction);
  // The key a step starts from (empty from an edge or in physical order), and whether the
  // place the step reached lies beyond it in the step's direction (1 forward, 2 backward).
  std::vector<uint8_t> KeyBeforeStep(bool FromEdge) const;
  bool SteppedPast(const std::vector<uint8_t>& FromKey, uint8_t Direction) const;
  bool VerifyCurrentRecord(uint8_t Direction);
  bool RecordVisible() const;
  // Whether the filters accept the current record; the seam where a filter subsystem decides.
  bool FiltersAccept() const { return true; }
  // Recomputes the range's sequence numbers and, with filters in effect, the filter bitmap.
  bool RefreshRange();
  bool SetToRecordNumberOnce(int32_t Value);
  uint16_t PositionResult(uint8_t* RecordBuffer) const;
  void ZeroFill(uint8_t* RecordBuffer) const;

  // Where the cursor stands (see "Position" at the top). `= {}` is nowhere: no page copy, no
  // slot, both flags clear.
  struct TPosition {
    // With an index: the private copy of the current leaf (null before the first descent), the
    // slot of the current key in it and the key's rank in the index.
    TIndexPlace Place;
    // In physical order: the slot number of the data file.
    int32_t RecordNumber = 0;
    bool AtBOF = false;
    bool AtEOF = false;
    // The descent path the index upkeep records and works along.
    TIndexPath Path;
  };
  // The active index: its position and the copy of its definition, with the key rules built
  // from it. `= {}` is "no index selected". A built TreeIndex refers to this object's Layout:
  // the struct is reset or rebuilt in place, never copied out.
  struct TActiveIndex {
    AnsiString Name;
    uint8_t Pos = kIndexNotSelected;
    uint16_t KeySize = 0;
    uint8_t KeyFieldCount = 0;
    TKeyFields KeyFields{};
    uint8_t CompressionType = 0;
    bool Descending = false;
    bool Unique = false;
    bool CaseInsensitive = false;
    std::array<const TFieldDefinition*, kMaxKeyFields> FieldDefinitions{};
    TDescendingKeyFields DescendingFields{};
    bool NoStatistics = false;
    TIndexKeyLayout Layout;
    TIndexTreeIndex TreeIndex;
  };
  // The range on the active index: its begin and end keys (zero when there is none) and the
  // sequence numbers of its first and last key. `= {}` is "no range", before the numbers are
  // computed.
  struct TRange {
    bool InEffect = false;
    std::array<uint8_t, kRangeBufferSize> BeginKey{};
    std::array<uint8_t, kRangeBufferSize> EndKey{};
    int32_t BeginSequence = 0;
    int32_t EndSequence = 0;
  };

  TDataDirectory* FDataDirectory;
  TDataTable* FDataTable = nullptr;
  AnsiString FTableName;
  AnsiString FErrorTableName;
  int32_t FLastDataUpdateStamp = 0;
  int32_t FLastIndexUpdateStamp = 0;
  int32_t FLastBlobUpdateStamp = 0;
  bool FIsOpen = false;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FRequestedReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FResultSet = false;
  bool FSourceTable = false;
  bool FTemporary = false;
  bool FSystemOpen = false;
  bool FCachedUpdates = false;
  bool FRepairing = false;
  bool FAlteringStructure = false;
  bool FSuppressRecordIDs = false;
  bool FSuppressTriggers = false;
  std::unique_ptr<TRecord> FCurrentRecord;
  std::unique_ptr<TRecord> FLastRecord;
  TPosition FPosition;
  TActiveIndex FIndex;
  int32_t FFilterRecordCount = 0;
  TRange FRange;
  bool FFiltersInEffect = false;
  TFilterBitmap FFilterBitmap;
  // The cursor's own field definitions; entry i - 1 is position i.
  std::vector<TFieldDefinition> FFieldDefinitions;
  int32_t FLocaleID = 0;
  const TLocaleCharMapArray* FCharMap = nullptr;
  uint16_t FFieldCount = 0;
  uint16_t FRecordSize = 0;
  bool FHasValidityChecks = false;
  bool FHasDefaultValues = false;
  bool FHasExpressionFields = false;
  bool FHasAutoIncFields = false;
  int32_t FTotalReadAheads = 0;
  int64_t FTotalSizeReadAheads = 0;
  // The record a read with read-ahead is fetching (the estimate's starting point).
  int32_t FReadAheadRecord = 0;
  bool FNoCursorChangeDetection = false;
  // Nesting of read operations: only the outermost one releases what they took.
  int FReadDepth = 0;
  // The open BLOB values, in the order they were opened.
  std::vector<std::unique_ptr<TBlobBuffer>> FBlobBuffers;
  int32_t FLastBlobHandle = 0;
};

}  // namespace kura
