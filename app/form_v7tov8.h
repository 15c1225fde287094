// The main window: the file name box for the version 7 export, the read button, the three
// grids over the version 8 tables, the close button and the version button.
//
// Every control sits at a fixed position given in pixels at 96 dpi and scaled by the screen's
// logical DPI / 96. Messages and the file-open dialog go through TUserDialogs, which is
// borrowed and must outlive the window.
//
// The grids have their columns from the start and show rows once BindGrids gives them the data
// module's data sources (borrowed; unbind with null before they go). While the read button's
// import runs, a window-modal progress dialog without a cancel button is up, the grids show the
// rows as they come and no input reaches the window (closing included). While the window is
// idle, the grids look for other programs' changes once a second (table_change_watch.h).
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QWidget>
#include <vector>

#include "app/file_name_box.h"
#include "app/grid/data_grid.h"
#include "app/grid/table_change_watch.h"
#include "app/import/v7_conversions.h"
#include "app/user_dialogs.h"

namespace sorami {

class TImportDatabase;

inline constexpr char kFormCaption[] = "ソラミ V7 to V8 移行プログラム";
inline constexpr char kFileLabelText[] = "ソラミV7のCSVファイルを選んでください：";
inline constexpr char kReadButtonText[] = "読み込む";
inline constexpr char kCloseButtonText[] = "閉じる(&C)";
// The version notice: four lines joined by CR LF.
inline constexpr char kVersionNotice[] =
    "ソラミ\r\n"
    "V7 to V8 データ移行プログラム（簡易版）\r\n"
    "Ver.1.0\r\n"
    "© 2026 ソラミ移行プログラム開発チーム";

// The window's font: "Meiryo UI" where it is installed, else a Japanese font that is.
inline constexpr char kFormFontFamily[] = "Meiryo UI";
inline constexpr int kFormFontPixelSize = 15;

// Client size at 96 dpi.
inline constexpr int kFormClientWidth = 792;
inline constexpr int kFormClientHeight = 569;

// The grids' columns: field names with their widths at 96 dpi (0: from the field's display
// width, which is the fallback given here while the grid is not bound).
// DBGrid3: the cash-book entries of "SORAMI".
inline const std::vector<TGridColumnDef> kEntriesGridColumns = {
    {"年月日", 0, 10}, {"コード", 64, 6}, {"勘定科目名", 64, 20}, {"区分", 64, 10},
    {"摘要", 64, 21},  {"入金", 64, 9},   {"出金", 64, 9},        {"残高", 64, 10}};
// DBGrid1: the accounts of "KAMOKU" (display widths of tblKamoku).
inline const std::vector<TGridColumnDef> kAccountsGridColumns = {{"コード", 0, 5},
                                                                 {"勘定科目", 64, 19}};
// DBGrid2: the categories of "kubun".
inline const std::vector<TGridColumnDef> kCategoriesGridColumns = {{"区分", 0, 10}};

class TFormV7toV8 : public QWidget {
  Q_OBJECT

 public:
  // `scale` is the screen's logical DPI / 96 (ScreenScale() for the primary screen).
  TFormV7toV8(TUserDialogs& dialogs, double scale, QWidget* parent = nullptr);

  // The primary screen's logical DPI / 96 (1 without a screen). Where Qt scales to device
  // pixels itself (high-DPI screens), the logical DPI it reports stays near 96, so the two
  // scalings do not add up.
  static double ScreenScale();
  // The font families tried for the window's font, in order.
  static QStringList FontFamilies();

  QLabel* Label1() const { return label1_; }
  TFileNameBox* FileOpenEdit1() const { return file_open_edit1_; }
  QPushButton* ButtonCSVRead() const { return button_csv_read_; }
  TDataGrid* DBGrid1() const { return db_grid1_; }
  TDataGrid* DBGrid2() const { return db_grid2_; }
  TDataGrid* DBGrid3() const { return db_grid3_; }
  QPushButton* BitBtn1() const { return bit_btn1_; }
  QToolButton* SpeedButton1() const { return speed_button1_; }

  // Places the window in the centre of its screen's available area.
  void CentreOnScreen();

  // The tables the read button imports into (borrowed; null while they are not open), and
  // whether it backs them up before the first write.
  void SetImportDatabase(TImportDatabase* database, bool with_backup) {
    import_database_ = database;
    import_backup_ = with_backup;
  }

  // Binds DBGrid1 (accounts), DBGrid2 (categories) and DBGrid3 (entries); null unbinds.
  void BindGrids(kura::TDataSource* accounts, kura::TDataSource* categories,
                 kura::TDataSource* entries);
  // The idle check for other programs' changes (its timer runs while the window is shown).
  TTableChangeWatch& ChangeWatch() { return change_watch_; }
  // True while the read button's import runs.
  bool Importing() const { return importing_; }

 public slots:
  // The read button: imports the file named in the box (read_button_import.h).
  void ButtonCSVReadClick();
  // The version button: shows the version notice.
  void SpeedButton1Click();

 protected:
  // No close while an import runs: the tables would be closed under it.
  void closeEvent(QCloseEvent* event) override;

 private:
  QRect Scaled(int left, int top, int width, int height) const;
  TDataGrid* MakeGrid(const char* name, const std::vector<TGridColumnDef>& columns,
                      QRect geometry);

  TUserDialogs& dialogs_;
  double scale_;
  // Dates are read by the regional settings as they stood when the window was made.
  TDateReading date_reading_ = TDateReading::FromSystem();
  TImportDatabase* import_database_ = nullptr;
  bool import_backup_ = true;
  QLabel* label1_;
  TFileNameBox* file_open_edit1_;
  QPushButton* button_csv_read_;
  TDataGrid* db_grid1_;
  TDataGrid* db_grid2_;
  TDataGrid* db_grid3_;
  QPushButton* bit_btn1_;
  QToolButton* speed_button1_;
  TTableChangeWatch change_watch_;
  bool importing_ = false;
};

}  // namespace sorami
