/*
 * Builds the window as sizes given for a scale of 1 multiplied by scale_: a file-name box, a read
 * button, three data grids, a close button and a version button. BindGrids attaches the data
 * sources and starts or stops the change watch. The read button stores the grids' pending edits,
 * suspends the watch and runs the CSV import under a progress display. While importing_ is set, a
 * second click and closing the window are both ignored.
 */
#include "app/form_v7tov8.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPalette>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "app/blank_text.h"
#include "app/button_pictures.h"
#include "app/file_filter.h"
#include "app/grid/import_progress.h"
#include "app/read_button_import.h"
#include "platform/clock.h"

namespace sorami {

double TFormV7toV8::ScreenScale() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // No screen, or a non-positive logical DPI, falls back to 1.0; otherwise 144 dpi gives 1.5.
  if (screen == nullptr || screen->logicalDotsPerInch() <= 0) return 1.0;
  return screen->logicalDotsPerInch() / 96.0;
}

QStringList TFormV7toV8::FontFamilies() {
  // Fallback families, tried in order when the form's own font is missing.
  return {QString::fromUtf8(kFormFontFamily), QStringLiteral("IPAGothic"),
          QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")};
}

TFormV7toV8::TFormV7toV8(TUserDialogs& dialogs, double scale, QWidget* parent)
    : QWidget(parent), dialogs_(dialogs), scale_(scale) {
  setObjectName(QStringLiteral("FormV7toV8"));
  setWindowTitle(QString::fromUtf8(kFormCaption));

  QFont form_font;
  form_font.setFamilies(FontFamilies());
  // The pixel size rounds to nearest: a base of 12 at scale 1.25 gives 15.
  form_font.setPixelSize(static_cast<int>(std::lround(kFormFontPixelSize * scale_)));
  setFont(form_font);

  // Button-face background, black text.
  QPalette form_palette = palette();
  form_palette.setColor(QPalette::Window, form_palette.color(QPalette::Button));
  form_palette.setColor(QPalette::WindowText, Qt::black);
  setPalette(form_palette);
  setAutoFillBackground(true);

  label1_ = new QLabel(QString::fromUtf8(kFileLabelText), this);
  label1_->setObjectName(QStringLiteral("Label1"));
  label1_->setGeometry(Scaled(16, 8, 328, 19));

  TFileOpenRequest request;
  request.filter = kCsvFileFilter;
  request.default_extension = kCsvDefaultExtension;
  file_open_edit1_ = new TFileNameBox(dialogs_, request, this);
  file_open_edit1_->setObjectName(QStringLiteral("FileOpenEdit1"));
  file_open_edit1_->setScale(scale_);
  file_open_edit1_->setGeometry(Scaled(16, 33, 597, 28));

  button_csv_read_ = new QPushButton(QString::fromUtf8(kReadButtonText), this);
  button_csv_read_->setObjectName(QStringLiteral("ButtonCSVRead"));
  button_csv_read_->setGeometry(Scaled(236, 75, 141, 70));
  button_csv_read_->setIcon(QIcon(DrawReadPicture(scale_)));
  button_csv_read_->setIconSize(ScaledSize(kReadPictureSize, scale_));
  connect(button_csv_read_, &QPushButton::clicked, this, &TFormV7toV8::ButtonCSVReadClick);

  db_grid1_ = MakeGrid("DBGrid1", kAccountsGridColumns, Scaled(8, 400, 261, 153));
  db_grid2_ = MakeGrid("DBGrid2", kCategoriesGridColumns, Scaled(275, 400, 133, 153));
  db_grid3_ = MakeGrid("DBGrid3", kEntriesGridColumns, Scaled(8, 160, 761, 229));
  // All three grids are watched, but the watch only runs once BindGrids gives one a data source.
  for (TDataGrid* grid : {db_grid1_, db_grid2_, db_grid3_}) change_watch_.Watch(grid);

  bit_btn1_ = new QPushButton(QString::fromUtf8(kCloseButtonText), this);
  bit_btn1_->setObjectName(QStringLiteral("BitBtn1"));
  bit_btn1_->setGeometry(Scaled(653, 16, 131, 41));
  bit_btn1_->setIcon(QIcon(DrawClosePicture(scale_)));
  bit_btn1_->setIconSize(ScaledSize(kClosePictureSize, scale_));
  connect(bit_btn1_, &QPushButton::clicked, this, &QWidget::close);

  speed_button1_ = new QToolButton(this);
  speed_button1_->setObjectName(QStringLiteral("SpeedButton1"));
  speed_button1_->setGeometry(Scaled(692, 527, 77, 26));
  speed_button1_->setAutoRaise(true);
  speed_button1_->setFocusPolicy(Qt::NoFocus);
  speed_button1_->setIcon(QIcon(DrawVersionPicture(scale_)));
  speed_button1_->setIconSize(ScaledSize(kVersionPictureSize, scale_));
  connect(speed_button1_, &QToolButton::clicked, this, &TFormV7toV8::SpeedButton1Click);

  // Tab order: file name, read button, accounts, categories, entries, close.
  setTabOrder(file_open_edit1_->edit(), button_csv_read_);
  setTabOrder(button_csv_read_, db_grid1_);
  setTabOrder(db_grid1_, db_grid2_);
  setTabOrder(db_grid2_, db_grid3_);
  setTabOrder(db_grid3_, bit_btn1_);

  // Only the size of the scaled rectangle is used. Centring comes after the resize because it
  // reads frameGeometry.
  resize(Scaled(0, 0, kFormClientWidth, kFormClientHeight).size());
  CentreOnScreen();
}

void TFormV7toV8::CentreOnScreen() {
  // Uses the window's own screen when known, else the primary one; with neither, the window stays
  // where it is.
  const QScreen* target = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  if (target == nullptr) return;
  QRect frame = frameGeometry();
  frame.moveCenter(target->availableGeometry().center());
  move(frame.topLeft());
}

void TFormV7toV8::BindGrids(kura::TDataSource* accounts, kura::TDataSource* categories,
                            kura::TDataSource* entries) {
  db_grid1_->SetDataSource(accounts);
  db_grid2_->SetDataSource(categories);
  db_grid3_->SetDataSource(entries);
  // Any one non-null source starts the watch; clearing all three stops it.
  if (accounts != nullptr || categories != nullptr || entries != nullptr) {
    change_watch_.Start();
  } else {
    change_watch_.Stop();
  }
}

void TFormV7toV8::ButtonCSVReadClick() {
  // A blank file name or an import already running makes the click do nothing.
  if (IsBlankText(file_open_edit1_->text()) || importing_) return;
  importing_ = true;
  // The grids' pending edits belong to the user, not to the import: store them first, as
  // leaving the row would.
  for (TDataGrid* grid : {db_grid1_, db_grid2_, db_grid3_}) {
    grid->EndCellEdit();
    // Only grids with an active data set have an edit to post.
    if (grid->DataModel()->ActiveDataSet() != nullptr) grid->DataModel()->PostEdit();
  }
  // The watch stays suspended until this guard leaves scope at the end of the method, after the
  // import.
  const TTableChangeWatch::TSuspend no_idle_look(change_watch_);
  {
    // The inner block ends the progress display before importing_ is cleared; the dialogs are
    // wrapped together with that progress.
    TImportProgress progress(this, db_grid3_->DataModel()->DataSource());
    TDialogsAfterProgress dialogs(progress, dialogs_);
    ReadButtonImport(file_open_edit1_->text().toStdString(), import_database_, import_backup_,
                     date_reading_, platform::LocalNow(), dialogs, &progress);
  }
  importing_ = false;
}

void TFormV7toV8::closeEvent(QCloseEvent* event) {
  if (importing_) {
    // Closing during an import is refused; the close button also arrives here.
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void TFormV7toV8::SpeedButton1Click() { dialogs_.ShowConfirmation(kVersionNotice); }

QRect TFormV7toV8::Scaled(int left, int top, int width, int height) const {
  // Each value rounds on its own: 8 at scale 1.25 gives 10, and 261 gives 326.
  auto scaled = [this](int value) { return static_cast<int>(std::lround(value * scale_)); };
  return QRect(scaled(left), scaled(top), scaled(width), scaled(height));
}

TDataGrid* TFormV7toV8::MakeGrid(const char* name, const std::vector<TGridColumnDef>& columns,
                                 QRect geometry) {
  auto* grid = new TDataGrid(dialogs_, columns, scale_, this);
  grid->setObjectName(QString::fromUtf8(name));
  grid->setGeometry(geometry);
  grid->horizontalHeader()->setFont(font());
  grid->ApplyColumnWidths();
  return grid;
}

}  // namespace sorami
