// The BLOB file check on bare images: sound chains pass, damaged ones are named, and no image,
// however made, is read outside its bytes or followed around a loop.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/format/blob_block.h"
#include "engine/format/blob_header.h"
#include "engine/io/data_engine.h"
#include "engine/maint/blob_file_check.h"

namespace {

constexpr int32_t kBlock = 64;
constexpr int32_t kArea = kBlock - 18;

// An image of `blocks` blocks; Chain() lays a value over the given blocks.
struct Image {
  explicit Image(int32_t blocks) : bytes(512 + static_cast<size_t>(blocks) * kBlock, 0) {
    kura::TBlobHeader header;
    header.VersionNum = kura::kBlobFileVersion;
    header.NextEndingBlock = blocks + 1;
    header.Encode(bytes.data());
  }
  kura::TBlockHeader& At(int32_t n) {
    headers.resize(std::max<size_t>(headers.size(), static_cast<size_t>(n) + 1));
    return headers[static_cast<size_t>(n)];
  }
  void Chain(const std::vector<int32_t>& blocks, int32_t signature, int32_t total) {
    int32_t left = total;
    for (size_t i = 0; i < blocks.size(); ++i) {
      kura::TBlockHeader& h = At(blocks[i]);
      h.PrevNumber = i == 0 ? 0 : blocks[i - 1];
      h.NextNumber = i + 1 < blocks.size() ? blocks[i + 1] : 0;
      h.Length = static_cast<uint16_t>(std::max(0, std::min(left, kArea)));
      left -= h.Length;
      h.Signature = i == 0 ? signature : 0;
      h.TotalLength = i == 0 ? total : 0;
    }
  }
  std::vector<uint8_t> Bytes() {
    std::vector<uint8_t> out = bytes;
    for (size_t n = 1; n < headers.size(); ++n) headers[n].Encode(out.data() + 512 + (n - 1) * kBlock);
    return out;
  }
  std::vector<uint8_t> bytes;
  std::vector<kura::TBlockHeader> headers;
};

std::string Problems(const std::vector<kura::TTableProblem>& problems) {
  std::string text;
  for (const auto& p : problems) text += p.Place + ": " + p.Message + "\n";
  return text;
}

TEST(BlobFileCheckTest, NamesEachDamage) {
  struct Case {
    const char* name;
    void (*damage)(Image*);
    const char* problems;
  };
  const Case cases[] = {
      {"sound", [](Image*) {}, ""},
      {"loop", [](Image* i) { i->At(3).NextNumber = 2; },
       "chain at block 1: its chain reaches block 2 twice (a loop)\n"},
      {"cut chain", [](Image* i) { i->At(2).NextNumber = 0; },
       "chain at block 1: its chain ends after 2 blocks but its total length 100 needs 3\n"},
      {"short chain", [](Image* i) { i->At(1).TotalLength = 200; },
       "chain at block 1: block 3 holds 8 bytes of the value where 46 belong\n"},
      {"long block", [](Image* i) { i->At(2).Length = 47; },
       "chain at block 1: block 2 claims 47 bytes but its data area holds 46\n"},
      {"link out of the file", [](Image* i) { i->At(3).NextNumber = 40; },
       "chain at block 1: block 3 links to block 40, outside the file's 6 blocks\n"},
      {"free block in a chain", [](Image* i) {
         kura::TBlobHeader h = kura::TBlobHeader::Decode(i->bytes.data());
         h.NextFreeBlock = 5;
         h.Encode(i->bytes.data());
       },
       "BLOB free-block chain: block 5 is free but also in the chain of chain at block 4\n"},
      // The smallest block count: the checker once computed "count - 1" in 32 bits.
      {"block count at its minimum", [](Image* i) {
         kura::TBlobHeader h = kura::TBlobHeader::Decode(i->bytes.data());
         h.NextEndingBlock = INT32_MIN;
         h.Encode(i->bytes.data());
       },
       "BLOB header: NextEndingBlock -2147483648 counts blocks the file does not hold\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image(6);
    image.Chain({1, 2, 3}, 7, 100);
    image.Chain({4, 5}, 8, 50);
    image.At(6) = {};
    c.damage(&image);
    const std::vector<uint8_t> bytes = image.Bytes();
    EXPECT_EQ(Problems(kura::CheckBlobFileImage(bytes.data(), bytes.size(), kBlock)), c.problems);
  }
}

// The engine's reader over an image: sound chains are read whole, a damaged one is its error.
TEST(BlobFileImageReadTest, ReadsSoundChainsAndNamesDamagedOnes) {
  kura::TDataEngine engine;
  engine.Initialize("kura.lck");
  Image image(6);
  image.Chain({1, 2, 3}, 7, 100);
  image.Chain({4, 5}, 8, 50);
  std::vector<uint8_t> bytes = image.Bytes();
  std::vector<kura::TTableProblem> problems;
  EXPECT_EQ(kura::ReadBlobFileImage(&engine, bytes.data(), bytes.size(), kBlock, false, &problems),
            2u);
  EXPECT_EQ(Problems(problems), "");

  image.At(2).NextNumber = 5;  // into the other chain
  bytes = image.Bytes();
  problems.clear();
  EXPECT_EQ(kura::ReadBlobFileImage(&engine, bytes.data(), bytes.size(), kBlock, false, &problems),
            1u);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].Place, "chain at block 1");
  EXPECT_NE(problems[0].Message.find("# 8963"), std::string::npos) << problems[0].Message;

  // A header that counts blocks the image does not hold is refused before any block is read.
  kura::TBlobHeader header = kura::TBlobHeader::Decode(bytes.data());
  header.NextEndingBlock = 30;
  header.Encode(bytes.data());
  problems.clear();
  EXPECT_EQ(kura::ReadBlobFileImage(&engine, bytes.data(), bytes.size(), kBlock, true, &problems),
            0u);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].Place, "BLOB header");
}

// Images of random bytes and random links: every one ends with a list of problems, through the
// check and through the engine's reader.
TEST(BlobFileCheckTest, SurvivesArbitraryImages) {
  kura::TDataEngine engine;
  engine.Initialize("kura.lck");
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> blocks(0, 12), link(-2, 14);
    Image image(blocks(random));
    const int32_t count = static_cast<int32_t>((image.bytes.size() - 512) / kBlock);
    for (int32_t n = 1; n <= count; ++n) {
      kura::TBlockHeader& h = image.At(n);
      h.PrevNumber = link(random);
      h.NextNumber = link(random);
      h.Length = static_cast<uint16_t>(random());
      h.Signature = static_cast<int32_t>(random() % 3);
      h.TotalLength = static_cast<int32_t>(random() % 400) - 20;
    }
    std::vector<uint8_t> bytes = image.Bytes();
    kura::TBlobHeader header = kura::TBlobHeader::Decode(bytes.data());
    header.NextFreeBlock = link(random);
    header.NextEndingBlock = link(random);
    header.Encode(bytes.data());
    bytes.resize(bytes.size() - random() % 3);  // a torn last block now and then
    kura::CheckBlobFileImage(bytes.data(), bytes.size(), kBlock, seed % 2 == 0);
    std::vector<kura::TTableProblem> problems;
    kura::ReadBlobFileImage(&engine, bytes.data(), bytes.size(), kBlock, seed % 2 == 0, &problems);
  }
}

}  // namespace
