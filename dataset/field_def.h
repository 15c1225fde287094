// What a record source says about one of its fields; the data set makes and binds its field
// objects from these when it opens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dataset/field_type.h"

namespace kura {

struct TFieldDef {
  std::string Name;          // UTF-8
  int32_t FieldNo = 0;       // the record source's number of the field (1-based)
  TFieldType DataType = ftUnknown;
  uint32_t Size = 0;         // characters in bytes, bytes, or decimals (BCD)
  bool Required = false;
  std::string Description;   // display label when the data set's AutoDisplayLabels is on
  std::string Origin;        // where the value comes from ("TABLE.FIELD")
};

using TFieldDefs = std::vector<TFieldDef>;

}  // namespace kura
