#include "app/grid/data_set_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/grid/data_grid.h"
#include "dataset/data_set_errors.h"
#include "tests/app/grid_cash_book.h"
#include "tests/app/recording_dialogs.h"

namespace sorami_test {
namespace {

using sorami::TDataGrid;
using sorami::TDataSetModel;

// Collects what QAbstractItemModelTester reports in its warning mode.
class ModelTesterMessages {
 public:
  ModelTesterMessages() {
    messages_ = &failures_;
    previous_ = qInstallMessageHandler(&Handle);
  }
  ~ModelTesterMessages() {
    qInstallMessageHandler(previous_);
    messages_ = nullptr;
  }
  const std::vector<std::string>& failures() const { return failures_; }

 private:
  static void Handle(QtMsgType, const QMessageLogContext& context, const QString& text) {
    if (messages_ != nullptr && context.category != nullptr &&
        std::string(context.category) == "qt.modeltest")
      messages_->push_back(text.toStdString());
  }
  static inline std::vector<std::string>* messages_ = nullptr;
  std::vector<std::string> failures_;
  QtMessageHandler previous_ = nullptr;
};

int ColumnOf(const TDataSetModel& model, const char* title) {
  for (int c = 0; c < model.columnCount(); ++c)
    if (model.headerData(c, Qt::Horizontal).toString() == QString::fromUtf8(title)) return c;
  ADD_FAILURE() << "no column " << title;
  return 0;
}

std::string Cell(const TDataSetModel& model, int row, const char* column,
                 int role = Qt::DisplayRole) {
  return model.index(row, ColumnOf(model, column)).data(role).toString().toStdString();
}

// The grid on the offscreen screen with room for about a dozen rows.
class GridModelTest : public testing::Test {
 protected:
  GridModelTest() : grid_(dialogs_, {}, 1.0) { grid_.resize(640, 300); }

  void Show(kura::TDataSource& source) {
    grid_.SetDataSource(&source);
    grid_.show();
    QApplication::processEvents();
  }
  TDataSetModel& model() { return *grid_.DataModel(); }
  void Key(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &press);
    QApplication::processEvents();
  }

