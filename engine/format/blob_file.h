// TBlobFile: a table's BLOB file (NAME.blb): the 512-byte header (blob_header.h) and the blocks
// (blob_block.h) that hold the chains of the table's BLOB values, with the block cache of
// TBufferedFile.
//
//   offset 0     header                                     one cipher unit when encrypted
//   offset 512   blocks of BlobBlockSize bytes, from 1      each block one cipher unit
//
// The block size comes from the data file header; the owner sets it before the file is created
// or opened (KURA_HEADERCORRUPT outside 64..65536). The header is kept in memory; WriteHeader
// writes it with a new update stamp.
//
// Errors carry the owner's table and database names: KURA_MEMOCORRUPT for a block number outside
// the file (block 0 included) and for damaged chains, KURA_HEADERCORRUPT for a damaged header
// (a free-chain head outside the file, or more blocks counted than the file holds),
// 12035/12036 for a wrong version or signature, KURA_TABLEFULL when the file would pass the
// engine's size limit. One thread at a time (the table's session).
#pragma once

#include <cstdint>
#include <memory>

#include "engine/format/blob_block.h"
#include "engine/format/blob_header.h"
#include "engine/io/buffered_file.h"

namespace kura {

class TBlobFile : public TBufferedFile {
 public:
  // The largest value (after inflating) the engine holds in memory by default: what a
  // TotalLength can describe.
  static constexpr int64_t kDefaultMaxValueSize = 0x7FFFFFFF;

  explicit TBlobFile(TBufferedFileOwner* owner);
  ~TBlobFile() override;

  // BlobBlockSize of the table; set before CreateFile or OpenFile.
  void SetBlockSize(int32_t Value) { FBlockSize = Value; }
  int32_t BlockSize() const { return FBlockSize; }
  bool Encrypted() const { return FDataTable->IsEncrypted(); }

  // The bound on a value held in memory: a stored length or an inflated value past it is
  // refused (KURA_INVALIDBLOBLEN when writing, KURA_UNCOMPRESS when inflating), so that a
  // damaged or hostile file cannot make the engine allocate without limit.
  int64_t MaxValueSize() const { return FMaxValueSize; }
  void SetMaxValueSize(int64_t Value) { FMaxValueSize = Value; }

  // Creates the OS file and starts fresh: zero header, version 6, the engine's signature,
  // NextEndingBlock 1, header dirty.
  void CreateFile() override;
  // Opens and tests version and signature, then sizes the cache.
  void OpenFile() override;

  void ReadHeader() override;
  bool WriteHeader(bool ForceHeader) override;
  void UpdateHeaderStamp() override;
  void ClearHeader() override;
  // KURA_HEADERCORRUPT unless NextEndingBlock >= 1, the file holds every block the header
  // counts (a longer file, as a crash can leave it, is accepted), and NextFreeBlock is 0 or a
  // block of the file. Changes nothing.
  void CheckHeader() override;
  bool CheckForChanges() override;
  void GetHeader(uint8_t Header[kBlobHeaderSize]) const { FHeader.Encode(Header); }
  const TBlobHeader& Header() const { return FHeader; }
  bool HeaderIsDirty() const { return FHeader.IsDirty; }

  // NextFreeBlock when not 0, else NextEndingBlock.
  int32_t GetNextFreeBlockNumber() const;
  void SetNextFreeBlockNumber(int32_t Value);

  // Block parameters.
  std::unique_ptr<TBuffer> NewBuffer() override;
  [[noreturn]] void RaiseCorrupt() const override;
  void CheckFileLimits() override;
  void IncBlocksUsed() override;
  int32_t GetMaxBufferCount() const override;
  int32_t GetDefaultReadAhead() const override { return 1; }
  int32_t IOBlockSize() const override { return FBlockSize; }
  int32_t BufferSize() const override;
  int64_t HeaderSize() const override { return kBlobHeaderSize; }
  int32_t IOBlocksUsed() const override { return FHeader.NextEndingBlock - 1; }
  int32_t LastUpdateStamp() const override { return FHeader.UpdateStamp; }
  int32_t MRUBuffers() const override { return 4; }
  int32_t BufferExpand() const override { return 32; }
  int32_t GetReadAheadCount(const TReadAhead& ReadAhead) override;

  // Block `Number` with a use taken; `ReadAhead` more blocks after it are fetched on a miss
  // (at most the cache's read-ahead window). Changed as for TBufferedFile::GetBuffer. Block 0
  // and blocks past the end raise KURA_MEMOCORRUPT; the block just past the end is appended.
  TReadResult GetBlock(int32_t Number, TBlock** Block, int32_t ReadAhead = 0);
  void PutBlock(TBlock* Block) { PutBuffer(Block); }
  // Takes the head of the free chain (its next link must be 0 or another block of the file, else
  // KURA_MEMOCORRUPT before anything changes) or a new block past the end; returns it held,
  // zeroed and dirty.
  TReadResult AllocateBlock(TBlock** Block);

  [[noreturn]] void RaiseBlobError(uint16_t Code) const;

 private:
  void ResetState();
  void CheckBlockSize() const;
  bool ValidBlockNumber(int32_t Number) const {
    return Number >= 1 && Number <= IOBlocksUsed();
  }

  int32_t FBlockSize = 0;
  int64_t FMaxValueSize = kDefaultMaxValueSize;
  TBlobHeader FHeader;
};

}  // namespace kura
