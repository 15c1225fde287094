// BLOB values through the cursor: the chains they are stored in, their reuse, compression, the
// handles of open values, and other programs' changes.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/format/blob_file.h"
#include "engine/format/index_key.h"
#include "engine/io/error_codes.h"
#include "engine/maint/table_checker.h"
#include "tests/support/blob_table.h"
#include "tests/support/tree_snapshot.h"

namespace kura_test {
namespace {

// Groups the BLOB tests under one suite name. All state and helpers come from BlobFixture.
class BlobTest : public BlobFixture {};

// ---- Layout

TEST_F(BlobTest, AThousandByteValueFillsThreeBlocksOfFiveHundredTwelve) {
  MakeTable();
  auto cursor = NewCursor();
  const std::vector<uint8_t> value = Pattern(1000);
  const int32_t slot = Append(*cursor, "A", value);

  const BlobImage file = ReadBlobFile();
  // The first 512 bytes hold the header. A 1000-byte value then takes three 512-byte blocks,
  // numbered from 1.
  ASSERT_EQ(file.bytes.size(), 512u + 3 * 512u);
  const kura::TBlobHeader header = file.Header();
  EXPECT_EQ(header.VersionNum, 6);
  EXPECT_EQ(header.NextEndingBlock, 4);
  EXPECT_EQ(header.NextFreeBlock, 0);
  const StoredBlob stored = StoredField(*cursor, slot, kNoteMemo);
  EXPECT_EQ(stored.flag, 1);
  EXPECT_EQ(stored.block, 1);
  EXPECT_EQ(stored.signature, cursor->DataTable()->DataFile()->LastBlobSignature());
  EXPECT_NE(stored.signature, 0);

  struct Expected {
    int32_t prev, next;
    uint16_t length;
    int32_t signature, total;
  };
  // 1000 = 494 + 494 + 12. Only the head block carries the signature and the total length, and the
  // links run 0←1→2→3→0.
  const Expected blocks[] = {{0, 2, 494, stored.signature, 1000}, {1, 3, 494, 0, 0}, {2, 0, 12, 0, 0}};
  std::vector<uint8_t> joined;
  for (int32_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE("block " + std::to_string(n));
    const kura::TBlockHeader b = file.Block(n);
    const Expected& e = blocks[n - 1];
    EXPECT_EQ(b.PrevNumber, e.prev);
    EXPECT_EQ(b.NextNumber, e.next);
    EXPECT_EQ(b.Length, e.length);
    EXPECT_EQ(b.Signature, e.signature);
    EXPECT_EQ(b.TotalLength, e.total);
    // The joined data areas must give back the value exactly, in chain order.
    const std::vector<uint8_t> part = file.Data(n, b.Length);
    joined.insert(joined.end(), part.begin(), part.end());
  }
  EXPECT_EQ(joined, value);
  EXPECT_EQ(ValueOf(*cursor, kNoteMemo), value);
  // The Data field was never given a value, so it reads empty.
  EXPECT_TRUE(ValueOf(*cursor, kNoteData).empty());
}

// Rewrites keep the record's chain: blocks are reused in order and only a value longer than
// the chain takes new ones.
TEST_F(BlobTest, RewritesReuseTheChainAndGrowItOnlyAtTheEnd) {
  MakeTable();
  auto cursor = NewCursor();
  Append(*cursor, "A", Pattern(1000));
  struct Step {
    size_t size;
    int32_t blocks_in_file;
    uint16_t first_length;
  };
  // With 494 bytes per block, three blocks hold at most 1482 bytes, so 1483 adds a fourth.
  // Shrinking to 1 byte afterwards keeps all four blocks. Emptying the value to 0 keeps the head's
  // Length at 494 while TotalLength drops to 0.
  const Step steps[] = {{10, 3, 10},   {1000, 3, 494}, {0, 3, 494},   {494, 3, 494},
                        {495, 3, 494}, {988, 3, 494},  {1482, 3, 494}, {1483, 4, 494},
                        {1, 4, 1}};
  for (const Step& step : steps) {
    SCOPED_TRACE("size " + std::to_string(step.size));
    const std::vector<uint8_t> value = Pattern(step.size, static_cast<uint8_t>(step.size));
    ModifyCurrent(*cursor, kNoteMemo, value);
    EXPECT_EQ(ValueOf(*cursor, kNoteMemo), value);
    const BlobImage file = ReadBlobFile();
    // Blocks are numbered from 1, so NextEndingBlock - 1 is the number of blocks in the file.
    EXPECT_EQ(file.Header().NextEndingBlock - 1, step.blocks_in_file);
    const kura::TBlockHeader first = file.Block(1);
    EXPECT_EQ(first.TotalLength, static_cast<int32_t>(step.size));
    EXPECT_EQ(first.Length, step.first_length);
    // The chain past the value stays linked.
    EXPECT_EQ(first.NextNumber, 2);
    EXPECT_EQ(file.Block(2).NextNumber, 3);
    EXPECT_EQ(StoredField(*cursor, 1, kNoteMemo).flag, step.size != 0 ? 1 : 0);
    EXPECT_EQ(StoredField(*cursor, 1, kNoteMemo).block, 1);
  }
}

TEST_F(BlobTest, ADeletedRecordsChainsPassToTheRecordThatTakesItsSlot) {
  MakeTable();
  auto cursor = NewCursor();
  // A's memo takes three blocks and its 600-byte Data takes two (494 + 106).
  Append(*cursor, "A", Pattern(1000), Pattern(600, 9));
  Append(*cursor, "B", Pattern(20, 3));
  const int32_t blocks = ReadBlobFile().Header().NextEndingBlock;
  ASSERT_TRUE(cursor->SetToRecordNumber(1));
  std::vector<uint8_t> image(cursor->RecordSize(), 0);
  ASSERT_EQ(cursor->GetCurrentRecord(image.data()), 0);
  cursor->DeleteRecord(image.data());
  // The values are emptied, the chains stay with the slot.
  const StoredBlob deleted = StoredField(*cursor, 1, kNoteMemo);
  EXPECT_EQ(deleted.flag, 0);
  EXPECT_EQ(deleted.block, 1);
  EXPECT_EQ(ReadBlobFile().Block(deleted.block).TotalLength, 0);

  const std::vector<uint8_t> memo = Pattern(900, 5), data = Pattern(1100, 6);
  // C reuses slot 1 and its chains. The 900-byte memo fits A's three blocks. The 1100-byte Data
  // needs three blocks (above 988) but inherits two, hence exactly one new block.
  EXPECT_EQ(Append(*cursor, "C", memo, data), 1);
  EXPECT_EQ(ReadBlobFile().Header().NextEndingBlock, blocks + 1);  // one block more for Data
  EXPECT_EQ(StoredField(*cursor, 1, kNoteMemo).block, 1);
  EXPECT_EQ(ValueOf(*cursor, kNoteMemo), memo);
  EXPECT_EQ(ValueOf(*cursor, kNoteData), data);
}

// ---- Compression

TEST_F(BlobTest, ACompressedMemoIsAPlainZlibStream) {
  MakeTable({.memo_compression = 6});
  auto cursor = NewCursor();
  std::string text;
  // Repetitive lines, so level 6 shrinks the text into a single block.
  for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i % 17) + " of the memo\n";
  const std::vector<uint8_t> value = Bytes(text);
  const int32_t slot = Append(*cursor, "A", value);