  GridCashBook book_;
  TRecordingDialogs dialogs_;
  TDataGrid grid_;
};

TEST_F(GridModelTest, AHundredThousandRowsCostOneScreenOfRecordsWhereverTheGridStands) {
  book_.AppendNumbered(0, 100000);
  ModelTesterMessages messages;
  QAbstractItemModelTester tester(&model(),
                                  QAbstractItemModelTester::FailureReportingMode::Warning);
  QAbstractItemModelTester window_tester(grid_.model(),
                                         QAbstractItemModelTester::FailureReportingMode::Warning);
  Show(book_.ds_sorami_);
  ASSERT_EQ(model().rowCount(), 100000);
  ASSERT_EQ(model().columnCount(), 8);
  // Qt's view is given the rows on screen only: it keeps nothing per record.
  EXPECT_LT(grid_.model()->rowCount(), 40);
  EXPECT_EQ(grid_.verticalHeader()->count(), grid_.model()->rowCount());
  EXPECT_EQ(grid_.verticalScrollBar()->maximum() + grid_.verticalScrollBar()->pageStep(), 100000);

  const struct {
    const char* where;
    int row;
  } cases[] = {{"middle", 50000}, {"end", 99999}, {"top", 0}, {"middle again", 49990}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    const int64_t before = model().WindowRecordsRead();
    ASSERT_TRUE(model().MoveToRow(c.row));
    QApplication::processEvents();
    static_cast<void>(grid_.grab());  // paints the rows now on screen
    // One window for the screen; the testers' own looks after each change (at the first rows,
    // and at the screen before it moved) may cost two more. Never more than a few screens,
    // however large the table.
    const int64_t read = model().WindowRecordsRead() - before;
    EXPECT_GT(read, 0);
    EXPECT_LE(read, 4 * model().PageSize());
    EXPECT_LT(model().PageSize(), 40);
    EXPECT_EQ(book_.sorami_.RecNo(), c.row + 1);
    EXPECT_EQ(grid_.ShownCurrentRow(), c.row);
    EXPECT_EQ(Cell(model(), c.row, "摘要"), "entry " + std::to_string(c.row));
    // The row is on screen whole, and so is a neighbour read from the window, not the data set.
    const QModelIndex on_screen = grid_.ViewIndex(c.row, ColumnOf(model(), "摘要"));
    ASSERT_TRUE(on_screen.isValid());
    EXPECT_EQ(on_screen.data().toString().toStdString(), "entry " + std::to_string(c.row));
    const QRect shown = grid_.visualRect(grid_.ViewIndex(c.row, 0));
    EXPECT_GE(shown.top(), 0);
    EXPECT_LE(shown.bottom(), grid_.viewport()->height());
    EXPECT_EQ(grid_.verticalScrollBar()->value(), grid_.WindowModel()->Top());
    const int neighbour = c.row == 0 ? 1 : c.row - 1;
    EXPECT_EQ(Cell(model(), neighbour, "摘要"), "entry " + std::to_string(neighbour));
  }
  EXPECT_LE(grid_.verticalHeader()->count(), grid_.WindowModel()->FullRows() + 1);
  EXPECT_TRUE(messages.failures().empty()) << messages.failures().front();
}

TEST_F(GridModelTest, TheScrollBarAndTheMovingKeysReachEveryRecordAndTheDataSetFollows) {
  book_.AppendNumbered(0, 1000);
  ModelTesterMessages messages;
  QAbstractItemModelTester tester(grid_.model(),
                                  QAbstractItemModelTester::FailureReportingMode::Warning);
  Show(book_.ds_sorami_);
  QScrollBar& bar = *grid_.verticalScrollBar();
  const int full = grid_.WindowModel()->FullRows();
  ASSERT_GT(full, 3);
  ASSERT_EQ(bar.maximum(), 1000 - full);
  const int description = ColumnOf(model(), "摘要");
  const auto shown = [&](int view_row) {
    return grid_.model()->index(view_row, description).data().toString().toStdString();
  };
  // Where the grid stands: the data set's record, the view's current row, the scroll bar.
  const auto expect_at = [&](int row, const char* after) {
    SCOPED_TRACE(after);
    EXPECT_EQ(book_.sorami_.RecNo(), row + 1);
    EXPECT_EQ(grid_.ShownCurrentRow(), row);
    const QModelIndex index = grid_.ViewIndex(row, description);
    ASSERT_TRUE(index.isValid());
    EXPECT_LT(index.row(), full);  // whole on screen, not the row cut at the bottom
    EXPECT_EQ(index.data().toString().toStdString(), "entry " + std::to_string(row));
    EXPECT_EQ(grid_.currentIndex(), grid_.ViewIndex(row, grid_.currentIndex().column()));
    EXPECT_EQ(bar.value(), grid_.WindowModel()->Top());
  };

  // The scroll bar moves the window over all the records; the current record, left above the
  // window, comes along to its first row.
  bar.setValue(500);
  QApplication::processEvents();
  EXPECT_EQ(shown(0), "entry 500");
  expect_at(500, "scroll bar");
  // Dragged back, the record stays where it was while it is still on screen.
  bar.setValue(500 - full + 1);
  expect_at(500, "scroll bar back");
  EXPECT_EQ(shown(full - 1), "entry 500");

  const struct {
    int key;
    Qt::KeyboardModifiers modifiers;
    int row;
    const char* name;
  } moves[] = {
      {Qt::Key_End, Qt::ControlModifier, 999, "Ctrl+End"},
      {Qt::Key_PageUp, Qt::NoModifier, 999 - full, "Page Up"},
      {Qt::Key_Up, Qt::NoModifier, 998 - full, "Up"},
      {Qt::Key_Home, Qt::ControlModifier, 0, "Ctrl+Home"},
      {Qt::Key_PageDown, Qt::NoModifier, full, "Page Down"},
      {Qt::Key_Down, Qt::NoModifier, full + 1, "Down"},
  };
  for (const auto& m : moves) {
    Key(&grid_, m.key, m.modifiers);
    expect_at(m.row, m.name);
  }
  EXPECT_EQ(bar.value(), full + 2 - full);

  // Choosing the row cut at the bottom brings it up whole.
  grid_.setCurrentIndex(grid_.model()->index(full, 0));
  QApplication::processEvents();
  expect_at(full + 2, "the cut row");

  // An editor open on the last whole row: moving on stores its text in its own record before
  // the window moves and the editor's row shows another record.
  const auto type_into = [&](int row, const char* text) {
    const QModelIndex cell = grid_.ViewIndex(row, description);
    grid_.setCurrentIndex(cell);
    grid_.edit(cell);
    auto* editor = grid_.viewport()->findChild<QLineEdit*>();
    if (editor == nullptr) return static_cast<QLineEdit*>(nullptr);
    editor->setText(QString::fromUtf8(text));
    return editor;
  };
  QLineEdit* editor = type_into(full + 2, "typed");
  ASSERT_NE(editor, nullptr);
  Key(editor, Qt::Key_Down);
  expect_at(full + 3, "Down from the editor");
  // The scroll bar, likewise: the record leaves the screen, the text stays with it.
  ASSERT_NE(type_into(full + 3, "scrolled"), nullptr);
  const int scrolled_to = bar.value() + 2 * full;
  bar.setValue(scrolled_to);
  QApplication::processEvents();
  expect_at(scrolled_to, "scrolled from the editor");
  EXPECT_EQ(book_.sorami_.State(), kura::dsBrowse);
  const struct {
    int row;
    std::string text;
  } texts[] = {{full + 1, "entry " + std::to_string(full + 1)},
               {full + 2, "typed"},
               {full + 3, "scrolled"},
               {full + 4, "entry " + std::to_string(full + 4)},
               {scrolled_to, "entry " + std::to_string(scrolled_to)}};
  for (const auto& t : texts) EXPECT_EQ(Cell(model(), t.row, "摘要"), t.text) << t.row;

  // A failed move (the edited record cannot be posted) keeps the grid on the edited record.
  const int kept = scrolled_to;
  ASSERT_TRUE(model().setData(model().index(kept, ColumnOf(model(), "年月日")), ""));
  book_.sorami_.FieldByName("年月日").SetRequired(true);
  bar.setValue(0);
  QApplication::processEvents();
  expect_at(kept, "failed post");
  EXPECT_EQ(book_.sorami_.State(), kura::dsEdit);
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].kind, TBoxKind::kErrorReport);
  ASSERT_TRUE(model().CancelEdit());
  EXPECT_LE(grid_.verticalHeader()->count(), full + 1);
  EXPECT_TRUE(messages.failures().empty()) << messages.failures().front();
}

