/*
 * Holds one index page unpacked: the header fields plus a vector of fixed-stride entries, each
 * made of the full key followed by the record number, the lower-key count and the D and T
 * compression counts. Unpack expands the file form (plain entries, or prefix- and
 * trailing-zero-compressed entries on compressed pages), checks every size against the data area,
 * and clears everything if a check fails. Edits work on the expanded entries. On compressed pages,
 * each edit recomputes D and T for the touched entry and its successor, which keeps
 * compressed_size_ equal to the sum of EntrySize, a total that Pack and PackedSize rely on.
 * Initialize must set the parameters before Unpack, because the entry layout depends on them.
 */
#include "engine/format/page_contents.h"

#include <algorithm>
#include <cstring>

#include "engine/base/byte_order.h"

namespace kura {

namespace o = page_header_offsets;

namespace {

// Offsets inside an in-memory entry, after the key.
constexpr size_t kNumberOffset = 0;
// Stored only on internal pages that keep key statistics.
constexpr size_t kCountOffset = 4;
// D and T live only in memory. A packed compressed entry carries them as its leading prefix bytes,
// and an uncompressed entry drops them.
constexpr size_t kDOffset = 8;
constexpr size_t kTOffset = 9;

// Copies `count` entries of `size` bytes, `stride` bytes apart in `in`, one after another to
// `out`. Entries are a few bytes long and a page holds hundreds, so a call of the library copy
// per entry would cost more than the bytes: entries of 8 to 32 bytes move as two fixed-size
// (overlapping) halves, which the compiler inlines. stride >= size.
template <size_t Half>
void PackEntriesInHalves(uint8_t* out, const uint8_t* in, size_t count, size_t size,
                         size_t stride) {
  // Requires Half <= size <= 2*Half. For example, with size 12 and Half 8, bytes 0 to 7 and then
  // bytes 4 to 11 are copied, and bytes 4 to 7 are written twice with the same data.
  for (size_t i = 0; i < count; ++i, out += size, in += stride) {
    std::memcpy(out, in, Half);
    std::memcpy(out + size - Half, in + size - Half, Half);
  }
}

// Sizes below 8 or above 32 fall back to one copy per entry.
void PackEntries(uint8_t* out, const uint8_t* in, size_t count, size_t size, size_t stride) {
  if (size >= 8 && size <= 16) {
    PackEntriesInHalves<8>(out, in, count, size, stride);
  } else if (size > 16 && size <= 32) {
    PackEntriesInHalves<16>(out, in, count, size, stride);
  } else {
    for (size_t i = 0; i < count; ++i) std::memcpy(out + i * size, in + i * stride, size);
  }
}

// How the key bytes of a compressed entry are laid out: `stored` bytes from D, then T zero bytes,
// then (with `suffix`) the 4 record-ID bytes that end the key.
struct TStoredKey {
  bool suffix = false;
  size_t stored = 0;
};

// Fails when D and T leave no room for the bytes they imply.
bool StoredKeyLayout(const TPageParameters& p, size_t d, size_t t, TStoredKey* layout) {
  size_t key_size = p.KeySize;
  if (d > key_size || t > key_size || d + t > key_size) return false;
  // The record ID is stored apart from the zero run when the key is not unique and at least 5
  // bytes remain after the D shared bytes. Otherwise the suffix is treated as part of the shared
  // prefix or the stored bytes.
  layout->suffix = !p.KeyUnique && key_size - d >= 5;
  size_t tail = layout->suffix ? kRecordIDSuffixSize : 0;
  if (d + t + tail > key_size) return false;
  // For example, with key 12, non-unique, d 3 and t 2, there is a suffix and stored = 12-3-2-4 =
  // 3. With d 8, only 4 bytes remain, so there is no suffix and stored = 12-8-t.
  layout->stored = key_size - d - t - tail;
  return true;
}

// icFull carries both counts, as two prefix bytes, D then T.
bool HasDuplicateByte(uint8_t compression) {
  return compression == icDuplicateByte || compression == icFull;
}
bool HasTrailingByte(uint8_t compression) {
  return compression == icTrailingByte || compression == icFull;
}

}  // namespace

// Copies only the four definition fields that shape the page layout.
TPageParameters PageParametersOf(const TIndexDefinition& definition) {
  TPageParameters p;
  p.KeySize = definition.KeySize;
  p.KeyUnique = definition.KeyUnique;
  p.KeyCompressionType = definition.KeyCompressionType;
  p.NoKeyStatistics = definition.NoKeyStatistics;
  return p;
}

TPageContents::TPageContents(size_t buffer_size) : buffer_size_(buffer_size) {}

// Keeps parameters_, so a page that fails Unpack can still be refilled or read again.
void TPageContents::Clear() {
  page_type_ = ptRoot;
  count_ = 0;
  left_number_ = 0;
  right_number_ = 0;
  compressed_size_ = 0;
  entries_.clear();
  raw_.clear();
}

void TPageContents::Initialize(const TPageParameters& parameters) {
  Clear();
  parameters_ = parameters;
}

// The counter is 1-based and is not range-checked; callers go through Valid first.
uint8_t* TPageContents::Entry(int key_counter) {
  return entries_.data() + static_cast<size_t>(key_counter - 1) * EntryStride();
}
const uint8_t* TPageContents::Entry(int key_counter) const {
  return entries_.data() + static_cast<size_t>(key_counter - 1) * EntryStride();
}

// Returns false for bytes that cannot be a page with these parameters, leaving the contents
// cleared. The header is read before any check.
bool TPageContents::Unpack(const uint8_t* raw) {
  Clear();
  uint8_t type = raw[o::kPageType];
  uint32_t count = GetU16(raw + o::kNumberOfKeys);
  int32_t left = GetI32(raw + o::kLeftNumber);
  int32_t right = GetI32(raw + o::kRightNumber);
  const uint8_t* data = raw + kPageHeaderSize;
  // Page types above ptParameter are rejected.
  if (type > ptParameter) return false;
  page_type_ = type;
  left_number_ = left;
  right_number_ = right;
  // A parameter page takes the whole data area as raw bytes and ignores the key count.
  if (type == ptParameter) {
    raw_.assign(data, data + buffer_size_);
    return true;
  }
  // An empty page is valid even when the parameters could not describe an entry.
  if (count == 0) return true;
  const size_t key_size = parameters_.KeySize;
  if (key_size == 0 || key_size > kMaxKeySize) {
    Clear();
    return false;
  }
  const size_t stride = EntryStride();
  // Internal pages are never compressed here.
  if (IsInternal() || parameters_.KeyCompressionType == icNone) {
    // For example, with key 10, an internal page with statistics uses 18 bytes per entry and an
    // uncompressed external page uses 14.
    size_t size = key_size + 4 + (IsInternal() && !parameters_.NoKeyStatistics ? 4 : 0);
    if (static_cast<uint64_t>(count) * size > buffer_size_) {
      Clear();
      return false;
    }
    entries_.assign(count * stride, 0);
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* in = data + i * size;
      uint8_t* out = entries_.data() + i * stride;
      std::memcpy(out, in, size);  // key, number and (when stored) count line up
    }
    count_ = count;
    return true;
  }
  const uint8_t compression = parameters_.KeyCompressionType;
  const size_t prefix_bytes = compression == icFull ? 2 : 1;
  // The smallest entry the count could claim bounds what the entries may cost in memory.
  const size_t most_saved =
      compression == icFull ? 2u * kMaxCompressionCount : kMaxCompressionCount;
  // Every compressed entry costs at least its prefix bytes, 4 record-number bytes and whatever of
  // the key its counts cannot save. The claimed count is checked against this minimum before any
  // memory is allocated. For example, when most_saved is at least key_size, smallest is
  // prefix_bytes + 4.
  const size_t smallest = prefix_bytes + 4 + (key_size > most_saved ? key_size - most_saved : 0);
  if (static_cast<uint64_t>(count) * smallest > buffer_size_) {
    Clear();
    return false;
  }
  entries_.assign(count * stride, 0);
  size_t pos = 0;
  uint32_t used = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* out = entries_.data() + i * stride;
    // A truncated or inconsistent entry stops the loop. The used != count check below then rejects
    // the whole page.
    if (pos + prefix_bytes > buffer_size_) break;
    size_t d = HasDuplicateByte(compression) ? data[pos] : 0;
    // With icTrailingByte the single prefix byte is T; with icFull it is the second byte.
    size_t t = compression == icTrailingByte ? data[pos]
               : compression == icFull       ? data[pos + 1]
                                             : 0;
    if (i == 0) d = 0;  // the first key is stored whole whatever its D byte says
    TStoredKey layout;
    if (!StoredKeyLayout(parameters_, d, t, &layout)) break;
    size_t size = prefix_bytes + layout.stored + (layout.suffix ? 4 : 0) + 4;
    if (pos + size > buffer_size_) break;
    const uint8_t* in = data + pos + prefix_bytes;
    // D bytes come from the previous expanded entry, which is already complete.
    if (d > 0) std::memcpy(out, out - stride, d);
    std::memcpy(out + d, in, layout.stored);
    in += layout.stored;
    // The T zero bytes are already zero.
    if (layout.suffix) {
      std::memcpy(out + key_size - kRecordIDSuffixSize, in, kRecordIDSuffixSize);
      in += kRecordIDSuffixSize;
    }
    // The lower-key count stays zero on compressed external pages, where GetLowerKeyCount answers
    // 1 without reading it.
    std::memcpy(out + key_size + kNumberOffset, in, 4);
    out[key_size + kDOffset] = static_cast<uint8_t>(d);
    out[key_size + kTOffset] = static_cast<uint8_t>(t);
    pos += size;
    ++used;
  }
  if (used != count) {
    Clear();
    return false;
  }
  count_ = count;
  // The bytes consumed become the running total that later edits adjust.
  compressed_size_ = static_cast<uint32_t>(pos);
  return true;
}

