// A data-aware grid: a table view over a TDataSetModel with the grid's standard behaviour.
//
//   - the title row, and the row indicator in the vertical header;
//   - the view's current row follows the data set's current record, and choosing a row moves
//     the data set there;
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

namespace sorami {

class TDataGrid : public QTableView {
  Q_OBJECT

 public:
  TDataGrid(TUserDialogs& dialogs, std::vector<TGridColumnDef> columns, double scale,
            QWidget* parent = nullptr);

  TDataSetModel* DataModel() const { return model_; }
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

 private:
  void FollowDataSet(int row);
  void UpdatePageSize();

  TDataSetModel* model_;
  double scale_;
  bool following_ = false;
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
