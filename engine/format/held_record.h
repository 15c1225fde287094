// THeldRecord: one use of a record slot of a data file's cache, given back on every path.
#pragma once

#include "engine/format/data_file.h"
#include "engine/format/record.h"
#include "engine/io/held_buffer.h"

namespace kura {

using THeldRecord = THeldBuffer<TDataFile, TRecord, &TDataFile::PutRecord>;

}  // namespace kura
