/*
 * Manages a table's BLOB file on top of the buffered-file block cache. Creating and opening check
 * the block size first; opening also checks the stored version and signature before the cache is
 * sized. The header is kept in FHeader: ReadHeader and WriteHeader move it to and from the first
 * kBlobHeaderSize bytes, enciphered as one unit when the table is encrypted, and the setters mark
 * it dirty so WriteHeader can skip a clean header. GetBlock wraps the cache lookup with a chain
 * read-ahead hint. AllocateBlock takes the head of the free chain named by NextFreeBlock, or
 * NextEndingBlock when that chain is empty.
 */
#include "engine/format/blob_file.h"

#include <algorithm>

#include "engine/io/data_engine.h"
#include "engine/io/error_codes.h"

namespace kura {

namespace {

// The most blocks one miss reads ahead for a chain.
constexpr int32_t kMaxChainReadAhead = 64;

TDigestBytes DigestBytes(const TMD5Digest& digest) {
  TDigestBytes bytes;
  digest.ToBytes(bytes.data());
  return bytes;
}

}  // namespace

TBlobFile::TBlobFile(TBufferedFileOwner* owner) : TBufferedFile(owner) {}

TBlobFile::~TBlobFile() = default;

[[noreturn]] void TBlobFile::RaiseBlobError(uint16_t Code) const {
  FDataEngine->RaiseError(Code, ErrorContext());
}

void TBlobFile::RaiseCorrupt() const { RaiseBlobError(KURA_MEMOCORRUPT); }

void TBlobFile::ResetState() { FHeader = TBlobHeader(); }

// The block size sizes every block buffer and read window.
void TBlobFile::CheckBlockSize() const {
  // Checked before the base class creates or opens anything, since BufferSize and every cache
  // buffer are derived from the block size.
  if (FBlockSize < kMinBlobBlockSize || FBlockSize > kMaxBlobBlockSize) {
    RaiseBlobError(KURA_HEADERCORRUPT);
  }
}

// --- Opening and creating ----------------------------------------------------------------------

void TBlobFile::CreateFile() {
  CheckBlockSize();
  TBufferedFile::CreateFile();
  ResetState();
  FHeader.VersionNum = kBlobFileVersion;
  // The engine's own signature is stored; OpenFile also accepts the standard signature.
  FHeader.FileSignature = DigestBytes(FDataEngine->SignatureDigest());
  FHeader.NextEndingBlock = 1;
  FHeader.IsDirty = true;
  InitializeBuffers();
}

void TBlobFile::OpenFile() {
  CheckBlockSize();
  TBufferedFile::OpenFile();
  ResetState();
  ReadHeader();
  // A version below 7 reports KURA_OLDVERSION; any other mismatch reports KURA_BADSIGNATURE.
  if (FHeader.VersionNum != kBlobFileVersion) {
    RaiseBlobError(FHeader.VersionNum < 7 ? KURA_OLDVERSION : KURA_BADSIGNATURE);
  }
  if (FHeader.FileSignature != DigestBytes(FDataEngine->SignatureDigest()) &&
      FHeader.FileSignature != DigestBytes(TDataEngine::StandardSignatureDigest())) {
    RaiseBlobError(KURA_BADSIGNATURE);
  }
  InitializeBuffers();
}

// --- The header --------------------------------------------------------------------------------

void TBlobFile::ReadHeader() {
  uint8_t bytes[kBlobHeaderSize];
  ReadAt(0, bytes, kBlobHeaderSize);
  if (Encrypted()) FDataTable->Decrypt(bytes, kBlobHeaderSize);
  FHeader = TBlobHeader::Decode(bytes);
  // The in-memory dirty flag is cleared whatever the stored byte says, because the header just
  // read matches the disk.
  FHeader.IsDirty = false;
}

bool TBlobFile::WriteHeader(bool ForceHeader) {
  if (!ForceHeader && !FHeader.IsDirty) return false;
  // The stamp advances on every write, so another reader comparing stamps in CheckForChanges sees
  // a change.
  FHeader.UpdateStamp = NextCounterValue(FHeader.UpdateStamp);
  uint8_t bytes[kBlobHeaderSize];
  FHeader.Encode(bytes);
  if (Encrypted()) FDataTable->Encrypt(bytes, kBlobHeaderSize);
  WriteAt(0, bytes, kBlobHeaderSize);
  FDataTable->MarkWrittenTo();
  FHeader.IsDirty = false;
  return true;
}

void TBlobFile::UpdateHeaderStamp() {
  FHeader.UpdateStamp = NextCounterValue(FHeader.UpdateStamp);
  FHeader.IsDirty = true;
  FDataTable->MarkWrittenTo();
}

void TBlobFile::ClearHeader() {
  TBufferedFile::ClearHeader();
  FHeader.VersionNum = kBlobFileVersion;
  FHeader.UpdateStamp = 0;
  FHeader.NextEndingBlock = 1;
  FHeader.NextFreeBlock = 0;
  FHeader.IsDirty = true;
}

void TBlobFile::CheckHeader() {
  // The product is computed in 64 bits so that many large blocks cannot overflow Int32. Worked:
  // NextEndingBlock 11 with block size 512 needs at least 512 + 10 * 512 = 5632 bytes.
  if (FHeader.NextEndingBlock < 1 ||
      GetSize() < HeaderSize() + static_cast<int64_t>(IOBlocksUsed()) * IOBlockSize()) {
    RaiseBlobError(KURA_HEADERCORRUPT);
  }
  if (FHeader.NextFreeBlock != 0 && !ValidBlockNumber(FHeader.NextFreeBlock)) {
    RaiseBlobError(KURA_HEADERCORRUPT);
  }
}

bool TBlobFile::CheckForChanges() {
  int32_t stamp = FHeader.UpdateStamp;
  ReadHeader();
  // ReadHeader replaces FHeader from disk, so the result tells whether the stored stamp differs
  // from the one held before the call.
  return FHeader.UpdateStamp != stamp;
}

int32_t TBlobFile::GetNextFreeBlockNumber() const {
  return FHeader.NextFreeBlock != 0 ? FHeader.NextFreeBlock : FHeader.NextEndingBlock;
}

void TBlobFile::SetNextFreeBlockNumber(int32_t Value) {
  if (FHeader.NextFreeBlock == Value) return;
  FHeader.NextFreeBlock = Value;
  FHeader.IsDirty = true;
}

// --- Block parameters --------------------------------------------------------------------------

std::unique_ptr<TBuffer> TBlobFile::NewBuffer() { return std::make_unique<TBlock>(this); }

int32_t TBlobFile::BufferSize() const {
  // Clamped at 0 so a block size below the header size cannot give a negative data area; worked:
  // 512 - 18 = 494.
  return std::max<int32_t>(FBlockSize - static_cast<int32_t>(kBlockHeaderSize), 0);
}

void TBlobFile::CheckFileLimits() {
  if (GetFileSize() > FDataEngine->MaximumFileSize() || FHeader.NextEndingBlock >= 0x7FFFFFFF) {
    RaiseBlobError(KURA_TABLEFULL);
  }
}

void TBlobFile::IncBlocksUsed() {
  ++FHeader.NextEndingBlock;
  FHeader.IsDirty = true;
}

int32_t TBlobFile::GetMaxBufferCount() const {
  const int32_t maximum_count = FDataEngine->MaxBlobBufferCount();
  // Each buffer is costed as its data area plus 64 bytes. Worked: a 1048576-byte limit with
  // 494-byte areas gives 1048576 / 558 = 1879 buffers, which is then capped by MaxBlobBufferCount
  // and raised to at least 1.
  const int32_t count = BufferSize() == 0 ? maximum_count
                                          : FDataEngine->MaxBlobBufferSize() / (BufferSize() + 64);
  return std::max(std::min(count, maximum_count), 1);
}

int32_t TBlobFile::GetReadAheadCount(const TReadAhead& ReadAhead) {
  // Without a source, only the requested block is read.
  if (ReadAhead.Source != nullptr) return ReadAhead.Source->ReadAheadEstimate(1, kMaxChainReadAhead);
  return 1;
}

namespace {
// Tells the cache how many blocks of a chain follow the one asked for.
class TChainReadAhead final : public TReadAheadSource {
 public:
  explicit TChainReadAhead(int32_t Count) : FCount(Count) {}
  int32_t ReadAheadEstimate(int, int32_t Maximum) override {
    // The estimate is kept within 1..Maximum, so a count of 0 still reads one block.
    return std::max(1, std::min(FCount, Maximum));
  }

