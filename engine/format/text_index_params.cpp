/*
 * Writes and reads the text-index parameter stream across data areas of a fixed size.
 * TStreamWriter appends each item to the last area and opens a fresh zeroed area when the item
 * does not fit in what remains, so the unused bytes at an area's end are never part of the stream.
 * TStreamReader jumps to the next area at exactly the same points, so both sides must use the same
 * area_size. Pack and Unpack walk the items in one order: the word count, each word's length and
 * bytes, then the space and include sets, each behind its length word.
 */
#include "engine/format/text_index_params.h"

#include <cstring>

#include "engine/base/byte_order.h"

namespace kura {

namespace {

constexpr uint32_t kCharSetBytes = 32;

class TStreamWriter {
 public:
  TStreamWriter(size_t area_size, std::vector<std::vector<uint8_t>>* areas)
      : area_size_(area_size), areas_(areas) {
    areas_->assign(1, std::vector<uint8_t>(area_size_, 0));
  }
  // An item longer than a whole area fails instead of being split. Example with area 100 and pos_
  // 98: a 4-byte item opens a new area, goes to offset 0 and leaves pos_ at 4. An empty item
  // always fits and copies nothing.
  bool Item(const uint8_t* bytes, size_t n) {
    if (n > area_size_) return false;
    if (pos_ + n > area_size_) {
      areas_->emplace_back(area_size_, 0);
      pos_ = 0;
    }
    if (n > 0) std::memcpy(areas_->back().data() + pos_, bytes, n);
    pos_ += n;
    return true;
  }
  bool Int32(int32_t value) {
    uint8_t b[4];
    PutI32(b, value);
    return Item(b, 4);
  }

 private:
  size_t area_size_;
  std::vector<std::vector<uint8_t>>* areas_;
  size_t pos_ = 0;
};

class TStreamReader {
 public:
  // Keeps a reference to `area`, which must outlive the reader; in UnpackTextIndexParams the
  // caller's argument does. The first area is fetched at once, and a null one makes every Item
  // fail.
  TStreamReader(size_t area_size, const std::function<const uint8_t*(size_t)>& area)
      : area_size_(area_size), area_(area) {
    current_ = area_(0);
  }
  // The next item of n bytes, or nullptr when the chain ends first.
  const uint8_t* Item(size_t n) {
    if (current_ == nullptr || n > area_size_) return nullptr;
    // The same test as the writer's, so the reader switches areas exactly where the writer did;
    // once the chain ends, current_ stays null and every later item fails.
    if (pos_ + n > area_size_) {
      current_ = area_(++index_);
      pos_ = 0;
      if (current_ == nullptr) return nullptr;
    }
    const uint8_t* p = current_ + pos_;
    pos_ += n;
    return p;
  }
  bool Int32(int32_t* value) {
    const uint8_t* p = Item(4);
    if (p == nullptr) return false;
    *value = GetI32(p);
    return true;
  }

 private:
  size_t area_size_;
  const std::function<const uint8_t*(size_t)>& area_;
  const uint8_t* current_ = nullptr;
  size_t index_ = 0;
  size_t pos_ = 0;
};

// Character c sets bit c mod 8 of byte c div 8: character 65 sets bit 1 of byte 8.
void SetToBytes(const TCharSet& set, uint8_t* bytes) {
  std::memset(bytes, 0, kCharSetBytes);
  for (size_t c = 0; c < 256; ++c) {
    if (set.test(c)) bytes[c / 8] = static_cast<uint8_t>(bytes[c / 8] | (1u << (c % 8)));
  }
}

TCharSet BytesToSet(const uint8_t* bytes) {
  TCharSet set;
  for (size_t c = 0; c < 256; ++c) set.set(c, (bytes[c / 8] >> (c % 8)) & 1u);
  return set;
}

bool ReadSet(TStreamReader* reader, TCharSet* set) {
  int32_t length = 0;
  // A set's length word must be exactly 32; anything else marks the stream as damaged.
  if (!reader->Int32(&length) || length != static_cast<int32_t>(kCharSetBytes)) return false;
  const uint8_t* bytes = reader->Item(kCharSetBytes);
  if (bytes == nullptr) return false;
  *set = BytesToSet(bytes);
  return true;
}

}  // namespace

bool PackTextIndexParams(const TTextIndexParams& params, size_t area_size,
                         std::vector<std::vector<uint8_t>>* areas) {
  TStreamWriter writer(area_size, areas);
  // Once ok turns false, the short-circuit skips every later item, and areas keeps only what was
  // written before the failure.
  bool ok = writer.Int32(static_cast<int32_t>(params.stop_words.size()));
  for (const AnsiString& word : params.stop_words) {
    ok = ok && writer.Int32(static_cast<int32_t>(word.size())) &&
         writer.Item(reinterpret_cast<const uint8_t*>(word.data()), word.size());
  }
  uint8_t set[kCharSetBytes];
  SetToBytes(params.space_chars, set);
  ok = ok && writer.Int32(kCharSetBytes) && writer.Item(set, kCharSetBytes);
  SetToBytes(params.include_chars, set);
  ok = ok && writer.Int32(kCharSetBytes) && writer.Item(set, kCharSetBytes);
  return ok;
}

bool UnpackTextIndexParams(size_t area_size, const std::function<const uint8_t*(size_t)>& area,
                           TTextIndexParams* params) {
  TStreamReader reader(area_size, area);
  TTextIndexParams result;
  int32_t count = 0;
  // The words and sets are gathered in result, and params is assigned only on success, so a
  // damaged stream leaves params as it was.
  if (!reader.Int32(&count) || count < 0) return false;
  for (int32_t i = 0; i < count; ++i) {
    int32_t length = 0;
    if (!reader.Int32(&length) || length < 0 || static_cast<size_t>(length) > area_size) {
      return false;
    }
    const uint8_t* bytes = reader.Item(static_cast<size_t>(length));
    if (bytes == nullptr) return false;
    result.stop_words.emplace_back(reinterpret_cast<const char*>(bytes),
                                   static_cast<size_t>(length));
  }
  if (!ReadSet(&reader, &result.space_chars) || !ReadSet(&reader, &result.include_chars)) {
    return false;
  }
  *params = std::move(result);
  return true;
}

}  // namespace kura
