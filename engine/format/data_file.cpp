/*
 * Manages a table's data file: the header, the field definitions that follow it, and the
 * fixed-length records that TBufferedFile caches as TRecord buffers. OpenFile reads the header,
 * checks version, signature and field count, verifies the encryption digest, reads the definitions
 * and recomputes their derived sizes before sizing the cache; CheckHeader runs the fuller
 * consistency checks. Counters such as the record count, next free slot, last record ID and last
 * BLOB signature live in FHeader and mark it dirty, so WriteHeader stores them with a new stamp
 * and time. Field lookups take positions, numbers or names and also answer for the record-ID and
 * record-hash pseudo-fields. AllocateRecordSlot and FreeRecordSlot keep the chain of deleted slots
 * headed by NextFreeRecord.
 */
#include "engine/format/data_file.h"

#include <algorithm>
#include <cstring>

#include "engine/base/byte_order.h"
#include "engine/io/data_engine.h"
#include "engine/io/error_codes.h"
#include "engine/format/date_time.h"
#include "engine/format/field_codec.h"
#include "engine/format/held_record.h"
#include "engine/format/field_literals.h"
#include "engine/format/record.h"
#include "engine/base/md5.h"
#include "platform/ansi_text.h"
#include "platform/clock.h"

namespace kura {

namespace {

TDigestBytes DigestBytes(const TMD5Digest& digest) {
  TDigestBytes bytes;
  digest.ToBytes(bytes.data());
  return bytes;
}

}  // namespace

TDataFile::TDataFile(TBufferedFileOwner* owner)
    : TBufferedFile(owner),
      FRecordIDField(RecordIDFieldDefinition()),
      FRecordHashField(RecordHashFieldDefinition()) {}

TDataFile::~TDataFile() = default;

// When a field name is given, it is added to the file's error context before the engine raises.
[[noreturn]] void TDataFile::RaiseDataError(uint16_t code, const std::string& field_name) const {
  TErrorContext context = ErrorContext();
  context.field_name = field_name;
  FDataEngine->RaiseError(code, context);
}

void TDataFile::RaiseCorrupt() const { RaiseDataError(KURA_FILECORRUPT); }

void TDataFile::ResetDefinitions(uint16_t count) {
  // The definitions are replaced by blank ones and marked clean, so WriteFieldDefinitions writes
  // nothing until something changes them.
  FFieldDefinitions.assign(count, TFieldDefinition());
  FFieldsAreDirty = false;
}

// --- Opening, creating, closing ----------------------------------------------------------------

void TDataFile::CreateFile() {
  TBufferedFile::CreateFile();
  FHeader = TDataHeader();
  ResetDefinitions(0);
  FHeader.VersionNum = kDataFileVersion;
  FHeader.FileSignature = DigestBytes(FDataEngine->SignatureDigest());
  FHeader.NextEndingRecord = 1;
  FHeader.IsDirty = true;
  InitializeBuffers();
}

void TDataFile::OpenFile() {
  TBufferedFile::OpenFile();
  FHeader = TDataHeader();
  ResetDefinitions(0);
  ReadHeader();
  if (FHeader.VersionNum != kDataFileVersion) {
    // A version below 7 reports KURA_OLDVERSION; any other mismatch reports KURA_BADSIGNATURE.
    RaiseDataError(FHeader.VersionNum < 7 ? KURA_OLDVERSION : KURA_BADSIGNATURE);
  }
  if (FHeader.FileSignature != DigestBytes(FDataEngine->SignatureDigest()) &&
      FHeader.FileSignature != DigestBytes(TDataEngine::StandardSignatureDigest())) {
    RaiseDataError(KURA_BADSIGNATURE);
  }
  // The count is bounded before the vector is sized, so a damaged header cannot cause a huge
  // allocation and read.
  if (FHeader.FieldCount > kMaxFieldCount) RaiseDataError(KURA_HEADERCORRUPT);
  // For an encrypted table the digest is verified before the definitions are read and deciphered.
  if (FHeader.Encrypted) FDataTable->VerifyDigest(FHeader.Digest.data());
  ResetDefinitions(FHeader.FieldCount);
  ReadFieldDefinitions();
  // The derived sizes are recomputed and the record header and every field must lie inside the
  // record, so that no record access can leave its buffer whatever the stored bytes say.
  if (FHeader.RecordLength < kRecordHeaderSize) RaiseDataError(KURA_HEADERCORRUPT);
  // PrepareFieldDefinition recomputes each field's derived sizes from its stored parts, and the
  // field must then lie inside RecordLength.
  for (TFieldDefinition& d : FFieldDefinitions) {
    PrepareFieldDefinition(&d);
    if (!FieldFitsRecord(d, FHeader.RecordLength)) RaiseDataError(KURA_HEADERCORRUPT);
  }
  InitializeBuffers();
}

void TDataFile::CloseFile() {
  ResetDefinitions(0);
  TBufferedFile::CloseFile();
}

// --- The header --------------------------------------------------------------------------------

void TDataFile::ReadHeader() {
  uint8_t bytes[kDataHeaderSize];
  ReadAt(0, bytes, kDataHeaderSize);
  // Unlike the BLOB file header, this header is never deciphered; only the field definitions are.
  FHeader = TDataHeader::Decode(bytes);
  FHeader.IsDirty = false;
}

bool TDataFile::WriteHeader(bool ForceHeader) {
  if (!ForceHeader && !FHeader.IsDirty) return false;
  FHeader.UpdateStamp = NextCounterValue(FHeader.UpdateStamp);
  platform::LocalDateTime now = platform::LocalNow();
  // day and ms start at fallback values, which stay in place if TryEncodeDate or TryEncodeTime
  // does not encode the clock parts.
  int32_t day = kDayOf18991230, ms = 0;
  TryEncodeDate(now.year, now.month, now.day, &day);
  TryEncodeTime(now.hour, now.minute, now.second, now.millisecond, &ms);
  FHeader.LastUpdated = DateTimeFromParts(day, ms) - kLastUpdatedBias;
  uint8_t bytes[kDataHeaderSize];
  FHeader.Encode(bytes);  // with the modified flag as it stands, as other writers store it
  WriteAt(0, bytes, kDataHeaderSize);
  FDataTable->MarkWrittenTo();
  FHeader.IsDirty = false;
  return true;
}

void TDataFile::UpdateHeaderStamp() {
  FHeader.UpdateStamp = NextCounterValue(FHeader.UpdateStamp);
  FHeader.IsDirty = true;
  FDataTable->MarkWrittenTo();
}

void TDataFile::ClearHeader() {
  TBufferedFile::ClearHeader();
  FHeader.UpdateStamp = 0;
  FHeader.NextFreeRecord = 0;
  FHeader.NextEndingRecord = 1;
  FHeader.LastRecordID = 0;
  FHeader.LastAutoIncID = 0;
  FHeader.RecordCount = 0;
  FHeader.IsDirty = true;
}

bool TDataFile::CheckForChanges() {
  int32_t stamp = FHeader.UpdateStamp;
  ReadHeader();
  return FHeader.UpdateStamp != stamp;
}

void TDataFile::GetHeader(uint8_t Header[kDataHeaderSize]) const { FHeader.Encode(Header); }

void TDataFile::UpdateHeader(int32_t NewLocaleID, uint16_t NewUserMajorVersion,
                             uint16_t NewUserMinorVersion, bool NewEncrypted,
                             const TDigestBytes& NewDigest, const std::string& NewDescription,
                             int32_t NewIndexPageSize, int32_t NewBlobBlockSize,
                             int32_t NewLastAutoIncID) {
  FHeader.LocaleID = NewLocaleID;
  FHeader.UserMajorVersion = NewUserMajorVersion;
  FHeader.UserMinorVersion = NewUserMinorVersion;
  FHeader.Encrypted = NewEncrypted;
  FHeader.Digest = NewDigest;
  // The description is cut to kFieldTextLength characters.
  FHeader.Description = NewDescription.substr(0, kFieldTextLength);
  FHeader.IndexPageSize = NewIndexPageSize;
  FHeader.BlobBlockSize = NewBlobBlockSize;
  FHeader.LastAutoIncID = NewLastAutoIncID;
  FHeader.IsDirty = true;
}

void TDataFile::CheckHeader() {
  if (!FDataEngine->IsValidLocale(FHeader.LocaleID)) RaiseDataError(KURA_CANNOTLOADLDDRV);
  if (FHeader.DescriptionOverlong) RaiseDataError(KURA_HEADERCORRUPT);
  const size_t count = FFieldDefinitions.size();
  // Names are upper-cased once. trimmed holds each upper-cased name with its blanks trimmed, so a
  // name equal to another field's trimmed form counts as a duplicate.
  std::vector<std::string> names(count), trimmed(count);
  for (size_t i = 0; i < count; ++i) {
    names[i] = platform::AnsiUpperCase(FFieldDefinitions[i].FieldName);
    trimmed[i] = AnsiString(TrimBlanks(names[i]));
  }
  uint64_t expected = kRecordHeaderSize;
  for (size_t i = 0; i < count; ++i) {
    TFieldDefinition& d = FFieldDefinitions[i];
    PrepareFieldDefinition(&d);
    // A length byte past a string's capacity was read cut: the stored name or text is not
    // what the definition says, so the definition cannot be trusted.
    if (!d.OverlongString.empty()) RaiseDataError(KURA_HEADERCORRUPT);
    if (d.FieldName.empty() || d.FieldName.size() > kFieldNameLength ||
        !IsValidFieldNameStart(static_cast<uint8_t>(d.FieldName[0]))) {
      RaiseDataError(KURA_HEADERCORRUPT);
    }
    for (size_t j = 0; j < count; ++j) {
      if (j == i) continue;
      // Every pair is compared both ways, so a duplicate number or name is caught whichever field
      // comes first. Worked: "AB" and "AB " clash, because the second trims to "AB".
      if (FFieldDefinitions[j].FieldNum == d.FieldNum || trimmed[j] == names[i]) {
        RaiseDataError(KURA_HEADERCORRUPT);
      }
    }
    if (d.DataType == 0) RaiseDataError(KURA_HEADERCORRUPT);
    if (d.Length > MaxFieldLength(d.DataType, d.SubType)) RaiseDataError(KURA_HEADERCORRUPT);
    if (!IsValidFieldLiteral(d.DataType, d.Default) ||
        !IsValidFieldLiteral(d.DataType, d.Minimum) ||
        !IsValidFieldLiteral(d.DataType, d.Maximum)) {
      RaiseDataError(KURA_HEADERCORRUPT);
    }
    if (d.Decimals != 0 && d.DataType != dtBCD) RaiseDataError(KURA_HEADERCORRUPT);
    // Fields must be packed in order, each starting right after the previous field's data plus one
    // byte. Worked: field 1 at kRecordHeaderSize with DataSize 4 puts field 2 at kRecordHeaderSize
    // + 5.
    if (d.Offset != expected) RaiseDataError(KURA_HEADERCORRUPT);
    expected += static_cast<uint64_t>(d.DataSize) + 1;
    if (d.FieldNum != i + 1) RaiseDataError(KURA_HEADERCORRUPT);
  }
  // RecordLength must equal the packed end rounded up to a multiple of 8: an end of 45 requires
  // 48.
  if ((expected + 7) / 8 * 8 != FHeader.RecordLength) RaiseDataError(KURA_HEADERCORRUPT);
  const int64_t size = GetSize();
  const int64_t header = HeaderSize();
  const int64_t length = FHeader.RecordLength;
  // Any bytes past the header must form whole records.
  if (size > header && (size - header) % length != 0) RaiseDataError(KURA_HEADERCORRUPT);
  const int64_t slots = (size - header) / length;
  // Worked: 4800 bytes past the header with RecordLength 48 give 100 slots, so NextEndingRecord
  // must be 101 and NextFreeRecord must be in 0..100.
  if (FHeader.NextEndingRecord != slots + 1) RaiseDataError(KURA_HEADERCORRUPT);
  if (FHeader.NextFreeRecord < 0 || FHeader.NextFreeRecord > slots) {
    RaiseDataError(KURA_HEADERCORRUPT);
  }
}

// --- Block parameters --------------------------------------------------------------------------

std::unique_ptr<TBuffer> TDataFile::NewBuffer() { return std::make_unique<TRecord>(this); }

void TDataFile::CheckFileLimits() {
  // KURA_TABLEFULL is raised when either the record count reaches the engine's maximum or the file
  // passes its size limit.
  if (IOBlocksUsed() >= FDataEngine->MaximumNumRecords() ||
      GetFileSize() > FDataEngine->MaximumFileSize()) {
    RaiseDataError(KURA_TABLEFULL);
  }
}

void TDataFile::IncBlocksUsed() {
  ++FHeader.NextEndingRecord;
  FHeader.IsDirty = true;
}

int32_t TDataFile::GetMaxBufferCount() const {
  int32_t maximum_count = FDataEngine->MaxDataBufferCount();
  // Each record buffer is costed as its buffer size plus 44 bytes. Worked: a 1048576-byte limit
  // with a 48-byte buffer gives 1048576 / 92 = 11397, before the caps.
  int32_t count = BufferSize() == 0 ? maximum_count
                                    : FDataEngine->MaxDataBufferSize() / (BufferSize() + 44);
  return std::max(std::min(count, maximum_count), 1);
}

int32_t TDataFile::GetDefaultReadAhead() const { return std::max(BufferCapacity() / 4, 1); }

int32_t TDataFile::GetReadAheadCount(const TReadAhead& ReadAhead) {
  int32_t maximum = ReadAheadBuffers();
  int32_t estimate = ReadAhead.Source != nullptr
                         ? ReadAhead.Source->ReadAheadEstimate(ReadAhead.Direction, maximum)
                         : maximum;
  // The estimate is clamped to 1..maximum; max(maximum, 1) keeps the range valid when
  // ReadAheadBuffers returns 0.
  return std::clamp(estimate, 1, std::max(maximum, 1));
}

TReadResult TDataFile::GetRecord(int32_t RecordNum, TRecord** Record, TReadAhead ReadAhead) {
  TBuffer* buffer = nullptr;
  TReadResult got = GetBuffer(0, RecordNum, &buffer, ReadAhead);
  *Record = static_cast<TRecord*>(buffer);
  return got;
}

void TDataFile::PutRecord(TRecord* Record) { PutBuffer(Record); }

// --- Counters ----------------------------------------------------------------------------------

void TDataFile::SetRecordCount(int32_t Value) {
  if (FHeader.RecordCount == Value) return;
  FHeader.RecordCount = Value;
  FHeader.IsDirty = true;
}

void TDataFile::IncRecordCount() {
  ++FHeader.RecordCount;
  FHeader.IsDirty = true;
}

void TDataFile::DecRecordCount() {
  --FHeader.RecordCount;
  FHeader.IsDirty = true;
}

int32_t TDataFile::GetNextFreeRecord() const {
  return FHeader.NextFreeRecord != 0 ? FHeader.NextFreeRecord : FHeader.NextEndingRecord;
}

void TDataFile::SetNextFreeRecord(int32_t Value) {
  if (FHeader.NextFreeRecord == Value) return;
  FHeader.NextFreeRecord = Value;
  FHeader.IsDirty = true;
}

void TDataFile::SetLastRecordID(int32_t Value) {
  if (FHeader.LastRecordID == Value) return;
  FHeader.LastRecordID = Value;
  FHeader.IsDirty = true;
}

int32_t TDataFile::NextRecordID() {
  FHeader.LastRecordID = NextCounterValue(FHeader.LastRecordID);
  FHeader.IsDirty = true;
  return FHeader.LastRecordID;
}

void TDataFile::SetLastAutoIncID(int32_t Value) {
  if (FHeader.LastAutoIncID == Value) return;
  FHeader.LastAutoIncID = Value;
  FHeader.IsDirty = true;
}

void TDataFile::SetLastBlobSignature(int32_t Value) {
  if (FHeader.LastBlobSignature == Value) return;
  FHeader.LastBlobSignature = Value;
  FHeader.IsDirty = true;
}

int32_t TDataFile::NextBlobSignature() {
  FHeader.LastBlobSignature = NextCounterValue(FHeader.LastBlobSignature);
  FHeader.IsDirty = true;
  return FHeader.LastBlobSignature;
}

// --- Field definitions -------------------------------------------------------------------------

TFieldDefinition* TDataFile::GetFieldDefinitionByPos(uint16_t FieldIndex) {
  if (FieldIndex == kRecordIDFieldNum) return &FRecordIDField;
  if (FieldIndex == kRecordHashFieldNum) return &FRecordHashField;
  // Positions are 1-based; 0 and any position past the definitions give nullptr.
  if (FieldIndex == 0 || FieldIndex > FFieldDefinitions.size()) return nullptr;
  return &FFieldDefinitions[FieldIndex - 1];
}

TFieldDefinition* TDataFile::GetFieldDefinitionByNumber(uint16_t FieldNum) {
  if (FieldNum == kRecordIDFieldNum) return &FRecordIDField;
  if (FieldNum == kRecordHashFieldNum) return &FRecordHashField;
  for (size_t i = 0; i < FFieldDefinitions.size(); ++i) {
    if (FFieldDefinitions[i].FieldNum == FieldNum) {
      // As a side effect, the found definition's FieldPos is set to its 1-based position.
      FFieldDefinitions[i].FieldPos = static_cast<uint16_t>(i + 1);
      return &FFieldDefinitions[i];
    }
  }
  return nullptr;
}

TFieldDefinition* TDataFile::GetFieldDefinitionByName(const std::string& NameOfField) {
  uint16_t position = GetFieldNumber(NameOfField);
  if (position == 0) return nullptr;
  TFieldDefinition* d = GetFieldDefinitionByPos(position);
  // Pseudo-fields keep their own FieldPos.
  if (!d->IsPseudoField()) d->FieldPos = position;
  return d;
}

uint16_t TDataFile::GetFieldNumber(const std::string& NameOfField) {
  std::string name = platform::AnsiUpperCase(NameOfField);
  // Pseudo-field names are matched before the table's own fields, so a table field with the same
  // name is never found by name.
  if (name == platform::AnsiUpperCase(kRecordIDFieldName)) return kRecordIDFieldNum;
  if (name == platform::AnsiUpperCase(kRecordHashFieldName)) return kRecordHashFieldNum;
  for (size_t i = 0; i < FFieldDefinitions.size(); ++i) {
    if (platform::AnsiUpperCase(FFieldDefinitions[i].FieldName) == name) {
      return static_cast<uint16_t>(i + 1);
    }
  }
  return 0;
}

bool TDataFile::UpdateFieldDefinitionByPos(uint16_t FieldIndex, const TFieldDefinition& Buffer) {
  // Only descriptive parts are copied; DataType, Length and Offset stay as stored, so the record
  // layout does not change.
  if (FieldIndex == 0 || FieldIndex > FFieldDefinitions.size()) return false;
  TFieldDefinition& d = FFieldDefinitions[FieldIndex - 1];
  d.FieldNum = Buffer.FieldNum;
  d.FieldName = Buffer.FieldName;
  d.SubType = Buffer.SubType;
  d.Description = Buffer.Description;
  d.Required = Buffer.Required;
  d.Minimum = Buffer.Minimum;
  d.Maximum = Buffer.Maximum;
  d.Default = Buffer.Default;
  FFieldsAreDirty = true;
  return true;
}

void TDataFile::SetFieldDefinitions(const std::vector<TFieldDefinition>& Definitions) {
  // Every limit is checked on a copy before anything is assigned, so a refused set leaves the file
  // as it was.
  if (Definitions.size() > kMaxFieldCount) RaiseDataError(KURA_FLDLIMIT);
  std::vector<TFieldDefinition> copy = Definitions;
  uint16_t blob_fields = 0;
  for (const TFieldDefinition& d : copy) {
    if (d.DataType != dtBlob) continue;
    if (blob_fields >= kMaxBlobFieldCount) RaiseDataError(KURA_BLOBLIMIT);
    ++blob_fields;
  }
  // The length is computed in 64 bits so an oversized layout is caught before the cast to uint16_t
  // below.
  uint64_t length = ComputeRecordLength(copy.data(), copy.size());
  if (length > kMaxRecordLength) RaiseDataError(KURA_RECTOOBIG);
  FFieldDefinitions = std::move(copy);
  FHeader.FieldCount = static_cast<uint16_t>(FFieldDefinitions.size());
  FHeader.BlobFieldCount = blob_fields;
  FHeader.RecordLength = static_cast<uint16_t>(length);
  FHeader.IsDirty = true;
  FFieldsAreDirty = true;
  // The cache is dropped and rebuilt only after the new layout and RecordLength are in place.
  FreeBuffers();
  InitializeBuffers();
}

void TDataFile::ReadFieldDefinitions() {
  const size_t size = kFieldDefinitionSize * FFieldDefinitions.size();
  std::vector<uint8_t> bytes(size);
  // With no fields, nothing is read and the loop below does nothing.
  if (size > 0) {
    ReadAt(kDataHeaderSize, bytes.data(), static_cast<int32_t>(size));
    if (FHeader.Encrypted) FDataTable->Decrypt(bytes.data(), size);
  }
  for (size_t i = 0; i < FFieldDefinitions.size(); ++i) {
    FFieldDefinitions[i] = TFieldDefinition::Decode(bytes.data() + i * kFieldDefinitionSize);
  }
  FFieldsAreDirty = false;
}

bool TDataFile::WriteFieldDefinitions() {
  if (!FFieldsAreDirty) return false;
  const size_t size = kFieldDefinitionSize * FFieldDefinitions.size();
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < FFieldDefinitions.size(); ++i) {
    FFieldDefinitions[i].Encode(bytes.data() + i * kFieldDefinitionSize);
  }
  if (size > 0) {
    if (FHeader.Encrypted) FDataTable->Encrypt(bytes.data(), size);
    WriteAt(kDataHeaderSize, bytes.data(), static_cast<int32_t>(size));
  }
  FlushIfForced();
  FDataTable->MarkWrittenTo();
  FFieldsAreDirty = false;
  return true;
}