 private:
  int32_t FCount;
};
}  // namespace

TReadResult TBlobFile::GetBlock(int32_t Number, TBlock** Block, int32_t ReadAhead) {
  *Block = nullptr;
  if (Number < 1) RaiseCorrupt();
  // The count includes the requested block itself: ReadAhead 3 asks for up to 4 blocks.
  TChainReadAhead source(ReadAhead + 1);
  TBuffer* buffer = nullptr;
  const TReadResult got =
      GetBuffer(0, Number, &buffer, ReadAhead > 0 ? TReadAhead{1, &source} : TReadAhead{});
  *Block = static_cast<TBlock*>(buffer);
  return got;
}

TReadResult TBlobFile::AllocateBlock(TBlock** Block) {
  *Block = nullptr;
  const int32_t number = GetNextFreeBlockNumber();
  const bool from_chain = FHeader.NextFreeBlock != 0;
  // A free-chain head outside 1..IOBlocksUsed is rejected before it is fetched.
  if (from_chain && !ValidBlockNumber(number)) RaiseCorrupt();
  TBlock* block = nullptr;
  // When the free chain is empty, the number is NextEndingBlock, one past the last block, which
  // the cache appends.
  if (GetBlock(number, &block) == TReadResult::Changed) return TReadResult::Changed;
  if (from_chain) {
    const int32_t next = block->NextNumber();
    // A block that links to itself would be handed out again on the next allocation. Either case
    // releases the block and raises before NextFreeBlock changes.
    if (next == number || (next != 0 && !ValidBlockNumber(next))) {
      PutBlock(block);
      RaiseCorrupt();
    }
    SetNextFreeBlockNumber(next);
  }
  // Initialize resets the whole header, so a block taken from the free chain carries none of its
  // old links, length or signature.
  block->Initialize(0);
  block->SetDirty(true);
  *Block = block;
  return TReadResult::Done;
}

}  // namespace kura
