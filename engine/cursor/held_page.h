// THeldPage: one use of an index page taken from a table's page cache, given back when the
// holder goes (or on Release), on every path. Move-only; the table must outlive the holder.
#pragma once

#include "engine/format/index_page.h"
#include "engine/io/held_buffer.h"
#include "engine/table/data_table.h"

namespace kura {

using THeldPage = THeldBuffer<TDataTable, TPage, &TDataTable::PutPage>;

}  // namespace kura
