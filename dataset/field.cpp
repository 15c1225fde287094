/*
 * The base of every field: it reads and writes the value through the owning data set's
 * GetFieldData and SetFieldData, and it turns the general TFieldValue that a subclass's Value
 * gives into strings, integers, doubles, booleans and date-times. The name, size and kind can be
 * set only while the data set is inactive. Conversion failures go through InvalidValue and
 * NoValueOfThisKind, which are declared never to return, so the As getters need no return after
 * them. Text and SetText are the editor's path, and SetText with empty text clears the field.
 */
#include "dataset/field.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dataset/data_set.h"
#include "dataset/data_set_errors.h"
#include "dataset/display_format.h"
#include "dataset/field_bytes.h"
#include "platform/regional_settings.h"

namespace kura {

// Numeric kinds default to right alignment; every other kind keeps the left alignment from the
// member initializer.
TField::TField(TFieldType type, uint32_t size) : FDataType(type), FSize(size) {
  switch (type) {
    case ftSmallint:
    case ftWord:
    case ftInteger:
    case ftAutoInc:
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
      FAlignment = taRightJustify;
      break;
    default:
      break;
  }
}

TField::~TField() = default;

void TField::SetFieldName(std::string name) {
  // Refused while the data set is active. A field without a data set can be renamed, resized or
  // rekinded at any time.
  if (FDataSet != nullptr && FDataSet->Active()) DatabaseError(SDataSetOpen);
  FFieldName = std::move(name);
}

void TField::SetSize(uint32_t size) {
  if (FDataSet != nullptr && FDataSet->Active()) DatabaseError(SDataSetOpen);
  FSize = size;
}

void TField::SetFieldKind(TFieldKind kind) {
  if (FDataSet != nullptr && FDataSet->Active()) DatabaseError(SDataSetOpen);
  FFieldKind = kind;
}

// An explicit width wins. String kinds fall back to their character count, so Size 30 gives 30;
// other kinds use the subclass's DefaultDisplayWidth.
int TField::DisplayWidth() const {
  if (FDisplayWidth > 0) return FDisplayWidth;
  if (IsStringType(FDataType)) return static_cast<int>(FSize);
  return DefaultDisplayWidth();
}

// The larger of this field's value size and the bound source field's. A ftString of Size 10 (11
// bytes) bound to a 21-byte source field gives 21. Before binding FSourceDataSize is 0, so the
// result is DataSize alone.
uint32_t TField::FieldBufferSize() const { return std::max(DataSize(), FSourceDataSize); }

// Without a data set this returns false and leaves data untouched; otherwise the buffer is
// zero-filled to FieldBufferSize before the data set writes into it.
bool TField::GetData(std::vector<uint8_t>* data) const {
  if (FDataSet == nullptr) return false;
  data->assign(FieldBufferSize(), 0);
  return FDataSet->GetFieldData(*this, data->data());
}

void TField::SetData(const uint8_t* data) {
  if (FDataSet == nullptr) DatabaseError(SDataSetClosed);
  // A null pointer goes straight to the data set and makes the field null.
  if (data == nullptr) {
    FDataSet->SetFieldData(*this, nullptr);
    return;
  }
  // The source reads its own data size, which a shorter text field's value does not fill.
  TFieldBytes padded(FieldBufferSize());
  // Only DataSize bytes come from the caller and the rest stays zero. A 10-character string writes
  // 11 bytes into a 21-byte buffer.
  std::memcpy(padded.data(), data, DataSize());
  FDataSet->SetFieldData(*this, padded.data());
}

bool TField::IsNull() const {
  if (FDataSet == nullptr) return true;
  // A null buffer only asks the data set whether a value exists.
  return !FDataSet->GetFieldData(*this, nullptr);
}

TFieldValue TField::OldValue() const {
  if (FDataSet == nullptr || FDataSet->State() != dsEdit) return {};
  // Value is read inside a row scope over FOldRecord, so it gives the bytes as they stood when
  // editing began. Calculated and lookup fields give null.
  TDataSet::TRowScope row(*FDataSet, FDataSet->FOldRecord.data());
  return IsDataField() ? Value() : TFieldValue();
}

void TField::InvalidValue(std::string_view text) const {
  const std::string value(text);
  DatabaseError(SInvalidValue, value.c_str(), FFieldName.c_str());
}

void TField::NoValueOfThisKind() const { DatabaseError(SNoValue, FFieldName.c_str()); }

std::string TField::AsString() const {
  const TFieldValue value = Value();
  if (value.IsNull()) return {};
  if (value.IsText()) return value.Text();
  // Bytes come back raw inside the string; every other kind goes through the subclass's Text.
  if (value.IsBytes()) return value.Bytes();
  return Text();
}

int64_t TField::AsInteger() const {
  const TFieldValue value = Value();
  if (value.IsNull()) return 0;
  if (value.IsInteger()) return value.Integer();
  if (value.IsBoolean()) return value.Boolean() ? 1 : 0;
  if (value.IsFloat()) {
    const double rounded = std::round(value.Float());  // half away from zero
    // The bounds are ±2^63. The upper bound is exclusive because 2^63 does not fit int64, and NaN
    // fails both comparisons, so it is refused too.
    if (!(rounded >= -9.2233720368547758e18 && rounded < 9.2233720368547758e18))
      InvalidValue(FormatFloat("", value.Float(), platform::GetRegionalSettings()));
    return static_cast<int64_t>(rounded);
  }
  if (value.IsText()) {
    int64_t parsed = 0;
    // Parsed with the regional settings; on failure the text itself goes into the error.
    if (!ParseInteger(value.Text(), platform::GetRegionalSettings(), &parsed))
      InvalidValue(value.Text());
    return parsed;
  }
  // Date-time and bytes values end here and raise.
  NoValueOfThisKind();
}

double TField::AsFloat() const {
  const TFieldValue value = Value();
  if (value.IsNull()) return 0;
  if (value.IsFloat()) return value.Float();
  if (value.IsInteger()) return static_cast<double>(value.Integer());
  // A date-time gives its day count unchanged.
  if (value.IsDateTime()) return value.DateTime();
  if (value.IsText()) {
    double parsed = 0;
    if (!ParseFloat(value.Text(), platform::GetRegionalSettings(), &parsed))
      InvalidValue(value.Text());
    return parsed;
  }
  // Booleans and bytes end here and raise.
  NoValueOfThisKind();
}

bool TField::AsBoolean() const {
  const TFieldValue value = Value();
  if (value.IsNull()) return false;
  if (value.IsBoolean()) return value.Boolean();
  // Any nonzero integer is true, including -1.
  if (value.IsInteger()) return value.Integer() != 0;
  // Floats, text, date-times and bytes raise.
  NoValueOfThisKind();
}

double TField::AsDateTime() const {
  const TFieldValue value = Value();
  if (value.IsNull()) return 0;
  if (value.IsDateTime()) return value.DateTime();
  // Only a date-time converts; even a float raises.
  NoValueOfThisKind();
}

std::string TField::DisplayText() const { return Text(); }

std::string TField::Text() const {
  const TFieldValue value = Value();
  if (value.IsNull()) return {};
  if (value.IsText()) return value.Text();
  // The base gives text only for text values; the numeric subclasses override this.
  return {};
}

void TField::SetText(std::string_view utf8) {
  // Empty text makes the field null rather than storing an empty string.
  if (utf8.empty()) {
    Clear();
  } else {
    SetAsString(utf8);
  }
}

}  // namespace kura