TEST_F(GridModelTest, ValuesShowWithTheFieldFormatsAndTheRowIndicatorFollowsTheState) {
  book_.AddAccount("0100", "現金");
  GridEntry zero = NumberedEntry(0);
  zero.code = "0100";
  zero.receipts = 0;
  zero.payments = 1234567.4;
  zero.balance = 0;
  GridEntry unknown = NumberedEntry(1);
  unknown.code = "0999";
  unknown.receipts = 2500.5;
  unknown.balance = -1234.5;
  AppendEntries(*book_.sorami_.Handle(), {zero, unknown});
  book_.sorami_.Refresh();
  Show(book_.ds_sorami_);

  const struct {
    int row;
    const char* column;
    std::string shown;
    std::string edited;
  } cases[] = {
      {0, "年月日", "2024/04/01", "2024/04/01"},
      {0, "コード", "0100", "0100"},
      {0, "勘定科目名", "現金", "現金"},
      {0, "入金", "", "0"},
      {0, "出金", "1,234,567", "1234567"},
      {0, "残高", "0", "0"},
      {1, "勘定科目名", "", ""},
      {1, "入金", "2,501", "2501"},
      {1, "残高", "-1,235", "-1235"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " of row " + std::to_string(c.row));
    EXPECT_EQ(Cell(model(), c.row, c.column), c.shown);
    EXPECT_EQ(Cell(model(), c.row, c.column, Qt::EditRole), c.edited);
  }
  EXPECT_EQ(model().index(0, ColumnOf(model(), "コード")).data(Qt::TextAlignmentRole).toInt(),
            static_cast<int>(Qt::AlignHCenter | Qt::AlignVCenter));

  const auto indicator = [&](int row) {
    return model().headerData(row, Qt::Vertical).toString().toStdString();
  };
  ASSERT_TRUE(model().MoveToRow(1));
  EXPECT_EQ(indicator(1), sorami::kIndicatorCurrent);
  EXPECT_EQ(indicator(0), "");
  ASSERT_TRUE(model().setData(model().index(1, ColumnOf(model(), "摘要")), "changed"));
  EXPECT_EQ(indicator(1), sorami::kIndicatorEditing);
  ASSERT_TRUE(model().CancelEdit());
  EXPECT_EQ(Cell(model(), 1, "摘要"), "entry 1");
  ASSERT_TRUE(model().InsertRow(1));
  EXPECT_EQ(model().rowCount(), 3);
  EXPECT_EQ(indicator(1), sorami::kIndicatorInserting);
  EXPECT_EQ(Cell(model(), 2, "摘要"), "entry 1");
  ASSERT_TRUE(model().CancelEdit());
  EXPECT_EQ(model().rowCount(), 2);
}