// --- Records -----------------------------------------------------------------------------------

TRecordFormat TDataFile::RecordFormat() const {
  return TRecordFormat(FFieldDefinitions.data(), static_cast<uint16_t>(FFieldDefinitions.size()),
                       FHeader.RecordLength, FHeader.LocaleID);
}

bool TDataFile::GetPhysicalField(uint16_t FieldNum, const uint8_t* RecordBuffer,
                                 uint8_t* FieldBuffer, bool* IsBlank) {
  const TFieldDefinition* d = GetFieldDefinitionByPos(FieldNum);
  if (d == nullptr) RaiseDataError(KURA_OUTOFRANGE, std::to_string(FieldNum));
  *IsBlank = GetFieldValue(*d, RecordBuffer, FieldBuffer);
  return !*IsBlank;
}

void TDataFile::PutPhysicalField(uint16_t FieldNum, uint8_t* RecordBuffer,
                                 const uint8_t* FieldBuffer, bool BlobEmpty) {
  const TFieldDefinition* d = GetFieldDefinitionByPos(FieldNum);
  if (d == nullptr) RaiseDataError(KURA_OUTOFRANGE, std::to_string(FieldNum));
  PutFieldValue(*d, FHeader.LocaleID, RecordBuffer, FieldBuffer, BlobEmpty);
}

