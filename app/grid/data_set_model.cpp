#include "app/grid/data_set_model.h"

#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <exception>

#include "app/import/error_message.h"
#include "dataset/data_link.h"
#include "dataset/data_source.h"
#include "dataset/field.h"
#include "platform/ansi_text.h"

namespace sorami {

namespace {

bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A text reaches the table in the code page; one that does not come back the same would be
// stored with "?" in place of what the code page lacks.
bool FitsCodePage(const std::string& utf8) {
  if (IsAscii(utf8)) return true;
  return platform::AnsiToUtf8(platform::Utf8ToAnsi(utf8)) == utf8;
}

Qt::Alignment ToQtAlignment(kura::TAlignment alignment) {
  switch (alignment) {
    case kura::taRightJustify:
      return Qt::AlignRight | Qt::AlignVCenter;
    case kura::taCenter:
      return Qt::AlignHCenter | Qt::AlignVCenter;
    case kura::taLeftJustify:
      break;
  }
  return Qt::AlignLeft | Qt::AlignVCenter;
}

}  // namespace

// Passes the data set's notifications to the model. The model owns it; it never outlives it.
class TDataSetModel::TLink : public kura::TDataLink {
 public:
  explicit TLink(TDataSetModel& model) : model_(model) {}

 protected:
  void ActiveChanged() override { model_.OnActiveChanged(); }
  void LayoutChanged() override { model_.OnActiveChanged(); }
  void DataSetChanged() override { model_.OnDataSetChanged(); }
  void DataSetScrolled(int) override { model_.OnScrolled(); }
  void RecordChanged(kura::TField*) override { model_.OnRecordChanged(); }
  void EditingChanged() override { model_.OnEditingChanged(); }