  const BlobImage file = ReadBlobFile();
  const kura::TBlockHeader first = file.Block(StoredField(*cursor, slot, kNoteMemo).block);
  ASSERT_GT(first.TotalLength, 0);
  // For a compressed value, TotalLength is the stored, compressed length.
  ASSERT_LE(first.TotalLength, 494) << "the sample compresses into one block";
  const std::vector<uint8_t> stored = file.Data(1, static_cast<size_t>(first.TotalLength));
  std::vector<uint8_t> inflated(value.size() + 16);
  uLongf inflated_size = inflated.size();
  // zlib's one-shot uncompress succeeding on the raw stored bytes shows they are a complete zlib
  // stream with no engine framing around it.
  ASSERT_EQ(uncompress(inflated.data(), &inflated_size, stored.data(), stored.size()), Z_OK);
  inflated.resize(inflated_size);
  EXPECT_EQ(inflated, value);

  std::vector<uint8_t> image(cursor->RecordSize(), 0);
  ASSERT_EQ(cursor->GetCurrentRecord(image.data()), 0);
  int32_t size = 0;
  cursor->OpenBlob(kNoteMemo, image.data(), kura::bmReadOnly, false, false, &size);
  // OpenBlob reports the inflated size, not the stored one.
  EXPECT_EQ(size, static_cast<int32_t>(value.size()));
  cursor->FreeBlob(kNoteMemo, image.data());
}

// A value that inflates past the engine's bound is refused instead of filling memory.
TEST_F(BlobTest, InflatingStopsAtTheValueLimit) {
  MakeTable({.memo_compression = 9});
  auto cursor = NewCursor();
  Append(*cursor, "A", std::vector<uint8_t>(200000, 'x'));
  // The bound is lowered only after writing, so the 200000-byte value inflates past it on the
  // read.
  cursor->DataTable()->BlobFile()->SetMaxValueSize(100000);
  std::vector<uint8_t> image(cursor->RecordSize(), 0);
  ASSERT_EQ(cursor->GetCurrentRecord(image.data()), 0);
  int32_t size = 0;
  EXPECT_EQ(EngineErrorOf([&] {
              cursor->OpenBlob(kNoteMemo, image.data(), kura::bmReadOnly, false, false, &size);
            }),
            kura::KURA_UNCOMPRESS);
  // The refused open leaves no value open.
  EXPECT_EQ(cursor->OpenBlobCount(), 0u);
}

TEST_F(BlobTest, TheEnginesCompressionHooksReplaceZlib) {
  MakeTable({.memo_compression = 1});
  int compressed = 0, decompressed = 0;
  // A reversible stand-in: the bytes backwards.
  engine_.SetCompressHook([&](const uint8_t* in, size_t n, int level, std::vector<uint8_t>* out) {
    // The level passed to the hook is the table's memo_compression setting.
    EXPECT_EQ(level, 1);
    ++compressed;
    out->assign(std::make_reverse_iterator(in + n), std::make_reverse_iterator(in));
  });
  engine_.SetDecompressHook([&](const uint8_t* in, size_t n, std::vector<uint8_t>* out) {
    ++decompressed;
    out->assign(std::make_reverse_iterator(in + n), std::make_reverse_iterator(in));
  });
  auto cursor = NewCursor();
  const std::vector<uint8_t> value = Bytes("abcdef");
  Append(*cursor, "A", value);
  // The stored bytes are exactly the hook's output.
  EXPECT_EQ(ReadBlobFile().Data(1, 6), Bytes("fedcba"));
  EXPECT_EQ(ValueOf(*cursor, kNoteMemo), value);
  EXPECT_EQ(compressed, 1);
  EXPECT_EQ(decompressed, 1);

  // A throwing hook surfaces as KURA_COMPRESS. The append is abandoned, so the count stays at 1.
  engine_.SetCompressHook([](const uint8_t*, size_t, int, std::vector<uint8_t>*) {
    throw std::runtime_error("no space");
  });
  std::vector<uint8_t> image = NewImage(*cursor, "B");
  SetValue(*cursor, &image, kNoteMemo, value);
  EXPECT_EQ(EngineErrorOf([&] { cursor->AppendRecord(image.data()); }), kura::KURA_COMPRESS);
  EXPECT_EQ(cursor->TotalRecordCount(), 1);
}

// ---- Handles

TEST_F(BlobTest, HandlesOfOpenValues) {
  MakeTable();
  auto cursor = NewCursor();
  Append(*cursor, "A", Bytes("hello"));
  std::vector<uint8_t> image(cursor->RecordSize(), 0);
  ASSERT_EQ(cursor->GetCurrentRecord(image.data()), 0);
  const kura::TFieldDefinition& memo = *cursor->FieldDefinition(kNoteMemo);
  // The nine stored bytes are a flag byte, a 4-byte block number at offset 1 and a 4-byte
  // signature at offset 5.
  const std::vector<uint8_t> stored(image.begin() + memo.Offset, image.begin() + memo.Offset + 9);

  int32_t size = 0;
  cursor->OpenBlob(kNoteMemo, image.data(), kura::bmReadOnly, false, false, &size);
  // The open overwrites the block number in the image with a handle, which the test expects to be
  // negative.
  const int32_t handle = kura::GetI32(image.data() + memo.Offset + 1);
  EXPECT_LT(handle, 0);
  EXPECT_TRUE(cursor->ValidBlobHandle(kNoteMemo, image.data()));
  // A second open of the same field is the same value with two uses.
  cursor->OpenBlob(kNoteMemo, image.data(), kura::bmReadOnly, false, false, &size);
  EXPECT_EQ(kura::GetI32(image.data() + memo.Offset + 1), handle);
  EXPECT_EQ(cursor->OpenBlobCount(), 1u);
  // The second open reuses the buffer, raising its use count rather than the number of open
  // values.
  EXPECT_EQ(cursor->FindBlobBuffer(handle)->UseCount(), 2);

  // Writing into a value opened for reading is refused and changes nothing.
  EXPECT_EQ(EngineErrorOf([&] { cursor->PutBlob(kNoteMemo, image.data(), 0, Bytes("J").data(), 1); }),
            kura::KURA_OSEACCES);
  EXPECT_EQ(EngineErrorOf([&] { cursor->TruncateBlob(kNoteMemo, image.data(), 0); }),
            kura::KURA_OSEACCES);
  std::vector<uint8_t> read(5);
  int32_t got = 0;
  cursor->GetBlob(kNoteMemo, image.data(), 0, read.data(), 5, &got);
  EXPECT_EQ(read, Bytes("hello"));
  // From offset 3 of the five bytes only 2 remain. Reading from offset 9, past the end, returns 0
  // bytes without an error.
  cursor->GetBlob(kNoteMemo, image.data(), 3, read.data(), 5, &got);
  EXPECT_EQ(got, 2);
  cursor->GetBlob(kNoteMemo, image.data(), 9, read.data(), 5, &got);
  EXPECT_EQ(got, 0);

  // Each FreeBlob drops one use. The handle stays valid until the second free, which also restores
  // the stored nine bytes in the image.
  cursor->FreeBlob(kNoteMemo, image.data());
  EXPECT_TRUE(cursor->ValidBlobHandle(kNoteMemo, image.data()));
  cursor->FreeBlob(kNoteMemo, image.data());
  EXPECT_FALSE(cursor->ValidBlobHandle(kNoteMemo, image.data()));
  EXPECT_EQ(std::vector<uint8_t>(image.begin() + memo.Offset, image.begin() + memo.Offset + 9), stored);

  // Misuse.
  EXPECT_EQ(EngineErrorOf([&] { cursor->FreeBlob(kNoteMemo, image.data()); }),
            kura::KURA_INVALIDBLOBHANDLE);
  // -77 is a negative number that no open value holds. Opening it is reported as an invalid
  // offset, not an invalid handle.
  kura::PutI32(image.data() + memo.Offset + 1, -77);
  EXPECT_EQ(EngineErrorOf([&] {
              cursor->OpenBlob(kNoteMemo, image.data(), kura::bmReadOnly, false, false, &size);
            }),
            kura::KURA_INVALIDBLOBOFFSET);
  EXPECT_EQ(EngineErrorOf([&] {
              // kNoteCode is not a BLOB field, so opening it is refused with KURA_NOTABLOB.
              cursor->OpenBlob(kNoteCode, image.data(), kura::bmReadOnly, false, false, &size);
            }),
            kura::KURA_NOTABLOB);
}

TEST_F(BlobTest, ACursorHoldsAtMost128OpenValues) {
  MakeTable();
  auto cursor = NewCursor();
  std::vector<std::vector<uint8_t>> images;
  int32_t size = 0;
  // Each image is a separate unsaved record opened read-write, so every open counts as a new value
  // until the limit.
  for (size_t i = 0; i < kura::kMaxOpenBlobs; ++i) {
    images.push_back(NewImage(*cursor, "A"));
    cursor->OpenBlob(kNoteMemo, images.back().data(), kura::bmReadWrite, false, false, &size);
  }
  std::vector<uint8_t> one_more = NewImage(*cursor, "B");
  EXPECT_EQ(EngineErrorOf([&] {
              cursor->OpenBlob(kNoteMemo, one_more.data(), kura::bmReadWrite, false, false, &size);
            }),
            kura::KURA_OPENBLOBLIMIT);
  cursor->FreeAllBlobs(true);
  EXPECT_EQ(cursor->OpenBlobCount(), 0u);
}

// A record image without open handles never decides where a record's chains are.
TEST_F(BlobTest, AnEditWithoutHandlesKeepsTheStoredValues) {
  MakeTable();
  auto cursor = NewCursor();
  Append(*cursor, "A", Bytes("first"));
  Append(*cursor, "B", Bytes("second"));
  ASSERT_TRUE(cursor->SetToRecordNumber(1));
  std::vector<uint8_t> image(cursor->RecordSize(), 0);
  ASSERT_EQ(cursor->GetCurrentRecord(image.data()), 0);
  ASSERT_EQ(cursor->GetCurrentRecord(image.data(), true), 0);
  // The caller's image names the other record's chain and a made-up signature.
  const kura::TFieldDefinition& memo = *cursor->FieldDefinition(kNoteMemo);
  const StoredBlob other = StoredField(*cursor, 2, kNoteMemo);
  // Flag 0, record 2's block and signature 12345. None of these come from a handle, so
  // ModifyRecord ignores them and keeps record 1's stored memo.
  image[memo.Offset] = 0;
  kura::PutI32(image.data() + memo.Offset + 1, other.block);
  kura::PutI32(image.data() + memo.Offset + 5, 12345);
  cursor->ModifyRecord(image.data());
  EXPECT_EQ(ValueOf(*cursor, kNoteMemo), Bytes("first"));
  EXPECT_EQ(StoredField(*cursor, 1, kNoteMemo).flag, 1);

  // An append cannot take a value that no handle holds.
  std::vector<uint8_t> copy = NewImage(*cursor, "C");
  // Flag 1 pointing at record 2's chain without a handle is refused outright. The table keeps its
  // two records.
  copy[memo.Offset] = 1;
  kura::PutI32(copy.data() + memo.Offset + 1, other.block);
  EXPECT_EQ(EngineErrorOf([&] { cursor->AppendRecord(copy.data()); }),
            kura::KURA_INVALIDBLOBHANDLE);
  EXPECT_EQ(cursor->TotalRecordCount(), 2);
}

// ---- The text index over a memo

// The words the text index holds for the memo field (field 2), upper-cased, in key order.
std::vector<std::string> MemoWords(kura::TDataCursor& cursor) {
  // Walks the text index's leaf chain in key order and keeps the words whose key names the memo
  // field.
  std::vector<std::string> words;
  for (const LeafEntry& entry : LeafChain(cursor.DataTable(), kura::kTextIndexPos)) {
    const uint8_t* field = entry.key.data() + kura::kTextKeyFieldOffset;
    // The field number sits in the key as two bytes, high byte first.
    if (field[0] * 256 + field[1] != kNoteMemo) continue;
    // The word is read from the key as a NUL-terminated string.
    words.emplace_back(reinterpret_cast<const char*>(entry.key.data() + kura::kTextKeyWordOffset));
  }
  return words;
}

TEST_F(BlobTest, AMemosWordsFollowItsValueInTheTextIndex) {
  MakeTable({.memo_compression = 6, .text_index = true});
  std::vector<std::string> filtered;
  // The filter returns its input unchanged and only records which memo text was handed to it.
  engine_.SetTextIndexFilterHook([&](const kura::AnsiString&, const kura::AnsiString& field,
                                     const kura::AnsiString& text) {
    if (field == "Memo") filtered.push_back(text);
    return text;
  });
  auto cursor = NewCursor();
  Append(*cursor, "A", Bytes("alpha beta alpha"));
  // "alpha" appears twice in the value but is indexed once, upper-cased.
  EXPECT_EQ(MemoWords(*cursor), (std::vector<std::string>{"ALPHA", "BETA"}));
  // The filter receives the plain text even though the memo is stored compressed at level 6.
  EXPECT_EQ(filtered, std::vector<std::string>{"alpha beta alpha"});

  // Rewriting the memo drops ALPHA and adds GAMMA.
  ModifyCurrent(*cursor, kNoteMemo, Bytes("beta gamma"));
  EXPECT_EQ(MemoWords(*cursor), (std::vector<std::string>{"BETA", "GAMMA"}));
  // An edit of another field keeps the memo's words.
  ModifyCurrent(*cursor, kNoteData, Bytes("binary"));
  EXPECT_EQ(MemoWords(*cursor), (std::vector<std::string>{"BETA", "GAMMA"}));

  std::vector<uint8_t> image(cursor->RecordSize(), 0);
  ASSERT_EQ(cursor->GetCurrentRecord(image.data()), 0);
  cursor->DeleteRecord(image.data());
  EXPECT_TRUE(MemoWords(*cursor).empty());
  // Deleting the record removes its words, and the table checker then finds nothing wrong.
  EXPECT_TRUE(kura::CheckTable(cursor->DataTable()).Clean());
}

// ---- Other programs

TEST_F(BlobTest, ASecondSessionSeesAChangedValueThroughTheStamps) {
  MakeTable();
  auto mine = NewCursor();
  Append(*mine, "A", Bytes("before"));
  std::vector<uint8_t> old_image(mine->RecordSize(), 0);
  ASSERT_EQ(mine->GetCurrentRecord(old_image.data()), 0);
  EXPECT_EQ(ValueOf(*mine, kNoteMemo), Bytes("before"));

  // A separate session with its own directory stands for another program working on the same
  // files.
  kura::TDataDirectory* elsewhere = OpenDirectory(NewSession());
  auto theirs = NewCursor(elsewhere);
  theirs->SetToBegin();
  std::vector<uint8_t> scratch(theirs->RecordSize(), 0);
  ASSERT_EQ(theirs->GetNextRecord(scratch.data()), 0);
  ModifyCurrent(*theirs, kNoteMemo, Bytes("after, and longer than before"));

  // A fresh read sees the new value; so does an image read before the change, whose signature
  // is out of date: the stored record's reference is taken instead.
  EXPECT_EQ(ValueOf(*mine, kNoteMemo), Bytes("after, and longer than before"));
  // A copy of the image read before the other session's change.
  std::vector<uint8_t> stale = old_image;
  EXPECT_EQ(ValueOf(*mine, &stale, kNoteMemo), Bytes("after, and longer than before"));
}

TEST_F(BlobTest, AnEditOfAValueAnotherProgramChangedMeanwhileIsAConflict) {
  MakeTable();
  // Both sessions use optimistic locking, so neither edit holds a lock.
  session_->SetLockProtocol(kura::lpOptimistic);
  auto mine = NewCursor();
  Append(*mine, "A", Bytes("original"));
  std::vector<uint8_t> image(mine->RecordSize(), 0);
  ASSERT_EQ(mine->GetCurrentRecord(image.data()), 0);
  ASSERT_EQ(mine->GetCurrentRecord(image.data(), true), 0);
  // Only the memo differs in my image. The conflict must therefore come from the BLOB's change.
  SetValue(*mine, &image, kNoteMemo, Bytes("mine"));

  kura::TDataSession* other = NewSession();
  other->SetLockProtocol(kura::lpOptimistic);
  auto theirs = NewCursor(OpenDirectory(other));
  theirs->SetToBegin();
  std::vector<uint8_t> scratch(theirs->RecordSize(), 0);
  ASSERT_EQ(theirs->GetNextRecord(scratch.data()), 0);
  // Optimistic edits lock nothing while they go on; the record's other fields are unchanged,
  // so only the BLOB shows the other's change.
  ModifyCurrent(*theirs, kNoteMemo, Bytes("theirs"));

  // The other session's memo change makes my edit fail with KURA_KEYORRECDELETED. Their value is
  // kept.
  EXPECT_EQ(EngineErrorOf([&] { mine->ModifyRecord(image.data()); }), kura::KURA_KEYORRECDELETED);
  EXPECT_EQ(ValueOf(*theirs, kNoteMemo), Bytes("theirs"));
}

}  // namespace
}  // namespace kura_test
