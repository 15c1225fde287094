/*
 * Exposes a sliding window of the record model's rows: `top_` and `count_` choose which rows Qt
 * sees, and every signal of the record model is shifted by `top_` and clipped to the window.
 * Resets pass through whole, and `resetting_` mutes all other signals between their begin and end.
 * Scrolling or resizing adds or drops rows only at the window's end, then marks every shown row
 * and row header changed, because other rows now sit under them.
 */
#include "app/grid/grid_window_model.h"

#include <algorithm>

#include "app/grid/data_set_model.h"

namespace sorami {

TGridWindowModel::TGridWindowModel(TDataSetModel& rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(rows) {
  count_ = WantedCount();
  // Between the two reset signals this model ignores row, data and header signals; top and count
  // are recomputed only when the reset ends.
  connect(&rows_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
    beginResetModel();
    resetting_ = true;
  });
  connect(&rows_, &QAbstractItemModel::modelReset, this, [this] {
    // The rows may have shrunk: 30 rows with 20 full rows give MaxTop 10, so a top of 50 becomes
    // 10 and the count becomes 20.
    top_ = std::clamp(top_, 0, MaxTop());
    count_ = WantedCount();
    resetting_ = false;
    endResetModel();
    emit WindowMoved();
  });
  connect(&rows_, &QAbstractItemModel::rowsInserted, this, &TGridWindowModel::OnRowsChanged);
  connect(&rows_, &QAbstractItemModel::rowsRemoved, this, &TGridWindowModel::OnRowsChanged);
  connect(&rows_, &QAbstractItemModel::dataChanged, this, &TGridWindowModel::OnDataChanged);
  connect(&rows_, &QAbstractItemModel::headerDataChanged, this,
          &TGridWindowModel::OnHeaderDataChanged);
}

// With 100 rows and 20 full rows this is 80, so rows 80 to 99 fill the window; with fewer rows
// than full rows it is 0.
int TGridWindowModel::MaxTop() const { return std::max(rows_.rowCount() - full_rows_, 0); }

int TGridWindowModel::WantedCount() const {
  // With 100 rows and 20 full rows, top 50 gives 21 (the cut-off row included), while top 80 gives
  // 20.
  return std::clamp(rows_.rowCount() - top_, 0, full_rows_ + 1);
}

void TGridWindowModel::SetTop(int top) {
  top = std::clamp(top, 0, MaxTop());
  if (top == top_) return;
  top_ = top;
  // The count is set first, so the indexes that ShowAgain emits lie within rowCount.
  ChangeCount(WantedCount());
  ShowAgain();
  emit WindowMoved();
}

void TGridWindowModel::SetFullRows(int rows) {
  rows = std::max(rows, 1);
  if (rows == full_rows_) return;
  full_rows_ = rows;
  top_ = std::clamp(top_, 0, MaxTop());
  ChangeCount(WantedCount());
  ShowAgain();
  emit WindowMoved();
}

void TGridWindowModel::EnsureVisible(int row) {
  if (row < 0) return;
  if (row < top_) {
    SetTop(row);
  } else if (row >= top_ + full_rows_) {
    // Puts the row on the last whole line: row 45 with 20 full rows gives top 26, showing rows 26
    // to 45.
    SetTop(row - full_rows_ + 1);
  }
}

QModelIndex TGridWindowModel::IndexOfRow(int row, int column) const {
  if (row < top_ || row >= top_ + count_) return {};
  return index(row - top_, column);
}

void TGridWindowModel::ChangeCount(int count) {
  if (count > count_) {
    beginInsertRows(QModelIndex(), count_, count - 1);
    count_ = count;
    endInsertRows();
  } else if (count < count_) {
    beginRemoveRows(QModelIndex(), count, count_ - 1);
    count_ = count;
    endRemoveRows();
  }
}

void TGridWindowModel::ShowAgain() {
  if (count_ == 0) return;
  // With no columns there is no valid cell index, but the row headers still change.
  if (columnCount() > 0) emit dataChanged(index(0, 0), index(count_ - 1, columnCount() - 1));
  emit headerDataChanged(Qt::Vertical, 0, count_ - 1);
}

void TGridWindowModel::OnRowsChanged() {
  // A row added or removed anywhere shifts the rows under the window, so the whole window is shown
  // again rather than mapping the change.
  if (resetting_) return;
  top_ = std::clamp(top_, 0, MaxTop());
  ChangeCount(WantedCount());
  ShowAgain();
  emit WindowMoved();
}

void TGridWindowModel::OnDataChanged(const QModelIndex& top_left, const QModelIndex& bottom_right,
                                     const QList<int>& roles) {
  if (resetting_ || !top_left.isValid() || !bottom_right.isValid()) return;
  // Clips to the window: source rows 10 to 30 with top 25 and 21 rows give window rows 0 to 5.
  const int first = std::max(top_left.row(), top_);
  const int last = std::min(bottom_right.row(), top_ + count_ - 1);
  if (first > last) return;
  emit dataChanged(index(first - top_, top_left.column()), index(last - top_, bottom_right.column()),
                   roles);
}

void TGridWindowModel::OnHeaderDataChanged(Qt::Orientation orientation, int first, int last) {
  if (resetting_) return;
  if (orientation == Qt::Horizontal) {
    emit headerDataChanged(orientation, first, last);
    return;
  }
  first = std::max(first, top_);
  last = std::min(last, top_ + count_ - 1);
  if (first <= last) emit headerDataChanged(orientation, first - top_, last - top_);
}

QModelIndex TGridWindowModel::SourceIndex(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this || index.row() >= count_) return {};
  const int row = top_ + index.row();
  // The record model may already have fewer rows than `count_` assumes, for example inside a
  // reset, and then the index is invalid.
  if (row >= rows_.rowCount() || index.column() >= rows_.columnCount()) return {};
  return rows_.index(row, index.column());
}

int TGridWindowModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : count_;
}

int TGridWindowModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_.columnCount();
}

QVariant TGridWindowModel::data(const QModelIndex& index, int role) const {
  const QModelIndex source = SourceIndex(index);
  return source.isValid() ? rows_.data(source, role) : QVariant();
}

bool TGridWindowModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  const QModelIndex source = SourceIndex(index);
  return source.isValid() && rows_.setData(source, value, role);
}

QVariant TGridWindowModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal) return rows_.headerData(section, orientation, role);
  if (section < 0 || section >= count_) return {};
  return rows_.headerData(top_ + section, orientation, role);
}

Qt::ItemFlags TGridWindowModel::flags(const QModelIndex& index) const {
  const QModelIndex source = SourceIndex(index);
  return source.isValid() ? rows_.flags(source) : Qt::NoItemFlags;
}

}  // namespace sorami
