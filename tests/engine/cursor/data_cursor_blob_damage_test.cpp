// Damaged BLOB files: every damage is the engine's error, never a read past a buffer, a loop or
// a write into another value's chain; a write that is refused leaves both files as they were.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/io/error_codes.h"
#include "engine/maint/table_checker.h"
#include "tests/support/blob_table.h"

namespace kura_test {
namespace {

// Records "A" (slot 1) and "B" (slot 2) with 1000-byte memos: chains 1-2-3 and 4-5-6.
class BlobDamageTest : public BlobFixture {
 public:
  void SetUp() override {
    MakeTable();
    auto cursor = NewCursor();
    Append(*cursor, "A", Pattern(1000, 1));
    Append(*cursor, "B", Pattern(1000, 2));
  }

  // Sets the stored block number of record A's memo in the data file.
  void SetRecordBlock(int32_t block) {
    std::string bytes = ReadNativeFile(DataFilePath());
    auto cursor = NewCursor();
    const kura::TDataFile& data = *cursor->DataTable()->DataFile();
    const size_t at = static_cast<size_t>(data.HeaderSize()) +
                      cursor->FieldDefinition(kNoteMemo)->Offset + 1;
    cursor.reset();
    kura::PutI32(reinterpret_cast<uint8_t*>(bytes.data() + at), block);
    WriteNativeFile(DataFilePath(), bytes);
  }
  void EditBlock(int32_t block, const std::function<void(kura::TBlockHeader*)>& edit) {
    BlobImage file = ReadBlobFile();
    kura::TBlockHeader header = file.Block(block);
    edit(&header);
    file.SetBlock(block, header);
    WriteBlobFile(file);
  }

 protected:

  // Opens record A's memo through a fresh cursor.
  uint16_t ReadError() {
    auto cursor = NewCursor();
    EXPECT_TRUE(cursor->SetToRecordNumber(1));
    std::vector<uint8_t> image(cursor->RecordSize(), 0);
    EXPECT_EQ(cursor->GetCurrentRecord(image.data()), 0);
    int32_t size = 0;
    return EngineErrorOf([&] {
      cursor->OpenBlob(kNoteMemo, image.data(), kura::bmReadOnly, false, false, &size);
    });
  }

  // Runs a write through a fresh cursor on record A; when it is refused, neither file may
  // have changed.
  uint16_t WriteError(const std::function<void(kura::TDataCursor&)>& write) {
    const std::string blob_before = ReadNativeFile(BlobPath());
    const std::string data_before = ReadNativeFile(DataFilePath());
    uint16_t code = 0;
    {
      auto cursor = NewCursor();
      EXPECT_TRUE(cursor->SetToRecordNumber(1));
      code = EngineErrorOf([&] { write(*cursor); });
    }
    if (code != 0) {
      EXPECT_EQ(ReadNativeFile(BlobPath()), blob_before);
      EXPECT_EQ(ReadNativeFile(DataFilePath()), data_before);
    }
    return code;
  }
  static void DeleteA(kura::TDataCursor& cursor) {
    std::vector<uint8_t> image(cursor.RecordSize(), 0);
    ASSERT_EQ(cursor.GetCurrentRecord(image.data()), 0);
    cursor.DeleteRecord(image.data());
  }

