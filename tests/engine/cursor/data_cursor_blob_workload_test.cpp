// Random appends, edits and deletes of BLOB values of every size around the block boundaries,
// against a model of the values; the table check must stay clean throughout.
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/maint/table_checker.h"
#include "tests/support/blob_table.h"

namespace kura_test {
namespace {

struct WorkloadCase {
  const char* name;
  BlobTableShape shape;
  uint32_t seed;
};

class BlobWorkloadTest : public BlobFixture, public testing::WithParamInterface<WorkloadCase> {
 protected:
  struct Values {
    std::vector<uint8_t> memo, data;
  };

  // Picks a size from one draw in 0..9: 0 gives an empty value, 1 gives 1 to 40 bytes, and the
  // other eight give 1 to 5 blocks' worth plus -1, 0 or +1. With area 46, two blocks and delta -1,
  // the size is 91.
  std::vector<uint8_t> RandomValue(std::mt19937& random, int32_t area) {
    std::uniform_int_distribution<int> kind(0, 9);
    size_t size = 0;
    switch (kind(random)) {
      case 0:
        size = 0;
        break;
      case 1:
        size = std::uniform_int_distribution<size_t>(1, 40)(random);
        break;
      default: {
        const size_t blocks = std::uniform_int_distribution<size_t>(1, 5)(random);
        const int delta = std::uniform_int_distribution<int>(-1, 1)(random);
        size = blocks * static_cast<size_t>(area) + static_cast<size_t>(delta);
      }
    }
    // Text-like bytes, so that a compressed memo still takes several blocks now and then.
    std::vector<uint8_t> value(size);
    std::uniform_int_distribution<int> byte(0, 255);
    for (uint8_t& b : value) b = static_cast<uint8_t>(byte(random));
    return value;
  }

  // Reads the code field as a NUL-terminated string starting one byte past the field's offset in
  // the record image.
  std::string Code(const std::vector<uint8_t>& image, kura::TDataCursor& cursor) {
    const kura::TFieldDefinition& field = *cursor.FieldDefinition(kNoteCode);
    return std::string(reinterpret_cast<const char*>(image.data() + field.Offset + 1));
  }

  // Scans the whole table from its start and collects each record's memo and data by code. It then
  // requires exactly the model's codes, each with equal bytes.
  void ExpectMatchesModel(kura::TDataCursor& cursor, const std::map<std::string, Values>& model) {
    std::map<std::string, Values> seen;
    std::vector<uint8_t> image(cursor.RecordSize(), 0);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(image.data()) == 0) {
      Values& v = seen[Code(image, cursor)];
      v.memo = ValueOf(cursor, &image, kNoteMemo);
      v.data = ValueOf(cursor, &image, kNoteData);
    }
    // Two records sharing a code fold into one entry in seen, so they show up here as a size
    // mismatch.
    ASSERT_EQ(seen.size(), model.size());
    for (const auto& [code, values] : model) {
      SCOPED_TRACE(code);
      ASSERT_EQ(seen.count(code), 1u);
      EXPECT_EQ(seen[code].memo, values.memo);
      EXPECT_EQ(seen[code].data, values.data);
    }
  }
};

TEST_P(BlobWorkloadTest, MatchesTheModelAndChecksClean) {
  const WorkloadCase& c = GetParam();
  SCOPED_TRACE("seed " + std::to_string(c.seed));
  MakeTable(c.shape);
  auto cursor = NewCursor();
  // The byte count RandomValue sizes its values around. For SmallBlocks it is 64 - 18 = 46.
  const int32_t area = c.shape.block_size - 18;
  std::mt19937 random(c.seed);
  std::map<std::string, Values> model;
  int next_code = 0;
  // Ops 0-3 append, 4-7 modify and 8-9 delete, so about 40/40/20 percent. An empty model always
  // appends, because there is no record to pick.
  for (int step = 0; step < 160; ++step) {
    const int op = std::uniform_int_distribution<int>(0, 9)(random);
    if (model.empty() || op < 4) {
      std::string code(1, 'R');
      code += std::to_string(next_code++);
      Values v{RandomValue(random, area), RandomValue(random, area)};
      Append(*cursor, code, v.memo, v.data);
      model[code] = v;
    } else {
      // The model holds one entry per live record, so any number from 1 to model.size() names an
      // existing record.
      const int32_t number = std::uniform_int_distribution<int32_t>(
          1, static_cast<int32_t>(model.size()))(random);
      ASSERT_TRUE(cursor->SetToRecordNumber(number));
      std::vector<uint8_t> image(cursor->RecordSize(), 0);
      ASSERT_EQ(cursor->GetCurrentRecord(image.data()), 0);
      // The code is read from the record itself, which ties the modified or deleted record back to
      // its model entry.
      const std::string code = Code(image, *cursor);
      if (op < 8) {
        // Ops 4 and 6 modify the memo, and ops 5 and 7 modify the data.
        const uint16_t field = op % 2 == 0 ? kNoteMemo : kNoteData;
        std::vector<uint8_t> value = RandomValue(random, area);
        ModifyCurrent(*cursor, field, value);
        (field == kNoteMemo ? model[code].memo : model[code].data) = value;
      } else {
        cursor->DeleteRecord(image.data());
        model.erase(code);
      }
    }
    // Checks after steps 19, 39 and so on through 159, so the final state is checked too.
    if (step % 20 == 19) {
      const kura::TTableCheckResult check = kura::CheckTable(cursor->DataTable());
      ASSERT_TRUE(check.Clean()) << "step " << step << ": " << check.Problems[0].Place << ": "
                                 << check.Problems[0].Message;
      ExpectMatchesModel(*cursor, model);
    }
  }
  // Closing the cursor and opening a new one requires that the values and the table's integrity
  // outlast the cursor that wrote them.
  cursor.reset();
  auto reopened = NewCursor();
  ExpectMatchesModel(*reopened, model);
  EXPECT_TRUE(kura::CheckTable(reopened->DataTable()).Clean());
}

// The parameter name becomes the test name suffix, and each case has its own seed so that a
// failing run repeats exactly.
INSTANTIATE_TEST_SUITE_P(
    Blob, BlobWorkloadTest,
    testing::Values(WorkloadCase{"SmallBlocks", {.block_size = 64}, 11},
                    WorkloadCase{"DefaultBlocks", {.block_size = 512}, 12},
                    WorkloadCase{"CompressedMemo", {.block_size = 128, .memo_compression = 6}, 13},
                    WorkloadCase{"TextIndexedMemo", {.block_size = 256, .text_index = true}, 14}),
    [](const testing::TestParamInfo<WorkloadCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kura_test
