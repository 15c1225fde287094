/*
 * Checks BLOB chains from raw blocks, and loads BLOB file images through the engine.
 * CheckBlobChains validates the block size and runs a TBlobChecker over a TBlobFileView: it first
 * walks every chain a start names, then the free chain, and counts lost blocks last. Each walk
 * claims block numbers in one shared owner table, so a loop or a shared block shows up as a second
 * claim. CheckBlobFileImage builds that view over an image held in memory and treats every
 * head-like block as a chain start. ReadBlobFileImage instead writes the image into an in-memory
 * TBlobFile and reads each apparent chain through the engine.
 */
#include "engine/maint/blob_file_check.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "engine/format/blob_block.h"
#include "engine/format/blob_header.h"
#include "engine/format/blob_chain.h"
#include "engine/format/blob_file.h"
#include "engine/io/buffered_file_owner.h"
#include "engine/io/data_engine.h"
#include "engine/io/engine_error.h"
#include "engine/io/zlib_codec.h"

namespace kura {

namespace {

using std::to_string;

AnsiString BlockText(int32_t block) { return "block " + to_string(block); }

// One checker serves one Run. FOwner records for each block number the index of the start that
// claimed it, kFree, or kNone.
class TBlobChecker {
 public:
  // FOwner gets BlocksUsed + 1 entries so that it can be indexed by block numbers 1..BlocksUsed;
  // FArea is the number of data bytes after a block's header.
  TBlobChecker(const TBlobFileView& File, int64_t MaxValueSize, const TProblemReport& Report)
      : FFile(File),
        FArea(File.BlockSize - static_cast<int32_t>(kBlockHeaderSize)),
        FMaxValueSize(MaxValueSize),
        FReport(Report),
        FOwner(static_cast<size_t>(std::max(File.BlocksUsed, 0)) + 1, kNone),
        FBlock(static_cast<size_t>(std::max(File.BlockSize, 0)), 0) {}

  // The order matters: record chains claim their blocks first, so a free block that is also in a
  // chain is reported while walking the free chain, and the lost count needs both walks finished.
  void Run(const std::vector<TBlobChainStart>& Starts, bool ReferencesComplete) {
    for (size_t i = 0; i < Starts.size(); ++i) CheckChain(Starts[i], static_cast<int32_t>(i));
    CheckFreeChain();
    if (ReferencesComplete) CheckLost();
  }


 private:
  static constexpr int32_t kNone = -1;
  static constexpr int32_t kFree = -2;

  // Block 0 means "no block" and is never in the file.
  bool InFile(int32_t block) const { return block >= 1 && block <= FFile.BlocksUsed; }

  // Reads a block into FBlock; false (reported) when it cannot be read.
  bool Read(const AnsiString& place, int32_t block, TBlockHeader* header) {
    if (!FFile.ReadBlock(block, FBlock.data())) {
      FReport(place, BlockText(block) + " cannot be read");
      return false;
    }
    *header = TBlockHeader::Decode(FBlock.data());
    return true;
  }

  AnsiString OwnerText(int32_t owner) const {
    // FPlaces is indexed by owner, which is valid because CheckChain pushes a place for every
    // start before it can return.
    return owner == kFree ? AnsiString("the free-block chain") : "the chain of " + FPlaces[static_cast<size_t>(owner)];
  }

  // Claims a block for a chain; false (reported) when another chain or this one has it.
  bool Claim(const AnsiString& place, int32_t block, int32_t owner) {
    int32_t& slot = FOwner[static_cast<size_t>(block)];
    // A block already claimed by this same chain means the walk came back to it; because every
    // step claims its block, a walk ends after at most BlocksUsed blocks.
    if (slot == owner) {
      FReport(place, "its chain reaches " + BlockText(block) + " twice (a loop)");
      return false;
    }
    if (slot != kNone) {
      FReport(place, BlockText(block) + " of its chain is also in " + OwnerText(slot));
      return false;
    }
    slot = owner;
    return true;
  }