TEST_F(GridModelTest, EditingInsertingAndDeletingGoThroughTheDataSet) {
  book_.AppendNumbered(0, 5);
  ModelTesterMessages messages;
  QAbstractItemModelTester tester(&model(),
                                  QAbstractItemModelTester::FailureReportingMode::Warning);
  Show(book_.ds_sorami_);

  // Edit a cell in place: the editor starts from the edit text and leaving the row stores it.
  const QModelIndex receipts = grid_.ViewIndex(2, ColumnOf(model(), "入金"));
  grid_.setCurrentIndex(receipts);
  grid_.edit(receipts);
  auto* editor = grid_.viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text().toStdString(), "2000");
  editor->setText("123456");
  Key(editor, Qt::Key_Return);
  EXPECT_EQ(book_.sorami_.State(), kura::dsEdit);
  grid_.setCurrentIndex(grid_.ViewIndex(3, 0));
  QApplication::processEvents();
  EXPECT_EQ(book_.sorami_.State(), kura::dsBrowse);
  EXPECT_EQ(Cell(model(), 2, "入金"), "123,456");
  book_.sorami_.SetRecNo(3);
  EXPECT_EQ(book_.sorami_.FieldByName("入金").AsFloat(), 123456);

  // Down on the last row appends a new record; Escape drops it, and the next one is stored
  // with its values.
  grid_.setCurrentIndex(grid_.ViewIndex(4, 0));
  Key(&grid_, Qt::Key_Down);
  ASSERT_EQ(model().rowCount(), 6);
  Key(&grid_, Qt::Key_Escape);
  EXPECT_EQ(model().rowCount(), 5);
  EXPECT_EQ(book_.sorami_.RecordCount(), 5);
  EXPECT_EQ(model().CurrentRow(), 4);
  Key(&grid_, Qt::Key_Down);
  ASSERT_EQ(book_.sorami_.State(), kura::dsInsert);
  ASSERT_EQ(model().rowCount(), 6);
  EXPECT_TRUE(model().setData(model().index(5, ColumnOf(model(), "摘要")), "new one"));
  EXPECT_TRUE(model().setData(model().index(5, ColumnOf(model(), "コード")), "0101"));
  Key(&grid_, Qt::Key_Return);
  EXPECT_EQ(book_.sorami_.State(), kura::dsBrowse);
  EXPECT_EQ(book_.sorami_.RecordCount(), 6);
  EXPECT_EQ(Cell(model(), 5, "摘要"), "new one");

  // Ctrl+Delete asks first; Cancel keeps the record, OK deletes it.
  grid_.setCurrentIndex(grid_.ViewIndex(1, 0));
  QApplication::processEvents();
  dialogs_.question_answer = false;
  Key(&grid_, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(model().rowCount(), 6);
  dialogs_.question_answer = true;
  Key(&grid_, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(model().rowCount(), 5);
  EXPECT_EQ(book_.sorami_.RecordCount(), 5);
  EXPECT_EQ(Cell(model(), 1, "摘要"), "entry 2");
  const std::vector<TShownBox> asked = {{TBoxKind::kQuestion, sorami::kDeleteRecordQuestion},
                                        {TBoxKind::kQuestion, sorami::kDeleteRecordQuestion}};
  EXPECT_EQ(dialogs_.boxes, asked);
  EXPECT_TRUE(messages.failures().empty()) << messages.failures().front();
}

TEST_F(GridModelTest, ATextTheCodePageCannotHoldIsRefusedWithAMessage) {
  book_.AppendNumbered(0, 2);
  Show(book_.ds_sorami_);
  const QModelIndex text = model().index(1, ColumnOf(model(), "摘要"));
  EXPECT_FALSE(model().setData(text, QString::fromUtf8("昼食 \xF0\x9F\x8D\x99")));
  EXPECT_FALSE(model().setData(text, QString::fromUtf8("caf\xC3\xA9")));
  // Shown once from the event loop, and nothing was stored or begun.
  EXPECT_TRUE(dialogs_.boxes.empty());
  QApplication::processEvents();
  const std::vector<TShownBox> shown = {{TBoxKind::kWarning, sorami::kTextNotInCodePageMessage}};
  EXPECT_EQ(dialogs_.boxes, shown);
  EXPECT_EQ(book_.sorami_.State(), kura::dsBrowse);
  EXPECT_EQ(Cell(model(), 1, "摘要"), "entry 1");
  // What the code page holds is taken.
  EXPECT_TRUE(model().setData(text, QString::fromUtf8("昼食代")));
  EXPECT_TRUE(model().PostEdit());
  EXPECT_EQ(Cell(model(), 1, "摘要"), "昼食代");
}

TEST_F(GridModelTest, TheLookupColumnShowsAnAddedAccountAndIsEditedByChoosingAName) {
  book_.AddAccount("0100", "現金");
  book_.AppendNumbered(0, 3);  // codes 0100, 0101, 0102
  Show(book_.ds_sorami_);
  EXPECT_EQ(Cell(model(), 1, "勘定科目名"), "");

  book_.AddAccount("0101", "普通預金");
  ASSERT_TRUE(model().RefreshRows());
  EXPECT_EQ(Cell(model(), 1, "勘定科目名"), "普通預金");
  EXPECT_EQ(Cell(model(), 0, "勘定科目名"), "現金");

  // The grid offers the account names; choosing one sets the entry's code.
  const QModelIndex name = grid_.ViewIndex(2, ColumnOf(model(), "勘定科目名"));
  grid_.setCurrentIndex(name);
  grid_.edit(name);
  auto* box = grid_.viewport()->findChild<QComboBox*>();
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->count(), 2);
  EXPECT_EQ(box->itemText(0).toStdString(), "現金");
  EXPECT_EQ(box->itemText(1).toStdString(), "普通預金");
  box->setCurrentIndex(1);
  grid_.itemDelegate()->setModelData(box, grid_.model(), name);
  ASSERT_TRUE(model().PostEdit());
  EXPECT_EQ(Cell(model(), 2, "コード"), "0101");
  EXPECT_EQ(Cell(model(), 2, "勘定科目名"), "普通預金");
  // The accounts' data set stayed where it was.
  EXPECT_EQ(book_.kamoku_.State(), kura::dsBrowse);
}