 private:
  TDataSetModel& model_;
};

TDataSetModel::TDataSetModel(TUserDialogs& dialogs, std::vector<TGridColumnDef> columns,
                             QObject* parent)
    : QAbstractTableModel(parent),
      dialogs_(dialogs),
      column_defs_(std::move(columns)),
      link_(std::make_unique<TLink>(*this)) {
  BindFields();
}

TDataSetModel::~TDataSetModel() {
  // Detach first: closing the data set later must not call into a half-destroyed model.
  link_->SetDataSource(nullptr);
}

void TDataSetModel::SetDataSource(kura::TDataSource* source) {
  {
    const TResetScope reset(*this);
    link_->SetDataSource(source);
    BindFields();
    ClearWindow();
    ReadShape();
  }
  emit CurrentRowChanged(current_row_);
}

TDataSetModel::TResetScope::TResetScope(TDataSetModel& model) : model_(model) {
  model_.beginResetModel();
  model_.resetting_ = true;
}

TDataSetModel::TResetScope::~TResetScope() {
  model_.resetting_ = false;
  model_.endResetModel();
}

void TDataSetModel::ClearWindow() {
  window_ = kura::TRecordWindow();
  window_first_ = 0;
  window_requested_ = 0;
  window_failed_ = false;
  spare_ = kura::TRecordWindow();
  spare_first_ = 0;
}

kura::TDataSource* TDataSetModel::DataSource() const { return link_->DataSource(); }

kura::TDataSet* TDataSetModel::ActiveDataSet() const {
  return link_->Active() ? link_->DataSet() : nullptr;
}

void TDataSetModel::SetPageSize(int rows) { page_size_ = std::max(rows, 1); }

kura::TField* TDataSetModel::ColumnField(int column) const {
  // Fields belong to the data set: none while it is closed or gone.
  if (ActiveDataSet() == nullptr) return nullptr;
  if (column < 0 || column >= static_cast<int>(fields_.size())) return nullptr;
  return fields_[static_cast<size_t>(column)];
}

int TDataSetModel::ColumnWidth(int column) const {
  if (column < 0 || column >= static_cast<int>(columns_.size())) return 0;
  return columns_[static_cast<size_t>(column)].width;
}

int TDataSetModel::ColumnDisplayWidth(int column) const {
  if (const kura::TField* field = ColumnField(column)) return field->DisplayWidth();
  if (column < 0 || column >= static_cast<int>(columns_.size())) return 0;
  return columns_[static_cast<size_t>(column)].display_width;
}

bool TDataSetModel::IsLookupColumn(int column) const {
  const kura::TField* field = ColumnField(column);
  return field != nullptr && field->FieldKind() == kura::fkLookup &&
         field->LookupDataSet() != nullptr;
}

QStringList TDataSetModel::LookupChoices(int column) {
  QStringList choices;
  if (!IsLookupColumn(column)) return choices;
  const kura::TField& field = *ColumnField(column);
  try {
    kura::TDataSet& lookup = *field.LookupDataSet();
    if (!lookup.Active()) return choices;
    kura::TField& result = lookup.FieldByName(field.LookupResultField());
    // The accounts are a short list; read them in windows so the lookup data set's current
    // record and state stay as they are.
    const int32_t step = 256;
    for (int32_t first = 1;; first += step) {
      const kura::TRecordWindow window = lookup.ReadWindow(first, step);
      for (size_t i = 0; i < window.Count(); ++i) {
        const kura::TDataSet::TRowScope scope(lookup, window.Row(i));
        if (!result.IsNull()) choices << QString::fromStdString(result.AsString());
      }
      if (window.Count() < static_cast<size_t>(step)) break;
    }
  } catch (const std::exception& e) {
    QueueError(ErrorMessageText(e));
  }
  return choices;
}

// ---------------------------------------------------------------- shape

void TDataSetModel::BindFields() {
  columns_.clear();
  fields_.clear();
  kura::TDataSet* data_set = link_->DataSet();
  const bool bound = data_set != nullptr && data_set->Active();
  if (!column_defs_.empty()) {
    columns_ = column_defs_;
    for (const TGridColumnDef& column : columns_)
      fields_.push_back(bound ? data_set->FindField(column.field_name) : nullptr);
    return;
  }
  if (!bound) return;
  for (const auto& field : data_set->Fields()) {
    if (!field->Visible()) continue;
    columns_.push_back({field->FieldName(), 0, field->DisplayWidth()});
    fields_.push_back(field.get());
  }
}

void TDataSetModel::ReadShape() {
  record_count_ = 0;
  insert_row_ = -1;
  current_row_ = -1;
  kura::TDataSet* data_set = ActiveDataSet();
  shown_state_ = data_set == nullptr ? kura::dsInactive : data_set->State();
  if (data_set == nullptr) return;
  try {
    record_count_ = std::max(0, static_cast<int>(data_set->RecordCount()));
    if (data_set->State() == kura::dsInsert && data_set->BufferCount() > 0) {
      const kura::TRecordLayout& layout = data_set->Layout();
      const int active = data_set->ActiveRecord();
      if (layout.BookmarkFlag(data_set->RingBuffer(active)) == kura::bfEOF) {
        insert_row_ = record_count_;
      } else if (active + 1 < data_set->BufferCount()) {
        insert_row_ = layout.RecordNumber(data_set->RingBuffer(active + 1)) - 1;
      } else {
        // A ring of one buffer keeps only the new record: it stands where the current one did.
        insert_row_ = std::max(browse_row_, 0);
      }
      insert_row_ = std::clamp(insert_row_, 0, record_count_);
      current_row_ = insert_row_;
      return;
    }
    if (!data_set->IsEmpty() && data_set->RecNo() > 0)
      current_row_ = std::min(static_cast<int>(data_set->RecNo()) - 1, record_count_ - 1);
    browse_row_ = current_row_;
  } catch (const std::exception& e) {
    QueueError(ErrorMessageText(e));
  }
}

void TDataSetModel::ResetRows() {
  {
    const TResetScope reset(*this);
    ClearWindow();
    ReadShape();
  }
  emit CurrentRowChanged(current_row_);
}

int TDataSetModel::RecordNumberOfRow(int row) const {
  return insert_row_ >= 0 && row > insert_row_ ? row : row + 1;
}

// ---------------------------------------------------------------- notifications

void TDataSetModel::OnActiveChanged() {
  if (resetting_) return;
  {
    const TResetScope reset(*this);
    BindFields();
    ClearWindow();
    ReadShape();
  }
  emit CurrentRowChanged(current_row_);
}

void TDataSetModel::OnDataSetChanged() {
  if (resetting_) return;
  Update(true);
}

void TDataSetModel::OnScrolled() {
  if (resetting_) return;
  Update(false);
}

void TDataSetModel::Update(bool rows_changed) {
  // The view answers a row's removal by moving its current row, which can move the data set
  // and notify again in the middle of it: such news waits until this change is told.
  if (updating_) {
    update_again_ = true;
    rows_again_ = rows_again_ || rows_changed;
    return;
  }
  updating_ = true;
  UpdateOnce(rows_changed);
  while (update_again_) {
    update_again_ = false;
    const bool rows = rows_again_;
    rows_again_ = false;
    UpdateOnce(rows);
  }
  updating_ = false;
}

void TDataSetModel::UpdateOnce(bool rows_changed) {
  const int old_count = record_count_;
  const int old_insert = insert_row_;
  const int old_row = current_row_;
  ReadShape();
  const int new_count = record_count_;
  const int new_insert = insert_row_;
  const int old_rows = old_count + (old_insert >= 0 ? 1 : 0);
  // The import's path, one entry after another, moves rows only at the end: no reset for it.
  if (new_count == old_count && old_insert < 0 && new_insert == new_count) {
    // A record is being appended: one row more at the end.
    insert_row_ = -1;
    beginInsertRows(QModelIndex(), old_rows, old_rows);
    insert_row_ = new_insert;
    endInsertRows();
  } else if (new_count == old_count && old_insert == old_count && new_insert < 0) {
    // The appended record was dropped: its row goes.
    insert_row_ = old_insert;
    beginRemoveRows(QModelIndex(), old_rows - 1, old_rows - 1);
    insert_row_ = -1;
    endRemoveRows();
  } else if (new_count == old_count + 1 && old_insert == old_count && new_insert < 0) {
    // The appended record was stored: the last row stays, now the record's.
    rows_changed = true;
  } else if (new_count != old_count || new_insert != old_insert) {
    // Rows came or went: Qt is told through a reset, which reads the shape again inside it.
    record_count_ = old_count;
    insert_row_ = old_insert;
    current_row_ = old_row;
    ResetRows();
    return;
  }
  // Same rows: a repaint is enough, and the view keeps its scrolling and editor.
  if (rows_changed) {
    ClearWindow();
    if (rowCount() > 0 && columnCount() > 0)
      emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
  }
  if (old_row >= 0 && old_row < rowCount())
    emit headerDataChanged(Qt::Vertical, old_row, old_row);
  if (current_row_ >= 0) emit headerDataChanged(Qt::Vertical, current_row_, current_row_);
  if (old_row != current_row_) emit CurrentRowChanged(current_row_);
}

void TDataSetModel::OnRecordChanged() {
  if (resetting_ || current_row_ < 0 || columns_.empty()) return;
  emit dataChanged(index(current_row_, 0), index(current_row_, columnCount() - 1));
}

void TDataSetModel::OnEditingChanged() {
  if (resetting_) return;
  Update(false);
  // A cancel puts the old values back.
  OnRecordChanged();
}

// ---------------------------------------------------------------- reading

const uint8_t* TDataSetModel::WindowRow(int32_t number) const {
  if (window_first_ > 0 && number >= window_first_ &&
      number < window_first_ + static_cast<int32_t>(window_.Count()))
    return window_.Row(static_cast<size_t>(number - window_first_));
  // The screen and the first rows are often asked for in turn (a jump, a look at the top): the
  // window read before stays at hand for that.
  if (!window_failed_ && spare_first_ > 0 && number >= spare_first_ &&
      number < spare_first_ + static_cast<int32_t>(spare_.Count())) {
    std::swap(window_, spare_);
    std::swap(window_first_, spare_first_);
    window_requested_ = static_cast<int32_t>(window_.Count());
    return window_.Row(static_cast<size_t>(number - window_first_));
  }
  // A window that failed is not read again until the data set changes, so that painting does
  // not queue one report per repaint.
  if (window_failed_ && number >= window_first_ && number < window_first_ + window_requested_)
    return nullptr;
  kura::TDataSet* data_set = ActiveDataSet();
  if (data_set == nullptr) return nullptr;
  // A screen from the row asked for (the view paints top down), and a margin on both sides, so
  // that scrolling by a few rows either way still hits.
  const int32_t margin = std::max(page_size_ / 4, 1);
  const int32_t first = std::max<int32_t>(1, number - margin);
  const int32_t count = page_size_ + 2 * margin;
  if (!window_failed_ && window_first_ > 0) {
    spare_ = std::move(window_);
    spare_first_ = window_first_;
  }
  window_first_ = first;
  window_requested_ = count;
  window_failed_ = false;
  try {
    window_ = data_set->ReadWindow(first, count);
    window_records_read_ += static_cast<int64_t>(window_.Count());
  } catch (const std::exception& e) {
    window_ = kura::TRecordWindow();
    window_failed_ = true;
    QueueError(ErrorMessageText(e));
    return nullptr;
  }
  if (number >= first + static_cast<int32_t>(window_.Count())) return nullptr;
  return window_.Row(static_cast<size_t>(number - first));
}

QVariant TDataSetModel::FieldText(int row, int column, bool edit) const {
  const kura::TField* field = ColumnField(column);
  kura::TDataSet* data_set = ActiveDataSet();
  if (field == nullptr || data_set == nullptr) return {};
  try {
    const auto text = [&] {
      const std::string utf8 = edit ? field->Text() : field->DisplayText();
      return QVariant(QString::fromStdString(utf8));
    };
    // The current record (edited or new) is read from the data set's own buffer: it may hold
    // changes that no window has.
    if (row == current_row_ && !data_set->IsEmpty()) return text();
    if (row == insert_row_) return text();
    const uint8_t* buffer = WindowRow(RecordNumberOfRow(row));
    if (buffer == nullptr) return {};
    const kura::TDataSet::TRowScope scope(*data_set, buffer);
    return text();
  } catch (const std::exception& e) {
    QueueError(ErrorMessageText(e));
    return {};
  }
}

int TDataSetModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return record_count_ + (insert_row_ >= 0 ? 1 : 0);
}

int TDataSetModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return static_cast<int>(columns_.size());
}

QVariant TDataSetModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
  switch (role) {
    case Qt::DisplayRole:
      return FieldText(index.row(), index.column(), false);
    case Qt::EditRole:
      // A lookup column is edited by its shown value (the chosen name).
      return FieldText(index.row(), index.column(), !IsLookupColumn(index.column()));
    case Qt::TextAlignmentRole:
      if (const kura::TField* field = ColumnField(index.column()))
        return QVariant::fromValue(ToQtAlignment(field->Alignment()));
      return {};
    default:
      return {};
  }
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal) {
    if (section < 0 || section >= columnCount()) return {};
    if (role != Qt::DisplayRole) return {};
    if (const kura::TField* field = ColumnField(section))
      return QString::fromStdString(field->DisplayLabel());
    return QString::fromStdString(columns_[static_cast<size_t>(section)].field_name);
  }
  if (section < 0 || section >= rowCount() || role != Qt::DisplayRole) return {};
  if (section != current_row_) return QString();
  switch (shown_state_) {
    case kura::dsInsert:
      return QString::fromUtf8(kIndicatorInserting);
    case kura::dsEdit:
      return QString::fromUtf8(kIndicatorEditing);
    default:
      return QString::fromUtf8(kIndicatorCurrent);
  }
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  const kura::TField* field = ColumnField(index.column());
  const kura::TDataSet* data_set = ActiveDataSet();
  if (field == nullptr || data_set == nullptr || !data_set->CanModify() || field->ReadOnly())
    return result;
  if (field->FieldKind() == kura::fkCalculated) return result;
  if (field->FieldKind() == kura::fkLookup && !IsLookupColumn(index.column())) return result;
  return result | Qt::ItemIsEditable;
}