  void CheckChain(const TBlobChainStart& start, int32_t owner) {
    // Pushed for every start, even those skipped next, so that FPlaces[owner] stays the place of
    // Starts[owner].
    FPlaces.push_back(start.Place);
    if (start.Block == 0 || !InFile(start.Block)) return;  // the record check reports those
    const AnsiString& place = start.Place;
    TBlockHeader head;
    // The block is claimed before it is read, so a second start that names the same first block is
    // reported as sharing it.
    if (!Claim(place, start.Block, owner) || !Read(place, start.Block, &head)) return;
    bool sound = true;
    if (head.PrevNumber != 0) {
      FReport(place, "its first " + BlockText(start.Block) + " has the back link " +
                         to_string(head.PrevNumber) + " (it lies inside another chain)");
      sound = false;
    }
    // A signature mismatch is reported but leaves sound set, so the lengths are still checked.
    if (head.Signature != start.Signature) {
      FReport(place, "its signature is " + to_string(start.Signature) + " but its first " +
                         BlockText(start.Block) + " carries " + to_string(head.Signature));
    }
    const int64_t total = head.TotalLength;
    if (total < 0) {
      FReport(place, "its total length " + to_string(total) + " is negative");
      sound = false;
    }
    // Blocks the value needs, rounded up: with FArea 500 and total 1200, needed is (1200 + 499) /
    // 500 = 3; a total of 0 needs none.
    const int64_t needed = total <= 0 ? 0 : (total + FArea - 1) / FArea;
    std::vector<uint8_t> stored;
    // Data is gathered only for a compressed value whose header is sound and whose size could fit
    // in the file's blocks; otherwise the inflate test is skipped.
    const bool keep = sound && start.Compression != 0 && total > 0 && needed <= FFile.BlocksUsed;
    int64_t count = 0;
    int32_t current = start.Block;
    TBlockHeader block = head;
    for (;;) {
      ++count;
      if (block.Length > FArea) {
        FReport(place, BlockText(current) + " claims " + to_string(block.Length) +
                           " bytes but its data area holds " + to_string(FArea));
        sound = false;
      } else if (sound && count <= needed) {
        // Every needed block but the last is full, and the last holds the rest: for the example
        // above that is 500, 500, then 1200 - 2 * 500 = 200.
        const int64_t expected = count < needed ? FArea : total - (needed - 1) * FArea;
        if (block.Length != expected) {
          FReport(place, BlockText(current) + " holds " + to_string(block.Length) +
                             " bytes of the value where " + to_string(expected) + " belong");
          sound = false;
        } else if (keep) {
          stored.insert(stored.end(), FBlock.begin() + kBlockHeaderSize,
                        FBlock.begin() + kBlockHeaderSize + block.Length);
        }
      }
      const int32_t next = block.NextNumber;
      if (next == 0) break;
      if (!InFile(next)) {
        FReport(place, BlockText(current) + " links to " + BlockText(next) +
                           ", outside the file's " + to_string(FFile.BlocksUsed) + " blocks");
        return;
      }
      if (!Claim(place, next, owner)) return;
      TBlockHeader following;
      if (!Read(place, next, &following)) return;
      if (following.PrevNumber != current) {
        FReport(place, BlockText(next) + " links back to " + to_string(following.PrevNumber) +
                           " instead of " + to_string(current));
        return;
      }
      // Only a chain's first block may carry a signature or total length, so a later block with
      // either is the head of another value.
      if (following.Signature != 0 || following.TotalLength != 0) {
        FReport(place, BlockText(next) + " carries a signature or total length: its chain runs "
                                         "into the first block of another value");
        return;
      }
      current = next;
      block = following;
    }
    // A chain shorter than its total length can only be detected after the walk; a broken link
    // above has already returned with its own report.
    if (sound && count < needed) {
      FReport(place, "its chain ends after " + to_string(count) + " blocks but its total length " +
                         to_string(total) + " needs " + to_string(needed));
      return;
    }
    if (keep && sound) {
      std::vector<uint8_t> value;
      // The value is bounded by MaxValueSize, and a negative limit becomes 0, so any such value
      // fails to inflate.
      if (!ZlibDecompress(stored.data(), stored.size(), &value,
                          static_cast<size_t>(std::max<int64_t>(FMaxValueSize, 0)))) {
        FReport(place, "its compressed value does not inflate");
      }
    }
  }

  // Free blocks are followed only through NextNumber; their back links, lengths and signatures are
  // not examined.
  void CheckFreeChain() {
    int32_t block = FFile.FreeHead;
    const AnsiString place = "BLOB free-block chain";
    while (block != 0) {
      if (!InFile(block)) {
        FReport(place, "reaches " + BlockText(block) + ", outside the file's " +
                           to_string(FFile.BlocksUsed) + " blocks");
        return;
      }
      // kFree in the slot means the free chain has come back to this block; any other owner means
      // a chain still uses it.
      int32_t& slot = FOwner[static_cast<size_t>(block)];
      if (slot == kFree) {
        FReport(place, "reaches " + BlockText(block) + " twice (a loop)");
        return;
      }
      if (slot != kNone) {
        FReport(place, BlockText(block) + " is free but also in " + OwnerText(slot));
        return;
      }
      slot = kFree;
      TBlockHeader header;
      if (!Read(place, block, &header)) return;
      block = header.NextNumber;
    }
  }

