/*
 * Attaches a link to a data source and keeps its window into the data set's ring of record
 * buffers. FFirstRecord is the ring index where the window starts. RecordCount, ActiveRecord and
 * RowBuffer all count from it, and KeepActiveInWindow moves it so the active record stays visible.
 */
#include "dataset/data_link.h"

#include <algorithm>

#include "dataset/data_set.h"
#include "dataset/data_source.h"

namespace kura {

TDataLink::~TDataLink() { SetDataSource(nullptr); }

void TDataLink::SetDataSource(TDataSource* source) {
  // Setting the same source again keeps the window. Otherwise the link leaves the old source
  // before joining the new one, and its window starts again at ring row 0.
  if (source == FDataSource) return;
  if (FDataSource != nullptr) FDataSource->RemoveLink(this);
  FDataSource = source;
  FFirstRecord = 0;
  if (FDataSource != nullptr) FDataSource->AddLink(this);
}

TDataSet* TDataLink::DataSet() const {
  return FDataSource == nullptr ? nullptr : FDataSource->DataSet();
}

bool TDataLink::Active() const {
  const TDataSet* data_set = DataSet();
  return data_set != nullptr && FDataSource->Enabled() && data_set->Active();
}

bool TDataLink::Editing() const {
  if (!Active()) return false;
  const TDataSetState state = DataSet()->State();
  return state == dsEdit || state == dsInsert || state == dsSetKey;
}

void TDataLink::SetBufferCount(int count) {
  // A count below 1 is raised to 1, and the source is then told that the layout changed.
  FBufferCount = std::max(count, 1);
  if (FDataSource != nullptr) FDataSource->LayoutChanged();
}

int TDataLink::RecordCount() const {
  if (!Active()) return 0;
  // The count is cut to the ring rows from the window's start onwards. For example, a window of 10
  // over a ring of 4 rows starting at 0 shows 4.
  return std::min(FBufferCount, DataSet()->BufferCount() - FFirstRecord);
}

int TDataLink::ActiveRecord() const {
  if (!Active()) return 0;
  // The index is relative to the window's first row, not to the whole ring.
  return DataSet()->ActiveRecord() - FFirstRecord;
}

const uint8_t* TDataLink::RowBuffer(int index) const {
  return DataSet()->RingBuffer(FFirstRecord + index);
}

void TDataLink::KeepActiveInWindow() {
  if (!Active()) {
    FFirstRecord = 0;
    return;
  }
  const TDataSet* data_set = DataSet();
  const int active = data_set->ActiveRecord();
  const int count = data_set->BufferCount();
  // For example, with a window of 5 starting at 0 and the active row at 7, the start moves to 7 -
  // 5 + 1 = 3, so the active row is the window's last. With 8 rows in the ring, the clamp keeps
  // max(0, min(3, 8 - 5)) = 3.
  if (active < FFirstRecord) FFirstRecord = active;
  if (active >= FFirstRecord + FBufferCount) FFirstRecord = active - FBufferCount + 1;
  // Show as many rows as there are: the window never hangs past the last row.
  FFirstRecord = std::max(0, std::min(FFirstRecord, count - FBufferCount));
}

}  // namespace kura