void TDataFile::CheckRecordValidity(const uint8_t* RecordBuffer) {
  TValidityResult result = RecordFormat().CheckRecordValidity(RecordBuffer);
  if (result.code != 0) RaiseDataError(result.code, result.field->FieldName);
}

TMD5Digest TDataFile::CalcRecordHash(const uint8_t* RecordBuffer) const {
  const size_t length = FHeader.RecordLength;
  static const uint8_t kNothing[1] = {0};
  // A record with nothing past its header is hashed as empty input.
  if (length <= kRecordHeaderSize) return MD5Digest(kNothing, 0);
  // Without BLOB fields, the whole data part after the record header is hashed as it stands.
  if (FHeader.BlobFieldCount == 0) {
    return MD5Digest(RecordBuffer + kRecordHeaderSize, length - kRecordHeaderSize);
  }
  // With BLOB fields, a zeroed copy receives only the non-BLOB, non-hidden fields (data plus their
  // one extra byte), so BLOB and hidden bytes never affect the hash.
  std::vector<uint8_t> copy(length, 0);
  for (const TFieldDefinition& d : FFieldDefinitions) {
    if (d.DataType == dtBlob || d.Hidden) continue;
    std::memcpy(copy.data() + d.Offset, RecordBuffer + d.Offset, d.DataSize + 1u);
  }
  return MD5Digest(copy.data() + kRecordHeaderSize, length - kRecordHeaderSize);
}

