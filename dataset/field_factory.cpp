/*
 * Picks the field class for a field type, builds it and gives it its name; the TFieldDef overload
 * also sets the required flag. Each string, date-time, integer, float, BCD, bytes or BLOB kind
 * maps to its own class. Every type not listed, ftUnknown among them, gets a TObjectField.
 */
#include "dataset/field_factory.h"

#include "dataset/binary_field.h"
#include "dataset/boolean_field.h"
#include "dataset/date_time_field.h"
#include "dataset/float_field.h"
#include "dataset/integer_field.h"
#include "dataset/string_field.h"

namespace kura {

std::unique_ptr<TField> CreateField(TFieldType type, std::string name, uint32_t size) {
  std::unique_ptr<TField> field;
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
      // String kinds keep both type and size. The date-time, boolean, integer and float classes
      // take no size, because their value size follows from the type.
      field = std::make_unique<TStringField>(size, type);
      break;
    case ftDate:
    case ftTime:
    case ftDateTime:
      field = std::make_unique<TDateTimeField>(type);
      break;
    case ftBoolean:
      field = std::make_unique<TBooleanField>();
      break;
    case ftSmallint:
    case ftWord:
    case ftInteger:
    case ftAutoInc:
    case ftLargeint:
      field = std::make_unique<TIntegerField>(type);
      break;
    case ftFloat:
    case ftCurrency:
      field = std::make_unique<TFloatField>(type);
      break;
    case ftBCD:
      // For BCD the size is its count of decimals.
      field = std::make_unique<TBCDField>(size);
      break;
    case ftBytes:
    case ftVarBytes:
      field = std::make_unique<TBytesField>(type, size);
      break;
    case ftBlob:
    case ftMemo:
    case ftGraphic:
      field = std::make_unique<TBlobField>(type);
      break;
    default:
      field = std::make_unique<TObjectField>(type);
      break;
  }
  // The new field has no data set yet, so setting the name cannot meet the open-data-set check.
  field->SetFieldName(std::move(name));
  return field;
}

std::unique_ptr<TField> CreateField(const TFieldDef& def) {
  std::unique_ptr<TField> field = CreateField(def.DataType, def.Name, def.Size);
  // An auto-increment field is never marked required, whatever the definition says.
  field->SetRequired(def.Required && def.DataType != ftAutoInc);
  return field;
}

}  // namespace kura
