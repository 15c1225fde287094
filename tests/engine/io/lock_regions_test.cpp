/*
 * Pins every lock-region helper to fixed offsets and lengths, once for an engine in its normal
 * profile and once with large-file support on. Each case pairs a region function with its two
 * expected regions. The single parameterized test computes all of them for its profile, then
 * checks that each table's read slots fall inside that table's write region.
 */
#include "engine/io/lock_regions.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/io/data_engine.h"

namespace {

using kura::TDataEngine;
using kura::TLockRegion;

struct RegionCase {
  std::string name;
  // A function pointer lets the capture-free lambdas that fix a table or slot number share one
  // type with the plain region functions.
  TLockRegion (*region)(const TDataEngine&);
  TLockRegion normal;
  TLockRegion large;
};

// The directory transaction-write length 268431360 is 4096 * 65535, running from table 4096's
// write region up to 0xFFFEF000, where table 1's write region ends. The table-lock region ends at
// 4294967295 in the normal profile and at 0x7FFFFFFFFFFFFFFF in the large one, and semaphore n
// lies n bytes below its start.
const std::vector<RegionCase>& Cases() {
  using namespace kura;
  // Table n's write region starts at 0xFFFDF001 - (n - 1) * 65535, so table 2's starts at
  // 0xFFFCF002 and its slot 65534 at 0xFFFCF002 + 65533 = 0xFFFDEFFF. Transaction bytes run down
  // from 0xFFFEFFFF for table 1 to 0xFFFEF000 for table 4096, the start of the directory
  // transaction region. Most large offsets are the normal ones plus 0x7FFFFFFF00000000.
  static const std::vector<RegionCase> cases = {
      {"lock-file write", LockFileWriteRegion, {0xFFFF0000, 65535}, {0x7FFFFFFFFFFF0000, 65535}},
      {"lock-file read slot 1", [](const TDataEngine& e) { return LockFileReadSlot(e, 1); },
       {0xFFFF0000, 1}, {0x7FFFFFFFFFFF0000, 1}},
      {"lock-file read slot 65534",
       [](const TDataEngine& e) { return LockFileReadSlot(e, 65534); },
       {0xFFFFFFFD, 1}, {0x7FFFFFFFFFFFFFFD, 1}},
      {"table 1 write", [](const TDataEngine& e) { return TableWriteRegion(e, 1); },
       {0xFFFDF001, 65535}, {0x7FFFFFFFFFFDF001, 65535}},
      {"table 4096 write", [](const TDataEngine& e) { return TableWriteRegion(e, 4096); },
       {0xEFFF0000, 65535}, {0x7FFFFFFFEFFF0000, 65535}},
      {"table 1 read slot 1", [](const TDataEngine& e) { return TableReadSlot(e, 1, 1); },
       {0xFFFDF001, 1}, {0x7FFFFFFFFFFDF001, 1}},
      {"table 2 read slot 65534", [](const TDataEngine& e) { return TableReadSlot(e, 2, 65534); },
       {0xFFFDEFFF, 1}, {0x7FFFFFFFFFFDEFFF, 1}},
      {"table 1 transaction", [](const TDataEngine& e) { return TableTransByte(e, 1); },
       {0xFFFEFFFF, 1}, {0x7FFFFFFFFFFEFFFF, 1}},
      {"table 4096 transaction", [](const TDataEngine& e) { return TableTransByte(e, 4096); },
       {0xFFFEF000, 1}, {0x7FFFFFFFFFFEF000, 1}},
      {"directory transaction", DirectoryTransRegion, {0xFFFEF000, 4096},
       {0x7FFFFFFFFFFEF000, 4096}},
      {"directory transaction-write", DirectoryTransWriteRegion, {0xEFFF0000, 268431360},
       {0x7FFFFFFFEFFF0000, 268431360}},
      {"record 1", [](const TDataEngine& e) { return RecordLockByte(e, 1); }, {0xFFFFFFFE, 1},
       {0x7FFFFFFFFFFFFFFE, 1}},
      {"table lock", TableLockRegion, {4094967295, 200000000},
       {0x7FFFFFFFC46535FF, 1000000000}},
      {"semaphore 1", [](const TDataEngine& e) { return SemaphoreLockByte(e, 1); },
       {4094967294, 1}, {0x7FFFFFFFC46535FE, 1}},
      {"semaphore 1024", [](const TDataEngine& e) { return SemaphoreLockByte(e, 1024); },
       {4094966271, 1}, {0x7FFFFFFFC46531FF, 1}},
  };
  return cases;
}

class LockRegionsTest : public testing::TestWithParam<bool> {};

// The offsets are what the other programs lock: each is checked against its worked value.
TEST_P(LockRegionsTest, EveryRegionLiesAtItsProtocolOffset) {
  TDataEngine engine;
  engine.SetLargeFileSupport(GetParam());
  engine.Initialize("kura.lck");
  for (const RegionCase& c : Cases()) {
    // A true parameter selects the large-file expected values.
    TLockRegion expected = GetParam() ? c.large : c.normal;
    TLockRegion actual = c.region(engine);
    EXPECT_EQ(actual.offset, expected.offset) << c.name;
    EXPECT_EQ(actual.length, expected.length) << c.name;
  }
  // A table's read slots lie inside its write region, so a writer excludes every reader; the
  // last slot is the region's second-to-last byte.
  for (int32_t table : {1, 2, 4096}) {
    TLockRegion write = kura::TableWriteRegion(engine, table);
    EXPECT_EQ(kura::TableReadSlot(engine, table, 1).offset, write.offset);
    // With length 65535 the region's last byte is offset + 65534, and slot 65534 sits at offset +
    // 65533, one byte before it.
    EXPECT_EQ(kura::TableReadSlot(engine, table, 65534).offset, write.offset + write.length - 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Profiles, LockRegionsTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           // Names the two instances so that a failure shows which profile broke.
                           return info.param ? "LargeFile" : "Normal";
                         });

}  // namespace
