// The entries grid over books of growing size: opening it (the first screen painted), jumping to
// the last row and to the middle, each with the screen painted. The grid reads only the rows on
// screen through the data set's window read, so every figure should stay flat as the book grows,
// but for the logarithmic descent of the index to a record number.
//
//   build/release/bench/grid_bench [ENTRIES...]      # default 10000 100000 1000000
//
// The tables are made from the repository's schemas and filled through an exclusive engine
// cursor; 60 accounts let every row's account name be looked up. The grid is the window's
// (offscreen, 761 x 229 pixels). Figures are medians over the rounds, in milliseconds, with the
// records the window reads fetched per step and the process's peak resident memory.
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/console_user_dialogs.h"
#include "app/dtm_sorami.h"
#include "app/form_v7tov8.h"
#include "app/grid/data_grid.h"
#include "app/qt_runtime_folder.h"
#include "bench/support/bench_folder.h"
#include "dataset/kura_defaults.h"
#include "engine/base/byte_order.h"
#include "engine/cursor/data_cursor.h"
#include "engine/format/data_file.h"
#include "engine/format/field_codec.h"
#include "engine/io/data_engine.h"
#include "engine/maint/table_creator.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_session.h"
#include "engine/table/data_table.h"
#include "platform/ansi_text.h"
#include "platform/path.h"
#include "tools/common/json_value.h"
#include "tools/common/table_schema.h"

namespace {

using Clock = std::chrono::steady_clock;
using kura_bench::BenchFolder;

constexpr int kRounds = 15;
constexpr int kAccounts = 60;

long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

double Milliseconds(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

std::string ReadText(const std::string& native_path) {
  std::ifstream in(native_path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The three tables from the schemas, with `entries` entries and the accounts they name.
void MakeBook(const std::string& directory, int entries) {
  kura::TDataEngine engine;
  engine.Initialize(engine.LockFileName());
  for (const char* table : {"SORAMI", "KAMOKU", "kubun"}) {
    const std::string schema =
        ReadText(std::string(KURA_SOURCE_DIR) + "/schemas/" + table + ".json");
    kura::CreateTable(&engine, directory, table,
                      kura_tools::ReadTableSchema(kura_tools::ParseJson(schema), &engine));
  }
  kura::TDataDirectory* folder =
      engine.StartDataSession("bench")->OpenDataDirectory("db", directory, false);
  const auto fill = [&](const char* table, int count, auto&& set_values) {
    kura::TDataCursor cursor(folder);
    cursor.SetTableName(table);
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    const kura::TRecordFormat format = cursor.DataTable()->DataFile()->RecordFormat();
    std::vector<uint8_t> image(cursor.RecordSize());
    const auto text = [&](uint16_t pos, const std::string& s) {
      std::vector<uint8_t> bytes(cursor.FieldDefinition(pos)->DataSize, 0);
      std::memcpy(bytes.data(), s.data(), std::min(s.size(), bytes.size() - 1));
      kura::PutFieldValue(*cursor.FieldDefinition(pos), 0, image.data(), bytes.data());
    };
    const auto number = [&](uint16_t pos, double d) {
      uint8_t bytes[8];
      kura::PutF64(bytes, d);
      kura::PutFieldValue(*cursor.FieldDefinition(pos), 0, image.data(), bytes);
    };
    const auto day = [&](uint16_t pos, int32_t d) {
      uint8_t bytes[4];
      kura::PutI32(bytes, d);
      kura::PutFieldValue(*cursor.FieldDefinition(pos), 0, image.data(), bytes);
    };
    for (int i = 0; i < count; ++i) {
      format.InitRecord(image.data());
      set_values(i, text, number, day);
      cursor.AppendRecord(image.data());
    }
    cursor.CloseCursor();
  };
  const auto code = [](int i) {
    char s[8];
    std::snprintf(s, sizeof s, "%04d", 100 + i % kAccounts);
    return std::string(s);
  };
  fill("KAMOKU", kAccounts, [&](int i, auto& text, auto&, auto&) {
    text(1, code(i));
    std::string name = "account ";
    name += std::to_string(i);
    text(2, name);
  });
  fill("SORAMI", entries, [&](int i, auto& text, auto& number, auto& day) {
    day(1, 738977 + i / 50);
    text(2, code(i));
    // Appended rather than concatenated: g++ 12 warns falsely about the inlined concatenation.
    std::string category = "K";
    category += std::to_string(i % 9);
    std::string description = "entry ";
    description += std::to_string(i);
    text(3, category);
    text(4, description);
    number(5, i % 3 == 0 ? 1000.0 + i : 0);
    number(6, i % 3 == 0 ? 0 : 250.0 + i % 100);
    number(7, 1e6 + i);
  });
}

struct Figures {
  double open_ms = 0, last_ms = 0, middle_ms = 0;
  double last_records = 0, middle_records = 0;
};

Figures Measure(const std::string& directory, int entries) {
  kura::TKuraDefaultComponents components;
  sorami::TConsoleUserDialogs dialogs(std::cerr);
  sorami::TDtmSorami data_module;
  data_module.OpenForImport(platform::AnsiToUtf8(directory));
  Figures figures;
  std::vector<double> open, last, middle, last_records, middle_records;
  for (int round = 0; round < kRounds; ++round) {
    const Clock::time_point started = Clock::now();
    sorami::TDataGrid grid(dialogs, sorami::kEntriesGridColumns, 1.0);
    grid.resize(761, 229);
    grid.SetDataSource(&data_module.dsSorami());
    grid.show();
    static_cast<void>(grid.grab());
    open.push_back(Milliseconds(started));
    sorami::TDataSetModel& model = *grid.DataModel();
    const auto jump = [&](int row, std::vector<double>* times, std::vector<double>* records) {
      const int64_t before = model.WindowRecordsRead();
      const Clock::time_point at = Clock::now();
      model.MoveToRow(row);
      static_cast<void>(grid.grab());
      times->push_back(Milliseconds(at));
      records->push_back(static_cast<double>(model.WindowRecordsRead() - before));
      // A figure is only worth having when the grid shows the row it jumped to.
      if (grid.ShownCurrentRow() != row || !grid.ViewIndex(row, 0).isValid()) {
        std::fprintf(stderr, "grid_bench: row %d is not the grid's current row on screen\n", row);
        std::exit(1);
      }
    };
    jump(entries - 1, &last, &last_records);
    jump(entries / 2, &middle, &middle_records);
    grid.SetDataSource(nullptr);
    data_module.tblSorami().First();
  }
  figures.open_ms = Median(open);
  figures.last_ms = Median(last);
  figures.middle_ms = Median(middle);
  figures.last_records = Median(last_records);
  figures.middle_records = Median(middle_records);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {10000, 100000, 1000000};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  sorami::ProvideQtRuntimeFolder();
  int qt_argc = 1;
  QApplication application(qt_argc, argv);
  platform::SetAnsiCodePage(932);
  std::printf("%10s %10s %10s %10s %12s %12s %12s\n", "entries", "open ms", "last ms",
              "middle ms", "last recs", "middle recs", "peak KiB");
  for (const int entries : sizes) {
    if (entries < 2) continue;
    BenchFolder folder("kura-grid-bench-");
    MakeBook(folder.path(), entries);
    const Figures f = Measure(folder.path(), entries);
    std::printf("%10d %10.2f %10.2f %10.2f %12.0f %12.0f %12ld\n", entries, f.open_ms, f.last_ms,
                f.middle_ms, f.last_records, f.middle_records, PeakResidentKiB());
    std::fflush(stdout);
  }
  return 0;
}
