/*
 * Binds a BLOB buffer to its cursor, field and handle, and resizes its value.
 */
#include "engine/cursor/blob_buffer.h"

namespace kura {

TBlobBuffer::TBlobBuffer(TDataCursor* Owner, const TFieldDefinition& Field, int32_t Handle)
    : FDataCursor(Owner), FFieldDefinition(Field), FHandle(Handle) {}

void TBlobBuffer::SetSize(int64_t Value) {
  // A negative size empties the value. Every call marks the buffer dirty, even when the size is
  // unchanged.
  FBuffer.resize(static_cast<size_t>(Value < 0 ? 0 : Value), 0);
  FIsDirty = true;
}

}  // namespace kura