// When the entries exceed the data area, writes a key count of 0 in the header, skips the entries
// and returns false.
bool TPageContents::Pack(uint8_t* raw) const {
  raw[o::kPageType] = page_type_;
  PutU16(raw + o::kNumberOfKeys, page_type_ == ptParameter ? 0 : static_cast<uint16_t>(count_));
  PutI32(raw + o::kLeftNumber, left_number_);
  PutI32(raw + o::kRightNumber, right_number_);
  PutU16(raw + o::kCompressedSize, Compressed() ? static_cast<uint16_t>(compressed_size_) : 0);
  uint8_t* data = raw + kPageHeaderSize;
  // The raw area comes from Unpack or AllocateBuffer. Missing or short contents are written as
  // zeros.
  if (page_type_ == ptParameter) {
    std::memset(data, 0, buffer_size_);
    if (!raw_.empty()) std::memcpy(data, raw_.data(), std::min(raw_.size(), buffer_size_));
    return true;
  }
  if (count_ == 0) return true;
  const size_t key_size = parameters_.KeySize;
  const size_t stride = EntryStride();
  // Uncompressed entries are packed contiguously at PlainEntrySize, dropping the unused tail of
  // each stride.
  if (!Compressed()) {
    const size_t size = PlainEntrySize();
    if (static_cast<uint64_t>(count_) * size > buffer_size_) {
      PutU16(raw + o::kNumberOfKeys, 0);
      return false;
    }
    PackEntries(data, entries_.data(), count_, size, stride);
    return true;
  }
  // compressed_size_ is known ahead of time, so overflow is caught before any entry is written.
  if (compressed_size_ > buffer_size_) {
    PutU16(raw + o::kNumberOfKeys, 0);
    return false;
  }
  const uint8_t compression = parameters_.KeyCompressionType;
  size_t pos = 0;
  for (uint32_t i = 0; i < count_; ++i) {
    const uint8_t* in = entries_.data() + i * stride;
    size_t d = in[key_size + kDOffset];
    size_t t = in[key_size + kTOffset];
    TStoredKey layout;
    StoredKeyLayout(parameters_, d, t, &layout);  // the page's own D and T always fit
    // Writes D before T, in the order Unpack reads them.
    if (HasDuplicateByte(compression)) data[pos++] = static_cast<uint8_t>(d);
    if (HasTrailingByte(compression)) data[pos++] = static_cast<uint8_t>(t);
    std::memcpy(data + pos, in + d, layout.stored);
    pos += layout.stored;
    if (layout.suffix) {
      std::memcpy(data + pos, in + key_size - kRecordIDSuffixSize, kRecordIDSuffixSize);
      pos += kRecordIDSuffixSize;
    }
    std::memcpy(data + pos, in + key_size + kNumberOffset, 4);
    pos += 4;
  }
  return true;
}