  // Only the first lost block is named, together with the count, so a large run of lost blocks
  // gives a single report.
  void CheckLost() {
    int32_t lost = 0, first = 0;
    for (int32_t block = 1; block <= FFile.BlocksUsed; ++block) {
      if (FOwner[static_cast<size_t>(block)] != kNone) continue;
      if (lost++ == 0) first = block;
    }
    if (lost > 0) {
      FReport("BLOB file", to_string(lost) + " blocks are in no chain and not free (the first is " +
                               BlockText(first) + ")");
    }
  }

  const TBlobFileView& FFile;
  const int32_t FArea;
  const int64_t FMaxValueSize;
  const TProblemReport& FReport;
  // Per block number: the index of the claiming start, kFree, or kNone.
  std::vector<int32_t> FOwner;
  // Holds the block read last; each Read overwrites it, and CheckChain copies its data out before
  // the next read.
  std::vector<uint8_t> FBlock;
  std::vector<AnsiString> FPlaces;
};

// The owner of a BLOB file read on its own: no locks, no encryption, nothing written.
class TImageOwner final : public TBufferedFileOwner {
 public:
  explicit TImageOwner(TDataEngine* Engine) : FEngine(Engine) {}
  TDataEngine* DataEngine() const override { return FEngine; }
  std::string ProperTableName() const override { return "image"; }
  std::string ProperDatabaseName() const override { return "Memory"; }
  // Always reports the table unchanged.
  TTableChange ReadLockForCacheMiss() override { return TTableChange::Unchanged; }
  bool StrictChangeDetection() const override { return true; }
  bool ForceBufferFlush() const override { return false; }
  bool InTransaction() const override { return false; }
  bool WrittenTo() const override { return false; }
  void MarkWrittenTo() override {}
  bool IsEncrypted() const override { return false; }
  void VerifyDigest(const uint8_t*) override {}
  void Encrypt(uint8_t*, size_t) override {}
  void Decrypt(uint8_t*, size_t) override {}

