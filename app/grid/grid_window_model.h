// The rows a data grid hands to Qt: a window of consecutive rows of a TDataSetModel, about as
// many as fit on screen. Qt's table view keeps state for every row of its model (the row
// header's sections, built when the model is set or reset); giving it only the rows on screen
// keeps a grid's memory and opening time independent of the table's size. The grid scrolls by
// moving the window, not by scrolling Qt's view.
//
// Rows: window row w is row Top() + w of the record model. The window has FullRows() rows that
// fit on screen whole and one more that the bottom edge cuts, fewer at the end of the rows. Top()
// stays between 0 and MaxTop(), so that at the end the last row is shown whole.
//
// Columns, texts, flags and edits are the record model's, passed through; its changes come out
// as this model's signals: its resets as resets, rows that come or go as rows inserted or removed
// at the window's end with every window row changed (the window shows other rows now), its data
// and row-header changes mapped onto the window.
//
// Borrows the record model, which must outlive it. One thread.
#pragma once

#include <QAbstractTableModel>

namespace sorami {

class TDataSetModel;

class TGridWindowModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TGridWindowModel(TDataSetModel& rows, QObject* parent = nullptr);

  TDataSetModel& Rows() const { return rows_; }

  int Top() const { return top_; }
  // The highest top: the last rows fill the window's whole rows.
  int MaxTop() const;
  void SetTop(int top);
  int FullRows() const { return full_rows_; }
  void SetFullRows(int rows);
  // Moves the window as little as it takes to show record-model row `row` whole.
  void EnsureVisible(int row);

  // The record-model row of window row `window_row`.
  int RowOf(int window_row) const { return top_ + window_row; }
  // The window's index of a record-model row; invalid when the window does not show it.
  QModelIndex IndexOfRow(int row, int column) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 signals:
  // The top, the window's rows or the record model's rows changed: a scroll bar follows.
  void WindowMoved();

 private:
  // The record model's index behind a window index; invalid when there is none.
  QModelIndex SourceIndex(const QModelIndex& index) const;
  int WantedCount() const;
  // Rows added or dropped at the window's end.
  void ChangeCount(int count);
  // After the rows moved under the window: everything shown is new.
  void ShowAgain();
  void OnRowsChanged();
  void OnDataChanged(const QModelIndex& top_left, const QModelIndex& bottom_right,
                     const QList<int>& roles);
  void OnHeaderDataChanged(Qt::Orientation orientation, int first, int last);

  TDataSetModel& rows_;
  int top_ = 0;
  int full_rows_ = 1;
  int count_ = 0;
  bool resetting_ = false;
};

}  // namespace sorami
