/*
 * Polls, on a timer, each watched grid's table for changed data and index header stamps, and
 * rereads the grid's rows when they change. The constructor ties the timer to CheckNow, and Watch
 * adds an entry per grid. CheckNow walks the entries, skips busy grids and asks StampsMoved.
 * StampsMoved refreshes the cursor, reads both stamps and stores them in the entry for the next
 * comparison.
 */
#include "app/grid/table_change_watch.h"

#include <QApplication>
#include <exception>

#include "dataset/kura_data_set.h"
#include "engine/cursor/data_cursor.h"
#include "engine/format/data_file.h"
#include "engine/format/index_file.h"
#include "engine/table/data_table.h"

namespace sorami {

TTableChangeWatch::TTableChangeWatch(QObject* parent) : QObject(parent) {
  timer_.setInterval(kChangeWatchIntervalMs);
  connect(&timer_, &QTimer::timeout, this, [this] { CheckNow(); });
}

void TTableChangeWatch::Watch(TDataGrid* grid) {
  TWatched watched;
  watched.grid = grid;
  watched_.push_back(watched);
}

bool TTableChangeWatch::StampsMoved(TWatched& watched, kura::TDataSet& data_set) {
  auto* table = dynamic_cast<kura::TKuraBaseDataSet*>(&data_set);
  // The cursor is null when the data set is not one of the engine's TKuraBaseDataSet tables.
  kura::TDataCursor* cursor = table == nullptr ? nullptr : table->Handle();
  if (cursor == nullptr || cursor->Exclusive()) return false;
  // Reading under the table read lock brings the headers' stamps from the files.
  cursor->Refresh();
  const kura::TDataTable& files = *cursor->DataTable();
  const int32_t data_stamp = files.DataFile()->LastUpdateStamp();
  // A closed index file reads as stamp 0, so it compares equal to an earlier closed look.
  const int32_t index_stamp =
      files.IndexFile()->IsOpen() ? files.IndexFile()->LastUpdateStamp() : 0;
  // The first look has nothing to compare with: the rows may be older than the stamps.
  const bool first_look = watched.data_set != &data_set;
  const bool moved = first_look || data_stamp != watched.data_stamp ||
                     index_stamp != watched.index_stamp;
  // The stamps are stored even on the first look, so the second look has something to compare
  // with.
  watched.data_set = &data_set;
  watched.data_stamp = data_stamp;
  watched.index_stamp = index_stamp;
  return moved;
}

int TTableChangeWatch::CheckNow() {
  if (suspended_ > 0 || QApplication::activeModalWidget() != nullptr ||
      QApplication::activePopupWidget() != nullptr)
    return 0;
  int refreshed = 0;
  for (TWatched& watched : watched_) {
    TDataGrid* grid = watched.grid;
    // The QPointer reads null once its grid is destroyed; the entry stays in the list and is
    // skipped on every look.
    if (grid == nullptr || grid->Editing()) continue;
    kura::TDataSet* data_set = grid->DataModel()->ActiveDataSet();
    if (data_set == nullptr || data_set->State() != kura::dsBrowse) continue;
    try {
      // A throw from Refresh or a stamp read happens before the entry is updated, so the old
      // stamps remain and the next look compares against them.
      if (!StampsMoved(watched, *data_set)) continue;
    } catch (const std::exception&) {
      continue;
    }
    // A grid counts only when RefreshRows reports that it reread the rows.
    if (grid->DataModel()->RefreshRows()) ++refreshed;
  }
  return refreshed;
}

}  // namespace sorami