// Equals the number of bytes Pack writes, capped at the data area. A parameter page is always full
// size.
size_t TPageContents::PackedSize() const {
  if (page_type_ == ptParameter) return kPageHeaderSize + buffer_size_;
  if (count_ == 0) return kPageHeaderSize;
  if (!Compressed()) {
    return kPageHeaderSize + std::min<size_t>(count_ * PlainEntrySize(), buffer_size_);
  }
  return kPageHeaderSize + std::min<size_t>(compressed_size_, buffer_size_);
}

// A type change that switches Compressed() on or off rebuilds D, T and the size for every entry.
void TPageContents::SetPageType(uint8_t value) {
  if (value == page_type_) return;
  bool was_compressed = Compressed();
  page_type_ = value;
  if (Compressed() != was_compressed) RecalculateCompression();
}

void TPageContents::SetLeftNumber(int32_t value) { left_number_ = value; }

void TPageContents::SetRightNumber(int32_t value) { right_number_ = value; }

const uint8_t* TPageContents::GetKey(int key_counter) const {
  return Valid(key_counter) ? Entry(key_counter) : nullptr;
}

// On entry, *key_counter is the entry after which to insert (0 means the front), clamped to the
// page. On return, it holds the new entry's 1-based position. For example, with 3 keys and
// *key_counter 1, the new entry becomes 2 and the old 2 and 3 become 3 and 4.
void TPageContents::InsertKey(const uint8_t* key, int* key_counter) {
  int after = std::clamp(*key_counter, 0, NumberOfKeys());
  const size_t stride = EntryStride();
  auto at = entries_.begin() + static_cast<std::ptrdiff_t>(after * stride);
  at = entries_.insert(at, stride, 0);
  // Only the key is copied. The record number and count stay zero until the caller sets them.
  if (parameters_.KeySize > 0) std::memcpy(&*at, key, parameters_.KeySize);
  ++count_;
  int inserted = after + 1;
  // The new entry's D is taken against its predecessor, and its successor's D is redone because
  // that successor's predecessor has changed.
  if (Compressed()) {
    compressed_size_ += RecomputeEntry(inserted);
    RecomputeAround(inserted + 1, inserted + 1);
  }
  *key_counter = inserted;
}

