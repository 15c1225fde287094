// The kinds of field a data set offers, and the size of each kind's value in a field buffer.
//
// A field buffer holds a value in its native form, the same bytes a table record stores after
// the null flag (little-endian), so that a record source can copy them in and out unchanged:
//   string kinds   Size bytes of ANSI text and a terminating zero (Size + 1 bytes)
//   date, time     Int32 day number (0001-01-01 is day 1) / Int32 milliseconds since midnight
//   date and time  double milliseconds since 0001-01-01 (day number x 86400000 + milliseconds)
//   boolean        UInt16 0 or 1        16-bit integers  Int16 / UInt16
//   32-bit, auto-increment  Int32       64-bit integer   Int64
//   float, currency         double      BCD              34 bytes, scale = Size
//   bytes, variable bytes   Size bytes  BLOB kinds       8 bytes (block reference, signature)
//   object, array, reference, nested data set: no value of their own (0 bytes)
#pragma once

#include <cstdint>

namespace kura {

enum TFieldType : uint8_t {
  ftUnknown,
  ftString,
  ftFixedChar,
  ftWideString,
  ftGuid,
  ftDate,
  ftTime,
  ftDateTime,
  ftBoolean,
  ftSmallint,
  ftWord,
  ftInteger,
  ftAutoInc,
  ftLargeint,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftBytes,
  ftVarBytes,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftADT,
  ftArray,
  ftReference,
  ftDataSet,
};

// Data fields come from the record source; calculated and lookup fields live in the calculated
// area of each record buffer and are filled whenever a record is fetched.
enum TFieldKind : uint8_t { fkData, fkCalculated, fkLookup };

enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

// Bytes of a value of `type` with `size` (characters, bytes or decimals) in a field buffer.
uint32_t FieldDataSize(TFieldType type, uint32_t size);

bool IsStringType(TFieldType type);
bool IsBlobType(TFieldType type);

}  // namespace kura
