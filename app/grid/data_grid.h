// A data-aware grid: a table view over a TDataSetModel with the grid's standard behaviour.
//
//   - the title row, and the row indicator in the vertical header;
//   - the view's current row follows the data set's current record, and choosing a row moves
//     the data set there;
//   - the view is given only the rows on screen (TGridWindowModel), so that it keeps no state
//     per record; the vertical scroll bar is the grid's own, over all the records: moving it
//     moves the window, and the data set with it when its current record would leave the
//     screen; the keys that move by a row, a page or to either end move the data set;
//   - in-place editing (the edit text while editing; a lookup column offers the lookup values
//     in a list), Escape cancels the record's changes, Enter stores them;
//   - Insert adds a new record before the current one, Down on the last row appends one,
//     Ctrl+Delete deletes the current record after the confirmation.
//
// Column widths: the model's width in pixels at 96 dpi scaled by `scale`, or the field's
// display width in digits of the grid's font (never narrower than the title). The model sizes
// its window reads to the rows the grid shows. Owns its model; borrows the dialogs and the
// data source. One thread.
#pragma once

#include <QStyledItemDelegate>
#include <QTableView>
#include <vector>

#include "app/grid/data_set_model.h"
#include "app/grid/grid_window_model.h"

namespace sorami {

class TDataGrid : public QTableView {
  Q_OBJECT

 public:
  TDataGrid(TUserDialogs& dialogs, std::vector<TGridColumnDef> columns, double scale,
            QWidget* parent = nullptr);

  // The records (the rows of the whole data set), and the window of them the view shows.
  TDataSetModel* DataModel() const { return model_; }
  TGridWindowModel* WindowModel() const { return window_; }
  // The view's index of a record-model row; invalid while the row is not on screen.
  QModelIndex ViewIndex(int row, int column) const { return window_->IndexOfRow(row, column); }
  // The record-model row of the view's current index, -1 when there is none.
  int ShownCurrentRow() const;
  void SetDataSource(kura::TDataSource* source);
  // Sets every column's width from the model and the rows' height from the font (after the
  // font or the fields changed).
  void ApplyColumnWidths();
  // Whether a cell editor is open; EndCellEdit gives its text to the model and closes it.
  bool Editing() const { return state() == QAbstractItemView::EditingState; }
  void EndCellEdit();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;

 public:
  // Scrolls sideways to the column; rows come on screen by moving the window.
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

 private:
  // While Qt sets the vertical scroll bar for its own few rows, its moves are not the user's.
  class TScrollBarScope {
   public:
    explicit TScrollBarScope(TDataGrid& grid) : grid_(grid) { ++grid_.qt_scrolling_; }
    ~TScrollBarScope() { --grid_.qt_scrolling_; }
    TScrollBarScope(const TScrollBarScope&) = delete;
    TScrollBarScope& operator=(const TScrollBarScope&) = delete;

   private:
    TDataGrid& grid_;
  };

  void FollowDataSet(int row);
  // Ends an open cell editor before the window or the data set moves.
  void LeaveCellEditor();
  void UpdatePageSize();
  void SetColumnWidths();
  // Sets the scroll bar over all the records, at the window's top.
  void SyncScrollBar();
  void OnScrollBarMoved(int top);

  TDataSetModel* model_;
  TGridWindowModel* window_;
  double scale_;
  bool following_ = false;
  int qt_scrolling_ = 0;
};

// Edits lookup columns with a list of the lookup values, other columns as text.
class TDataGridDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit TDataGridDelegate(TDataSetModel& model, QObject* parent = nullptr)
      : QStyledItemDelegate(parent), model_(model) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;

 private:
  TDataSetModel& model_;
};

}  // namespace sorami
