/*
 * Maps each field kind and size to the bytes its value takes in a field buffer, and groups kinds
 * into string and BLOB kinds.
 */
#include "dataset/field_type.h"

namespace kura {

uint32_t FieldDataSize(TFieldType type, uint32_t size) {
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
      // String kinds add a terminating zero, so Size 20 gives 21.
      return size + 1;
    case ftDate:
    case ftTime:
    case ftInteger:
    case ftAutoInc:
      return 4;
    case ftBoolean:
    case ftSmallint:
    case ftWord:
      return 2;
    case ftDateTime:
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
      return 8;
    case ftBCD:
      // BCD always takes 34 bytes, whatever its decimals.
      return 34;
    case ftBytes:
    case ftVarBytes:
      return size;
    case ftBlob:
    case ftMemo:
    case ftGraphic:
      // BLOB kinds keep only an 8-byte reference in the buffer.
      return 8;
    case ftUnknown:
    case ftADT:
    case ftArray:
    case ftReference:
    case ftDataSet:
      return 0;
  }
  // A value outside the enumeration gets 0, like the kinds that have no value.
  return 0;
}

bool IsStringType(TFieldType type) {
  return type == ftString || type == ftFixedChar || type == ftWideString || type == ftGuid;
}

bool IsBlobType(TFieldType type) { return type == ftBlob || type == ftMemo || type == ftGraphic; }

}  // namespace kura
