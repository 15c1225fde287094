/*
 * Checks how the data engine lists and resolves locales: ANSI Standard comes first with ID 0, the
 * system's locales follow in user-default string order, and the German phone-book order sits right
 * after German (Germany). Each fixture test starts from an engine initialized with "kura.lck" and
 * that engine's locale-name list. The tests then check that names, IDs and character maps agree,
 * that names match without regard to case, and that unknown IDs fall back to ANSI Standard. A
 * separate test shows that only ANSI Standard is known before Initialize and again after Reset.
 */
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/io/data_engine.h"
#include "engine/io/data_locale.h"
#include "platform/system_locale.h"

namespace {

using kura::TDataEngine;
using LocaleNames = std::vector<std::pair<std::string, int32_t>>;

class LocaleListTest : public testing::Test {
 protected:
  void SetUp() override {
    engine_.Initialize("kura.lck");
    engine_.GetLocaleNames(&names_);
    // More than two entries are required, so the list holds ANSI Standard plus at least two others
    // for the neighbour comparisons below.
    ASSERT_GT(names_.size(), 2u);
  }

  // Returns names_.size() when no entry has the ID, so callers compare the result with the size to
  // detect absence.
  size_t PositionOf(int32_t id) const {
    for (size_t i = 0; i < names_.size(); ++i) {
      if (names_[i].second == id) return i;
    }
    return names_.size();
  }

  TDataEngine engine_;
  LocaleNames names_;
};

TEST_F(LocaleListTest, AnsiStandardFirstThenTheSystemLocalesSortedByName) {
  EXPECT_EQ(names_[0], (std::pair<std::string, int32_t>{"ANSI Standard", 0}));
  EXPECT_EQ(engine_.GetLocaleCharMap(0)->ShortName(), "ANSI");
  std::vector<std::string> system;
  for (size_t i = 1; i < names_.size(); ++i) {
    // The phone-book entry is left out because it is placed after German (Germany) rather than by
    // its name.
    if (names_[i].second != kura::kGermanPhoneBookLocaleID) system.push_back(names_[i].first);
  }
  for (size_t i = 1; i < system.size(); ++i) {
    EXPECT_LE(platform::CompareStrUserDefault(system[i - 1], system[i]), 0)
        << system[i - 1] << " before " << system[i];
  }
  for (size_t i = 1; i < names_.size(); ++i) {
    const kura::TDataLocale* locale = engine_.GetLocaleCharMap(names_[i].second);
    EXPECT_EQ(locale->ID(), names_[i].second);
    EXPECT_FALSE(locale->ShortName().empty()) << locale->Name();
    if (names_[i].second != kura::kGermanPhoneBookLocaleID) {
      // Masking with ~0xFFFF keeps bits 16 and up; 0x10407 is the one entry allowed to set them,
      // so any other nonzero result fails.
      EXPECT_EQ(names_[i].second & ~0xFFFF, 0) << "only the language identifier is kept";
    }
  }
}

TEST_F(LocaleListTest, ThePhoneBookOrderFollowsGermanGermany) {
  size_t german = PositionOf(0x0407);
  ASSERT_LT(german, names_.size()) << "the system lists no German (Germany)";
  ASSERT_LT(german + 1, names_.size());
  EXPECT_EQ(names_[german + 1],
            (std::pair<std::string, int32_t>{"German (German Phone Book)", 0x10407}));
  EXPECT_EQ(engine_.GetLocaleCharMap(0x10407)->ShortName(), "DEP");
  // PositionOf returns the first match, so an earlier duplicate of 0x10407 would make this differ
  // from german + 1.
  EXPECT_EQ(PositionOf(0x10407), german + 1) << "listed once only";
}

TEST_F(LocaleListTest, LocaleConstantsAreNamesComparedWithoutCase) {
  struct Case {
    const char* constant;
    int32_t id;
    bool valid;
  };
  // An unknown or empty name converts to 0, the same ID as ANSI Standard, so only
  // IsValidLocaleConstant tells them apart.
  const Case kCases[] = {
      {"ANSI Standard", 0, true},
      {"ansi standard", 0, true},
      {"ANSI STANDARD", 0, true},
      {"german (german phone book)", 0x10407, true},
      {"No Such Language", 0, false},
      {"", 0, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(engine_.ConvertLocaleConstantToID(c.constant), c.id) << c.constant;
    EXPECT_EQ(engine_.IsValidLocaleConstant(c.constant), c.valid) << c.constant;
  }
  EXPECT_EQ(engine_.ConvertIDToLocaleConstant(0x10407), "German (German Phone Book)");
  EXPECT_EQ(engine_.ConvertIDToLocaleConstant(0), "ANSI Standard");
  EXPECT_EQ(engine_.ConvertIDToLocaleConstant(0x7FFF), "");
  // The name is taken from the engine's own character map, so the round trip holds whatever name
  // the system gives German (Germany).
  const std::string& german = engine_.GetLocaleCharMap(0x0407)->Name();
  EXPECT_EQ(engine_.ConvertLocaleConstantToID(german), 0x0407);
}

TEST_F(LocaleListTest, UnknownIdentifiersFallBackToAnsiStandard) {
  // Neither 0x7FFF nor -1 is listed; both lookups still return a map, the ANSI Standard one, which
  // is why ->ID() and ->Name() can be called.
  EXPECT_EQ(engine_.GetLocaleCharMap(0x7FFF)->ID(), 0);
  EXPECT_EQ(engine_.GetLocaleCharMap(-1)->Name(), "ANSI Standard");
  EXPECT_TRUE(engine_.IsValidLocale(0));
  EXPECT_TRUE(engine_.IsValidLocale(0x0407));
  EXPECT_FALSE(engine_.IsValidLocale(-1));
}

TEST(LocaleListBeforeInitializeTest, OnlyAnsiStandardIsKnown) {
  TDataEngine engine;
  LocaleNames names;
  engine.GetLocaleNames(&names);
  EXPECT_EQ(names, (LocaleNames{{"ANSI Standard", 0}}));
  // Before Initialize a lookup of German already falls back to ID 0.
  EXPECT_EQ(engine.GetLocaleCharMap(0x0407)->ID(), 0);
  engine.Initialize("kura.lck");
  kura::TDataLocale* german = engine.GetLocaleCharMap(0x0407);
  EXPECT_EQ(german->ID(), 0x0407);
  // A character map returned after Initialize points back to the engine that holds the list.
  EXPECT_EQ(german->DataEngine(), &engine);
  // Reset drops the system locales, so the same lookup falls back to ANSI Standard again.
  engine.Reset();
  EXPECT_EQ(engine.GetLocaleCharMap(0x0407)->ID(), 0);
}

}  // namespace