// ---------------------------------------------------------------- editing

bool TDataSetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
    return false;
  return SetFieldText(index.row(), index.column(), value.toString());
}

bool TDataSetModel::SetFieldText(int row, int column, const QString& text) {
  const std::string utf8 = text.toStdString();
  if (!FitsCodePage(utf8)) {
    QueueMessage(kTextNotInCodePageMessage, true);
    return false;
  }
  if (row != current_row_ && !MoveToRow(row)) return false;
  kura::TDataSet* data_set = ActiveDataSet();
  kura::TField* field = ColumnField(column);
  if (data_set == nullptr || field == nullptr) return false;
  try {
    if (data_set->State() == kura::dsBrowse) data_set->Edit();
    if (IsLookupColumn(column)) {
      // The shown name is looked up; what is stored is the key it belongs to.
      kura::TField& key = data_set->FieldByName(field->KeyFields());
      if (utf8.empty()) {
        key.Clear();
        return true;
      }
      const kura::TFieldValue code = field->LookupDataSet()->Lookup(
          field->LookupResultField(), {kura::TFieldValue(utf8)}, field->LookupKeyFields());
      if (code.IsNull()) return false;
      key.SetValue(code);
      return true;
    }
    field->SetText(utf8);
    return true;
  } catch (const std::exception& e) {
    QueueError(ErrorMessageText(e));
    return false;
  }
}

