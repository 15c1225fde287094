/*
 * Converts between field values and stored data for three families of fields. Byte fields keep a
 * fixed-size value in the record buffer through GetData and SetData. BLOB fields pass whole values
 * through the data set's GetBlobData and SetBlobData, and memo text is converted between UTF-8 and
 * the ANSI code page on the way. Object fields refuse every value.
 */
#include "dataset/binary_field.h"

#include "platform/ansi_text.h"
#include "dataset/data_set.h"

#include <algorithm>

namespace kura {

TFieldValue TBytesField::Value() const {
  std::vector<uint8_t> data;
  // When GetData reports no data, the value is null.
  if (!GetData(&data)) return {};
  // Only the first Size() bytes of the fetched data form the value, so padding beyond that is
  // never returned.
  return TFieldValue(TBytesValue{std::string(data.begin(), data.begin() + Size())});
}

void TBytesField::SetValue(const TFieldValue& value) {
  if (value.IsNull()) {
    SetData(nullptr);
    return;
  }
  if (!value.IsBytes() && !value.IsText()) NoValueOfThisKind();
  const std::string& bytes = value.IsBytes() ? value.Bytes() : value.Text();
  // The buffer starts as DataSize() zeros, so short input is padded. For example, with a size of
  // 4, "ab" is stored as 'a', 'b', 0, 0, and longer input is cut to 4 bytes.
  std::vector<uint8_t> data(DataSize(), 0);
  std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), data.size()), data.begin());
  SetData(data.data());
}

std::string TBytesField::Text() const {
  const TFieldValue value = Value();
  if (value.IsNull()) return {};
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  // Each byte becomes two uppercase digits, high nibble first: the byte 0x3A gives '3' from 0x3A
  // >> 4 and 'A' from 0x3A & 15.
  for (unsigned char c : value.Bytes()) {
    text += kHex[c >> 4];
    text += kHex[c & 15];
  }
  return text;
}

std::string TBlobField::AsBytes() const {
  std::string bytes;
  // Without a data set the bytes stay empty, which Value turns into null.
  if (DataSet() != nullptr) DataSet()->GetBlobData(*this, &bytes);
  return bytes;
}

void TBlobField::SetAsBytes(const std::string& bytes) {
  if (DataSet() == nullptr) NoValueOfThisKind();
  // An empty string is passed on as a null pointer, so storing empty bytes clears the value.
  DataSet()->SetBlobData(*this, bytes.empty() ? nullptr : &bytes);
}

TFieldValue TBlobField::Value() const {
  const std::string bytes = AsBytes();
  if (bytes.empty()) return {};
  // The stored ANSI text of a memo is returned as UTF-8.
  if (IsMemo()) return TFieldValue(platform::AnsiToUtf8(bytes));
  return TFieldValue(TBytesValue{bytes});
}

void TBlobField::SetValue(const TFieldValue& value) {
  if (value.IsNull()) {
    SetAsBytes({});
  } else if (value.IsText()) {
    // Only memos convert text to the ANSI code page; any other BLOB kind stores the text's bytes
    // unchanged.
    SetAsBytes(IsMemo() ? platform::Utf8ToAnsi(value.Text()) : value.Text());
  } else if (value.IsBytes()) {
    SetAsBytes(value.Bytes());
  } else {
    NoValueOfThisKind();
  }
}

std::string TBlobField::Text() const {
  if (IsMemo()) return platform::AnsiToUtf8(AsBytes());
  return DisplayText();
}

std::string TBlobField::DisplayText() const {
  // The label depends on the kind and on nullness: a null graphic shows "<GRAPHIC>", and a memo
  // holding data shows "<MEMO data>".
  const char* kind = DataType() == ftMemo ? "MEMO" : DataType() == ftGraphic ? "GRAPHIC" : "BLOB";
  return IsNull() ? std::string("<") + kind + ">" : std::string("<") + kind + " data>";
}

// Every value is refused, null included.
void TObjectField::SetValue(const TFieldValue&) { NoValueOfThisKind(); }

}  // namespace kura