// An out-of-range counter is ignored. Both the entry and the one after it depend on the new key.
void TPageContents::UpdateKey(const uint8_t* key, int key_counter) {
  if (!Valid(key_counter)) return;
  if (parameters_.KeySize > 0) std::memcpy(Entry(key_counter), key, parameters_.KeySize);
  if (Compressed()) RecomputeAround(key_counter, key_counter + 1);
}

// Leaves *key_counter at the same position, or at the last entry when the last one was removed, or
// at 0 when the page becomes empty. For example, deleting entry 3 of 3 leaves 2.
void TPageContents::DeleteKey(int* key_counter) {
  int k = *key_counter;
  if (!Valid(k)) return;
  // The old size must be subtracted before the entry is erased, because EntrySize reads the
  // entry's own D and T.
  if (Compressed()) compressed_size_ -= EntrySize(k);
  const size_t stride = EntryStride();
  auto at = entries_.begin() + static_cast<std::ptrdiff_t>((k - 1) * stride);
  entries_.erase(at, at + static_cast<std::ptrdiff_t>(stride));
  --count_;
  // The entry that now sits at k has a new predecessor.
  if (Compressed()) RecomputeAround(k, k);
  *key_counter = std::min(k, NumberOfKeys());
}

// The page type, links and parameters are kept.
void TPageContents::ClearKeys() {
  count_ = 0;
  entries_.clear();
  compressed_size_ = 0;
}

