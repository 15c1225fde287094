/*
 * Runs the block cache of a table file. GetBuffer serves a block from the recency list or the hash
 * table, appends the block just past the end, or on a miss reads a window of blocks through
 * ReadWindow. PutBuffer queues dirty buffers, and FlushBuffers groups them into runs of
 * consecutive blocks that WriteRun encodes and writes, optionally only over the span that differs
 * from the remembered disk bytes. ObtainBuffer is where eviction and growth are decided. FBuffers
 * owns the cached buffers, and FDetached keeps buffers that are still held after FreeBuffers.
 * InitializeBuffers must run before the first GetBuffer, since it sets the capacity.
 */
#include "engine/io/buffered_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/base/changed_span.h"
#include "engine/io/error_codes.h"

namespace kura {

TBufferedFile::TBufferedFile(TBufferedFileOwner* owner)
    : TEngineFile(owner->DataEngine()), FDataTable(owner) {}

TBufferedFile::~TBufferedFile() {
  // The recency links point into buffers that are about to go; drop them first.
  FFirstBuffer = FLastBuffer = nullptr;
  FWriteBuffers.clear();
}

std::string TBufferedFile::ProperFileName() const { return FDataTable->ProperTableName(); }

TErrorContext TBufferedFile::ErrorContext() const {
  TErrorContext context;
  context.table_name = ProperFileName();
  context.database_name = FDataTable->ProperDatabaseName();
  return context;
}

void TBufferedFile::OpenFile() {
  if (!IsOpen()) TEngineFile::OpenFile();
}

void TBufferedFile::CloseFile() {
  FreeBuffers();
  TEngineFile::CloseFile();
}

int32_t TBufferedFile::GetReadAheadCount(const TReadAhead&) { return 1; }

int64_t TBufferedFile::GetFileSize() const {
  // The cast keeps the product in 64 bits: a 512-byte header with 3 blocks of 1024 bytes gives 512
  // + 3 x 1024 = 3584.
  return HeaderSize() + static_cast<int64_t>(IOBlocksUsed()) * IOBlockSize();
}

void TBufferedFile::FlushIfForced() {
  if (FDataTable->ForceBufferFlush()) Flush();
}

void TBufferedFile::InitializeBuffers() {
  FCacheHits = FCacheMisses = FReads = FWrites = 0;
  FTotalReads = 0;
  // The cache keeps room for at least one buffer even when the derived file reports 0 or less;
  // read-ahead is also at least 1.
  FCapacity = std::max(GetMaxBufferCount(), 1);
  FWriteBuffers.reserve(static_cast<size_t>(FCapacity));
  FReadAheadBuffers = std::max(GetDefaultReadAhead(), 1);
}

void TBufferedFile::ClearHeader() {
  {
    // The seek and the 0-byte write must happen as one step, or another user of the shared file
    // could move its position in between; the 0-byte write truncates the file at the header.
    TEngineFileLock lock(*this);
    Seek(HeaderSize(), 0);
    Write(nullptr, 0);
  }
  // Runs after the lock is released.
  FlushIfForced();
  FDataTable->MarkWrittenTo();
}

void TBufferedFile::ReadAt(int64_t Offset, void* Buffer, int32_t NumBytes) {
  TEngineFile::ReadAt(Offset, Buffer, NumBytes, false);
}

void TBufferedFile::WriteAt(int64_t Offset, const void* Buffer, int32_t NumBytes) {
  TEngineFile::WriteAt(Offset, Buffer, NumBytes);
}

// --- The recency list and the sorted list --------------------------------------------------

void TBufferedFile::LinkFront(TBuffer* buffer) {
  // Expects an unlinked buffer; on an empty list the buffer becomes both ends.
  buffer->FPrevBuffer = nullptr;
  buffer->FNextBuffer = FFirstBuffer;
  if (FFirstBuffer != nullptr) FFirstBuffer->FPrevBuffer = buffer;
  FFirstBuffer = buffer;
  if (FLastBuffer == nullptr) FLastBuffer = buffer;
}

// Repairs the neighbours or the list ends, then clears the buffer's own links so LinkFront can
// take it again.
void TBufferedFile::Unlink(TBuffer* buffer) {
  if (buffer->FPrevBuffer != nullptr) {
    buffer->FPrevBuffer->FNextBuffer = buffer->FNextBuffer;
  } else if (FFirstBuffer == buffer) {
    FFirstBuffer = buffer->FNextBuffer;
  }
  if (buffer->FNextBuffer != nullptr) {
    buffer->FNextBuffer->FPrevBuffer = buffer->FPrevBuffer;
  } else if (FLastBuffer == buffer) {
    FLastBuffer = buffer->FPrevBuffer;
  }
  buffer->FPrevBuffer = buffer->FNextBuffer = nullptr;
}

void TBufferedFile::MoveToFront(TBuffer* buffer) {
  if (FFirstBuffer == buffer) return;
  Unlink(buffer);
  LinkFront(buffer);
}

std::vector<int32_t> TBufferedFile::RecencyOrder() const {
  std::vector<int32_t> order;
  for (TBuffer* b = FFirstBuffer; b != nullptr; b = b->FNextBuffer) order.push_back(b->FNumber);
  return order;
}

TBuffer* TBufferedFile::FindBuffer(int32_t number) const {
  auto it = FBuffers.find(number);
  return it == FBuffers.end() ? nullptr : it->second.get();
}

TBuffer* TBufferedFile::InsertBuffer(std::unique_ptr<TBuffer> buffer) {
  TBuffer* raw = buffer.get();
  // The table holds one buffer per block number, so a second buffer for the same number is treated
  // as corruption.
  if (!FBuffers.emplace(raw->FNumber, std::move(buffer)).second) RaiseCorrupt();
  LinkFront(raw);
  return raw;
}

std::unique_ptr<TBuffer> TBufferedFile::RemoveBuffer(TBuffer* buffer) {
  auto it = FBuffers.find(buffer->FNumber);
  // The pointer must be the very object filed under its number; the caller gets ownership and
  // either reuses it or lets it be freed.
  if (it == FBuffers.end() || it->second.get() != buffer) RaiseCorrupt();
  std::unique_ptr<TBuffer> owned = std::move(it->second);
  FBuffers.erase(it);
  Unlink(buffer);
  return owned;
}

// --- Getting blocks ----------------------------------------------------------------------------

TBuffer* TBufferedFile::FindVictim() const {
  // Walks from the least recently used end; null when every buffer is dirty or held.
  for (TBuffer* b = FLastBuffer; b != nullptr; b = b->FPrevBuffer) {
    if (!b->FIsDirty && b->FUseCount == 0) return b;
  }
  return nullptr;
}

std::unique_ptr<TBuffer> TBufferedFile::ObtainBuffer(int32_t DefinitionPos, int32_t number) {
  std::unique_ptr<TBuffer> buffer;
  if (static_cast<int32_t>(FBuffers.size()) < FCapacity) {
    buffer = NewBuffer();
  } else {
    TBuffer* victim = nullptr;
    // An exclusive file with BufferAll set never recycles, so it always grows. Otherwise it writes
    // its queued buffers once, which makes them clean, and looks again.
    if (Exclusive()) {
      if (!FBufferAll) {
        victim = FindVictim();
        if (victim == nullptr) {
          FlushBuffers();
          victim = FindVictim();
        }
      }
    } else if (static_cast<int32_t>(FWriteBuffers.size()) + FReadAheadBuffers <
               static_cast<int32_t>(FBuffers.size())) {
      victim = FindVictim();
    }
    if (victim != nullptr) {
      buffer = RemoveBuffer(victim);
      // Clears the flags so that nothing of the previous block carries over.
      buffer->FReadFlag = false;
      buffer->FWriteFlag = false;
      buffer->FIsDirty = false;
    } else {
      // Grows by at least one, even when BufferExpand returns 0 or less.
      FCapacity += std::max(BufferExpand(), 1);
      buffer = NewBuffer();
    }
  }
  buffer->Initialize(DefinitionPos);
  buffer->FNumber = number;
  // Any remembered disk bytes belonged to another block or the previous contents.
  buffer->FDiskImage.clear();
  return buffer;
}

TReadResult TBufferedFile::GetBuffer(int32_t DefinitionPos, int32_t BufferNum,
                                     TBuffer** BufferToGet, TReadAhead ReadAhead) {
  *BufferToGet = nullptr;
  int32_t used = IOBlocksUsed();
  // With 5 blocks used, 1 to 5 are read, 6 is appended, and 0 or 7 raise.
  if (BufferNum < 1 || BufferNum > used + 1 || used < 0) RaiseCorrupt();

  if (BufferNum == used + 1) {
    // Appending: the block does not exist on disk yet, so nothing is read.
    CheckFileLimits();
    TBuffer* buffer = nullptr;
    if ((buffer = FindBuffer(BufferNum)) != nullptr) {
      // A leftover of a truncated file: start it afresh (unless someone still reads it).
      if (buffer->FUseCount > 0) RaiseCorrupt();
      buffer->Initialize(DefinitionPos);
      buffer->FDiskImage.clear();
      MoveToFront(buffer);
    } else {
      buffer = InsertBuffer(ObtainBuffer(DefinitionPos, BufferNum));
    }
    // Dirty from the start, so that the file always grows to the slots its header counts.
    buffer->FIsDirty = true;
    buffer->IncUseCount();
    ++FCacheHits;
    // Counts the new block only after its buffer is in place; IOBlocksUsed then equals BufferNum.
    IncBlocksUsed();
    *BufferToGet = buffer;
    return TReadResult::Done;
  }

  int32_t scanned = 0;
  // Scans only the first MRUBuffers() entries, then falls back to the hash lookup; both paths move
  // the block to the front and take a use.
  for (TBuffer* b = FFirstBuffer; b != nullptr && scanned < MRUBuffers();
       b = b->FNextBuffer, ++scanned) {
    if (b->FNumber == BufferNum) {
      MoveToFront(b);
      ++FCacheHits;
      b->IncUseCount();
      *BufferToGet = b;
      return TReadResult::Done;
    }
  }
  if (TBuffer* b = FindBuffer(BufferNum)) {
    MoveToFront(b);
    ++FCacheHits;
    b->IncUseCount();
    *BufferToGet = b;
    return TReadResult::Done;
  }

  // A miss: learn first whether another program changed the table.
  if (!FDataTable->StrictChangeDetection() &&
      FDataTable->ReadLockForCacheMiss() == TTableChange::Changed) {
    // *BufferToGet stays null. With StrictChangeDetection set, this check is not made.
    return TReadResult::Changed;
  }
  // Re-read because the read lock may have reloaded the header, and the block must still lie
  // within the file.
  used = IOBlocksUsed();
  if (BufferNum > used) RaiseCorrupt();
  int32_t count = 1;
  bool backward = ReadAhead.Direction != 0 && ReadAhead.Direction != 1;
  if (ReadAhead.Direction != 0) {
    count = GetReadAheadCount(ReadAhead);
    // Never past the last block, nor before the first one.
    count = std::min(count, backward ? BufferNum : used - BufferNum + 1);
    count = std::max(count, 1);
  }
  ReadWindow(DefinitionPos, BufferNum, count, backward && count > 1);

  TBuffer* b = FindBuffer(BufferNum);
  if (b == nullptr) RaiseCorrupt();
  b->IncUseCount();
  *BufferToGet = b;
  return TReadResult::Done;
}

void TBufferedFile::ReadWindow(int32_t DefinitionPos, int32_t BufferNum, int32_t Count,
                               bool Backward) {
  ++FCacheMisses;
  const int64_t block = IOBlockSize();
  // Backward from block 10 with 4 blocks, the window starts at block 7, at HeaderSize() + 6 x
  // block.
  const int32_t first = Backward ? BufferNum - Count + 1 : BufferNum;
  const int64_t position = HeaderSize() + static_cast<int64_t>(first - 1) * block;
  const int64_t size = static_cast<int64_t>(Count) * block;
  // The transfer count is 32-bit, so a window over 0x7FFFFFFF bytes, or a non-positive block size,
  // is rejected.
  if (block <= 0 || size > 0x7FFFFFFF) RaiseCorrupt();

  struct WindowReset {
    TBufferedFile* file;
    ~WindowReset() { file->FReadSize = file->FReadFilePos = 0; }
  } reset{this};
  std::vector<uint8_t> window(static_cast<size_t>(size));
  FReadFilePos = position;
  FReadSize = size;

  const int32_t got =
      TEngineFile::ReadAt(position, window.data(), static_cast<int32_t>(size), true);
  if (got < size) {
    bool tolerated =
        (Exclusive() || FDataTable->InTransaction()) && FDataTable->WrittenTo();
    if (!tolerated) RaiseFileError(KURA_READERR);
  }
  ++FReads;
  FTotalReads += got;

  // From the far end of the window toward the block asked for, so that it ends up the most
  // recent one.
  const int32_t whole = static_cast<int32_t>(got / block);
  for (int32_t k = Count - 1; k >= 0; --k) {
    int32_t number = Backward ? BufferNum - k : BufferNum + k;
    int32_t slot = number - first;
    if (slot >= whole) continue;
    const uint8_t* bytes = window.data() + static_cast<int64_t>(slot) * block;
    if (TBuffer* cached = FindBuffer(number)) {
      // A block written during this window keeps its newer contents, and the flag is used up. A
      // held or dirty buffer is not refreshed either, so a holder's view and unsaved edits
      // survive.
      if (cached->FReadFlag) {
        cached->FReadFlag = false;
      } else if (cached->FUseCount == 0 && !cached->FIsDirty) {
        cached->FDiskImage.clear();
        cached->Read(bytes);
        SetDiskImage(cached, bytes, static_cast<int32_t>(block));
      }
      continue;
    }
    // The requested block comes last, so no later ObtainBuffer in this loop can recycle it before
    // the lookup below.
    std::unique_ptr<TBuffer> buffer = ObtainBuffer(DefinitionPos, number);
    buffer->Read(bytes);
    SetDiskImage(buffer.get(), bytes, static_cast<int32_t>(block));
    InsertBuffer(std::move(buffer));
  }
}

void TBufferedFile::PutBuffer(TBuffer* BufferToRelease) {
  if (BufferToRelease == nullptr) return;
  // A buffer of a discarded cache is never queued; it is freed when its last use comes back.
  for (auto it = FDetached.begin(); it != FDetached.end(); ++it) {
    if (it->get() == BufferToRelease) {
      BufferToRelease->DecUseCount();
      if (BufferToRelease->FUseCount == 0) FDetached.erase(it);
      return;
    }
  }
  BufferToRelease->DecUseCount();
  // FWriteFlag keeps a buffer in the queue once. A buffer queued while others still hold it makes
  // FlushBuffers raise corruption if it is still held then.
  if (BufferToRelease->FIsDirty && !BufferToRelease->FWriteFlag) {
    BufferToRelease->FWriteFlag = true;
    FWriteBuffers.push_back(BufferToRelease);
  }
}

// --- Writing back --------------------------------------------------------------------------

void TBufferedFile::SetDiskImage(TBuffer* buffer, const uint8_t* bytes, int32_t used) {
  if (!KeepsDiskImages()) return;
  // Copies a whole block; from `used` on, the image counts as zero.
  buffer->FDiskImage.assign(bytes, bytes + IOBlockSize());
  buffer->FDiskImageNumber = buffer->FNumber;
  buffer->FDiskImageUsed = used;
}

int32_t TBufferedFile::WrittenLengthOf(const TBuffer* buffer) const {
  return std::clamp(buffer->WrittenLength(), 0, IOBlockSize());
}

void TBufferedFile::WriteRun(const std::vector<TBuffer*>& run) {
  const int64_t block = IOBlockSize();
  const int64_t size = block * static_cast<int64_t>(run.size());
  // Encoders leave what they do not fill (the rest of a page) as it is: zero.
  FWriteArea.assign(static_cast<size_t>(size), 0);
  uint8_t* area = FWriteArea.data();
  for (size_t i = 0; i < run.size(); ++i) {
    TBuffer* b = run[i];
    b->Write(area + static_cast<int64_t>(i) * block);
    b->FIsDirty = false;
    b->FWriteFlag = false;
    int64_t position = HeaderSize() + static_cast<int64_t>(b->FNumber - 1) * block;
    // Marks a block written inside the active read window so ReadWindow skips refreshing it.
    if (FReadSize > 0 && position >= FReadFilePos && position < FReadFilePos + FReadSize) {
      b->FReadFlag = true;
    }
  }
  // The span of the run that differs from the file: a block whose on-disk bytes are not known
  // counts as changed throughout. Past what the new bytes and the image fill, both are zero.
  int64_t first = size, last = 0;  // [first, last)
  for (size_t i = 0; i < run.size(); ++i) {
    const TBuffer* b = run[i];
    const int64_t start = static_cast<int64_t>(i) * block;
    const uint8_t* now = area + start;
    // Blocks come in ascending offsets, so `last` only grows.
    if (b->FDiskImageNumber != b->FNumber || static_cast<int64_t>(b->FDiskImage.size()) != block) {
      first = std::min(first, start);
      last = start + block;
      continue;
    }
    // Only the longer of the two filled lengths needs comparing: with 300 new bytes and an image
    // using 200, 300 bytes are compared, since past both lengths both are zero.
    const int64_t filled = std::max(WrittenLengthOf(b), b->FDiskImageUsed);
    int64_t lo = 0, hi = 0;
    if (!ChangedSpan(b->FDiskImage.data(), now, std::min(filled, block), &lo, &hi)) continue;
    first = std::min(first, start + lo);
    last = start + hi;
  }
  if (first < last) {
    // A write that fails leaves the file's bytes unknown.
    for (TBuffer* b : run) b->FDiskImage.clear();
    const int64_t position = HeaderSize() + static_cast<int64_t>(run.front()->FNumber - 1) * block;
    // One write covers every changed byte: blocks 5 and 6 of 4096 bytes changed at bytes 10 to 20
    // and 0 to 4 give first 10 and last 4100, so 4090 bytes go out, unchanged ones included.
    TEngineFile::WriteAt(position + first, area + first, static_cast<int32_t>(last - first));
    ++FWrites;
  }
  if (KeepsDiskImages() && run.size() == 1) {
    // The area becomes the block's image; the old image is the next area.
    std::swap(run.front()->FDiskImage, FWriteArea);
    run.front()->FDiskImageNumber = run.front()->FNumber;
    run.front()->FDiskImageUsed = WrittenLengthOf(run.front());
  } else {
    // With several blocks, each remembers its own slice of the area.
    for (size_t i = 0; i < run.size(); ++i) {
      SetDiskImage(run[i], area + static_cast<int64_t>(i) * block, WrittenLengthOf(run[i]));
    }
  }
  // Marks the table even when nothing differed and nothing was written.
  FDataTable->MarkWrittenTo();
}

bool TBufferedFile::FlushBuffers() {
  struct QueueReset {
    std::vector<TBuffer*>* queue;
    ~QueueReset() { queue->clear(); }
  } reset{&FWriteBuffers};

  std::vector<TBuffer*> queue;
  if (Exclusive()) {
    // An exclusive file gathers every flagged buffer no one holds from the whole cache; a shared
    // file takes the queue as it is, and a held buffer in it raises below.
    for (const auto& [number, b] : FBuffers) {
      if (b->FWriteFlag && b->FUseCount == 0) queue.push_back(b.get());
    }
  } else {
    queue = FWriteBuffers;
  }
  // Sorted by block number, so consecutive blocks fall into one run.
  std::stable_sort(queue.begin(), queue.end(),
                   [](const TBuffer* a, const TBuffer* b) { return a->FNumber < b->FNumber; });
  if (queue.empty()) return false;
  const int64_t block = IOBlockSize();
  // A run is limited to what one OS transfer can carry.
  const size_t max_run = static_cast<size_t>(std::max<int64_t>(1, 0x40000000 / std::max<int64_t>(block, 1)));
  std::vector<TBuffer*> run;
  for (TBuffer* b : queue) {
    if (b->FUseCount > 0) RaiseCorrupt();
    // A gap in the numbers or a full run ends the run.
    if (!run.empty() && (b->FNumber != run.back()->FNumber + 1 || run.size() >= max_run)) {
      WriteRun(run);
      run.clear();
    }
    run.push_back(b);
  }
  WriteRun(run);
  return true;
}

// --- Discarding and re-sizing ------------------------------------------------------------------

void TBufferedFile::FreeBuffers() {
  FWriteBuffers.clear();
  FFirstBuffer = FLastBuffer = nullptr;
  for (auto& [number, b] : FBuffers) {
    b->FPrevBuffer = b->FNextBuffer = nullptr;
    b->FWriteFlag = false;
    // A holder still has its pointer: keep the object until the last use comes back.
    if (b->FUseCount > 0) FDetached.push_back(std::move(b));
  }
  FBuffers.clear();
}

void TBufferedFile::AdjustBuffers() {
  const int32_t target = std::max(GetMaxBufferCount(), 1);
  bool flushed = false;
  // Evicts only clean buffers that no one holds; an exclusive file writes its buffers once to free
  // more. When nothing can be evicted, the cache stays above the target.
  while (static_cast<int32_t>(FBuffers.size()) > target) {
    TBuffer* victim = FindVictim();
    if (victim == nullptr && Exclusive() && !flushed) {
      FlushBuffers();
      flushed = true;
      victim = FindVictim();
    }
    if (victim == nullptr) break;
    RemoveBuffer(victim);
  }
  // Never below the current count, so at the limit ObtainBuffer recycles or grows instead of
  // creating past the limit.
  FCapacity = std::max(static_cast<int32_t>(FBuffers.size()), target);
  FWriteBuffers.reserve(static_cast<size_t>(FCapacity));
}

}  // namespace kura
