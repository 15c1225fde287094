// What a read or a lock learnt about its table: whether another program changed the table since
// this program last looked.
//
// On a change the table has already discarded its caches. A read then holds nothing, and the
// caller resynchronises (rereads what it copied from the table) and starts its operation again;
// a lock stays taken. The results cannot be dropped unseen: a caller that ignores a change
// works on data that is no longer there.
#pragma once

#include <cstdint>

namespace kura {

// A read of a block, record or page through a table's cache.
enum class [[nodiscard]] TReadResult : uint8_t {
  Done,     // read; what was asked for is held and must be given back
  Changed,  // another program changed the table: nothing is held; resynchronise and repeat
};

// What change detection found: by itself, or run by a table lock when it is newly taken (the
// lock is held in either case).
enum class [[nodiscard]] TTableChange : uint8_t {
  Unchanged,  // the table is as this program last saw it
  Changed,    // another program changed the table; its caches were discarded
};

}  // namespace kura