// An out-of-range counter reads as 0.
int32_t TPageContents::GetRecordNumber(int key_counter) const {
  return Valid(key_counter) ? GetI32(Entry(key_counter) + parameters_.KeySize + kNumberOffset) : 0;
}

void TPageContents::SetRecordNumber(int key_counter, int32_t value) {
  if (!Valid(key_counter)) return;
  PutI32(Entry(key_counter) + parameters_.KeySize + kNumberOffset, value);
}

// On an external page each entry counts as one key. An empty page counts 0.
int32_t TPageContents::GetLowerKeyCount(int key_counter) const {
  if (count_ == 0) return 0;
  if (IsExternal()) return 1;
  return Valid(key_counter) ? GetI32(Entry(key_counter) + parameters_.KeySize + kCountOffset) : 0;
}

// Ignored on external pages and on indexes without key statistics, where there is no stored count.
void TPageContents::SetLowerKeyCount(int key_counter, int32_t value) {
  if (IsExternal() || parameters_.NoKeyStatistics || !Valid(key_counter)) return;
  PutI32(Entry(key_counter) + parameters_.KeySize + kCountOffset, value);
}

void TPageContents::IncLowerKeyCount(int key_counter) {
  SetLowerKeyCount(key_counter, GetLowerKeyCount(key_counter) + 1);
}

void TPageContents::DecLowerKeyCount(int key_counter) {
  SetLowerKeyCount(key_counter, GetLowerKeyCount(key_counter) - 1);
}

// On an external page this is the number of entries; on an internal page it is the sum of the
// stored counts.
int64_t TPageContents::TotalLowerKeyCount() const {
  if (IsExternal()) return count_;
  int64_t total = 0;
  for (int k = 1; k <= NumberOfKeys(); ++k) total += GetLowerKeyCount(k);
  return total;
}

// Sums the counts of the entries before key_counter. For example, with internal counts 5, 7 and 2
// and key_counter 3 the result is 12; on an external page with key_counter 3 it is 2.
int64_t TPageContents::GetPageKeyCount(int key_counter) const {
  int last = std::clamp(key_counter - 1, 0, NumberOfKeys());
  if (IsExternal()) return last;
  int64_t total = 0;
  for (int k = 1; k <= last; ++k) total += GetLowerKeyCount(k);
  return total;
}

uint8_t TPageContents::GetDuplicateCount(int key_counter) const {
  return Valid(key_counter) ? Entry(key_counter)[parameters_.KeySize + kDOffset] : 0;
}

uint8_t TPageContents::GetTrailingCount(int key_counter) const {
  return Valid(key_counter) ? Entry(key_counter)[parameters_.KeySize + kTOffset] : 0;
}

// Gives the packed byte size of the entry: prefix bytes, plus the key bytes not saved by D and T,
// plus the 4-byte record number. For example, icFull with key 12, d 3 and t 2 gives 12-3-2+6 = 13,
// which matches Unpack's 2 + 3 stored + 4 suffix + 4.
uint32_t TPageContents::EntrySize(int key_counter) const {
  const uint32_t key_size = parameters_.KeySize;
  if (IsInternal()) return key_size + (parameters_.NoKeyStatistics ? 4 : 8);
  uint32_t d = GetDuplicateCount(key_counter);
  uint32_t t = GetTrailingCount(key_counter);
  switch (parameters_.KeyCompressionType) {
    case icDuplicateByte:
      return key_size - d + 5;
    case icTrailingByte:
      return key_size - t + 5;
    case icFull:
      return key_size - d - t + 6;
    default:
      return key_size + 4;
  }
}

