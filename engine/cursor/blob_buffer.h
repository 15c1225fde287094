// TBlobBuffer: one BLOB value opened by a cursor, held in memory from OpenBlob to the last
// matching FreeBlob (or FreeAllBlobs).
//
// While it is open the record buffer's 4 block-number bytes of the field hold the buffer's
// handle instead of the block number: a negative number, unique among the cursor's open
// buffers, so that a non-negative value always is a block number. The handle is valid only for
// the cursor that made it. The value is kept uncompressed; the chain it came from is
// (FBlockNumber, FSignature) of record slot FRecordNumber (0 for a record not stored yet).
//
// The cursor owns its buffers; one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/safe_object.h"
#include "engine/format/field_definition.h"

namespace kura {

class TDataCursor;

// How a value is opened.
enum TBlobOpenMode : uint8_t {
  bmReadOnly = 1,     // PutBlob and TruncateBlob are refused
  bmReadWrite = 2,    // changes are written with the record
  bmPrivateCopy = 3,  // may be changed, never written back
};

class TBlobBuffer : public TSafeObject {
 public:
  TBlobBuffer(TDataCursor* Owner, const TFieldDefinition& Field, int32_t Handle);

  TDataCursor* DataCursor() const { return FDataCursor; }
  const TFieldDefinition& FieldDefinition() const { return FFieldDefinition; }
  int32_t Handle() const { return FHandle; }

  bool IsDirty() const { return FIsDirty; }
  void SetDirty(bool Value) { FIsDirty = Value; }
  int32_t Signature() const { return FSignature; }
  void SetSignature(int32_t Value) { FSignature = Value; }
  int32_t BlockNumber() const { return FBlockNumber; }
  void SetBlockNumber(int32_t Value) { FBlockNumber = Value; }
  int32_t RecordNumber() const { return FRecordNumber; }
  void SetRecordNumber(int32_t Value) { FRecordNumber = Value; }
  TBlobOpenMode OpenMode() const { return FOpenMode; }
  void SetOpenMode(TBlobOpenMode Value) { FOpenMode = Value; }
  bool EngineAllocated() const { return FEngineAllocated; }
  void SetEngineAllocated(bool Value) { FEngineAllocated = Value; }

  // The value.
  int64_t Size() const { return static_cast<int64_t>(FBuffer.size()); }
  // Resizes the value (new bytes zero) and marks the buffer dirty.
  void SetSize(int64_t Value);
  uint8_t* Data() { return FBuffer.data(); }
  const uint8_t* Data() const { return FBuffer.data(); }
  std::vector<uint8_t>& Value() { return FBuffer; }
  const std::vector<uint8_t>& Value() const { return FBuffer; }
  // A copy of the value as read, for the text index's difference on modify.
  void SaveBuffer() { FOldBuffer = FBuffer; FHasOldBuffer = true; }
  bool HasOldBuffer() const { return FHasOldBuffer; }
  const std::vector<uint8_t>& OldValue() const { return FOldBuffer; }

  uint16_t UseCount() const { return FUseCount; }
  void IncUseCount() { ++FUseCount; }
  void DecUseCount() {
    if (FUseCount > 0) --FUseCount;
  }

 private:
  TDataCursor* FDataCursor;
  TFieldDefinition FFieldDefinition;
  int32_t FHandle;
  bool FIsDirty = false;
  int32_t FSignature = 0;
  int32_t FBlockNumber = 0;
  int32_t FRecordNumber = 0;
  std::vector<uint8_t> FBuffer;
  std::vector<uint8_t> FOldBuffer;
  bool FHasOldBuffer = false;
  TBlobOpenMode FOpenMode = bmReadOnly;
  uint16_t FUseCount = 0;
  bool FEngineAllocated = false;
};

}  // namespace kura
