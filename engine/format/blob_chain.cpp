/*
 * Walks and writes the linked block chains that hold BLOB values. ReadBlobChain and
 * CollectBlobChain follow NextNumber links from the first block and run every hop through a
 * TChainWalk, which rejects out-of-range numbers, revisits, wrong back links and oversized lengths
 * with KURA_MEMOCORRUPT before the next block is used. Blocks are held through THeldBlock, whose
 * type ties them to TBlobFile::PutBlock. WriteBlobChain reuses, in order, the blocks of the chain
 * the caller got from CollectBlobChain and allocates more from the file; it changes only cached
 * blocks.
 */
#include "engine/format/blob_chain.h"

#include <algorithm>
#include <unordered_set>

#include "engine/format/blob_file.h"
#include "engine/io/error_codes.h"
#include "engine/io/held_buffer.h"

namespace kura {

namespace {

using THeldBlock = THeldBuffer<TBlobFile, TBlock, &TBlobFile::PutBlock>;

// The checks every step of a walk makes before it follows a link.
class TChainWalk {
 public:
  explicit TChainWalk(TBlobFile& File) : FFile(File) {}

  // The first block of a chain.
  void CheckFirst(int32_t First) {
    if (First < 1 || First > FFile.IOBlocksUsed()) FFile.RaiseCorrupt();
    // The first block is recorded, so a later link that leads back to it is caught as a loop.
    FVisited.insert(First);
  }
  void CheckHead(const TBlock& Block) const {
    if (Block.PrevNumber() != 0) FFile.RaiseCorrupt();
    CheckLength(Block);
  }
  // The link from `From` to its next block, before that block is fetched.
  void CheckLink(int32_t Next) {
    if (Next < 1 || Next > FFile.IOBlocksUsed()) FFile.RaiseCorrupt();
    // insert fails on a number already seen, which catches a cycle before any block is fetched a
    // second time.
    if (!FVisited.insert(Next).second) FFile.RaiseCorrupt();
  }
  // A later block must name the block before it and carry nothing of a first block.
  void CheckFollower(const TBlock& Block, int32_t From) const {
    if (Block.PrevNumber() != From || Block.Signature() != 0 || Block.TotalLength() != 0) {
      FFile.RaiseCorrupt();
    }
    CheckLength(Block);
  }

 private:
  void CheckLength(const TBlock& Block) const {
    // A Length beyond BufferSize counts as damage even though GetBlockData would clamp the copy.
    if (Block.Length() > FFile.BufferSize()) FFile.RaiseCorrupt();
  }

  TBlobFile& FFile;
  std::unordered_set<int32_t> FVisited;
};

int64_t BlocksFor(int64_t Size, int32_t BufferSize) {
  // Ceiling division: Size 1000 with BufferSize 494 gives (1000 + 493) / 494 = 3 blocks; Size 0
  // gives 0.
  return BufferSize <= 0 ? 0 : (Size + BufferSize - 1) / BufferSize;
}

int32_t ReadAheadFor(int64_t Missing, int32_t BufferSize) {
  // Worked: 100000 missing bytes at 494 per block would need 203 blocks, but read-ahead is capped
  // at 64.
  return static_cast<int32_t>(std::min<int64_t>(BlocksFor(Missing, BufferSize), 64));
}

}  // namespace

TBlobReadResult ReadBlobChain(TBlobFile& File, int32_t First, int32_t Signature,
                              std::vector<uint8_t>* Stored) {
  Stored->clear();
  const int32_t area = File.BufferSize();
  TChainWalk walk(File);
  walk.CheckFirst(First);
  THeldBlock block(&File);
  if (File.GetBlock(First, block.Receive(), 1) == TReadResult::Changed) {
    return TBlobReadResult::Changed;
  }
  // A signature mismatch is returned before the head checks, so nothing is read and no corruption
  // is raised for it.
  if (block->Signature() != Signature) return TBlobReadResult::SignatureMismatch;
  walk.CheckHead(*block);
  const int64_t total = block->TotalLength();
  // A length no chain of this file could hold is damage, not a reason to allocate.
  if (total < 0 || total > File.MaxValueSize() ||
      BlocksFor(total, area) > static_cast<int64_t>(File.IOBlocksUsed())) {
    File.RaiseCorrupt();
  }
  // The vector is sized only after total has been bounded by MaxValueSize and by how many blocks
  // the file holds.
  Stored->resize(static_cast<size_t>(total));
  int64_t read = 0;
  int32_t current = First;
  while (read < total) {
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(area, total - read));
    const uint16_t got = block->GetBlockData(0, want, Stored->data() + read);
    read += got;
    // A short block (got < want) ends the walk and falls through to KURA_ENDOFBLOB below. Reaching
    // total stops the walk before any link is followed, so blocks kept past the value's end are
    // never visited.
    if (got < want || read >= total) break;
    const int32_t next = block->NextNumber();
    // A link of 0 before total is reached also ends in the KURA_ENDOFBLOB check.
    if (next == 0) break;
    walk.CheckLink(next);
    THeldBlock following(&File);
    if (File.GetBlock(next, following.Receive(), ReadAheadFor(total - read, area)) ==
        TReadResult::Changed) {
      return TBlobReadResult::Changed;
    }
    walk.CheckFollower(*following, current);
    // current tracks the number of the held block, so the next CheckFollower can compare the
    // following block's back link with it.
    block = std::move(following);
    current = next;
  }
  if (read != total) File.RaiseBlobError(KURA_ENDOFBLOB);
  return TBlobReadResult::Done;
}

