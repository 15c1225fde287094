/*
 * Tests TPageContents, the in-memory form of an index page, and its packing into and out of raw
 * page bytes. A page is set up in order: construct with a data-area size, Initialize with the key
 * parameters, then SetPageType. Only external pages compress their entries. Each stored entry then
 * has a count D of bytes shared with the previous key and a count T of trailing zeros, and
 * CompressedSize keeps the sum of the entry sizes. Fixed cases check exact packed bytes, capacity
 * and refusal of damaged pages, and a randomised test checks every edit and round trip against a
 * separate model.
 */
#include "engine/format/page_contents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/base/byte_order.h"

namespace kura {
namespace {

using Bytes = std::vector<uint8_t>;

// The data area of a 4096-byte page, which is the size TPageContents is given; the header is
// handled separately by Pack and Unpack.
constexpr size_t kBufferSize4096 = 4096 - kPageHeaderSize;

// The page tests change only these four parameters, and the rest keep their defaults.
TPageParameters Params(uint16_t key_size, bool unique, uint8_t compression,
                       bool no_statistics = false) {
  TPageParameters p;
  p.KeySize = key_size;
  p.KeyUnique = unique;
  p.KeyCompressionType = compression;
  p.NoKeyStatistics = no_statistics;
  return p;
}

// A raw page: header fields, then the data area.
Bytes RawPage(size_t buffer_size, uint8_t type, uint16_t count, const Bytes& data) {
  // The page header and the data area are zero unless set, so each refusal case comes from the
  // type, the count or the data given.
  Bytes raw(kPageHeaderSize + buffer_size, 0);
  raw[0] = type;
  // The key count is the 16-bit value at offset 1, written with PutU16 as Unpack reads it back.
  PutU16(raw.data() + 1, count);
  std::copy(data.begin(), data.end(), raw.begin() + kPageHeaderSize);
  return raw;
}

Bytes Pack(const TPageContents& page) {
  // The buffer is exactly header plus data area, so a Pack that wrote past the page would go
  // outside the vector.
  Bytes raw(kPageHeaderSize + page.BufferSize(), 0);
  EXPECT_TRUE(page.Pack(raw.data()));
  return raw;
}

Bytes DataArea(const Bytes& raw, size_t n) {
  return Bytes(raw.begin() + kPageHeaderSize, raw.begin() + kPageHeaderSize + n);
}

// InsertKey takes the position to insert after and updates it to the new entry's 1-based index,
// which then receives the record number.
void Insert(TPageContents* page, const Bytes& key, int after, int32_t number) {
  int k = after;
  page->InsertKey(key.data(), &k);
  page->SetRecordNumber(k, number);
}

// The maximum is the data area divided by the uncompressed entry size. With 30-byte keys an
// internal entry with statistics takes 38 bytes (key, child, count), giving 107; the other pages
// take 34 bytes, giving 120. Parameter pages hold no keys.
TEST(PageContentsTest, CapacityFollowsTheEntrySize) {
  struct Case {
    const char* name;
    uint8_t type;
    TPageParameters params;
    int maximum;
  };
  const Case cases[] = {
      {"internal with statistics", ptInternal, Params(30, true, icNone), 107},
      {"internal without statistics", ptRoot, Params(30, true, icNone, true), 120},
      {"external", ptExternal, Params(30, true, icNone), 120},
      {"compressed external keeps the uncompressed bound", ptRootExternal,
       Params(30, true, icFull), 120},
      {"parameter page", ptParameter, Params(30, true, icNone), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPageContents page(kBufferSize4096);
    page.Initialize(c.params);
    page.SetPageType(c.type);
    EXPECT_EQ(page.MaximumKeys(), c.maximum);
  }
}

// The second key shares its first three bytes with the first, so the page stores D = 3 and only
// the nine bytes that differ.
TEST(PageContentsTest, DuplicateBytesOfTheSecondKeyAreNotStored) {
  TPageContents page(kBufferSize4096);
  page.Initialize(Params(12, true, icDuplicateByte));
  page.SetPageType(ptRootExternal);
  Bytes first{0x01, 0x41, 0x42, 0x43, 1, 2, 3, 4, 5, 6, 7, 8};
  Bytes second{0x01, 0x41, 0x42, 0x44, 9, 9, 9, 9, 9, 9, 9, 9};
  Insert(&page, first, 0, 7);
  Insert(&page, second, 1, 8);
  EXPECT_EQ(page.GetDuplicateCount(1), 0);
  EXPECT_EQ(page.GetDuplicateCount(2), 3);
  // A duplicate-byte entry is a D byte, the key bytes after D and a 4-byte record number: 1 + 12 +
  // 4 = 17, then 1 + 9 + 4 = 14.
  EXPECT_EQ(page.CompressedSize(), (12u + 5) + (12u - 3 + 5));

  Bytes raw = Pack(page);
  EXPECT_EQ(raw[0], ptRootExternal);
  EXPECT_EQ(GetU16(raw.data() + 1), 2);
  // The 31 total bytes of compressed entries are written to the header at offset 11.
  EXPECT_EQ(GetU16(raw.data() + 11), 31);
  Bytes expected{0, 0x01, 0x41, 0x42, 0x43, 1, 2, 3, 4, 5, 6, 7, 8, 7, 0, 0, 0,  //
                 3, 0x44, 9, 9, 9, 9, 9, 9, 9, 9, 8, 0, 0, 0};
  EXPECT_EQ(DataArea(raw, expected.size()), expected);
}

// In a non-unique index the trailing zero bytes are counted before the record-ID suffix, which
// is always stored.
TEST(PageContentsTest, TrailingZerosBeforeTheSuffixAreNotStored) {
  TPageContents page(kBufferSize4096);
  // In a non-unique 14-byte key the last four bytes are the record-ID suffix, so only zeros in the
  // first ten bytes can be left off.
  page.Initialize(Params(14, false, icTrailingByte));
  page.SetPageType(ptRootExternal);
  Bytes key{0x01, 'A', 'B', 'C', 'D', 0, 0, 0, 0, 0, 0x80, 0x00, 0x00, 0x2A};
  Insert(&page, key, 0, 3);
  EXPECT_EQ(page.GetTrailingCount(1), 5);
  // T = 5 removes the five zeros; the entry is T byte, nine key bytes and four number bytes, 14 in
  // all.
  EXPECT_EQ(page.CompressedSize(), 14u - 5 + 5);
  Bytes raw = Pack(page);
  Bytes expected{5, 0x01, 'A', 'B', 'C', 'D', 0x80, 0x00, 0x00, 0x2A, 3, 0, 0, 0};
  EXPECT_EQ(DataArea(raw, expected.size()), expected);

  TPageContents read(kBufferSize4096);
  // Unpack needs the same parameters as the page that was packed, since the stored entries do not
  // record key size or compression.
  read.Initialize(page.Parameters());
  ASSERT_TRUE(read.Unpack(raw.data()));
  EXPECT_EQ(Bytes(read.GetKey(1), read.GetKey(1) + 14), key);
  EXPECT_EQ(read.GetRecordNumber(1), 3);
}

// Internal entries are key, child and (with statistics) subtree count, never compressed.
TEST(PageContentsTest, InternalEntriesCarryChildAndCount) {
  for (bool no_statistics : {false, true}) {
    SCOPED_TRACE(no_statistics ? "without statistics" : "with statistics");
    TPageContents page(kBufferSize4096);
    // Full compression is requested, but root and internal entries are never compressed, so both
    // variants pack uncompressed.
    page.Initialize(Params(3, true, icFull, no_statistics));
    page.SetPageType(ptRoot);
    Insert(&page, {1, 'A', 0}, 0, 11);
    page.SetLowerKeyCount(1, 40);
    Insert(&page, {1, 'B', 0}, 1, 12);
    page.SetLowerKeyCount(2, 2);
    // Internal pages report no compressed size, and header offset 11 is 0 after packing.
    EXPECT_EQ(page.CompressedSize(), 0u);
    Bytes raw = Pack(page);
    // Each entry is the 3-byte key and a 4-byte child, followed by a 4-byte subtree count only
    // when statistics are kept.
    Bytes expected = no_statistics
                         ? Bytes{1, 'A', 0, 11, 0, 0, 0, 1, 'B', 0, 12, 0, 0, 0}
                         : Bytes{1, 'A', 0, 11, 0, 0, 0, 40, 0, 0, 0,
                                 1, 'B', 0, 12, 0, 0, 0, 2,  0, 0, 0};
    EXPECT_EQ(DataArea(raw, expected.size()), expected);
    EXPECT_EQ(GetU16(raw.data() + 11), 0);
    // The total is 40 + 2; without statistics no counts are stored, so it is 0.
    EXPECT_EQ(page.TotalLowerKeyCount(), no_statistics ? 0 : 42);
    // GetPageKeyCount(k) sums the counts of the entries before k, here the 40 of entry 1.
    EXPECT_EQ(page.GetPageKeyCount(2), no_statistics ? 0 : 40);
  }
}

TEST(PageContentsTest, LowerKeyCountsOfExternalAndEmptyPages) {
  TPageContents page(kBufferSize4096);
  page.Initialize(Params(3, true, icNone));
  page.SetPageType(ptExternal);
  // On an empty page, entry 1 reads as zero for both the count and the record number.
  EXPECT_EQ(page.GetLowerKeyCount(1), 0);
  EXPECT_EQ(page.GetRecordNumber(1), 0);
  for (int i = 0; i < 3; ++i) Insert(&page, {1, static_cast<uint8_t>('A' + i), 0}, i, 20 + i);
  // External pages count each entry as one key, so the stored 99 is ignored and the increment
  // still leaves 1.
  page.SetLowerKeyCount(2, 99);
  page.IncLowerKeyCount(2);
  EXPECT_EQ(page.GetLowerKeyCount(2), 1);
  EXPECT_EQ(page.TotalLowerKeyCount(), 3);
  // Entries 1 and 2 count one each, so there are 2 keys before entry 3.
  EXPECT_EQ(page.GetPageKeyCount(3), 2);

  int k = 3;
  // After the last entry is deleted the position points at the new last entry. Deleting elsewhere
  // keeps the position, which now holds the next entry.
  page.DeleteKey(&k);
  EXPECT_EQ(k, 2);  // the counter moves to the new last entry
  k = 1;
  page.DeleteKey(&k);
  EXPECT_EQ(k, 1);
  // Entry 1 now holds what was entry 2, "B" with record number 21.
  EXPECT_EQ(page.GetRecordNumber(1), 21);
}

TEST(PageContentsTest, EmptyPageWritesOnlyItsHeader) {
  TPageContents page(kBufferSize4096);
  page.Initialize(Params(5, true, icNone));
  page.SetPageType(ptExternal);
  page.SetRightNumber(9);
  // The 0xCD fill shows which bytes Pack writes. With no keys it writes only the header, and the
  // right-page number goes at offset 7.
  Bytes raw(kPageHeaderSize + kBufferSize4096, 0xCD);
  ASSERT_TRUE(page.Pack(raw.data()));
  EXPECT_EQ(raw[0], ptExternal);
  EXPECT_EQ(GetU16(raw.data() + 1), 0);
  EXPECT_EQ(GetI32(raw.data() + 7), 9);
  EXPECT_TRUE(std::all_of(raw.begin() + kPageHeaderSize, raw.end(),
                          [](uint8_t b) { return b == 0xCD; }));
}

TEST(PageContentsTest, ParameterPageKeepsItsRawArea) {
  TPageContents page(1024 - kPageHeaderSize);
  page.Initialize(Params(68, false, icFull, true));
  page.SetPageType(ptParameter);
  // A parameter page holds no keys; its data area is a raw buffer that must be allocated before
  // RawData can be written.
  page.AllocateBuffer();
  ASSERT_EQ(page.RawSize(), 1024 - kPageHeaderSize);
  for (size_t i = 0; i < page.RawSize(); ++i) page.RawData()[i] = static_cast<uint8_t>(i * 7);
  page.SetRightNumber(4);
  Bytes raw = Pack(page);

  TPageContents read(1024 - kPageHeaderSize);
  read.Initialize(page.Parameters());
  ASSERT_TRUE(read.Unpack(raw.data()));
  EXPECT_EQ(read.PageType(), ptParameter);
  EXPECT_EQ(read.RightNumber(), 4);
  // The raw area comes back byte for byte, so its contents are never taken as entries.
  EXPECT_TRUE(std::equal(read.RawData(), read.RawData() + read.RawSize(), page.RawData()));
}

TEST(PageContentsTest, ImpossiblePagesAreRefused) {
  const size_t buffer = 1024 - kPageHeaderSize;
  struct Case {
    const char* name;
    TPageParameters params;
    Bytes raw;
  };
  Bytes key68(68, 0x41);
  // The first entry holds D = 0 and T = 0, the 68-byte key and record number 1. Then a second
  // entry begins with D = 200, more bytes than the key has.
  Bytes d200{0, 0};  // first entry: D 0, T 0, whole key, number
  d200.insert(d200.end(), key68.begin(), key68.end());
  d200.insert(d200.end(), {1, 0, 0, 0, 200, 0});
  // Each case must be refused, and a refused page must be left with no keys. The count bounds are
  // the data area divided by 9 (a 5-byte key and its number) and by 13 for internal entries with
  // statistics. Two hundred zeroed compressed entries of 15 bytes each would need far more than
  // the data area.
  const Case cases[] = {
      {"unknown page type", Params(5, true, icNone), RawPage(buffer, 5, 0, {})},
      {"more uncompressed keys than the page holds", Params(5, true, icNone),
       RawPage(buffer, ptExternal, static_cast<uint16_t>(buffer / 9 + 1), {})},
      {"more internal keys than the page holds", Params(5, true, icNone),
       RawPage(buffer, ptRoot, static_cast<uint16_t>(buffer / 13 + 1), {})},
      {"D of 200 with key size 68", Params(68, false, icFull), RawPage(buffer, ptExternal, 2, d200)},
      {"T beyond the key", Params(10, true, icTrailingByte),
       RawPage(buffer, ptExternal, 1, {11})},
      {"D and T together beyond the key", Params(10, true, icFull),
       RawPage(buffer, ptExternal, 2, {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 0, 0, 0, 6, 5})},
      {"T that leaves no room for the suffix", Params(10, false, icTrailingByte),
       RawPage(buffer, ptExternal, 1, {7})},
      {"compressed entries running past the data area", Params(10, true, icDuplicateByte),
       RawPage(buffer, ptExternal, 200, {})},
      {"keys in a page of an index without keys", Params(0, true, icNone),
       RawPage(buffer, ptExternal, 1, {})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPageContents page(buffer);
    page.Initialize(c.params);
    EXPECT_FALSE(page.Unpack(c.raw.data()));
    EXPECT_EQ(page.NumberOfKeys(), 0);
  }
}

TEST(PageContentsTest, OverflowOfACompressedPageIsByPackedSize) {
  TPageContents page(64);
  page.Initialize(Params(20, true, icFull));
  page.SetPageType(ptRootExternal);
  // Equal prefixes and trailing zeros keep entries small: more keys than MaximumKeys fit.
  Bytes key(20, 0);
  // Full compression of [1, 0, ..., 0] leaves D = 0 and T = 19, giving an entry of 20 - 0 - 19 + 6
  // = 7 bytes. Each later key shares one byte and has 18 trailing zeros, also 7 bytes, so six keys
  // take 42 of the 64 bytes.
  key[0] = 1;
  for (int i = 0; i < 6; ++i) {
    key[1] = static_cast<uint8_t>(i);
    Insert(&page, key, i, i);
  }
  // The uncompressed bound is 64 / 24 = 2 keys, but six fit because overflow is judged by the
  // compressed entries.
  EXPECT_GT(page.NumberOfKeys(), page.MaximumKeys());
  EXPECT_FALSE(page.PageDataOverflowed());
  std::fill(key.begin() + 2, key.end(), 0x55);
  // This key shares [1, 5] with the previous one and has no trailing zeros, so it takes 20 - 2 + 6
  // = 24 bytes. That brings the total to 66, past the 64-byte area.
  Insert(&page, key, 6, 6);
  EXPECT_TRUE(page.PageDataOverflowed());
  Bytes raw(kPageHeaderSize + 64, 0);
  EXPECT_FALSE(page.Pack(raw.data()));  // never writes past the page
}

// ----- Randomised pages against a model of the compression rules -----

struct ModelEntry {
  Bytes key;
  int32_t number;
  int32_t count;
};

// D, T and the entry size written out from their definitions.
uint32_t ModelEntrySize(const TPageParameters& p, const std::vector<ModelEntry>& entries,
                        size_t i) {
  // The entry size is computed from the key bytes alone, so it checks the page's stored D and T
  // after every insert, update and delete.
  const Bytes& key = entries[i].key;
  const size_t n = p.KeySize;
  size_t d = 0;
  // D counts the leading bytes shared with the previous key, up to 254, and is always 0 for the
  // first entry.
  if ((p.KeyCompressionType == icDuplicateByte || p.KeyCompressionType == icFull) && i > 0) {
    const Bytes& prev = entries[i - 1].key;
    while (d < n && d < 254 && key[d] == prev[d]) ++d;
  }
  // T counts zero bytes backwards from the end of the part that may be trimmed, up to 254, and
  // never overlaps the D prefix.
  size_t t = 0;
  if (p.KeyCompressionType == icTrailingByte || p.KeyCompressionType == icFull) {
    // In a non-unique key the suffix is never trimmed, so the span stops four bytes short. When
    // fewer than five bytes follow the prefix the span is 0, so the subtraction cannot wrap
    // around.
    size_t span = p.KeyUnique ? n - d : (n - d < 5 ? 0 : n - d - 4);
    size_t last = p.KeyUnique ? n : n - 4;
    while (t < span && t < 254 && key[last - 1 - t] == 0) ++t;
  }
  // Duplicate-only and trailing-only entries add one count byte and a 4-byte number; full
  // compression stores both D and T, so it adds 6.
  switch (p.KeyCompressionType) {
    case icDuplicateByte:
      return static_cast<uint32_t>(n - d + 5);
    case icTrailingByte:
      return static_cast<uint32_t>(n - t + 5);
    default:
      return static_cast<uint32_t>(n - d - t + 6);
  }
}

// Keys with long shared prefixes and zero tails, so that every compression path is taken.
Bytes RandomKey(std::mt19937& rng, size_t key_size, bool unique) {
  // The key starts with flag 1, then a run of 'A' to 'C' of random length, and zeros after it.
  // This gives long shared prefixes and trailing zeros.
  Bytes key(key_size, 0);
  key[0] = 1;
  // The text is kept out of the last four bytes of a non-unique key, which belong to the suffix.
  size_t body = unique ? key_size : key_size - 4;
  size_t used = 1 + rng() % body;
  for (size_t i = 1; i < used && i < body; ++i) key[i] = static_cast<uint8_t>('A' + rng() % 3);
  // A zero inside the text breaks the trailing-zero run, so T must stop at it.
  if (rng() % 4 == 0 && used > 2) key[used - 1] = 0;  // a zero inside the text
  if (!unique) {
    // Suffix bytes from 0 to 2 include zeros inside the suffix, which must not be counted in T.
    for (size_t i = 0; i < 4; ++i) key[body + i] = static_cast<uint8_t>(rng() % 3);
  }
  return key;
}

struct RandomCase {
  uint16_t key_size;
  bool unique;
  uint8_t compression;
  uint8_t type;
  bool no_statistics;
};

std::string Describe(const RandomCase& c, uint32_t seed) {
  return "key size " + std::to_string(c.key_size) + (c.unique ? " unique" : " non-unique") +
         " compression " + std::to_string(c.compression) + " type " + std::to_string(c.type) +
         (c.no_statistics ? " no statistics" : "") + " seed " + std::to_string(seed);
}

// Checks that entry count, keys and record numbers match the model, and that entry sizes and
// CompressedSize match ModelEntrySize on compressed pages.
void CheckAgainstModel(const TPageContents& page, const std::vector<ModelEntry>& model) {
  ASSERT_EQ(page.NumberOfKeys(), static_cast<int>(model.size()));
  // Internal pages and uncompressed external pages must report a CompressedSize of 0, so the
  // expected size stays 0 for them.
  bool compressed = page.IsExternal() && page.KeyCompressionType() != icNone;
  uint32_t expected_size = 0;
  for (size_t i = 0; i < model.size(); ++i) {
    int k = static_cast<int>(i + 1);
    ASSERT_EQ(Bytes(page.GetKey(k), page.GetKey(k) + page.KeySize()), model[i].key) << k;
    ASSERT_EQ(page.GetRecordNumber(k), model[i].number) << k;
    if (compressed) {
      uint32_t size = ModelEntrySize(page.Parameters(), model, i);
      ASSERT_EQ(page.EntrySize(k), size) << k;
      expected_size += size;
    }
  }
  ASSERT_EQ(page.CompressedSize(), expected_size);
}

// Inserts, replaces and deletes at random places; after every step the page must agree with
// the model (keys, numbers, D, T and CompressedSize) and survive a pack and unpack unchanged.
TEST(PageContentsRandomTest, BookkeepingAndRoundTripMatchTheModel) {
  // Every compression type is run with unique and non-unique keys. Sizes 6 and 9 reach the limits
  // of the non-unique suffix rules, and size 300 reaches the 254 cap on D and T.
  std::vector<RandomCase> cases;
  for (uint8_t compression : {icNone, icDuplicateByte, icTrailingByte, icFull}) {
    for (bool unique : {true, false}) {
      for (uint16_t key_size : {uint16_t{6}, uint16_t{9}, uint16_t{40}, uint16_t{300}}) {
        cases.push_back({key_size, unique, compression, ptRootExternal, false});
      }
    }
  }
  // Two internal-page cases: full and trailing compression must both be ignored, and one of them
  // keeps no statistics.
  cases.push_back({30, true, icFull, ptInternal, false});
  cases.push_back({30, false, icTrailingByte, ptRoot, true});
  // Uncompressed entries of 8 to 32 bytes are packed by a copy of their own: both ends of that
  // range and the sizes between, on both kinds of page.
  for (uint16_t key_size : {uint16_t{4}, uint16_t{8}, uint16_t{12}, uint16_t{20}, uint16_t{24}}) {
    cases.push_back({key_size, true, icNone, ptRootExternal, false});
    cases.push_back({key_size, true, icNone, ptInternal, false});
  }

  // An 8192-byte page allows many entries, so the 300 steps reach edits in the middle of
  // well-filled pages.
  const size_t buffer = 8192 - kPageHeaderSize;
  uint32_t seed = 1000;
  for (const RandomCase& c : cases) {
    ++seed;
    SCOPED_TRACE(Describe(c, seed));
    std::mt19937 rng(seed);
    TPageContents page(buffer);
    page.Initialize(Params(c.key_size, c.unique, c.compression, c.no_statistics));
    page.SetPageType(c.type);
    std::vector<ModelEntry> model;
    // About six in ten steps insert, two delete and two replace a key; an empty model always
    // inserts.
    for (int step = 0; step < 300; ++step) {
      unsigned op = rng() % 10;
      if (model.empty() || op < 6) {
        ModelEntry e{RandomKey(rng, c.key_size, c.unique), static_cast<int32_t>(rng() % 100000),
                     0};
        // Once the page has overflowed the insert is skipped; deletes and updates continue, so the
        // page can shrink back under the limit.
        if (page.PageDataOverflowed()) continue;
        // The position is 0 to size inclusive, so inserts at the front, in the middle and at the
        // end all happen.
        int after = static_cast<int>(rng() % (model.size() + 1));
        Insert(&page, e.key, after, e.number);
        // Only internal pages keep per-entry subtree counts, and those are compared after the
        // unpack below.
        if (page.IsInternal()) {
          e.count = static_cast<int32_t>(rng() % 500);
          page.SetLowerKeyCount(after + 1, e.count);
        }
        model.insert(model.begin() + after, e);
      } else if (op < 8) {
        // Positions are 1-based, as in DeleteKey.
        int deleted = 1 + static_cast<int>(rng() % model.size());
        int k = deleted;
        page.DeleteKey(&k);
        model.erase(model.begin() + (deleted - 1));
        // After a delete the position stays put but is held to the new last entry; for an empty
        // page it is 0.
        ASSERT_EQ(k, std::min(deleted, static_cast<int>(model.size())));
      } else {
        int k = 1 + static_cast<int>(rng() % model.size());
        Bytes key = RandomKey(rng, c.key_size, c.unique);
        // UpdateKey replaces the key in place, so the next entry's D must also be recomputed from
        // the new key.
        page.UpdateKey(key.data(), k);
        model[k - 1].key = key;
      }
      ASSERT_NO_FATAL_FAILURE(CheckAgainstModel(page, model)) << "step " << step;

      // An overflowed page cannot be packed, so the round trip is only tried while the entries
      // fit.
      if (page.PageDataOverflowed()) continue;
      Bytes raw(kPageHeaderSize + buffer, 0);
      ASSERT_TRUE(page.Pack(raw.data()));
      // Pack fills exactly the first PackedSize bytes: a write-back relies on the rest being
      // what the caller put there.
      Bytes over(raw.size(), 0xEE);
      ASSERT_TRUE(page.Pack(over.data()));
      const size_t packed = page.PackedSize();
      ASSERT_LE(packed, raw.size());
      ASSERT_TRUE(std::equal(over.begin(), over.begin() + packed, raw.begin())) << "step " << step;
      ASSERT_TRUE(std::all_of(over.begin() + packed, over.end(), [](uint8_t b) { return b == 0xEE; }))
          << "step " << step;
      TPageContents read(buffer);
      read.Initialize(page.Parameters());
      ASSERT_TRUE(read.Unpack(raw.data())) << "step " << step;
      ASSERT_NO_FATAL_FAILURE(CheckAgainstModel(read, model)) << "step " << step;
      // Per-entry counts, D and T come back from the bytes exactly as they were in the page that
      // was packed.
      for (size_t i = 0; i < model.size(); ++i) {
        int k = static_cast<int>(i + 1);
        ASSERT_EQ(read.GetLowerKeyCount(k), page.GetLowerKeyCount(k));
        ASSERT_EQ(read.GetDuplicateCount(k), page.GetDuplicateCount(k));
        ASSERT_EQ(read.GetTrailingCount(k), page.GetTrailingCount(k));
      }
      // Packing the unpacked page must give the same bytes, so the format has a single form for
      // each page.
      Bytes again(kPageHeaderSize + buffer, 0);
      ASSERT_TRUE(read.Pack(again.data()));
      ASSERT_EQ(again, raw) << "step " << step;
    }
  }
}

// A type change between internal and external recomputes the compression bookkeeping.
TEST(PageContentsRandomTest, TypeChangeRecomputesCompression) {
  // The five keys share "KEY" and end in three zeros, so as external entries they have both D and
  // T.
  TPageContents page(kBufferSize4096);
  page.Initialize(Params(8, true, icFull));
  page.SetPageType(ptRoot);
  std::vector<ModelEntry> model;
  for (int i = 0; i < 5; ++i) {
    Bytes key{1, 'K', 'E', 'Y', static_cast<uint8_t>('0' + i), 0, 0, 0};
    Insert(&page, key, i, i);
    model.push_back({key, i, 0});
  }
  // As a root page the entries are uncompressed, so nothing is counted until the type changes.
  EXPECT_EQ(page.CompressedSize(), 0u);
  page.SetPageType(ptExternal);
  CheckAgainstModel(page, model);
  EXPECT_GT(page.CompressedSize(), 0u);
  page.SetPageType(ptInternal);
  EXPECT_EQ(page.CompressedSize(), 0u);
  // After the change back to internal, D is cleared along with the total.
  EXPECT_EQ(page.GetDuplicateCount(2), 0);
}

}  // namespace
}  // namespace kura
