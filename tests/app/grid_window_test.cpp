// The window's grids over the data module's tables: binding, the import with its progress
// display, and other programs' changes noticed while the window is idle.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/dtm_sorami.h"
#include "app/form_v7tov8.h"
#include "app/grid/import_progress.h"
#include "dataset/kura_defaults.h"
#include "platform/ansi_text.h"
#include "tests/app/grid_cash_book.h"
#include "tests/app/recording_dialogs.h"
#include "tests/support/child_process.h"
#include "tests/support/demo_tables.h"
#include "tests/support/scoped_code_page.h"
#include "tests/support/session_fixture.h"
#include "tests/support/temp_dir.h"

namespace sorami_test {
namespace {

// Path of the sample export under the source tree. The first test expects 165 entry rows from it,
// with the first row's description 電気代, account 現金 and 10,150 paid out.
const std::string kSample = std::string(KURA_SOURCE_DIR) + "/samples/v7-export-2024-04.csv";

// Reads the whole file as raw bytes in binary mode, so the copies joined later keep their bytes
// and line ends unchanged. A file that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Compares each horizontal header as text with the UTF-8 title. When no header matches, it records
// a non-fatal failure and returns 0, so the test goes on reading column 0.
int ColumnOf(const sorami::TDataSetModel& model, const char* title) {
  for (int c = 0; c < model.columnCount(); ++c)
    if (model.headerData(c, Qt::Horizontal).toString() == QString::fromUtf8(title)) return c;
  ADD_FAILURE() << "no column " << title;
  return 0;
}

// Pixels of a picture that differ clearly from its most common colour (the background).
int InkPixels(const QImage& picture) {
  // Converts to 32-bit RGB so that every pixel() call returns a comparable colour. The background
  // is taken from the pixel two in from the bottom-right corner.
  const QImage image = picture.convertToFormat(QImage::Format_RGB32);
  const QRgb background = image.pixel(image.width() - 2, image.height() - 2);
  // A pixel counts as ink only when its gray is more than 60 below the background's. For example,
  // with a background gray of 240, only pixels of gray 179 or darker count.
  int ink = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) + 60 < qGray(background)) ++ink;
  return ink;
}

// Builds demo tables in a temporary folder, opens the data module on them and binds the window's
// three grids. Members are built in declaration order, so the folder and the code page exist
// before the data module and the window that use them.
class GridWindowTest : public testing::Test {
 protected:
  // An error text from creating the tables fails the test, but construction goes on. Backup is
  // off, so imports here write no backup folder.
  GridWindowTest() {
    EXPECT_EQ(kura_test::CreateDemoTables(dir_.native()), "");
    data_module_.OpenForImport(platform::AnsiToUtf8(dir_.engine()));
    form_.SetImportDatabase(&data_module_, /*with_backup=*/false);
    form_.BindGrids(&data_module_.dsKamoku(), &data_module_.DsrKubun(), &data_module_.dsSorami());
  }
  // The destructor body runs before any member is destroyed, so the grids are unbound while the
  // data module's data sets still exist.
  ~GridWindowTest() override { form_.BindGrids(nullptr, nullptr, nullptr); }

  // The model of the entries grid, DBGrid3, which is bound to dsSorami.
  sorami::TDataSetModel& entries() { return *form_.DBGrid3()->DataModel(); }

  kura_test::TempDir dir_;
  // Declared before the data module and the window, so this code page is in force while both are
  // built and destroyed.
  kura_test::ScopedCodePage code_page_{932};
  kura::TKuraDefaultComponents components_;
  sorami::TDtmSorami data_module_;
  TRecordingDialogs dialogs_;
  sorami::TFormV7toV8 form_{dialogs_, 1.0};
};

