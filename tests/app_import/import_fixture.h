// Export files for the import tests: written into a fresh folder, with texts given in UTF-8 and
// stored in code page 932, the code page the tests run under.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/import/v7_conversions.h"
#include "platform/ansi_text.h"
#include "tests/support/scoped_code_page.h"
#include "tests/support/temp_dir.h"

namespace import_test {

// Code page 932 bytes of a UTF-8 text.
inline std::string Sjis(const std::string& utf8) { return platform::Utf8ToAnsi(utf8); }

// The reading of a Japanese system in 2025.
inline sorami::TDateReading JapaneseReading() {
  return sorami::TDateReading{
      .short_date_format = "yyyy/MM/dd", .date_separator = '/', .current_year = 2025};
}

class ImportFileTest : public testing::Test {
 protected:
  // Writes `bytes` to a file of the folder and returns its path.
  std::string WriteFile(const std::string& bytes, const std::string& name = "export.csv") {
    const std::string path = dir_.NativePath(name);
    kura_test::WriteNativeFile(path, bytes);
    return path;
  }

  kura_test::ScopedCodePage code_page_{932};
  kura_test::TempDir dir_;
};

}  // namespace import_test
