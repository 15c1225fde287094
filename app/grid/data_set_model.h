// The Qt model of a data-aware grid: the rows of one data source's data set, read a window at a
// time (TDataSet::ReadWindow; the one read before is kept too), so that a table of any size
// costs one screen of records per view position and memory independent of its size. The grid
// gives Qt's view only the rows on screen (TGridWindowModel over this one).
//
// Rows and records: row r (0-based) is the record with number r + 1 in the data set's active
// order. While a new record is pending (insert state) it is one extra row: at the end for an
// append, before the record it was inserted at otherwise; the rows after it move down by one.
// The current row is the data set's current record; moves of the data set move it (signal
// CurrentRowChanged), and MoveToRow moves the data set.
//
// Columns: the grid's own column list (field names with widths) when one is given, else every
// visible field. A column whose field the data set lacks (or while no data set is bound) shows
// its title and no values. Texts are the fields' display texts (DisplayRole) and edit texts
// (EditRole); the vertical header carries the row indicator (kIndicator*).
//
// Editing goes through the data set: setData puts the current record (or the pending new one)
// into edit state and sets the field's text; leaving the row posts it (the data set's own rule),
// PostEdit and CancelEdit end it explicitly. A lookup column is set by choosing one of the
// lookup data set's result values (LookupChoices): the key field takes the matching key.
// Texts the code page cannot hold are refused with kTextNotInCodePageMessage.
//
// No exception leaves the model: a failure while Qt asks for data, counts or headers is queued
// to TUserDialogs::ShowErrorReport (shown from the event loop, never inside painting), and the
// rows that failed show empty until the data set changes; a failure of an edit action is queued
// the same way and the action answers false. Messages about the same text are not queued twice
// while one is waiting.
//
// Borrowed: the dialogs and the data source, which must outlive the model or be unbound first
// (SetDataSource(nullptr)); the data set may close and reopen freely. One thread.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/user_dialogs.h"
#include "dataset/data_set.h"

namespace kura {
class TDataSource;
class TField;
}  // namespace kura

namespace sorami {

// One column of a grid as the window defines it.
struct TGridColumnDef {
  std::string field_name;  // UTF-8
  // Width in pixels at 96 dpi; 0: the default width, from the field's display width.
  int width = 0;
  // Display width in characters used while the field is not bound.
  int display_width = 10;
};

// Row indicator texts: the current record while browsing, being edited, and a new record.
inline constexpr char kIndicatorCurrent[] = "▶";
inline constexpr char kIndicatorEditing[] = "I";
inline constexpr char kIndicatorInserting[] = "*";

inline constexpr char kDeleteRecordQuestion[] = "このレコードを削除しますか？";
inline constexpr char kTextNotInCodePageMessage[] =
    "コードページで表せない文字が含まれているため、入力できません。";

class TDataSetModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // An empty column list shows every visible field of the data set.
  explicit TDataSetModel(TUserDialogs& dialogs, std::vector<TGridColumnDef> columns = {},
                         QObject* parent = nullptr);
  ~TDataSetModel() override;

  void SetDataSource(kura::TDataSource* source);
  kura::TDataSource* DataSource() const;
  // The bound data set when it is open, else null.
  kura::TDataSet* ActiveDataSet() const;

  // The rows the grid shows; a window read fetches them and a quarter more on either side.
  int PageSize() const { return page_size_; }
  void SetPageSize(int rows);

  // The field shown in `column`; null when it is not bound.
  kura::TField* ColumnField(int column) const;
  // Width in pixels at 96 dpi from the column definition (0: default).
  int ColumnWidth(int column) const;
  // Display width in characters: the field's, or the column definition's while unbound.
  int ColumnDisplayWidth(int column) const;
  bool IsLookupColumn(int column) const;
  // The values a lookup column offers: the lookup data set's result field, in its order.
  QStringList LookupChoices(int column);

  // The current row, -1 when there is none.
  int CurrentRow() const { return current_row_; }

  // ---- actions of the grid. Failures are reported (see above); each answers whether it did it.
  bool MoveToRow(int row);
  // A new record before `row` (row == rowCount(): appended at the end).
  bool InsertRow(int row);
  // Asks kDeleteRecordQuestion and deletes the current record (or drops a pending new one).
  bool DeleteCurrentRow();
  bool PostEdit();
  bool CancelEdit();
  // Reads the rows again from the data set, keeping its current record.
  bool RefreshRows();

  // Records read by window reads since the model was made (what painting a screen cost).
  int64_t WindowRecordsRead() const { return window_records_read_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 signals:
  void CurrentRowChanged(int row);

 private:
  class TLink;
  friend class TLink;

  // What the link saw; the model turns each into Qt signals.
  void OnActiveChanged();
  void OnDataSetChanged();
  void OnScrolled();
  void OnRecordChanged();
  void OnEditingChanged();

  class TResetScope {
   public:
    explicit TResetScope(TDataSetModel& model);
    ~TResetScope();
    TResetScope(const TResetScope&) = delete;
    TResetScope& operator=(const TResetScope&) = delete;

   private:
    TDataSetModel& model_;
  };

  void BindFields();
  void ClearWindow();
  void ResetRows();
  // After a notification: a reset when rows came or went, else repaints (all rows when
  // `rows_changed`) and the current row's move.
  void Update(bool rows_changed);
  void UpdateOnce(bool rows_changed);
  // Recomputes the row count, the pending new row and the current row from the data set.
  void ReadShape();
  int RecordNumberOfRow(int row) const;
  // The window row holding record `number`, reading a window when needed; null when unread.
  const uint8_t* WindowRow(int32_t number) const;
  QVariant FieldText(int row, int column, bool edit) const;
  bool SetFieldText(int row, int column, const QString& text);
  void QueueError(const std::string& message) const;
  void QueueMessage(const std::string& message, bool warning) const;

  TUserDialogs& dialogs_;
  std::vector<TGridColumnDef> column_defs_;
  std::unique_ptr<TLink> link_;
  // Columns shown and their fields (null: not bound).
  std::vector<TGridColumnDef> columns_;
  std::vector<kura::TField*> fields_;
  int page_size_ = 64;

  int record_count_ = 0;
  int insert_row_ = -1;  // the pending new record's row, -1 when none
  int current_row_ = -1;
  int browse_row_ = -1;  // the current row when no new record was pending
  kura::TDataSetState shown_state_ = kura::dsInactive;
  // Inside a reset the model reads everything afresh: notifications it causes are not news.
  bool resetting_ = false;
  bool updating_ = false;
  bool update_again_ = false;
  bool rows_again_ = false;

  mutable kura::TRecordWindow window_;
  mutable int32_t window_first_ = 0;  // record number of the window's first row, 0: none
  mutable int32_t window_requested_ = 0;
  mutable bool window_failed_ = false;
  // The window read before the present one.
  mutable kura::TRecordWindow spare_;
  mutable int32_t spare_first_ = 0;
  mutable int64_t window_records_read_ = 0;
  mutable std::set<std::string> queued_;
};

}  // namespace sorami