TReadResult CollectBlobChain(TBlobFile& File, int32_t First, std::vector<int32_t>* Blocks) {
  Blocks->clear();
  TChainWalk walk(File);
  walk.CheckFirst(First);
  THeldBlock block(&File);
  if (File.GetBlock(First, block.Receive(), 1) == TReadResult::Changed) {
    return TReadResult::Changed;
  }
  walk.CheckHead(*block);
  Blocks->push_back(First);
  int32_t current = First;
  // Unlike ReadBlobChain, this follows links to the end of the chain, including blocks kept past
  // the value's end, so a writer gets every block the chain owns.
  for (int32_t next = block->NextNumber(); next != 0; next = block->NextNumber()) {
    walk.CheckLink(next);
    THeldBlock following(&File);
    if (File.GetBlock(next, following.Receive(), 1) == TReadResult::Changed) {
      return TReadResult::Changed;
    }
    walk.CheckFollower(*following, current);
    Blocks->push_back(next);
    block = std::move(following);
    current = next;
  }
  return TReadResult::Done;
}

void WriteBlobChain(TBlobFile& File, int32_t* First, int32_t Signature, const uint8_t* Data,
                    int64_t Size, const std::vector<int32_t>& Chain) {
  const int32_t area = File.BufferSize();
  // Size must fit the Int32 TotalLength field and the file's limit; this is checked before any
  // block is touched.
  if (Size < 0 || Size > 0x7FFFFFFF || Size > File.MaxValueSize() || area <= 0) {
    File.RaiseBlobError(KURA_INVALIDBLOBLEN);
  }
  const int64_t needed = BlocksFor(Size, area);
  const int64_t added = std::max<int64_t>(0, needed - static_cast<int64_t>(Chain.size()));
  // Worked: with NextEndingBlock 0x7FFFFFF0, adding 20 blocks reaches 0x80000004, which is past
  // 0x7FFFFFFE, so KURA_TABLEFULL is raised before anything is written.
  if (static_cast<int64_t>(File.Header().NextEndingBlock) + added > 0x7FFFFFFE) {
    File.RaiseBlobError(KURA_TABLEFULL);
  }
  // A nonzero *First must head the given chain; otherwise the blocks to reuse belong to something
  // else.
  if (*First != 0 && (Chain.empty() || Chain.front() != *First)) File.RaiseCorrupt();
  const std::unordered_set<int32_t> owned(Chain.begin(), Chain.end());
  auto fetch = [&](int32_t Number, THeldBlock* Held) {
    // Any result other than Done, Changed included, is raised as KURA_READERR; the write is not
    // retried here.
    if (File.GetBlock(Number, Held->Receive()) != TReadResult::Done) {
      File.RaiseBlobError(KURA_READERR);
    }
  };
  auto allocate = [&](THeldBlock* Held) {
    if (File.AllocateBlock(Held->Receive()) != TReadResult::Done) {
      File.RaiseBlobError(KURA_READERR);
    }
    // A free chain that runs into this very chain would make it eat itself.
    if (owned.count((*Held)->Number()) != 0) File.RaiseCorrupt();
  };

  THeldBlock block(&File);
  if (Size == 0) {
    // An empty value that has no chain stays without one.
    if (*First == 0) return;
    fetch(*First, &block);
    // An empty value keeps all of its blocks linked; only the first block's total length and
    // signature change.
    block->SetTotalLength(0);
    block->SetSignature(Signature);
    return;
  }
  if (*First != 0) {
    fetch(*First, &block);
  } else {
    allocate(&block);
    *First = block->Number();
  }
  block->SetPrevNumber(0);
  block->SetSignature(Signature);
  block->SetTotalLength(static_cast<int32_t>(Size));
  int64_t written = 0;
  // Step i fills block i of the chain, reusing Chain[i + 1] when it exists and allocating a block
  // otherwise. Worked: Size 1000, area 494, Chain of 1 block: it writes 494 bytes, allocates,
  // writes 494, allocates, writes 12.
  for (size_t i = 0;; ++i) {
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(area, Size - written));
    block->PutBlockData(0, count, Data + written);
    written += count;
    if (written >= Size) break;
    THeldBlock next(&File);
    if (i + 1 < Chain.size()) {
      fetch(Chain[i + 1], &next);
    } else {
      allocate(&next);
      next->SetSignature(0);
      next->SetTotalLength(0);
    }
    // Both the forward link and the back link are set before the holder moves on to the new block.
    block->SetNextNumber(next->Number());
    next->SetPrevNumber(block->Number());
    block = std::move(next);
  }
  if (written != Size) File.RaiseBlobError(KURA_ENDOFBLOB);
}

}  // namespace kura
