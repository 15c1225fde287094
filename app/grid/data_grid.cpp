#include "app/grid/data_grid.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <algorithm>
#include <cmath>

namespace sorami {

TDataGrid::TDataGrid(TUserDialogs& dialogs, std::vector<TGridColumnDef> columns, double scale,
                     QWidget* parent)
    : QTableView(parent), model_(new TDataSetModel(dialogs, std::move(columns), this)),
      scale_(scale) {
  setModel(model_);
  setItemDelegate(new TDataGridDelegate(*model_, this));
  // Tab leaves the grid, as it does for the other controls.
  setTabKeyNavigation(false);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setSelectionMode(QAbstractItemView::SingleSelection);
  horizontalHeader()->setStretchLastSection(false);
  horizontalHeader()->setHighlightSections(false);
  // The row indicator: a narrow column with the indicator, no row numbers.
  verticalHeader()->setFixedWidth(static_cast<int>(std::lround(14 * scale_)));
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
  connect(model_, &TDataSetModel::CurrentRowChanged, this, &TDataGrid::FollowDataSet);
  connect(model_, &QAbstractItemModel::modelReset, this, &TDataGrid::ApplyColumnWidths);
  ApplyColumnWidths();
}

void TDataGrid::SetDataSource(kura::TDataSource* source) {
  model_->SetDataSource(source);
  ApplyColumnWidths();
  FollowDataSet(model_->CurrentRow());
}

void TDataGrid::ApplyColumnWidths() {
  // Rows as high as a line of the grid's font and a small margin, as data grids have them.
  verticalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  UpdatePageSize();
  const QFontMetrics metrics(horizontalHeader()->font());
  const int padding = 4;
  for (int i = 0; i < model_->columnCount(); ++i) {
    const int width = model_->ColumnWidth(i);
    if (width > 0) {
      setColumnWidth(i, static_cast<int>(std::lround(width * scale_)));
      continue;
    }
    const int by_display_width =
        model_->ColumnDisplayWidth(i) * metrics.horizontalAdvance(QLatin1Char('0'));
    const int by_title =
        metrics.horizontalAdvance(model_->headerData(i, Qt::Horizontal).toString());
    setColumnWidth(i, std::max(by_display_width, by_title) + padding);
  }
}

void TDataGrid::EndCellEdit() {
  if (!Editing()) return;
  if (QWidget* editor = indexWidget(currentIndex())) {
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
}

void TDataGrid::FollowDataSet(int row) {
  if (following_ || row < 0 || row >= model_->rowCount()) return;
  following_ = true;
  const int column = std::max(currentIndex().column(), 0);
  const QModelIndex target = model_->index(row, std::min(column, model_->columnCount() - 1));
  if (target.isValid()) {
    selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    scrollTo(target);
  }
  following_ = false;
}

void TDataGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (following_ || !current.isValid() || current.row() == model_->CurrentRow()) return;
  following_ = true;
  model_->MoveToRow(current.row());
  following_ = false;
  // The data set may have stopped elsewhere (a failed post keeps the edited record).
  if (model_->CurrentRow() != current.row()) FollowDataSet(model_->CurrentRow());
}

void TDataGrid::keyPressEvent(QKeyEvent* event) {
  if (state() != QAbstractItemView::EditingState) {
    const int row = model_->CurrentRow();
    switch (event->key()) {
      case Qt::Key_Escape:
        model_->CancelEdit();
        return;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        model_->PostEdit();
        return;
      case Qt::Key_Insert:
        model_->InsertRow(std::max(row, 0));
        return;
      case Qt::Key_Delete:
        if (event->modifiers() & Qt::ControlModifier) {
          model_->DeleteCurrentRow();
          return;
        }
        break;
      case Qt::Key_Down:
        if (row + 1 >= model_->rowCount() && event->modifiers() == Qt::NoModifier) {
          model_->InsertRow(model_->rowCount());
          return;
        }
        break;
      default:
        break;
    }
  }
  QTableView::keyPressEvent(event);
}

void TDataGrid::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  UpdatePageSize();
}

void TDataGrid::UpdatePageSize() {
  const int row_height = std::max(verticalHeader()->defaultSectionSize(), 1);
  // The rows on screen, the one cut at the bottom included.
  model_->SetPageSize(viewport()->height() / row_height + 2);
}

// ---------------------------------------------------------------- delegate

QWidget* TDataGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
  if (!model_.IsLookupColumn(index.column()))
    return QStyledItemDelegate::createEditor(parent, option, index);
  auto* box = new QComboBox(parent);
  box->setEditable(false);
  box->addItems(model_.LookupChoices(index.column()));
  return box;
}

void TDataGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  if (auto* box = qobject_cast<QComboBox*>(editor);
      box != nullptr && model_.IsLookupColumn(index.column())) {
    box->setCurrentIndex(box->findText(index.data(Qt::EditRole).toString()));
    return;
  }
  QStyledItemDelegate::setEditorData(editor, index);
}

void TDataGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                     const QModelIndex& index) const {
  if (auto* box = qobject_cast<QComboBox*>(editor);
      box != nullptr && model_.IsLookupColumn(index.column())) {
    if (box->currentIndex() >= 0) model->setData(index, box->currentText(), Qt::EditRole);
    return;
  }
  QStyledItemDelegate::setModelData(editor, model, index);
}

}  // namespace sorami
