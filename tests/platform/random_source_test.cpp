#include "platform/random_source.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(Random, StaysInRangeAndReachesEveryValue) {
  platform::RandomSeed(12345);
  for (uint32_t range : {1u, 2u, 7u, 1000u}) {
    std::set<uint32_t> seen;
    for (int i = 0; i < 20000; ++i) {
      const uint32_t value = platform::Random(range);
      ASSERT_LT(value, range);
      seen.insert(value);
    }
    EXPECT_EQ(seen.size(), range) << range;
  }
  EXPECT_EQ(platform::Random(0), 0u);
}

TEST(Random, SameSeedGivesSameSequence) {
  auto draw = [] {
    std::vector<uint32_t> values;
    for (int i = 0; i < 16; ++i) values.push_back(platform::Random(1u << 30));
    return values;
  };
  platform::RandomSeed(7);
  const auto first = draw();
  platform::RandomSeed(7);
  EXPECT_EQ(draw(), first);
  platform::RandomSeed(8);
  EXPECT_NE(draw(), first);
}

std::vector<uint32_t> Draw(int count) {
  std::vector<uint32_t> values;
  for (int i = 0; i < count; ++i) values.push_back(platform::Random(1u << 30));
  return values;
}

std::string Text(const std::vector<uint32_t>& values) {
  std::string text;
  for (uint32_t value : values) text += std::to_string(value) + ",";
  return text;
}

// What a child process draws, next to what the parent draws after starting it.
std::pair<std::string, std::string> DrawInParentAndChild() {
  kura_test::TempDir dir;
  const std::string file = dir.NativePath("child");
  kura_test::ChildProcess child([&file] {
    kura_test::WriteNativeFile(file, Text(Draw(8)));
    return 0;
  });
  const std::string parent = Text(Draw(8));
  EXPECT_EQ(child.Wait(), 0);
  return {parent, kura_test::ReadNativeFile(file)};
}

TEST(Random, RandomizedProcessesDrawApart) {
  platform::Randomize();
  const std::string first = Text(Draw(8));
  platform::Randomize();
  EXPECT_NE(Text(Draw(8)), first);  // two seeds within the same millisecond still differ
  // Programs that share a lock file draw their lock slots from here: a child process (a fork
  // of this one on POSIX) must not repeat its parent's numbers...
  const auto randomized = DrawInParentAndChild();
  EXPECT_NE(randomized.first, randomized.second);
}

TEST(Random, FixedSeedsRepeatInAChild) {
  // ... unless the caller asked for a fixed sequence.
  platform::RandomSeed(99);
  const auto fixed = DrawInParentAndChild();
  EXPECT_EQ(fixed.first, fixed.second);
}

TEST(Guid, HasVersionFourAndTheRfcVariant) {
  std::set<std::string> texts;
  for (int i = 0; i < 50; ++i) {
    uint8_t guid[16];
    platform::CreateGuid(guid);
    EXPECT_EQ(guid[7] >> 4, 4);
    EXPECT_EQ(guid[8] >> 6, 2);
    const std::string text = platform::GuidToString(guid);
    ASSERT_EQ(text.size(), 38u);
    EXPECT_EQ(text[15], '4');  // first digit of Data3
    texts.insert(text);
  }
  EXPECT_EQ(texts.size(), 50u);
}

TEST(Guid, TextShowsDataFieldsLittleEndian) {
  const uint8_t guid[16] = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0x4E,
                            0x8a, 0xbc, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab};
  EXPECT_EQ(platform::GuidToString(guid), "{12345678-9ABC-4EF0-8ABC-0123456789AB}");
}

}  // namespace
