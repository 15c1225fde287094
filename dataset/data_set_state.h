// The states of a data set and the answers of a record read.
#pragma once

#include <cstdint>

namespace kura {

// dsSetKey: a search key is being edited; dsCalcFields: calculated and lookup fields of one buffer
// are being filled; dsFilter: Locate or Lookup fill their search buffer; dsOldValue, dsNewValue:
// fields read the old record or the edited one; dsBlockRead: rows of a window are being read;
// dsOpening: between the start of Open and the first read.
enum TDataSetState : uint8_t {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsInternalCalc,
  dsOpening,
};

enum TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };

// grNoCurrent: the source stands on no record (the one it stood on is gone); it is answered, never
// raised. grError: another failure, answered only when the caller asked for no exceptions.
enum TGetResult : uint8_t { grOK, grBOF, grEOF, grNoCurrent, grError };

}  // namespace kura
