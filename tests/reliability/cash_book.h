// A cash-book database in a fresh folder for the reliability tests: the three empty tables made
// by kura-create from the repository's schemas, version 7 exports written in code page 932, the
// tables' files as bytes (to compare and restore), what the tables hold read back through the
// components the importer uses, and kura-check's verdict.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/reliability/program_run.h"
#include "tests/support/scoped_code_page.h"
#include "tests/support/temp_dir.h"

namespace kura_reliability {

inline const std::string kImportProgram = KURA_IMPORT_PROGRAM;
inline const std::string kToolsDir = KURA_TOOLS_DIR;

// What the three tables hold.
struct TBookContents {
  std::vector<std::string> descriptions;  // 摘要 of every entry, in physical order
  std::vector<std::string> account_codes;
  std::vector<std::string> categories;
  std::string error;  // the tables could not be read: the reason
};

// One export line (UTF-8) of an entry whose description `description` identifies it; the account
// and category come from small lists so that several files share them.
std::string ExportLine(int day, int account, int category, const std::string& description,
                       int amount);
// `count` lines, descriptions "<prefix>-0001" and on, accounts and categories cycling from
// `first_account`.
std::vector<std::string> ExportLines(const std::string& prefix, int count, int first_account = 0);

class TCashBook {
 public:
  TCashBook();

  // The database folder (native path) and a file beside it.
  std::string Table() const { return dir_.NativePath("Table"); }
  std::string Path(const std::string& name) const { return dir_.NativePath(name); }

  // Writes the lines (UTF-8) as a version 7 export (code page 932, CR LF); returns its path.
  std::string WriteExport(const std::string& name, const std::vector<std::string>& lines) const;

  // The files of the tables (not the lock file) by name, and writing them back.
  std::map<std::string, std::string> TableFiles() const;
  void RestoreTableFiles(const std::map<std::string, std::string>& files) const;
  // The files of a backup folder (native path) by name.
  static std::map<std::string, std::string> FilesIn(const std::string& folder);

  TBookContents Read() const;
  // kura-check over the database: exit status and output.
  TProgramResult Check() const;

 private:
  kura_test::ScopedCodePage code_page_{932};
  kura_test::TempDir dir_;
};

// Runs the importer over `csv` into `table`, as a user would (with its backup unless told not).
TProgramResult RunImport(const std::string& csv, const std::string& table,
                         const std::vector<std::string>& extra_arguments = {},
                         const TProgramOptions& options = {});

}  // namespace kura_reliability