TEST_F(GridModelTest, AFailureWhilePaintingIsReportedOnceFromTheEventLoopAndTheGridRecovers) {
  bool fail = false;
  book_.sorami_.Close();
  auto check = kura::CreateField(kura::ftString, "チェック", 4);
  check->SetFieldKind(kura::fkCalculated);
  book_.sorami_.AddField(std::move(check));
  book_.sorami_.OnCalcFields = [&](kura::TDataSet& data_set) {
    if (fail) throw std::runtime_error("calculation failed");
    data_set.FieldByName("チェック").SetAsString("ok");
  };
  book_.sorami_.Open();
  book_.AppendNumbered(0, 30);
  Show(book_.ds_sorami_);

  ASSERT_TRUE(model().MoveToRow(20));
  fail = true;
  // Rows read while painting fail: nothing is shown inside the paint...
  static_cast<void>(grid_.grab());
  EXPECT_TRUE(dialogs_.boxes.empty());
  // ...the report comes once from the event loop, and painting again does not repeat it.
  QApplication::processEvents();
  static_cast<void>(grid_.grab());
  QApplication::processEvents();
  const std::vector<TShownBox> shown = {{TBoxKind::kErrorReport, "calculation failed"}};
  EXPECT_EQ(dialogs_.boxes, shown);

  fail = false;
  ASSERT_TRUE(model().RefreshRows());
  static_cast<void>(grid_.grab());
  EXPECT_EQ(Cell(model(), 19, "摘要"), "entry 19");
  EXPECT_EQ(Cell(model(), 19, "チェック"), "ok");
  EXPECT_EQ(dialogs_.boxes.size(), 1u);
}

}  // namespace
}  // namespace sorami_test
