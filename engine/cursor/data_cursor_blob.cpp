// TDataCursor: BLOB values, opened into memory, read, changed and written with their record.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/cursor/blob_writes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/read_operation.h"
#include "engine/format/blob_chain.h"
#include "engine/format/blob_file.h"
#include "engine/format/data_file.h"
#include "engine/format/field_codec.h"
#include "engine/format/index_definition.h"
#include "engine/format/record.h"
#include "engine/io/data_engine.h"
#include "engine/io/engine_error.h"
#include "engine/io/error_codes.h"
#include "engine/io/held_buffer.h"
#include "engine/table/data_table.h"

namespace kura {

namespace {

using TSlotHold = THeldBuffer<TDataTable, TRecord, &TDataTable::PutRecord>;

// Value bytes of a BLOB field: the block number (or handle), then the signature.
uint8_t* BlockBytes(uint8_t* Record, const TFieldDefinition& Field) {
  // The byte at Field.Offset is the field's flag byte, so the value starts one byte later: bytes
  // 1..4 hold the block number or handle and bytes 5..8 the signature. For Offset 10 that is block
  // 11..14 and signature 15..18.
  return Record + Field.Offset + 1;
}
const uint8_t* BlockBytes(const uint8_t* Record, const TFieldDefinition& Field) {
  return Record + Field.Offset + 1;
}

// A dtBlob field whose bytes do not fit FRecordSize counts as no BLOB. Lookups then raise
// KURA_NOTABLOB, and the loops over all fields skip it.
bool IsBlobField(const TFieldDefinition& Field, uint16_t RecordSize) {
  return Field.DataType == dtBlob && FieldFitsRecord(Field, RecordSize);
}

// The text is built from the value's bytes as they are, one character per byte.
AnsiString AsText(const std::vector<uint8_t>& Value) {
  return AnsiString(Value.begin(), Value.end());
}

}  // namespace

// ---- Field and handle lookups

const TFieldDefinition& TDataCursor::BlobField(uint16_t FieldNum) const {
  // Every public BLOB call resolves its field here, so a closed cursor, an unknown number and a
  // non-BLOB field fail the same way in all of them.
  CheckOpen();
  const TFieldDefinition* field = FieldDefinition(FieldNum);
  if (field == nullptr) Raise(KURA_OUTOFRANGE, ErrorNames());
  if (!IsBlobField(*field, FRecordSize)) {
    TErrorContext context = ErrorNames();
    context.field_name = field->FieldName;
    Raise(KURA_NOTABLOB, context);
  }
  return *field;
}

TBlobBuffer* TDataCursor::FindBlobBuffer(int32_t Handle) const {
  // Handles are negative. A reference of 0 or more is a block number (0 meaning no stored value),
  // so it can never name an open buffer.
  if (Handle >= 0) return nullptr;
  for (const auto& buffer : FBlobBuffers) {
    if (buffer->Handle() == Handle && buffer->IsObject()) return buffer.get();
  }
  return nullptr;
}

TBlobBuffer* TDataCursor::BufferOfField(const TFieldDefinition& Field,
                                        const uint8_t* RecordBuffer) const {
  // Bytes 1..4 of the field are taken as a handle. This returns null when they hold a block number
  // or a handle with no open buffer.
  return FindBlobBuffer(GetI32(BlockBytes(RecordBuffer, Field)));
}

TBlobBuffer* TDataCursor::CheckedBufferOfField(const TFieldDefinition& Field,
                                               const uint8_t* RecordBuffer) const {
  TBlobBuffer* buffer = BufferOfField(Field, RecordBuffer);
  if (buffer == nullptr) {
    TErrorContext context = ErrorNames();
    context.field_name = Field.FieldName;
    Raise(KURA_INVALIDBLOBHANDLE, context);
  }
  return buffer;
}

// Handles run down from -1 and wrap, skipping those in use, so that a stale handle left in a
// record buffer is unlikely to name a newer value.
int32_t TDataCursor::NewBlobHandle() {
  for (;;) {
    // The wrap keeps handles in -1..-0x7FFFFFFF. From -0x7FFFFFFF the next is -1, and INT32_MIN is
    // never produced.
    FLastBlobHandle = FLastBlobHandle <= -0x7FFFFFFF ? -1 : FLastBlobHandle - 1;
    if (FindBlobBuffer(FLastBlobHandle) == nullptr) return FLastBlobHandle;
  }
}

// The slot a record image came from: the cursor's current or edited record when the image is
// theirs (stored records carry no slot number of their own), else the image's bytes 1..4.
int32_t TDataCursor::RecordNumberOf(const uint8_t* RecordBuffer) const {
  // An ID of 0 never matches. FLastRecord is tried before FCurrentRecord, and a record with no
  // positive number is skipped.
  const int32_t id = GetI32(RecordBuffer + kRecordIDOffset);
  for (const TRecord* record : {FLastRecord.get(), FCurrentRecord.get()}) {
    if (record != nullptr && record->Number() > 0 && id != 0 && record->ID() == id) {
      return record->Number();
    }
  }
  // An image that is no cursor record is read at bytes 1..4. Zero or negative there gives 0,
  // meaning no known slot.
  const int32_t number = GetI32(RecordBuffer + 1);
  return number > 0 ? number : 0;
}

void TDataCursor::ReleaseBlobBuffer(TBlobBuffer* Buffer) {
  // Erasing the owning pointer destroys the buffer, so Buffer must not be used afterwards. A
  // pointer not in the list is ignored.
  auto it = std::find_if(FBlobBuffers.begin(), FBlobBuffers.end(),
                         [&](const auto& b) { return b.get() == Buffer; });
  if (it != FBlobBuffers.end()) FBlobBuffers.erase(it);
}

// ---- Reading

bool TDataCursor::ReadBlobValue(TBlobBuffer* Buffer) {
  std::vector<uint8_t>& value = Buffer->Value();
  // The value is cleared first, so block 0 yields an empty value. A false return (signature
  // mismatch) leaves the value empty too.
  value.clear();
  if (Buffer->BlockNumber() == 0) return true;
  TBlobFile* file = FDataTable->BlobFile();
  if (!file->IsOpen()) Raise(KURA_MEMOCORRUPT, ErrorNames());
  std::vector<uint8_t> stored;
  // Reads are tried kMaxOperationRestarts + 1 times before the value is declared corrupt.
  for (int attempt = 0;; ++attempt) {
    const TBlobReadResult read =
        ReadBlobChain(*file, Buffer->BlockNumber(), Buffer->Signature(), &stored);
    if (read == TBlobReadResult::SignatureMismatch) return false;
    if (read == TBlobReadResult::Done) break;
    // Another program changed the table: the caches are gone, read again from the files.
    if (attempt >= kMaxOperationRestarts) Raise(KURA_MEMOCORRUPT, ErrorNames());
  }
  // The decompressed size is capped by the BLOB file's MaxValueSize, and a negative limit is taken
  // as 0.
  if (Buffer->FieldDefinition().Compression != 0 && !stored.empty()) {
    const int64_t limit = file->MaxValueSize();
    DataEngine()->Decompress(stored.data(), stored.size(), &value,
                             static_cast<size_t>(std::max<int64_t>(limit, 0)));
  } else {
    value = std::move(stored);
  }
  return true;
}

void TDataCursor::OpenBlob(uint16_t FieldNum, uint8_t* RecordBuffer, TBlobOpenMode Mode,
                           bool, bool SystemBlob, int32_t* NewSize) {
  const TFieldDefinition& field = BlobField(FieldNum);
  uint8_t* bytes = BlockBytes(RecordBuffer, field);
  const int32_t reference = GetI32(bytes);
  // A negative reference means the image already carries an open handle, so that buffer is shared
  // instead of reading again.
  if (reference < 0) {
    TBlobBuffer* open = FindBlobBuffer(reference);
    if (open == nullptr) {
      TErrorContext context = ErrorNames();
      context.field_name = field.FieldName;
      Raise(KURA_INVALIDBLOBOFFSET, context);
    }
    if (Mode == bmReadWrite && open->OpenMode() == bmReadOnly) open->SetOpenMode(bmReadWrite);
    // A read-write open by the caller of a buffer the engine opened for itself takes it over
    // rather than adding a use. FreeAllBlobs(false) then no longer drops it.
    if (Mode == bmReadWrite && open->EngineAllocated() && !SystemBlob) {
      open->SetEngineAllocated(false);
    } else {
      open->IncUseCount();
    }
    if (NewSize != nullptr) *NewSize = static_cast<int32_t>(open->Size());
    return;
  }
  // The limit applies only to new buffers. Reopening through a handle never hits it.
  if (FBlobBuffers.size() >= kMaxOpenBlobs) Raise(KURA_OPENBLOBLIMIT, ErrorNames());

  // The buffer is pushed into FBlobBuffers only at the end. Any Raise before that destroys it, so
  // a failed open leaves nothing open.
  auto buffer = std::make_unique<TBlobBuffer>(this, field, NewBlobHandle());
  buffer->SetBlockNumber(reference);
  buffer->SetSignature(GetI32(bytes + 4));
  buffer->SetRecordNumber(RecordNumberOf(RecordBuffer));
  buffer->SetOpenMode(Mode);
  buffer->SetEngineAllocated(SystemBlob);
  // Reference 0 means no stored value: the buffer starts empty without touching the files.
  if (reference != 0) {
    TReadOperation operation(this);
    // The read lock runs change detection: blocks cached before another program rewrote the
    // value must not be taken for it (the operation gives the lock back).
    ReadLockTable();
    if (!ReadBlobValue(buffer.get())) {
      // The image is older than the chain: take the stored record's reference, if the slot
      // still holds this record.
      const int32_t number = buffer->RecordNumber();
      const TDataFile& data = *FDataTable->DataFile();
      if (number < 1 || number > data.IOBlocksUsed()) Raise(KURA_KEYORRECDELETED, ErrorNames());
      std::vector<uint8_t> stored(FRecordSize, 0);
      for (int attempt = 0;; ++attempt) {
        TSlotHold slot(FDataTable);
        // Each attempt's TSlotHold gives the record back through PutRecord when it leaves scope.
        // Only a Done read is copied.
        if (FDataTable->GetRecord(number, slot.Receive()) == TReadResult::Done) {
          std::memcpy(stored.data(), slot->Data(), FRecordSize);
          break;
        }
        if (attempt >= kMaxOperationRestarts) Raise(KURA_READERR, ErrorNames());
      }
      if (stored[0] == kRecordDeleted ||
          GetI32(stored.data() + kRecordIDOffset) != GetI32(RecordBuffer + kRecordIDOffset)) {
        Raise(KURA_KEYORRECDELETED, ErrorNames());
      }
      // The image takes the stored block and signature. A second mismatch on the now current
      // reference is treated as corruption.
      std::memcpy(bytes, BlockBytes(stored.data(), field), 8);
      buffer->SetBlockNumber(GetI32(bytes));
      buffer->SetSignature(GetI32(bytes + 4));
      if (!ReadBlobValue(buffer.get())) Raise(KURA_MEMOCORRUPT, ErrorNames());
    }
  }
  // A freshly read value is not dirty, so a Modify write skips it unless PutBlob changes it later.
  buffer->SetDirty(false);
  buffer->IncUseCount();
  const TIndexDefinition* text = GetIndexDefinition(kTextIndexPos);
  // Only fields among the key fields of the index at kTextIndexPos get SaveBuffer here.
  if (text != nullptr &&
      std::find(text->KeyFields.begin(), text->KeyFields.begin() + text->KeyFieldCount,
                field.FieldNum) != text->KeyFields.begin() + text->KeyFieldCount) {
    buffer->SaveBuffer();
  }
  uint8_t handle[4];
  PutI32(handle, buffer->Handle());
  // The handle replaces the block number in the caller's image. Later calls on this image then
  // find the buffer through BufferOfField.
  PutFieldValue(field, FLocaleID, RecordBuffer, handle, buffer->Size() == 0);
  if (NewSize != nullptr) *NewSize = static_cast<int32_t>(buffer->Size());
  FBlobBuffers.push_back(std::move(buffer));
}

// The buffer is kept until its use count reaches 0. Then the image gets its block number and
// signature back, and unwritten changes are dropped with the buffer.
void TDataCursor::FreeBlob(uint16_t FieldNum, uint8_t* RecordBuffer, bool, bool) {
  const TFieldDefinition& field = BlobField(FieldNum);
  TBlobBuffer* buffer = CheckedBufferOfField(field, RecordBuffer);
  buffer->DecUseCount();
  if (buffer->UseCount() > 0) return;
  uint8_t* bytes = BlockBytes(RecordBuffer, field);
  PutI32(bytes, buffer->BlockNumber());
  PutI32(bytes + 4, buffer->Signature());
  ReleaseBlobBuffer(buffer);
}

// Reads are clipped to the value in memory: with size 100, Offset 90 and ReadBytes 50, 10 bytes
// are copied. A negative Offset, an Offset at or past the end, or ReadBytes of 0 or less copies
// nothing.
void TDataCursor::GetBlob(uint16_t FieldNum, const uint8_t* RecordBuffer, int32_t Offset,
                          uint8_t* Buffer, int32_t ReadBytes, int32_t* ActualBytes, bool) {
  const TBlobBuffer* buffer = CheckedBufferOfField(BlobField(FieldNum), RecordBuffer);
  const int64_t size = buffer->Size();
  int64_t count = 0;
  if (Offset >= 0 && ReadBytes > 0 && Offset < size) {
    count = std::min<int64_t>(ReadBytes, size - Offset);
    std::memcpy(Buffer, buffer->Data() + Offset, static_cast<size_t>(count));
  }
  if (ActualBytes != nullptr) *ActualBytes = static_cast<int32_t>(count);
}

void TDataCursor::PutBlob(uint16_t FieldNum, uint8_t* RecordBuffer, int32_t Offset,
                          const uint8_t* Buffer, int32_t WriteBytes, bool) {
  const TFieldDefinition& field = BlobField(FieldNum);
  TBlobBuffer* buffer = CheckedBufferOfField(field, RecordBuffer);
  TErrorContext context = ErrorNames();
  context.field_name = field.FieldName;
  // A write into a value opened for reading would be lost without a word.
  if (buffer->OpenMode() == bmReadOnly) Raise(KURA_OSEACCES, context);
  // The end is computed in 64 bits so that Offset plus WriteBytes cannot wrap. For example
  // 0x7FFFFFF0 + 0x20 exceeds 0x7FFFFFFF and is refused.
  const int64_t end = static_cast<int64_t>(Offset) + WriteBytes;
  if (Offset < 0 || WriteBytes < 0 || end > 0x7FFFFFFF) Raise(KURA_INVALIDBLOBLEN, context);
  if (end > buffer->Size()) buffer->SetSize(end);
  if (WriteBytes > 0) std::memcpy(buffer->Data() + Offset, Buffer, static_cast<size_t>(WriteBytes));
  // Even a zero-byte write marks the value dirty, so a Modify record write stores it.
  buffer->SetDirty(true);
  uint8_t handle[4];
  PutI32(handle, buffer->Handle());
  PutFieldValue(field, FLocaleID, RecordBuffer, handle, buffer->Size() == 0);
}

// Like PutBlob, it needs a buffer not opened read-only and rewrites the handle into the image with
// the new size's emptiness.
void TDataCursor::TruncateBlob(uint16_t FieldNum, uint8_t* RecordBuffer, int32_t NewBytes,
                               bool) {
  const TFieldDefinition& field = BlobField(FieldNum);
  TBlobBuffer* buffer = CheckedBufferOfField(field, RecordBuffer);
  TErrorContext context = ErrorNames();
  context.field_name = field.FieldName;
  if (buffer->OpenMode() == bmReadOnly) Raise(KURA_OSEACCES, context);
  if (NewBytes < 0) Raise(KURA_INVALIDBLOBLEN, context);
  buffer->SetSize(NewBytes);
  uint8_t handle[4];
  PutI32(handle, buffer->Handle());
  PutFieldValue(field, FLocaleID, RecordBuffer, handle, buffer->Size() == 0);
}

void TDataCursor::GetBlobSize(uint16_t FieldNum, const uint8_t* RecordBuffer, int32_t* Size,
                              bool) {
  // The size is that of the value in memory, including writes not yet stored.
  const TBlobBuffer* buffer = CheckedBufferOfField(BlobField(FieldNum), RecordBuffer);
  *Size = static_cast<int32_t>(buffer->Size());
}

bool TDataCursor::ValidBlobHandle(uint16_t FieldNum, const uint8_t* RecordBuffer, bool) const {
  // It raises when the field is no BLOB, but returns false for a block number or an unknown
  // handle.
  return BufferOfField(BlobField(FieldNum), RecordBuffer) != nullptr;
}

bool TDataCursor::ValidBlobBufferHandle(int32_t BlobHandle, int32_t* BlobBufferPos) const {
  for (size_t i = 0; i < FBlobBuffers.size(); ++i) {
    // Unlike FindBlobBuffer, this does not require IsObject. The position is the index in
    // FBlobBuffers, or -1 when the handle is not found.
    if (FBlobBuffers[i]->Handle() == BlobHandle && BlobHandle < 0) {
      if (BlobBufferPos != nullptr) *BlobBufferPos = static_cast<int32_t>(i);
      return true;
    }
  }
  if (BlobBufferPos != nullptr) *BlobBufferPos = -1;
  return false;
}

int32_t TDataCursor::GetBlobSignature(uint16_t FieldNum, const uint8_t* RecordBuffer,
                                      bool) const {
  // These are bytes 5..8 of the field, whatever bytes 1..4 hold at the moment.
  return GetI32(BlockBytes(RecordBuffer, BlobField(FieldNum)) + 4);
}

void TDataCursor::PutBlobSignature(uint16_t FieldNum, uint8_t* RecordBuffer,
                                   int32_t BlobSignature, bool) {
  PutI32(BlockBytes(RecordBuffer, BlobField(FieldNum)) + 4, BlobSignature);
}

void TDataCursor::DeleteAllBlobs(uint8_t* RecordBuffer) {
  CheckOpen();
  for (const TFieldDefinition& field : FFieldDefinitions) {
    if (!IsBlobField(field, FRecordSize)) continue;
    int32_t size = 0;
    // Each value is opened read-write as the engine's own and cut to 0 bytes. The record write
    // then stores the empty value into the existing chain.
    OpenBlob(field.FieldNum, RecordBuffer, bmReadWrite, true, true, &size);
    TruncateBlob(field.FieldNum, RecordBuffer, 0);
  }
}

void TDataCursor::CopyBlobBlocks(const uint8_t* SourceRecordBuffer, uint8_t* DestRecordBuffer,
                                 bool) {
  CheckOpen();
  for (const TFieldDefinition& field : FFieldDefinitions) {
    if (!IsBlobField(field, FRecordSize)) continue;
    // All 8 reference bytes are copied raw, handle or block number alike. The flag byte is not
    // copied.
    std::memcpy(BlockBytes(DestRecordBuffer, field), BlockBytes(SourceRecordBuffer, field), 8);
  }
}

void TDataCursor::CancelAllBlobs(uint8_t* RecordBuffer) {
  CheckOpen();
  for (const TFieldDefinition& field : FFieldDefinitions) {
    if (!IsBlobField(field, FRecordSize)) continue;
    const TBlobBuffer* buffer = BufferOfField(field, RecordBuffer);
    // Values the caller changed and still owns stay open. Unchanged or engine-opened ones lose one
    // use through FreeBlob.
    if (buffer != nullptr && (!buffer->IsDirty() || buffer->EngineAllocated())) {
      FreeBlob(field.FieldNum, RecordBuffer, true, true);
    }
  }
}

void TDataCursor::FreeAllBlobs(bool ForceFree, bool) {
  if (ForceFree) {
    // Dropping buffers leaves their handles in record images naming nothing. Later calls on those
    // images raise KURA_INVALIDBLOBHANDLE.
    FBlobBuffers.clear();
    return;
  }
  std::erase_if(FBlobBuffers, [](const auto& b) { return b->EngineAllocated(); });
}

void TDataCursor::CreateBlobCopies(uint8_t* RecordBuffer, bool) {
  CheckOpen();
  for (const TFieldDefinition& field : FFieldDefinitions) {
    if (!IsBlobField(field, FRecordSize)) continue;
    int32_t size = 0;
    // An already open value keeps its mode and only gains a use. Private copies are never written,
    // because Modify requires bmReadWrite.
    OpenBlob(field.FieldNum, RecordBuffer, bmPrivateCopy, true, false, &size);
  }
}

// ---- Writing with the record

AnsiString TDataCursor::TBlobWrites::StoredText(const TFieldDefinition& Field, int32_t Block,
                                                int32_t Signature) {
  // Block 0 has no stored text. The probe has handle 0 and is never listed, so it is read and
  // destroyed without becoming visible.
  if (Block == 0) return {};
  TBlobBuffer probe(FCursor, Field, 0);
  probe.SetBlockNumber(Block);
  probe.SetSignature(Signature);
  if (!FCursor->ReadBlobValue(&probe)) FCursor->Raise(KURA_MEMOCORRUPT, FCursor->ErrorNames());
  return AsText(probe.Value());
}

// One TFieldWrite is planned per BLOB field, and nothing is written yet. Stored is the slot's
// current record, or null when there is none. A negative stored block is corruption, because
// handles never reach the file.
void TDataCursor::TBlobWrites::Plan(TKind Kind, const uint8_t* Image, const uint8_t* Stored) {
  TDataCursor& c = *FCursor;
  TDataTable& table = *c.FDataTable;
  TBlobFile* file = table.BlobFile();
  const TIndexDefinition* text = c.HasTextIndex() ? c.GetIndexDefinition(kTextIndexPos) : nullptr;
  auto text_indexed = [&](const TFieldDefinition& field) {
    return text != nullptr && field.SubType == fsMemo &&
           std::find(text->KeyFields.begin(), text->KeyFields.begin() + text->KeyFieldCount,
                     field.FieldNum) != text->KeyFields.begin() + text->KeyFieldCount;
  };
  for (const TFieldDefinition& field : c.FFieldDefinitions) {
    if (!IsBlobField(field, c.FRecordSize)) continue;
    TErrorContext context = c.ErrorNames();
    context.field_name = field.FieldName;
    TFieldWrite w;
    w.Field = &field;
    if (Stored != nullptr) {
      w.Block = GetI32(BlockBytes(Stored, field));
      w.Signature = GetI32(BlockBytes(Stored, field) + 4);
      w.Flag = Stored[field.Offset] != 0 ? 1 : 0;
    }
    if (w.Block < 0) c.Raise(KURA_MEMOCORRUPT, context);
    // A delete ignores the image's value and writes an empty one into the stored chain.
    const int32_t reference = Kind == TKind::Delete ? 0 : GetI32(BlockBytes(Image, field));
    if (reference < 0) {
      w.Buffer = c.FindBlobBuffer(reference);
      if (w.Buffer == nullptr) c.Raise(KURA_INVALIDBLOBOFFSET, context);
    }
    // The stored value, for the text index's difference.
    if (text_indexed(field) && Kind != TKind::Append && w.Block != 0) {
      FOldMemos.push_back({field.FieldNum, StoredText(field, w.Block, w.Signature)});
    }

    switch (Kind) {
      case TKind::Append:
        // For an append, a nonzero flag without an open handle means the image brought a raw block
        // reference, which the new record cannot own.
        if (w.Buffer == nullptr && Image[field.Offset] != 0) c.Raise(KURA_INVALIDBLOBHANDLE, context);
        // A deleted slot hands its chains on; whatever value the new record brings (none
        // included) is written into them.
        w.Write = w.Buffer != nullptr || w.Block != 0;
        w.Flag = 0;
        break;
      case TKind::Modify:
        if (w.Buffer != nullptr) {
          // The value was read from a chain that is no longer the record's: someone changed it.
          if (w.Buffer->BlockNumber() != w.Block || w.Buffer->Signature() != w.Signature) {
            c.Raise(KURA_KEYORRECDELETED, context);
          }
          // Only changed read-write values are written. Read-only and private-copy buffers keep
          // the stored chain.
          w.Write = w.Buffer->IsDirty() && w.Buffer->OpenMode() == bmReadWrite;
        }
        break;
      case TKind::Delete:
        w.Write = w.Block != 0;
        w.Flag = 0;
        break;
    }

    if (w.Write) {
      const std::vector<uint8_t> empty;
      // A write without a buffer stores an empty value, as for a delete or for an append into a
      // deleted slot's chain.
      const std::vector<uint8_t>& value = w.Buffer != nullptr ? w.Buffer->Value() : empty;
      w.Size = static_cast<int64_t>(value.size());
      // The check uses the uncompressed size against both the 32-bit limit and the BLOB file's
      // MaxValueSize.
      if (w.Size > 0x7FFFFFFF || w.Size > file->MaxValueSize()) {
        c.Raise(KURA_INVALIDBLOBLEN, context);
      }
      if (field.Compression != 0 && !value.empty()) {
        c.DataEngine()->Compress(value.data(), value.size(), field.Compression, &w.Stored);
        if (static_cast<int64_t>(w.Stored.size()) > 0x7FFFFFFF) c.Raise(KURA_INVALIDBLOBLEN, context);
      } else {
        w.Stored = value;
      }
      if (!file->IsOpen()) c.Raise(KURA_MEMOCORRUPT, context);
      if (w.Block != 0) {
        try {
          // The existing chain is collected so that WriteBlobChain can reuse its blocks.
          if (CollectBlobChain(*file, w.Block, &w.Chain) != TReadResult::Done) {
            c.Raise(KURA_READERR, context);
          }
        } catch (const EKuraEngineError&) {
          // A deleted record's damaged chain is left where it is; the new record starts its own
          // instead of writing into blocks that may belong to another value.
          if (Kind != TKind::Append) throw;
          w.Block = 0;
          w.Signature = 0;
          w.Chain.clear();
        }
      }
      // The flag ends up 1 only for a value with bytes. For example, truncating to 0 gives flag 0
      // with the chain kept.
      w.Flag = w.Size != 0 ? 1 : 0;
    }
    if (text_indexed(field)) {
      if (w.Write) {
        // A delete's write has no buffer, so its new text index entry is empty.
        FNewMemos.push_back({field.FieldNum, w.Buffer != nullptr ? AsText(w.Buffer->Value())
                                                                  : AnsiString()});
      } else if (Kind == TKind::Modify) {
        // An unchanged Modify field reuses the old text as the new one. An unwritten append or
        // delete adds no new text.
        for (const TMemoText& old : FOldMemos) {
          if (old.Position == field.FieldNum) FNewMemos.push_back(old);
        }
      }
    }
    FFields.push_back(std::move(w));
  }
}

// This stamps the planned flags and references without touching the files. Fields still to be
// written show their old block and signature here, because Write assigns the new signature.
void TDataCursor::TBlobWrites::Preview(uint8_t* Record) const {
  for (const TFieldWrite& w : FFields) {
    Record[w.Field->Offset] = w.Flag;
    PutI32(BlockBytes(Record, *w.Field), w.Block);
    PutI32(BlockBytes(Record, *w.Field) + 4, w.Signature);
  }
}

bool TDataCursor::TBlobWrites::ChangesFile() const {
  return std::any_of(FFields.begin(), FFields.end(), [](const TFieldWrite& w) { return w.Write; });
}

void TDataCursor::TBlobWrites::Write(uint8_t* Record) {
  TDataCursor& c = *FCursor;
  TDataFile& data = *c.FDataTable->DataFile();
  TBlobFile* file = c.FDataTable->BlobFile();
  for (TFieldWrite& w : FFields) {
    if (w.Write) {
      // Each written value gets a new signature from the data file. WriteBlobChain may replace
      // w.Block, so the record is stamped after it.
      w.Signature = data.NextBlobSignature();
      WriteBlobChain(*file, &w.Block, w.Signature, w.Stored.data(),
                     static_cast<int64_t>(w.Stored.size()), w.Chain);
    }
    Record[w.Field->Offset] = w.Flag;
    PutI32(BlockBytes(Record, *w.Field), w.Block);
    PutI32(BlockBytes(Record, *w.Field) + 4, w.Signature);
  }
}

// The open buffers are brought in line with the record just written, so that a later Modify's
// block and signature check passes. Unwritten buffers not opened read-write keep their old
// reference.
void TDataCursor::TBlobWrites::Settle(int32_t RecordNumber) {
  for (TFieldWrite& w : FFields) {
    if (w.Buffer == nullptr || !w.Buffer->IsObject()) continue;
    if (!w.Write && w.Buffer->OpenMode() != bmReadWrite) continue;
    w.Buffer->SetBlockNumber(w.Block);
    w.Buffer->SetSignature(w.Signature);
    w.Buffer->SetRecordNumber(RecordNumber);
    if (w.Write) {
      w.Buffer->SetDirty(false);
      // Written values are clean again. Buffers with a saved copy save it anew from the stored
      // value.
      if (w.Buffer->HasOldBuffer()) w.Buffer->SaveBuffer();
    }
  }
}

}  // namespace kura