bool TDataSetModel::MoveToRow(int row) {
  kura::TDataSet* data_set = ActiveDataSet();
  if (data_set == nullptr || row < 0 || row >= rowCount()) return false;
  if (row == current_row_) return true;
  try {
    const int distance = row - current_row_;
    if (insert_row_ < 0 && current_row_ >= 0 && std::abs(distance) <= page_size_) {
      data_set->MoveBy(distance);
    } else {
      // Leaving a pending new record stores it first; the rows may have moved by then.
      data_set->CheckBrowseMode();
      data_set->SetRecNo(std::min(row, std::max(record_count_ - 1, 0)) + 1);
    }
    return true;
  } catch (const std::exception& e) {
    QueueError(ErrorMessageText(e));
    return false;
  }
}

bool TDataSetModel::InsertRow(int row) {
  kura::TDataSet* data_set = ActiveDataSet();
  if (data_set == nullptr) return false;
  try {
    if (row >= record_count_ || data_set->IsEmpty()) {
      data_set->Append();
    } else {
      if (!MoveToRow(row)) return false;
      data_set->Insert();
    }
    return true;
  } catch (const std::exception& e) {
    QueueError(ErrorMessageText(e));
    return false;
  }
}

bool TDataSetModel::DeleteCurrentRow() {
  kura::TDataSet* data_set = ActiveDataSet();
  if (data_set == nullptr || current_row_ < 0) return false;
  if (!dialogs_.AskConfirmation(kDeleteRecordQuestion)) return false;
  try {
    data_set->Delete();
    return true;
  } catch (const std::exception& e) {
    QueueError(ErrorMessageText(e));
    return false;
  }
}

bool TDataSetModel::PostEdit() {
  kura::TDataSet* data_set = ActiveDataSet();
  if (data_set == nullptr) return false;
  try {
    data_set->Post();
    return true;
  } catch (const std::exception& e) {
    QueueError(ErrorMessageText(e));
    return false;
  }
}

bool TDataSetModel::CancelEdit() {
  kura::TDataSet* data_set = ActiveDataSet();
  if (data_set == nullptr) return false;
  try {
    data_set->Cancel();
    return true;
  } catch (const std::exception& e) {
    QueueError(ErrorMessageText(e));
    return false;
  }
}

bool TDataSetModel::RefreshRows() {
  kura::TDataSet* data_set = ActiveDataSet();
  if (data_set == nullptr) return false;
  try {
    data_set->Refresh();
    return true;
  } catch (const std::exception& e) {
    QueueError(ErrorMessageText(e));
    ResetRows();
    return false;
  }
}

// ---------------------------------------------------------------- messages

void TDataSetModel::QueueError(const std::string& message) const { QueueMessage(message, false); }

void TDataSetModel::QueueMessage(const std::string& message, bool warning) const {
  if (!queued_.insert(message).second) return;
  // Shown from the event loop: never a modal box inside a paint or an editor's commit.
  auto* self = const_cast<TDataSetModel*>(this);
  QTimer::singleShot(0, self, [self, message, warning] {
    self->queued_.erase(message);
    if (warning) {
      self->dialogs_.ShowWarning(message);
    } else {
      self->dialogs_.ShowErrorReport(message);
    }
  });
}

}  // namespace sorami