 private:
  TDataEngine* FEngine;
};

}  // namespace

// Returns how many apparent chains were both read and collected as Done. Each failure becomes one
// problem, listed under the chain's place or under the header or the file.
size_t ReadBlobFileImage(TDataEngine* Engine, const uint8_t* Image, size_t Size,
                         int32_t BlockSize, bool Compressed, std::vector<TTableProblem>* Problems) {
  const auto report = [&](const AnsiString& place, const EKuraEngineError& e) {
    Problems->push_back({place, e.what()});
  };
  // The upper bound keeps Size within the int32_t that Write takes.
  if (Size < kBlobHeaderSize || Size > 0x7FFFFFFF) {
    Problems->push_back({"BLOB header", "the image is not a BLOB file's size"});
    return 0;
  }
  TImageOwner owner(Engine);
  TBlobFile file(&owner);
  file.SetInMemory(true);
  file.SetExclusive(true);
  // The counter gives each call its own file name, so calls that run at the same time do not share
  // an in-memory file.
  static std::atomic<uint32_t> serial{0};
  file.SetFileName("fuzz\\image" + std::to_string(++serial) + ".blb");
  file.SetBlockSize(BlockSize);
  file.SetMaxValueSize(int64_t{1} << 24);
  size_t whole = 0;
  try {
    file.CreateFile();
  } catch (const EKuraEngineError& e) {
    report("BLOB file", e);
    return 0;
  }
  // Closes and deletes the file on every return after a successful create; errors are swallowed
  // because they would otherwise leave a destructor.
  struct TGone {
    TBlobFile& file;
    ~TGone() {
      try {
        file.CloseFile();
        file.DeleteFile();
      } catch (...) {
      }
    }
  } gone{file};
  try {
    file.Seek(0, 0);
    file.Write(Image, static_cast<int32_t>(Size));
    file.ReadHeader();
    file.CheckHeader();
  } catch (const EKuraEngineError& e) {
    report("BLOB header", e);
    return 0;
  }
  file.InitializeBuffers();
  const int32_t blocks = file.IOBlocksUsed();
  for (int32_t number = 1; number <= blocks; ++number) {
    const uint8_t* raw = Image + kBlobHeaderSize + static_cast<size_t>(number - 1) * BlockSize;
    const TBlockHeader head = TBlockHeader::Decode(raw);
    // A block with no back link and a nonzero signature is taken as a value's first block, the
    // same test that CheckBlobFileImage uses.
    if (head.PrevNumber != 0 || head.Signature == 0) continue;
    const AnsiString place = "chain at " + BlockText(number);
    try {
      std::vector<uint8_t> stored;
      if (ReadBlobChain(file, number, head.Signature, &stored) != TBlobReadResult::Done) continue;
      if (Compressed && !stored.empty()) {
        std::vector<uint8_t> value;
        // The inflated value is not kept; a failure reaches the problem list only as an exception.
        Engine->Decompress(stored.data(), stored.size(), &value,
                           static_cast<size_t>(file.MaxValueSize()));
      }
      std::vector<int32_t> chain;
      // A chain counts as whole only when both the read and the collection of its block list
      // succeed.
      if (CollectBlobChain(file, number, &chain) == TReadResult::Done) ++whole;
    } catch (const EKuraEngineError& e) {
      report(place, e);
    }
  }
  return whole;
}

void CheckBlobChains(const TBlobFileView& File, const std::vector<TBlobChainStart>& Starts,
                     bool ReferencesComplete, int64_t MaxValueSize, const TProblemReport& Report) {
  // The size is checked before a checker is built, because the checker's data area and block
  // buffer are derived from it.
  if (File.BlockSize < kMinBlobBlockSize || File.BlockSize > kMaxBlobBlockSize) {
    Report("BLOB file", "block size " + to_string(File.BlockSize) + " is outside 64..65536");
    return;
  }
  TBlobChecker checker(File, MaxValueSize, Report);
  checker.Run(Starts, ReferencesComplete);
}

std::vector<TTableProblem> CheckBlobFileImage(const uint8_t* Image, size_t Size,
                                              int32_t BlockSize, bool Compressed) {
  std::vector<TTableProblem> problems;
  TProblemReport report = [&](const AnsiString& place, const AnsiString& message) {
    problems.push_back({place, message});
  };
  // An image shorter than its header, or a block size out of range, leaves no view to build, so
  // these return at once; later problems accumulate.
  if (Size < kBlobHeaderSize) {
    report("BLOB header", "the file is shorter than its header");
    return problems;
  }
  if (BlockSize < kMinBlobBlockSize || BlockSize > kMaxBlobBlockSize) {
    report("BLOB file", "block size " + to_string(BlockSize) + " is outside 64..65536");
    return problems;
  }
  const TBlobHeader header = TBlobHeader::Decode(Image);
  // Whole blocks after the header: with 1000 bytes after it and a block size of 256, on_disk is 3
  // and the trailing 232 bytes are ignored.
  const int64_t on_disk = static_cast<int64_t>(Size - kBlobHeaderSize) / BlockSize;
  if (header.NextEndingBlock < 1 || int64_t{header.NextEndingBlock} - 1 > on_disk) {
    report("BLOB header", "NextEndingBlock " + to_string(header.NextEndingBlock) +
                              " counts blocks the file does not hold");
  }
  TBlobFileView view;
  view.BlockSize = BlockSize;
  // The header's count is clamped to the blocks present: NextEndingBlock 10 with 7 blocks on disk
  // gives 7, and NextEndingBlock 0 gives 0.
  view.BlocksUsed = static_cast<int32_t>(
      std::max<int64_t>(0, std::min<int64_t>(int64_t{header.NextEndingBlock} - 1, on_disk)));
  view.FreeHead = header.NextFreeBlock;
  view.ReadBlock = [&](int32_t number, uint8_t* block) {
    // Reads are limited to the clamped count, so a damaged link can never read past the image.
    if (number < 1 || number > view.BlocksUsed) return false;
    std::memcpy(block, Image + kBlobHeaderSize + static_cast<size_t>(number - 1) * BlockSize,
                static_cast<size_t>(BlockSize));
    return true;
  };
  // Without records, every block that looks like the head of a value starts a chain.
  std::vector<TBlobChainStart> starts;
  std::vector<uint8_t> bytes(static_cast<size_t>(BlockSize));
  for (int32_t number = 1; number <= view.BlocksUsed; ++number) {
    view.ReadBlock(number, bytes.data());
    const TBlockHeader block = TBlockHeader::Decode(bytes.data());
    if (block.PrevNumber != 0 || block.Signature == 0) continue;
    // Any nonzero compression byte makes the checker inflate the value, so the exact value here
    // only needs to be nonzero.
    starts.push_back({"chain at " + BlockText(number), number, block.Signature,
                      static_cast<uint8_t>(Compressed ? 6 : 0)});
  }
  // With ReferencesComplete false no lost blocks are reported, since the starts here are guessed
  // from block contents rather than taken from records.
  CheckBlobChains(view, starts, false, int64_t{1} << 24, report);
  return problems;
}

}  // namespace kura
