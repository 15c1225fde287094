/*
 * Checks the engine's name helpers against fixed cases: turning a path into a table name, building
 * a file name from a directory, a name and an extension, and comparing names and directory paths
 * trimmed and without regard to case.
 */
#include "engine/table/table_names.h"

#include <string>

#include <gtest/gtest.h>

#include "engine/io/data_engine.h"

namespace {

using kura::TDataEngine;

TEST(TableNamesTest, TableNamesLoseFolderAndDataExtensionAndAreCut) {
  TDataEngine engine;
  // Seventy letters plus ".dat" must come back as sixty letters: the extension is dropped first,
  // then the name is cut.
  const std::string seventy(70, 'n');
  struct Case {
    std::string given, expected;
  } cases[] = {
      {"C:\\Users\\me\\Documents\\SORAMI.DAT", "SORAMI"},
      {"c:kamoku.dat", "kamoku"},
      {"kubun.txt", "kubun.txt"},
      {"archive.dat.bak", "archive.dat.bak"},
      {seventy + ".dat", std::string(60, 'n')},
      {"plain", "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(kura::NormalizeTableName(engine, c.given), c.expected);
}

TEST(TableNamesTest, FileNamesReplaceADataExtensionInsteadOfAppending) {
  TDataEngine engine;
  EXPECT_EQ(kura::TableFileName(engine, "D:\\db\\", "Sorami", ".idx"), "D:\\db\\Sorami.idx");
  EXPECT_EQ(kura::TableFileName(engine, "D:\\db\\", "Sorami.DAT", ".idx"), "D:\\db\\Sorami.idx");
  // With an empty directory only the extension rule acts: "x.dat" already ends in ".dat" and
  // stays, while ".txt" is not a data extension, so ".blb" is appended to it.
  EXPECT_EQ(kura::TableFileName(engine, "", "x.dat", ".dat"), "x.dat");
  EXPECT_EQ(kura::TableFileName(engine, "", "x.txt", ".blb"), "x.txt.blb");
}

TEST(TableNamesTest, NamesCompareTrimmedWithoutRegardToCase) {
  EXPECT_TRUE(kura::SameName(" Sorami\t", "SORAMI"));
  EXPECT_FALSE(kura::SameName("Sorami", "Sorami2"));
  EXPECT_EQ(kura::NormalizeDirectoryPath("  D:\\db "), "D:\\db\\");
  EXPECT_EQ(kura::NormalizeDirectoryPath("D:\\db\\"), "D:\\db\\");
  EXPECT_EQ(kura::NormalizeDirectoryPath("   "), "");
}

}  // namespace