// Gives the capacity for uncompressed entries. For example, a 1000-byte area with an internal key
// of 10 and statistics holds 1000/18 = 55. A compressed page may hold more, so PageDataOverflowed
// checks its byte size instead.
int TPageContents::MaximumKeys() const {
  if (page_type_ == ptParameter) return 0;
  size_t size = parameters_.KeySize + 4u;
  if (IsInternal() && !parameters_.NoKeyStatistics) size += 4;
  return static_cast<int>(buffer_size_ / size);
}

bool TPageContents::PageDataOverflowed() const {
  if (Compressed()) return compressed_size_ > buffer_size_;
  return NumberOfKeys() > MaximumKeys();
}

// Gives a parameter page a zeroed raw area the size of the full data area.
void TPageContents::AllocateBuffer() { raw_.assign(buffer_size_, 0); }

// Sets D and T for one entry from its current neighbours and returns its new packed size. The
// first entry always gets D 0.
uint32_t TPageContents::RecomputeEntry(int key_counter) {
  const size_t key_size = parameters_.KeySize;
  uint8_t* entry = Entry(key_counter);
  const uint8_t compression = parameters_.KeyCompressionType;
  size_t d = 0;
  if (HasDuplicateByte(compression) && key_counter > 1) {
    const uint8_t* previous = Entry(key_counter - 1);
    // D is limited by what one count byte may record.
    size_t limit = std::min<size_t>(key_size, kMaxCompressionCount);
    while (d < limit && entry[d] == previous[d]) ++d;
  }
  size_t t = 0;
  if (HasTrailingByte(compression)) {
    size_t end = key_size;
    // T counts zero bytes backwards from the end of the key. On a non-unique page it counts them
    // from just before the record ID instead, and stays 0 when fewer than 5 bytes follow D, which
    // mirrors StoredKeyLayout's suffix rule so that Pack's layout always fits. For example, a
    // unique key 41 42 00 00 00 00 00 00 after 41 43 gives D 1 and T 6 when the limit allows.
    size_t limit = key_size - d;
    if (!parameters_.KeyUnique) {
      if (key_size - d < 5) {
        limit = 0;
      } else {
        end -= kRecordIDSuffixSize;
        limit -= kRecordIDSuffixSize;
      }
    }
    limit = std::min<size_t>(limit, kMaxCompressionCount);
    while (t < limit && entry[end - 1 - t] == 0) ++t;
  }
  entry[key_size + kDOffset] = static_cast<uint8_t>(d);
  entry[key_size + kTOffset] = static_cast<uint8_t>(t);
  return EntrySize(key_counter);
}

// Counters outside the page are skipped, such as the successor of a key inserted last. For each
// remaining entry, its old size in the total is swapped for its new one.
void TPageContents::RecomputeAround(int first, int last) {
  for (int k = first; k <= last; ++k) {
    if (!Valid(k)) continue;
    uint32_t old_size = EntrySize(k);
    compressed_size_ = compressed_size_ - old_size + RecomputeEntry(k);
  }
}

// Working in order lets each entry's D see an already-updated predecessor. On an uncompressed page
// the counts are zeroed and the total stays 0.
void TPageContents::RecalculateCompression() {
  compressed_size_ = 0;
  const size_t key_size = parameters_.KeySize;
  for (int k = 1; k <= NumberOfKeys(); ++k) {
    if (Compressed()) {
      compressed_size_ += RecomputeEntry(k);
    } else {
      Entry(k)[key_size + kDOffset] = 0;
      Entry(k)[key_size + kTOffset] = 0;
    }
  }
}

}  // namespace kura