TEST_F(GridWindowTest, AfterImportingTheSampleTheGridsShowItsRows) {
  form_.show();
  form_.FileOpenEdit1()->setText(QString::fromStdString(kSample));
  // click() returns only after the import has run, so the closing box is already recorded. Its
  // text is printed when it is not a confirmation.
  form_.ButtonCSVRead()->click();
  ASSERT_FALSE(dialogs_.boxes.empty());
  EXPECT_EQ(dialogs_.boxes.back().kind, TBoxKind::kConfirmation) << dialogs_.boxes.back().text;
  // Lets queued events, such as the grids' refresh, be handled before the rows are read.
  QApplication::processEvents();

  // Rows are counted from 0, so the 165th and last entry is row 164.
  ASSERT_EQ(entries().rowCount(), 165);
  EXPECT_EQ(entries().index(0, ColumnOf(entries(), "摘要")).data().toString().toStdString(),
            "電気代");
  EXPECT_EQ(entries().index(0, ColumnOf(entries(), "勘定科目名")).data().toString().toStdString(),
            "現金");
  EXPECT_EQ(entries().index(0, ColumnOf(entries(), "出金")).data().toString().toStdString(),
            "10,150");
  EXPECT_GT(form_.DBGrid1()->model()->rowCount(), 1);
  EXPECT_GT(form_.DBGrid2()->model()->rowCount(), 1);
  // The last entry posted is the current row, and it is on screen.
  EXPECT_EQ(entries().CurrentRow(), 164);
  EXPECT_EQ(form_.DBGrid3()->ShownCurrentRow(), 164);
  // The centre of row 164's cell must lie inside the viewport, which shows that the grid scrolled
  // to the last entry.
  const QRect last = form_.DBGrid3()->visualRect(form_.DBGrid3()->ViewIndex(164, 0));
  EXPECT_TRUE(form_.DBGrid3()->viewport()->rect().contains(last.center()));

  // The picture of the window has text in every grid's rows, not only in the titles.
  const QImage picture = form_.grab().toImage();
  ASSERT_FALSE(picture.isNull());
  // Keeps the picture in the temporary folder. A failed save is only reported and does not stop
  // the test.
  EXPECT_TRUE(picture.save(QString::fromStdString(dir_.NativePath("window.png")), "PNG"));
  for (sorami::TDataGrid* grid : {form_.DBGrid1(), form_.DBGrid2(), form_.DBGrid3()}) {
    // Maps each viewport's origin into window coordinates, so the copied region holds the rows
    // without the header. More than 200 dark pixels there means cell text was drawn.
    const QRect rows(grid->viewport()->mapTo(&form_, QPoint(0, 0)), grid->viewport()->size());
    EXPECT_GT(InkPixels(picture.copy(rows)), 200) << grid->objectName().toStdString();
  }
}

TEST_F(GridWindowTest, TheImportShowsItsProgressAndKeepsInputAwayFromTheWindow) {
  // The sample twenty times over: long enough for several turns of the progress display.
  std::string lines = ReadAll(kSample);
  // 20 copies of the 165-row sample give 3300 rows, the count asserted at the end.
  std::string bytes;
  for (int i = 0; i < 20; ++i) bytes += lines;
  const std::string file = dir_.NativePath("long.csv");
  kura_test::WriteNativeFile(file, bytes);
  form_.show();
  // Lets the window appear before the import starts.
  QApplication::processEvents();

  struct Seen {
    bool modal_dialog = false;
    bool cancel_button = false;
    bool window_closed = false;
    int most_rows = 0;
    int turns = 0;
    std::string label;
  } seen;
  QTimer watcher;
  // With interval 0 the timer fires on each pass of the event loop. The import turns that loop
  // while its progress dialog is up, so the lambda runs during the import.
  watcher.setInterval(0);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto* dialog = form_.findChild<QProgressDialog*>();
    // Passes with no visible progress dialog, or with no import running, are not counted.
    if (dialog == nullptr || !dialog->isVisible() || !form_.Importing()) return;
    ++seen.turns;
    // Overwritten on every turn, so the expectation holds for the last turn seen.
    seen.modal_dialog = dialog->windowModality() == Qt::WindowModal &&
                        QApplication::activeModalWidget() == dialog;
    // Latches true once any turn finds a push button in the dialog.
    seen.cancel_button = seen.cancel_button || !dialog->findChildren<QPushButton*>().isEmpty();
    seen.most_rows = std::max(seen.most_rows, entries().rowCount());
    // The label is kept only once rows have arrived, so it reflects a line count that has started.
    if (entries().rowCount() > 0) seen.label = dialog->labelText().toStdString();
    // Neither closing nor a second press does anything while the import runs.
    seen.window_closed = seen.window_closed || !form_.close();
    form_.ButtonCSVReadClick();
  });
  watcher.start();
  form_.FileOpenEdit1()->setText(QString::fromStdString(file));
  form_.ButtonCSVRead()->click();
  watcher.stop();

  EXPECT_GT(seen.turns, 1);
  EXPECT_TRUE(seen.modal_dialog);
  EXPECT_FALSE(seen.cancel_button);
  EXPECT_TRUE(seen.window_closed);
  EXPECT_TRUE(form_.isVisible());
  // The grid showed rows while they came, and the label counted lines.
  EXPECT_GT(seen.most_rows, 0);
  // A peak below 3300 shows that the grid displayed rows before the last one was written.
  EXPECT_LT(seen.most_rows, 3300);
  EXPECT_NE(seen.label.find(" 行目"), std::string::npos) << seen.label;
  // One import only, and its closing box came after the progress dialog went.
  ASSERT_EQ(entries().rowCount(), 3300);
  ASSERT_FALSE(dialogs_.boxes.empty());
  EXPECT_EQ(dialogs_.boxes.back().kind, TBoxKind::kConfirmation);
  // No modal widget is left, so the progress dialog has closed.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_FALSE(form_.Importing());
}

