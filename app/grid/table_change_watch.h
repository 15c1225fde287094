// The idle look for other programs' changes: once a second, while nothing else goes on, each
// watched grid's table reads its header update stamps (under the table read lock, as every
// reader does); when they moved since the last look, the grid's rows are read again and the data
// set stays on its current record. The first look at a data set refreshes it in any case.
//
// "Nothing else goes on": the look is suspended (TSuspend, the import holds one), no modal
// window or popup is up, the grid has no open editor and its data set is browsing; a grid
// that is busy is looked at the next time. Tables of data sets that are not the engine's, and
// exclusive tables (whose files no other program writes), are skipped. A failure to read the
// stamps (another program holding the table's locks) is not reported: the next look tries again.
//
// Borrows the grids (watched through QPointer, so a grid may go first). UI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <vector>

#include "app/grid/data_grid.h"

namespace sorami {

inline constexpr int kChangeWatchIntervalMs = 1000;

class TTableChangeWatch : public QObject {
  Q_OBJECT

 public:
  explicit TTableChangeWatch(QObject* parent = nullptr);

  void Watch(TDataGrid* grid);
  // Starts and stops the once-a-second timer.
  void Start() { timer_.start(); }
  void Stop() { timer_.stop(); }
  bool Running() const { return timer_.isActive(); }

  // Looks once now (unless suspended or busy as above); answers how many grids it refreshed.
  int CheckNow();

  class TSuspend {
   public:
    explicit TSuspend(TTableChangeWatch& watch) : watch_(watch) { ++watch_.suspended_; }
    ~TSuspend() { --watch_.suspended_; }
    TSuspend(const TSuspend&) = delete;
    TSuspend& operator=(const TSuspend&) = delete;

   private:
    TTableChangeWatch& watch_;
  };

 private:
  struct TWatched {
    QPointer<TDataGrid> grid;
    const void* data_set = nullptr;  // whose stamps these are
    int32_t data_stamp = 0;
    int32_t index_stamp = 0;
  };

  // Reads the stamps; true when they moved since the last look.
  static bool StampsMoved(TWatched& watched, kura::TDataSet& data_set);

  QTimer timer_;
  int suspended_ = 0;
  std::vector<TWatched> watched_;
};

}  // namespace sorami
