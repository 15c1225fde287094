#include "app/grid/data_grid.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace sorami {

TDataGrid::TDataGrid(TUserDialogs& dialogs, std::vector<TGridColumnDef> columns, double scale,
                     QWidget* parent)
    : QTableView(parent),
      model_(new TDataSetModel(dialogs, std::move(columns), this)),
      window_(new TGridWindowModel(*model_, this)),
      scale_(scale) {
  setModel(window_);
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
  // Only the widths: the window's rows must not change while its reset is being told.
  connect(window_, &QAbstractItemModel::modelReset, this, &TDataGrid::SetColumnWidths);
  connect(window_, &TGridWindowModel::WindowMoved, this, &TDataGrid::SyncScrollBar);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  ApplyColumnWidths();
}

int TDataGrid::ShownCurrentRow() const {
  const QModelIndex current = currentIndex();
  return current.isValid() ? window_->RowOf(current.row()) : -1;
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
  SetColumnWidths();
}

void TDataGrid::SetColumnWidths() {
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

void TDataGrid::LeaveCellEditor() {
  if (!Editing()) return;
  // The editor stands on a row of the window: once the window moves, that row is another
  // record's. Its text goes to its record while the record is still the current one; otherwise
  // the data set moved under it, and the text is dropped rather than stored in a record the
  // user did not edit.
  if (ShownCurrentRow() == model_->CurrentRow()) {
    EndCellEdit();
  } else if (QWidget* editor = indexWidget(currentIndex())) {
    closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
  }
}

void TDataGrid::FollowDataSet(int row) {
  if (following_ || row < 0 || row >= model_->rowCount()) return;
  const int top = window_->Top();
  if (row < top || row >= top + window_->FullRows()) LeaveCellEditor();
  following_ = true;
  window_->EnsureVisible(row);
  const int column = std::max(currentIndex().column(), 0);
  const QModelIndex target = window_->IndexOfRow(row, std::min(column, model_->columnCount() - 1));
  if (target.isValid()) {
    selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    scrollTo(target);
  }
  following_ = false;
}

void TDataGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (following_ || !current.isValid()) return;
  const int row = window_->RowOf(current.row());
  if (row == model_->CurrentRow()) return;
  following_ = true;
  model_->MoveToRow(row);
  following_ = false;
  // The window keeps the current record whole on screen (the row cut at the bottom scrolls up),
  // and the data set may have stopped elsewhere (a failed post keeps the edited record).
  FollowDataSet(model_->CurrentRow());
}

QModelIndex TDataGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  const int rows = model_->rowCount();
  const int current = model_->CurrentRow();
  if (rows == 0 || current < 0) return QTableView::moveCursor(action, modifiers);
  // Qt's view knows only the rows on screen: moves by rows go through the data set, and the
  // window follows it.
  int target = current;
  switch (action) {
    case MoveUp:
      target = current - 1;
      break;
    case MoveDown:
      target = current + 1;
      break;
    case MovePageUp:
      target = current - window_->FullRows();
      break;
    case MovePageDown:
      target = current + window_->FullRows();
      break;
    case MoveHome:
    case MoveEnd:
      if (!(modifiers & Qt::ControlModifier)) return QTableView::moveCursor(action, modifiers);
      target = action == MoveHome ? 0 : rows - 1;
      break;
    default:
      return QTableView::moveCursor(action, modifiers);
  }
  target = std::clamp(target, 0, rows - 1);
  if (target != current) {
    LeaveCellEditor();
    model_->MoveToRow(target);
    FollowDataSet(model_->CurrentRow());
  }
  return currentIndex();
}

void TDataGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
  const TScrollBarScope own(*this);
  QTableView::scrollTo(index, hint);
  SyncScrollBar();
}

void TDataGrid::updateGeometries() {
  {
    const TScrollBarScope own(*this);
    // Qt's view never scrolls its few rows: the window is what scrolls.
    verticalScrollBar()->setValue(0);
    QTableView::updateGeometries();
  }
  SyncScrollBar();
}

void TDataGrid::scrollContentsBy(int dx, int dy) {
  if (dx != 0) QTableView::scrollContentsBy(dx, 0);
  if (dy != 0 && qt_scrolling_ == 0) OnScrollBarMoved(verticalScrollBar()->value());
}

void TDataGrid::SyncScrollBar() {
  const TScrollBarScope own(*this);
  QScrollBar* bar = verticalScrollBar();
  bar->setRange(0, window_->MaxTop());
  bar->setPageStep(window_->FullRows());
  bar->setSingleStep(1);
  bar->setValue(window_->Top());
}

void TDataGrid::OnScrollBarMoved(int top) {
  LeaveCellEditor();
  window_->SetTop(top);
  // The current record stays on screen, as in any data-aware grid: the data set moves with the
  // window when the record would leave it.
  const int current = model_->CurrentRow();
  const int first = window_->Top();
  const int last = std::min(first + window_->FullRows(), model_->rowCount()) - 1;
  if (current >= 0 && last >= first && (current < first || current > last))
    model_->MoveToRow(std::clamp(current, first, last));
  FollowDataSet(model_->CurrentRow());
  SyncScrollBar();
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
  // A smaller window keeps the current record on screen.
  FollowDataSet(model_->CurrentRow());
}

void TDataGrid::UpdatePageSize() {
  const int row_height = std::max(verticalHeader()->defaultSectionSize(), 1);
  const int full_rows = std::max(viewport()->height() / row_height, 1);
  // The rows on screen, the one cut at the bottom included.
  model_->SetPageSize(full_rows + 2);
  window_->SetFullRows(full_rows);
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