  // Record B must come through untouched whatever happened to A.
  void ExpectBUnharmed() {
    auto cursor = NewCursor();
    cursor->SetToEnd();  // B is the last record, whether A is still there or not
    std::vector<uint8_t> image(cursor->RecordSize(), 0);
    ASSERT_EQ(cursor->GetPriorRecord(image.data()), 0);
    EXPECT_EQ(ValueOf(*cursor, &image, kNoteMemo), Pattern(1000, 2));
  }
};

struct ChainDamage {
  const char* name;
  std::function<void(BlobDamageTest*)> damage;
  uint16_t read_error;
  uint16_t delete_error;  // 0: the delete empties the value and succeeds
};

class ChainDamageTest : public BlobDamageTest, public testing::WithParamInterface<ChainDamage> {};

TEST_P(ChainDamageTest, IsAnErrorAndARefusedWriteChangesNothing) {
  GetParam().damage(this);
  EXPECT_EQ(ReadError(), GetParam().read_error);
  EXPECT_EQ(WriteError(DeleteA), GetParam().delete_error);
  ExpectBUnharmed();
}

using kura::KURA_ENDOFBLOB;
using kura::KURA_INVALIDBLOBOFFSET;
using kura::KURA_MEMOCORRUPT;
using H = kura::TBlockHeader;

INSTANTIATE_TEST_SUITE_P(
    Blob, ChainDamageTest,
    testing::Values(
        ChainDamage{"FirstBlockPastTheFile", [](auto* t) { t->SetRecordBlock(99); },
                    KURA_MEMOCORRUPT, KURA_MEMOCORRUPT},
        ChainDamage{"NegativeStoredReference", [](auto* t) { t->SetRecordBlock(-5); },
                    KURA_INVALIDBLOBOFFSET, KURA_MEMOCORRUPT},
        ChainDamage{"FirstBlockInsideAnotherChain", [](auto* t) { t->SetRecordBlock(5); },
                    KURA_MEMOCORRUPT, KURA_MEMOCORRUPT},
        ChainDamage{"Loop", [](auto* t) { t->EditBlock(2, [](H* h) { h->NextNumber = 1; }); },
                    KURA_MEMOCORRUPT, KURA_MEMOCORRUPT},
        ChainDamage{"WrongBackLink", [](auto* t) { t->EditBlock(2, [](H* h) { h->PrevNumber = 3; }); },
                    KURA_MEMOCORRUPT, KURA_MEMOCORRUPT},
        ChainDamage{"LinkIntoAnotherChain",
                    [](auto* t) { t->EditBlock(2, [](H* h) { h->NextNumber = 5; }); },
                    KURA_MEMOCORRUPT, KURA_MEMOCORRUPT},
        ChainDamage{"LinkToAnotherValuesHead",
                    [](auto* t) { t->EditBlock(2, [](H* h) { h->NextNumber = 4; }); },
                    KURA_MEMOCORRUPT, KURA_MEMOCORRUPT},
        ChainDamage{"LinkPastTheFile",
                    [](auto* t) { t->EditBlock(2, [](H* h) { h->NextNumber = 70000; }); },
                    KURA_MEMOCORRUPT, KURA_MEMOCORRUPT},
        ChainDamage{"LengthPastTheDataArea",
                    [](auto* t) { t->EditBlock(2, [](H* h) { h->Length = 600; }); },
                    KURA_MEMOCORRUPT, KURA_MEMOCORRUPT},
        // Only the value is wrong; the chain's links are sound and an empty value fits it.
        ChainDamage{"ChainEndsEarly", [](auto* t) { t->EditBlock(2, [](H* h) { h->NextNumber = 0; }); },
                    KURA_ENDOFBLOB, 0},
        ChainDamage{"ShortBlockInsideTheValue",
                    [](auto* t) { t->EditBlock(2, [](H* h) { h->Length = 100; }); },
                    KURA_ENDOFBLOB, 0},
        ChainDamage{"NegativeTotalLength",
                    [](auto* t) { t->EditBlock(1, [](H* h) { h->TotalLength = -1; }); },
                    KURA_MEMOCORRUPT, 0},
        ChainDamage{"TotalLengthNoChainOfTheFileHolds",
                    [](auto* t) { t->EditBlock(1, [](H* h) { h->TotalLength = 1 << 30; }); },
                    KURA_MEMOCORRUPT, 0}),
    [](const testing::TestParamInfo<ChainDamage>& info) { return std::string(info.param.name); });

// A write checks the whole chain, also the blocks past the value that a read never visits.
struct TailDamage {
  const char* name;
  std::function<void(kura::TBlockHeader*)> damage;  // of block 3
};

class TailDamageTest : public BlobDamageTest, public testing::WithParamInterface<TailDamage> {};

TEST_P(TailDamageTest, IsFoundBeforeAnyBlockChanges) {
  {
    auto cursor = NewCursor();
    ASSERT_TRUE(cursor->SetToRecordNumber(1));
    ModifyCurrent(*cursor, kNoteMemo, Bytes("short"));
  }
  EditBlock(3, GetParam().damage);
  EXPECT_EQ(ReadError(), 0) << "the value itself is sound";
  for (size_t size : {size_t{8}, size_t{1000}}) {
    SCOPED_TRACE("new size " + std::to_string(size));
    EXPECT_EQ(WriteError([&](kura::TDataCursor& cursor) {
                ModifyCurrent(cursor, kNoteMemo, Pattern(size, 3));
              }),
              kura::KURA_MEMOCORRUPT);
  }
  ExpectBUnharmed();
}

INSTANTIATE_TEST_SUITE_P(
    Blob, TailDamageTest,
    testing::Values(TailDamage{"Loop", [](H* h) { h->NextNumber = 2; }},
                    TailDamage{"WrongBackLink", [](H* h) { h->PrevNumber = 1; }},
                    TailDamage{"IntoAnotherChain", [](H* h) { h->NextNumber = 5; }},
                    TailDamage{"AnotherValuesHead", [](H* h) { h->Signature = 77; }},
                    TailDamage{"LengthPastTheDataArea", [](H* h) { h->Length = 495; }}),
    [](const testing::TestParamInfo<TailDamage>& info) { return std::string(info.param.name); });

// ---- The header and the free-block chain

TEST_F(BlobDamageTest, AHeaderCountingBlocksTheFileLacksIsRefusedAtOpen) {
  BlobImage file = ReadBlobFile();
  kura::TBlobHeader header = file.Header();
  header.NextEndingBlock = 9;
  header.Encode(reinterpret_cast<uint8_t*>(file.bytes.data()));
  WriteBlobFile(file);
  EXPECT_EQ(EngineErrorOf([&] { NewCursor(); }), kura::KURA_HEADERCORRUPT);
}

TEST_F(BlobDamageTest, AFreeChainHeadOutsideTheFileIsRefusedAtOpen) {
  BlobImage file = ReadBlobFile();
  kura::TBlobHeader header = file.Header();
  header.NextFreeBlock = 7;
  header.Encode(reinterpret_cast<uint8_t*>(file.bytes.data()));
  WriteBlobFile(file);
  EXPECT_EQ(EngineErrorOf([&] { NewCursor(); }), kura::KURA_HEADERCORRUPT);
}

// A crash between the blocks and the header leaves the file longer than its header says.
TEST_F(BlobDamageTest, AFileLongerThanItsHeaderSaysStillOpensAndGrows) {
  BlobImage file = ReadBlobFile();
  file.bytes.append(512 * 2, '\x5A');
  WriteBlobFile(file);
  auto cursor = NewCursor();
  Append(*cursor, "C", Pattern(600, 4));
  EXPECT_EQ(ValueOf(*cursor, kNoteMemo), Pattern(600, 4));
  EXPECT_EQ(ReadBlobFile().Header().NextEndingBlock, 9);
  EXPECT_TRUE(kura::CheckTable(cursor->DataTable()).Clean());
}

// The free chain's next link is checked before its head is taken.
TEST_F(BlobDamageTest, AFreeBlockWithABadLinkIsNotTaken) {
  for (int32_t link : {7, 99, -3}) {
    SCOPED_TRACE("link " + std::to_string(link));
    BlobImage file = ReadBlobFile();
    if (file.bytes.size() < 512u + 7 * 512u) file.bytes.resize(512u + 7 * 512u, '\0');
    kura::TBlobHeader header = file.Header();
    header.NextEndingBlock = 8;
    header.NextFreeBlock = 7;
    header.Encode(reinterpret_cast<uint8_t*>(file.bytes.data()));
    kura::TBlockHeader free_block;
    free_block.NextNumber = link;
    file.SetBlock(7, free_block);
    WriteBlobFile(file);
    EXPECT_EQ(WriteError([](kura::TDataCursor& cursor) {
                ModifyCurrent(cursor, kNoteData, Pattern(10, 5));
              }),
              kura::KURA_MEMOCORRUPT);
  }
  ExpectBUnharmed();
}

}  // namespace
}  // namespace kura_test
