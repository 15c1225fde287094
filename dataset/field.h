// A field object: one column of a data set, reading and writing the value of the data set's
// current buffer (which buffer depends on the state: the active record while browsing and
// editing, the key buffer while a key is edited, the buffer being calculated, the filter buffer
// of Locate and Lookup, the old record).
//
// Values cross this interface as UTF-8 text, integers, doubles, booleans and date-times
// (TFieldValue); inside the buffers they are in the native form of field_type.h. A field belongs
// to one data set, which owns it; it is not copyable. Data fields are bound to a field of the
// record source by name when the data set opens; calculated and lookup fields live in the record
// buffers' calculated area and are filled at every fetch. Lookup fields (FieldKind fkLookup) read
// `LookupResultField` of the first record of `LookupDataSet` whose `LookupKeyFields` equal this
// data set's `KeyFields` (names separated by ";"); there is no cache, and the lookup never changes
// the lookup data set's state or current record.
//
// Conversion failures and assignments the data set refuses raise EDatabaseError. One thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/field_type.h"
#include "dataset/field_value.h"

namespace kura {

class TDataSet;

class TField {
 public:
  TField(TFieldType type, uint32_t size);
  virtual ~TField();
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(std::string name);
  TFieldType DataType() const { return FDataType; }
  // Characters in bytes (strings), bytes, or decimals (BCD); changeable while the data set is
  // closed. Opening shortens a text field that is longer than the source's field.
  uint32_t Size() const { return FSize; }
  void SetSize(uint32_t size);
  // Bytes of the value in a field buffer.
  uint32_t DataSize() const { return FieldDataSize(FDataType, FSize); }
  TFieldKind FieldKind() const { return FFieldKind; }
  void SetFieldKind(TFieldKind kind);
  // The record source's number of the bound field; 0 for calculated and lookup fields.
  int32_t FieldNo() const { return FFieldNo; }
  TDataSet* DataSet() const { return FDataSet; }
  bool IsDataField() const { return FFieldKind == fkData; }

  int DisplayWidth() const;
  void SetDisplayWidth(int width) { FDisplayWidth = width; }
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment alignment) { FAlignment = alignment; }
  // The label shown over the column: DisplayLabel when set, else the field name.
  std::string DisplayLabel() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
  void SetDisplayLabel(std::string label) { FDisplayLabel = std::move(label); }
  bool Required() const { return FRequired; }
  void SetRequired(bool required) { FRequired = required; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool read_only) { FReadOnly = read_only; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool visible) { FVisible = visible; }
  const std::string& Origin() const { return FOrigin; }
  void SetOrigin(std::string origin) { FOrigin = std::move(origin); }

  // Lookup definition (FieldKind fkLookup).
  const std::string& KeyFields() const { return FKeyFields; }
  void SetKeyFields(std::string names) { FKeyFields = std::move(names); }
  TDataSet* LookupDataSet() const { return FLookupDataSet; }
  void SetLookupDataSet(TDataSet* data_set) { FLookupDataSet = data_set; }
  const std::string& LookupKeyFields() const { return FLookupKeyFields; }
  void SetLookupKeyFields(std::string names) { FLookupKeyFields = std::move(names); }
  const std::string& LookupResultField() const { return FLookupResultField; }
  void SetLookupResultField(std::string name) { FLookupResultField = std::move(name); }

  // Called before a data field's value is stored, and after any field's value changed while
  // editing (not while Locate or Lookup fill their search buffer).
  std::function<void(TField&)> OnValidate;
  std::function<void(TField&)> OnChange;

  bool IsNull() const;
  // The value in its general form; null when the field has none.
  virtual TFieldValue Value() const = 0;
  // Converts and stores; a null value clears the field.
  virtual void SetValue(const TFieldValue& value) = 0;
  // The value as the record held it when editing began (null outside edit state).
  TFieldValue OldValue() const;

  std::string AsString() const;
  int64_t AsInteger() const;
  double AsFloat() const;
  bool AsBoolean() const;
  double AsDateTime() const;
  void SetAsString(std::string_view utf8) { SetValue(TFieldValue(std::string(utf8))); }
  void SetAsInteger(int64_t value) { SetValue(TFieldValue(value)); }
  void SetAsFloat(double value) { SetValue(TFieldValue(value)); }
  void SetAsBoolean(bool value) { SetValue(TFieldValue(value)); }
  void SetAsDateTime(double days) { SetValue(TFieldValue(TDateTimeValue{days})); }
  void Clear() { SetValue(TFieldValue()); }

  // The text a grid shows, and the text an editor starts from and gives back.
  virtual std::string DisplayText() const;
  virtual std::string Text() const;
  virtual void SetText(std::string_view utf8);

 protected:
  // The value bytes of the current buffer (DataSize() bytes; more for a text field shorter than
  // the source's, which FieldBufferSize covers); false for null.
  bool GetData(std::vector<uint8_t>* data) const;
  void SetData(const uint8_t* data);
  uint32_t FieldBufferSize() const;
  [[noreturn]] void InvalidValue(std::string_view text) const;
  [[noreturn]] void NoValueOfThisKind() const;
  virtual int DefaultDisplayWidth() const { return 10; }

 private:
  friend class TDataSet;

  std::string FFieldName;
  TFieldType FDataType;
  uint32_t FSize;
  TFieldKind FFieldKind = fkData;
  int32_t FFieldNo = 0;
  uint32_t FSourceDataSize = 0;  // the source field's data size once bound
  uint32_t FCalcOffset = 0;      // of the flag byte, within the calculated area
  TDataSet* FDataSet = nullptr;
  int FDisplayWidth = 0;
  TAlignment FAlignment = taLeftJustify;
  std::string FDisplayLabel;
  bool FRequired = false;
  bool FReadOnly = false;
  bool FVisible = true;
  std::string FOrigin;
  std::string FKeyFields;
  TDataSet* FLookupDataSet = nullptr;
  std::string FLookupKeyFields;
  std::string FLookupResultField;
};

}  // namespace kura
