/*
 * Turns record field values into key bytes whose plain unsigned byte order matches the order of
 * the values, and compares such keys. TIndexKeyLayout::Build checks an index definition against
 * the record format and records each key field's offset, value size and flags, along with the
 * total key size. GetKeyValues then writes one component per field, a presence byte followed by
 * the encoded value, and appends a record-ID suffix when the index is not unique. CompareKeys
 * walks the same components, using locale order for strings when a locale is set and reversing
 * descending fields. Text-index keys have a separate fixed layout, built by BuildTextIndexKey and
 * compared by CompareTextKeys.
 */
#include "engine/format/index_key.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/base/byte_order.h"
#include "engine/io/error_codes.h"
#include "engine/format/bcd.h"
#include "engine/format/locale_text.h"
#include "engine/format/page_contents.h"

namespace kura {

namespace {

// Writes the low `bytes` bytes of value most-significant first, so byte order equals numeric order
// for unsigned values; for example 0x0102 with bytes 2 gives 01 02.
void PutBigEndian(uint8_t* out, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) {
    out[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
  }
}

// Compares as unsigned bytes and returns -1, 0 or 1 according to the first byte that differs.
int CompareBytes(const uint8_t* a, const uint8_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

std::string_view Text(const uint8_t* p, size_t n) {
  return std::string_view(reinterpret_cast<const char*>(p), n);
}

// Setting the sign bit lifts every non-negative value above all negatives, and inverting a
// negative reverses the order of its magnitudes. For example, 1.0 (3FF0000000000000) keys as
// BFF0000000000000, -1.0 (BFF0000000000000) as 400FFFFFFFFFFFFF, and -2.0 (C000000000000000) as
// 3FFFFFFFFFFFFFFF, which is below -1.0.
uint64_t FloatKeyBits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  // value >= 0 holds for -0.0 too, so both zeros key alike; NaN takes the negative branch.
  if (value >= 0) return bits | 0x8000000000000000ull;
  return ~bits;
}

// A BCD value that is damaged or too large for the currency range still gets a key in the right
// place: damaged digits key as 0, out-of-range values as the nearest end of the range.
int64_t BcdKeyValue(const uint8_t* bcd) {
  int64_t currency = 0;
  if (BcdToCurrency(bcd, &currency)) return currency;
  // This is reached only when conversion fails. The sign is the high bit of byte 1, and the scan
  // below checks the digit nibbles of bytes 2 through 17.
  bool negative = (bcd[1] & 0x80) != 0;
  for (size_t i = 2; i < 18; ++i) {
    uint8_t hi = bcd[i] >> 4, lo = bcd[i] & 0x0F;
    if (hi > 9 || lo > 9) return 0;
  }
  return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

}  // namespace

// A BCD field keys as the 8-byte integer that BcdKeyValue returns, whatever its stored size; every
// other type keys at its field size.
uint16_t KeyValueSize(const TFieldDefinition& field) {
  return field.DataType == dtBCD ? 8 : field.DataSize;
}

// Writes exactly field.ValueSize bytes at `key`. Signed types have their sign bit flipped so that
// two's-complement order becomes unsigned byte order, Word and Boolean are already unsigned, and
// types not listed are copied raw.
void EncodeKeyValue(const TKeyField& field, const uint8_t* value, bool case_insensitive,
                    int32_t locale_id, uint8_t* key) {
  const size_t size = field.ValueSize;
  switch (field.DataType) {
    case dtString: {
      // Zero padding makes a shorter string sort before a longer one that shares its prefix, for
      // example "AB" before "ABC". Only the n copied bytes are upper-cased.
      std::memset(key, 0, size);
      size_t n = 0;
      while (n < size && value[n] != 0) ++n;
      std::memcpy(key, value, n);
      if (case_insensitive) LocaleUpperCase(locale_id, reinterpret_cast<char*>(key), n);
      return;
    }
    case dtDate:
    case dtInteger:
    case dtTime:
      // For example, -1 (FFFFFFFF) becomes 7FFFFFFF and 0 becomes 80000000, so -1 sorts below 0.
      PutBigEndian(key, GetU32(value) ^ 0x80000000u, 4);
      return;
    case dtSmallInt:
      PutBigEndian(key, GetU16(value) ^ 0x8000u, 2);
      return;
    case dtBoolean:
    case dtWord:
      PutBigEndian(key, GetU16(value), 2);
      return;
    case dtFloat:
    case dtTimeStamp:
      PutBigEndian(key, FloatKeyBits(GetF64(value)), 8);
      return;
    case dtBCD:
      // The flip maps the clamped ends onto the key range: INT64_MIN keys as eight 00 bytes and
      // INT64_MAX as eight FF bytes.
      PutBigEndian(key, static_cast<uint64_t>(BcdKeyValue(value)) ^ 0x8000000000000000ull, 8);
      return;
    case dtLargeInt:
      PutBigEndian(key, GetU64(value) ^ 0x8000000000000000ull, 8);
      return;
    default:
      std::memcpy(key, value, size);
      return;
  }
}

// Applies the same sign flip so that record IDs sort as signed numbers. DecodeKeyRecordID undoes
// it; for example 5 is stored as 80 00 00 05 and decodes back to 5.
void EncodeKeyRecordID(int32_t record_id, uint8_t* key) {
  PutBigEndian(key, static_cast<uint32_t>(record_id) ^ 0x80000000u, 4);
}

int32_t DecodeKeyRecordID(const uint8_t* key) {
  uint32_t v = (static_cast<uint32_t>(key[0]) << 24) | (static_cast<uint32_t>(key[1]) << 16) |
               (static_cast<uint32_t>(key[2]) << 8) | key[3];
  return static_cast<int32_t>(v ^ 0x80000000u);
}

// On any error, returns the code together with the offending field number (0 when no single field
// is at fault) and leaves *layout untouched. A definition at kTextIndexPos is never unique and
// takes a fixed key size whatever its fields are.
TKeyLayoutError TIndexKeyLayout::Build(const TIndexDefinition& definition, uint8_t index_pos,
                                       const TRecordFormat& fields, TIndexKeyLayout* layout) {
  TIndexKeyLayout result;
  result.text_index_ = index_pos == kTextIndexPos;
  result.unique_ = result.text_index_ ? false : definition.KeyUnique;
  result.case_insensitive_ = definition.KeyCaseInsensitive;
  result.locale_id_ = fields.LocaleID();
  // Only a text index may have no key fields.
  if (definition.KeyFieldCount > kMaxKeyFields ||
      (definition.KeyFieldCount == 0 && !result.text_index_)) {
    return {KURA_INDEXLIMIT, 0};
  }
  uint32_t size = 0;
  for (size_t i = 0; i < definition.KeyFieldCount; ++i) {
    uint16_t number = definition.KeyFields[i];
    const TFieldDefinition* field = fields.FieldByPosition(number);
    if (field == nullptr) return {KURA_INVALIDIDXDESC, number};
    if (result.text_index_) {
      bool memo = field->DataType == dtBlob && field->SubType == fsMemo;
      if (field->DataType != dtString && !memo) return {KURA_SEARCHCOLREQD, number};
    } else if (field->DataType == dtBlob) {
      return {KURA_SEARCHCOLREQD, number};
    }
    TKeyField key_field;
    key_field.FieldNum = number;
    key_field.DataType = field->DataType;
    key_field.Offset = field->Offset;
    key_field.ValueSize = KeyValueSize(*field);
    key_field.Pseudo = field->IsPseudoField();
    key_field.Descending = definition.KeyDescendingFields[i];
    result.fields_.push_back(key_field);
    // Each component is one presence byte plus the value. For example, two Integer fields give
    // (4+1)*2 = 10 bytes before any suffix.
    size += key_field.ValueSize + 1u;
  }
  if (result.text_index_) {
    size = kTextIndexKeySize;
  } else if (!result.unique_) {
    size += kRecordIDSuffixSize;
  }
  // The limit applies after the record-ID suffix has been added, so a non-unique index has less
  // room for its fields.
  if (size > kMaxKeySize) return {KURA_INVALIDKEY, 0};
  result.key_size_ = static_cast<uint16_t>(size);
  *layout = std::move(result);
  return {};
}

// Zeroes the key, then fills it component by component. In the record, a non-pseudo field is
// preceded by a byte that is 1 when a value is present. A pseudo field has no such byte and always
// gets flag 1.
void TIndexKeyLayout::GetKeyValues(const uint8_t* record, uint8_t* key) const {
  std::memset(key, 0, key_size_);
  size_t p = 0;
  for (const TKeyField& field : fields_) {
    const uint8_t* value = record + field.Offset;
    if (field.Pseudo) {
      key[p] = 1;
    } else {
      // A null field gets flag 0, so it sorts before every present value. Its value bytes are
      // still encoded from whatever the record holds.
      key[p] = value[0] == 1 ? 1 : 0;
      ++value;
    }
    EncodeKeyValue(field, value, case_insensitive_, locale_id_, key + p + 1);
    p += field.ValueSize + 1u;
  }
  // The suffix goes straight after the last component, which is where CompareKeys finds it.
  if (!unique_) EncodeKeyRecordID(GetI32(record + kRecordIDOffset), key + p);
}

// Compares only the first `length` bytes, capped at the key size, so a partial key matches every
// key that starts with it. The result is 0 when the prefix ends on a component boundary. Each
// field's sign is reversed when that field is descending.
int TIndexKeyLayout::CompareKeys(const uint8_t* a, const uint8_t* b, size_t length) const {
  length = std::min<size_t>(length, key_size_);
  if (text_index_) return CompareTextKeys(a, b, length);
  size_t p = 0;
  for (const TKeyField& field : fields_) {
    if (p >= length) return 0;
    const size_t left = length - p;
    const size_t component = field.ValueSize + 1u;
    int r;
    // With a locale, the presence byte is compared bytewise and the text through locale order.
    // Without one, strings compare bytewise together with their flag.
    if (locale_id_ != 0 && field.DataType == dtString) {
      r = CompareBytes(a + p, b + p, 1);
      // With no text bytes left inside `length` the texts take no part.
      if (r == 0 && left > 1) {
        // A prefix can cut the text short. For example, with ValueSize 20 and 6 bytes left, the
        // flag and 5 characters are compared.
        size_t m = std::min<size_t>(field.ValueSize, left - 1);
        r = CompareLocaleStrings(locale_id_, Text(a + p + 1, m), Text(b + p + 1, m), false, m);
      }
    } else {
      r = CompareBytes(a + p, b + p, std::min(component, left));
    }
    if (r != 0) return field.Descending ? -r : r;
    p += component;
  }
  // The bytes left after the fields are the record-ID suffix of a non-unique key, which compares
  // ascending whatever the field directions.
  return p < length ? CompareBytes(a + p, b + p, length - p) : 0;
}

// The bytes before the word (the flag and the field number) compare bytewise, then the word
// through locale order, then the suffix bytewise, each stopping at `length`.
int TIndexKeyLayout::CompareTextKeys(const uint8_t* a, const uint8_t* b, size_t length) const {
  int r = CompareBytes(a, b, std::min(length, kTextKeyWordOffset));
  if (r != 0 || length <= kTextKeyWordOffset) return r;
  size_t m = std::min(length - kTextKeyWordOffset, kTextKeyWordLength);
  r = CompareLocaleStrings(locale_id_, Text(a + kTextKeyWordOffset, m),
                           Text(b + kTextKeyWordOffset, m), false, m);
  if (r != 0 || length <= kTextKeySuffixOffset) return r;
  return CompareBytes(a + kTextKeySuffixOffset, b + kTextKeySuffixOffset,
                      length - kTextKeySuffixOffset);
}

// Truncates the word to kTextKeyWordLength and always upper-cases it, so text keys ignore case
// whatever the index definition says. Unused word bytes stay zero.
void BuildTextIndexKey(uint16_t field_num, std::string_view word, int32_t record_id,
                       int32_t locale_id, uint8_t* key) {
  std::memset(key, 0, kTextIndexKeySize);
  key[0] = 1;
  PutBigEndian(key + kTextKeyFieldOffset, field_num, 2);
  size_t n = std::min(word.size(), kTextKeyWordLength);
  std::memcpy(key + kTextKeyWordOffset, word.data(), n);
  LocaleUpperCase(locale_id, reinterpret_cast<char*>(key + kTextKeyWordOffset), n);
  EncodeKeyRecordID(record_id, key + kTextKeySuffixOffset);
}

// A key fits when at least three keys fit in the data area, which is the page size minus the page
// header. The arithmetic is done in 64 bits, so a small or negative page size yields false instead
// of wrapping.
bool KeySizeFitsPage(uint32_t key_size, int32_t index_page_size) {
  if (key_size == 0 || key_size > kMaxKeySize) return false;
  int64_t buffer_size =
      static_cast<int64_t>(index_page_size) - static_cast<int64_t>(kPageHeaderSize);
  return buffer_size > 0 && static_cast<int64_t>(key_size) * 3 <= buffer_size;
}

}  // namespace kura