// --- The free-slot chain -----------------------------------------------------------------------

TReadResult AllocateRecordSlot(TDataFile* DataFile, TRecord** Record) {
  *Record = nullptr;
  // This must be read before the slot is chosen: GetNextFreeRecord falls back to NextEndingRecord
  // when the chain is empty, and from_chain records which case applies.
  const bool from_chain = DataFile->NextFreeRecord() != 0;
  const int32_t slot = DataFile->GetNextFreeRecord();
  THeldRecord record(DataFile);
  if (DataFile->GetRecord(slot, record.Receive()) == TReadResult::Changed) {
    return TReadResult::Changed;
  }
  // A slot taken from the chain must be marked deleted; otherwise the chain leads into a live
  // record.
  if (from_chain && record->Status() != kRecordDeleted) DataFile->RaiseCorrupt();
  // The chain head moves to the next link stored in the slot just taken.
  DataFile->SetNextFreeRecord(record->NextFreeNumber());
  record->SetOriginalNumber(slot);
  *Record = record.Take();
  return TReadResult::Done;
}

void FreeRecordSlot(TDataFile* DataFile, TRecord* Record, bool CachedUpdates) {
  Record->SetStatus(kRecordDeleted);
  // With cached updates the slot is only marked deleted and is not linked into the free chain.
  if (CachedUpdates) return;
  // The slot is pushed onto the front of the free chain: it links to the old head and becomes the
  // new head.
  Record->SetNextFreeNumber(DataFile->NextFreeRecord());
  DataFile->SetNextFreeRecord(Record->Number());
}

}  // namespace kura