TEST_F(GridWindowTest, DeletingACategoryAsksFirstAndThenDeletesItFromTheTable) {
  // Two categories are appended straight to the table, and the categories grid, DBGrid2, shows
  // both.
  kura::TKuraTable& kubun = data_module_.TableKubun();
  for (const char* category : {"交通費", "食費"}) {
    kubun.Append();
    kubun.FieldByName("区分").SetAsString(category);
    kubun.Post();
  }
  form_.show();
  sorami::TDataGrid& grid = *form_.DBGrid2();
  ASSERT_EQ(grid.model()->rowCount(), 2);
  grid.setCurrentIndex(grid.model()->index(0, 0));
  QApplication::processEvents();
  const std::string first = grid.model()->index(0, 0).data().toString().toStdString();
  // Ctrl+Delete is sent straight to the grid. The recording dialogs answer the question true, so
  // the delete goes ahead.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::ControlModifier);
  QApplication::sendEvent(&grid, &press);
  QApplication::processEvents();
  const std::vector<TShownBox> asked = {{TBoxKind::kQuestion, sorami::kDeleteRecordQuestion}};
  // Exactly one box is shown, and it is the delete question.
  EXPECT_EQ(dialogs_.boxes, asked);
  EXPECT_EQ(kubun.RecordCount(), 1);
  EXPECT_EQ(grid.model()->rowCount(), 1);
  // The remembered text of row 0 can no longer be found, so the current row was the one deleted.
  EXPECT_FALSE(kubun.Locate("区分", {kura::TFieldValue(first)}));
}

TEST(ImportProgressTextTest, LineOfAboutLines) {
  const struct {
    int64_t line, estimate;
    const char* text;
  } cases[] = {{1, 0, "1 行目"}, {42, 1000, "42 行目 / 約 1000 行"}};
  for (const auto& c : cases)
    EXPECT_EQ(sorami::TImportProgress::LineText(c.line, c.estimate).toStdString(), c.text);
}

TEST_F(GridWindowTest, AnotherProgramsEntriesShowAfterTheIdleLookWithTheCurrentRowKept) {
  std::vector<GridEntry> first;
  for (int i = 0; i < 10; ++i) first.push_back(NumberedEntry(i));
  // Ten entries are written through the table's handle, below the data set. Refresh then makes the
  // data set read them.
  AppendEntries(*data_module_.tblSorami().Handle(), first);
  data_module_.tblSorami().Refresh();
  form_.show();
  // Row 2 is counted from 0. The table's RecNo counts from 1, so it reports 3 later on.
  ASSERT_TRUE(entries().MoveToRow(2));
  QApplication::processEvents();
  ASSERT_EQ(entries().rowCount(), 10);
  // The change watch must already be running when the other process writes.
  ASSERT_TRUE(form_.ChangeWatch().Running());

  // Copied, so that the lambda run in the child process does not depend on the fixture.
  const std::string directory = dir_.engine();
  // The child appends entries 10 to 14 through its own cursor on the same folder. It returns 0,
  // and Wait checks that status.
  kura_test::ChildProcess child([directory] {
    kura_test::SeparateTable other(directory, "SORAMI");
    kura::TDataCursor cursor(other.directory);
    cursor.SetTableName("SORAMI");
    cursor.OpenCursor();
    std::vector<GridEntry> more;
    for (int i = 10; i < 15; ++i) more.push_back(NumberedEntry(i));
    AppendEntries(cursor, more);
    return 0;
  });
  ASSERT_EQ(child.Wait(), 0);
  // Nothing of ours read the table since: only the idle look can bring the new rows.
  EXPECT_EQ(entries().rowCount(), 10);
  QElapsedTimer waited;
  waited.start();
  // Waits at most 5000 ms, blocking up to 100 ms per pass for events, until the idle look brings
  // 15 rows.
  while (entries().rowCount() != 15 && waited.elapsed() < 5000)
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  EXPECT_EQ(entries().rowCount(), 15);
  // After the reload, the model, the table and the grid all keep the same current entry.
  EXPECT_EQ(entries().CurrentRow(), 2);
  EXPECT_EQ(data_module_.tblSorami().RecNo(), 3);
  EXPECT_EQ(form_.DBGrid3()->ShownCurrentRow(), 2);
  // Row 14 is the last row appended by the child, NumberedEntry(14).
  EXPECT_EQ(entries().index(14, ColumnOf(entries(), "摘要")).data().toString().toStdString(),
            "entry 14");
  // A look that finds nothing new reads nothing again.
  EXPECT_EQ(form_.ChangeWatch().CheckNow(), 0);
}

}  // namespace
}  // namespace sorami_test
