// Encrypted tables as they lie on disk: created, written through cursors, and deciphered here
// with a CBC written independently of the engine's, unit by unit; passwords that open them and
// passwords that do not; the checks made when one is created; a host cipher used for every unit.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/blowfish.h"
#include "engine/base/md5.h"
#include "engine/format/blob_block.h"
#include "engine/format/blob_header.h"
#include "engine/format/data_header.h"
#include "engine/format/field_definition.h"
#include "engine/format/index_definition.h"
#include "engine/format/index_header.h"
#include "engine/format/page_contents.h"
#include "engine/io/crypto_context.h"
#include "engine/io/error_codes.h"
#include "engine/maint/table_checker.h"
#include "engine/table/data_password.h"
#include "platform/ansi_text.h"
#include "tests/support/blob_table.h"
#include "tests/support/scoped_code_page.h"
#include "tests/support/table_fixture.h"

namespace kura_test {
namespace {

using ByteVector = std::vector<uint8_t>;

constexpr const char* kPassword = "Kura-Geheim";
constexpr size_t kFieldDefinitionSize = 768;

ByteVector KeyOf(const std::string& ansi_password) {
  ByteVector key(16);
  kura::MD5Digest(ansi_password).ToBytes(key.data());
  return key;
}

// Cipher block chaining from a zero vector over the whole 8-byte blocks of one unit; the rest of
// the unit is left as it is. Only the block cipher itself is the engine's.
ByteVector Decipher(const ByteVector& key, const uint8_t* unit, size_t size) {
  kura::TBlowfish cipher(key.data(), key.size());
  ByteVector plain(unit, unit + size);
  uint8_t chain[8] = {};
  for (size_t at = 0; at + 8 <= size; at += 8) {
    uint8_t block[8];
    std::memcpy(block, unit + at, 8);
    cipher.DecryptBlock(plain.data() + at);
    for (int i = 0; i < 8; ++i) plain[at + i] ^= chain[i];
    std::memcpy(chain, block, 8);
  }
  return plain;
}

ByteVector Encipher(const ByteVector& key, ByteVector plain) {
  kura::TBlowfish cipher(key.data(), key.size());
  uint8_t chain[8] = {};
  for (size_t at = 0; at + 8 <= plain.size(); at += 8) {
    for (int i = 0; i < 8; ++i) plain[at + i] ^= chain[i];
    cipher.EncryptBlock(plain.data() + at);
    std::memcpy(chain, plain.data() + at, 8);
  }
  return plain;
}

const uint8_t* At(const std::string& file, size_t offset) {
  return reinterpret_cast<const uint8_t*>(file.data() + offset);
}

class TableEncryptionTest : public BlobFixture {
 protected:
  // A compressible memo: stored as a zlib stream that fits in one 128-byte block.
  static std::string Memo(int n) {
    std::string memo;
    for (int i = 0; i < 20; ++i) memo += "Kassenbuch Eintrag " + std::to_string(n) + ". ";
    return memo;
  }

  // The table with three records, closed again, so that everything is on disk.
  void MakeFilledTable(const std::string& password = kPassword) {
    MakeTable({.block_size = 128, .memo_compression = 6, .password = password.c_str()});
    auto cursor = NewCursor();
    for (int n = 1; n <= 3; ++n) {
      Append(*cursor, "R" + std::to_string(n), Bytes(Memo(n)), Pattern(40, static_cast<uint8_t>(n)));
    }
    cursor.reset();
    session_->CloseDataDirectory(directory_);
    directory_ = nullptr;
  }

  // The memo of the first record in primary-index order.
  static ByteVector FirstMemo(kura::TDataCursor& cursor) {
    ByteVector image(cursor.RecordSize(), 0);
    cursor.SetToBegin();
    EXPECT_EQ(cursor.GetNextRecord(image.data()), 0);
    return ValueOf(cursor, &image, kNoteMemo);
  }

  std::string Read(const char* extension) const {
    return ReadNativeFile(dir_.NativePath(std::string(kTable) + extension));
  }
};

TEST_F(TableEncryptionTest, EveryUnitDeciphersByItselfAndTheDataHeaderStaysClear) {
  MakeFilledTable();
  const ByteVector key = KeyOf(kPassword);

  // The data header is readable without the password; its check value is the key digest
  // enciphered with itself, two chained blocks.
  const std::string data = Read(".dat");
  const kura::TDataHeader header = kura::TDataHeader::Decode(At(data, 0));
  EXPECT_EQ(header.VersionNum, kura::kDataFileVersion);
  EXPECT_TRUE(header.Encrypted);
  EXPECT_EQ(header.FieldCount, 3);
  EXPECT_EQ(header.RecordCount, 3);
  EXPECT_EQ(header.BlobBlockSize, 128);
  EXPECT_EQ(Decipher(key, header.Digest.data(), 16), key);
  EXPECT_EQ(ByteVector(header.Digest.begin(), header.Digest.end()), Encipher(key, key));

  // The field definitions: one unit.
  const size_t definitions = kFieldDefinitionSize * header.FieldCount;
  const ByteVector fields = Decipher(key, At(data, kura::kDataHeaderSize), definitions);
  const char* names[] = {"Code", "Memo", "Data"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(kura::TFieldDefinition::Decode(fields.data() + i * kFieldDefinitionSize).FieldName,
              names[i]);
    EXPECT_NE(kura::TFieldDefinition::Decode(At(data, kura::kDataHeaderSize + i * kFieldDefinitionSize))
                  .FieldName,
              names[i]);
  }

  // Each record slot: one unit, chained from the zero vector whatever slot it is in, so that
  // slots with the same contents have the same ciphertext.
  const size_t first_slot = kura::kDataHeaderSize + definitions;
  ASSERT_EQ(data.size(), first_slot + 3u * header.RecordLength);
  ASSERT_EQ(header.RecordLength % 8, 0);
  const kura::TFieldDefinition code = kura::TFieldDefinition::Decode(fields.data());
  const kura::TFieldDefinition memo =
      kura::TFieldDefinition::Decode(fields.data() + kFieldDefinitionSize);
  int32_t memo_block = 0;
  for (int slot = 1; slot <= 3; ++slot) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    const size_t at = first_slot + static_cast<size_t>(slot - 1) * header.RecordLength;
    const ByteVector record = Decipher(key, At(data, at), header.RecordLength);
    EXPECT_EQ(record[0], 0);  // live
    EXPECT_EQ(record[code.Offset], 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(record.data() + code.Offset + 1),
                 ("R" + std::to_string(slot)).c_str());
    EXPECT_EQ(Encipher(key, record), ByteVector(At(data, at), At(data, at) + header.RecordLength));
    if (slot == 1) memo_block = kura::GetI32(record.data() + memo.Offset + 1);
  }

  // The index header, the definitions area and every page: one unit each.
  const std::string index = Read(".idx");
  const kura::TIndexHeader index_header =
      kura::TIndexHeader::Decode(Decipher(key, At(index, 0), kura::kIndexHeaderSize).data());
  EXPECT_EQ(index_header.VersionNum, kura::kIndexFileVersion);
  EXPECT_NE(kura::TIndexHeader::Decode(At(index, 0)).VersionNum, kura::kIndexFileVersion);
  const ByteVector index_definitions =
      Decipher(key, At(index, kura::kIndexHeaderSize), kura::kIndexDefinitionsAreaSize);
  EXPECT_EQ(kura::TIndexDefinition::Decode(index_definitions.data()).KeyFieldCount, 1);
  const int32_t root = index_header.RootPages[0];
  ASSERT_GT(root, 0);
  const size_t page_at = static_cast<size_t>(kura::kIndexFileHeaderSize) +
                         static_cast<size_t>(root - 1) * header.IndexPageSize;
  const ByteVector page = Decipher(key, At(index, page_at), header.IndexPageSize);
  EXPECT_EQ(kura::GetU16(page.data() + kura::page_header_offsets::kNumberOfKeys), 3);

  // The BLOB header and the memo's block: the block holds the compressed memo, a zlib stream,
  // only once deciphered.
  const std::string blob = Read(".blb");
  const kura::TBlobHeader blob_header =
      kura::TBlobHeader::Decode(Decipher(key, At(blob, 0), kura::kBlobHeaderSize).data());
  EXPECT_EQ(blob_header.VersionNum, kura::kBlobFileVersion);
  ASSERT_GT(memo_block, 0);
  ASSERT_LT(memo_block, blob_header.NextEndingBlock);
  const ByteVector block =
      Decipher(key, At(blob, kura::kBlobHeaderSize + static_cast<size_t>(memo_block - 1) * 128), 128);
  const kura::TBlockHeader block_header = kura::TBlockHeader::Decode(block.data());
  ASSERT_EQ(block_header.NextNumber, 0);  // one block
  const uint8_t* stream = block.data() + kura::kBlockHeaderSize;
  EXPECT_EQ(stream[0], 0x78);
  EXPECT_EQ((stream[0] * 256 + stream[1]) % 31, 0);
  ByteVector inflated;
  engine_.Decompress(stream, block_header.Length, &inflated);
  EXPECT_EQ(std::string(inflated.begin(), inflated.end()), Memo(1));
}

struct PasswordCase {
  const char* name;
  const char* created_with;
  const char* opened_with;  // nullptr: the session holds no password
  bool opens;
};

class PasswordTest : public TableEncryptionTest,
                     public testing::WithParamInterface<PasswordCase> {};

// The password is case-sensitive and used exactly as given: the blanks around it belong to the
// key, even though they do not count when its length is checked.
TEST_P(PasswordTest, OnlyTheExactPasswordOpensTheTable) {
  const PasswordCase& c = GetParam();
  MakeFilledTable(c.created_with);
  session_->DeleteAllPasswords();
  if (c.opened_with != nullptr) session_->AddPassword(c.opened_with);
  directory_ = OpenDirectory();
  if (!c.opens) {
    EXPECT_EQ(EngineErrorOf([&] { OpenTable(directory_, kTable); }),
              kura::KURA_NOTSUFFTABLERIGHTS);
    EXPECT_EQ(directory_->DataTableCount(), 0u);
    return;
  }
  auto cursor = NewCursor();
  EXPECT_EQ(cursor->RecordCount(), 3);
  EXPECT_EQ(FirstMemo(*cursor), Bytes(Memo(1)));
  EXPECT_TRUE(kura::CheckTable(cursor->DataTable()).Clean());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PasswordTest,
    testing::Values(PasswordCase{"Right", kPassword, kPassword, true},
                    PasswordCase{"None", kPassword, nullptr, false},
                    PasswordCase{"Wrong", kPassword, "Kura-Geheim2", false},
                    PasswordCase{"OtherCase", kPassword, "kura-geheim", false},
                    PasswordCase{"BlanksKept", " pw\t", " pw\t", true},
                    PasswordCase{"BlanksNotTrimmed", " pw\t", "pw", false}),
    [](const testing::TestParamInfo<PasswordCase>& info) { return std::string(info.param.name); });

struct CreationCase {
  const char* name;
  std::string password;
  int32_t index_page_size;
  int32_t blob_block_size;
  uint16_t error;  // 0: created
};

class CreationTest : public SessionFixture, public testing::WithParamInterface<CreationCase> {};

// Refused tables leave no file behind; sizes that would leave bytes of every page or block in
// clear are refused only for encrypted tables.
TEST_P(CreationTest, ChecksThePasswordAndTheUnitSizes) {
  const CreationCase& c = GetParam();
  kura::TTableDescription d;
  d.Fields = {MakeField("Code", kura::dtString, 0, 8), MakeField("Memo", kura::dtBlob, kura::fsMemo)};
  d.IndexPageSize = c.index_page_size;
  d.BlobBlockSize = c.blob_block_size;
  if (c.password != "<none>") d.Password = c.password;
  EXPECT_EQ(EngineErrorOf([&] { kura::CreateTable(&engine_, dir_.engine(), "T", d); }), c.error);
  for (const char* extension : {".dat", ".idx", ".blb"}) {
    EXPECT_EQ(engine_.FileExists(dir_.EnginePath(std::string("T") + extension), false),
              c.error == 0)
        << extension;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CreationTest,
    testing::Values(
        CreationCase{"Plain", "<none>", 1024, 512, 0},
        CreationCase{"Encrypted", "pw", 1024, 512, 0},
        CreationCase{"Empty", "", 1024, 512, kura::KURA_INVALIDPASSWORD},
        CreationCase{"OnlyBlanksAndControls", " \t\r\n ", 1024, 512, kura::KURA_INVALIDPASSWORD},
        CreationCase{"Longest", " " + std::string(128, 'x') + "\t", 1024, 512, 0},
        CreationCase{"TooLong", std::string(129, 'x'), 1024, 512, kura::KURA_INVALIDPASSWORD},
        CreationCase{"OddPagePlain", "<none>", 1028, 512, 0},
        CreationCase{"OddPageEncrypted", "pw", 1028, 512, kura::KURA_INDEXLIMIT},
        CreationCase{"OddBlockPlain", "<none>", 1024, 100, 0},
        CreationCase{"OddBlockEncrypted", "pw", 1024, 100, kura::KURA_BLOBLIMIT}),
    [](const testing::TestParamInfo<CreationCase>& info) { return std::string(info.param.name); });

// Under code page 932 the key is the digest of the password's Shift_JIS bytes, and the length
// limit counts characters, not bytes.
TEST_F(TableEncryptionTest, AMultibytePasswordIsKeyedByItsCodePageBytes) {
  ScopedCodePage code_page(932);
  const std::string password = platform::Utf8ToAnsi("秘密の鍵");
  ASSERT_EQ(password, "\x94\xE9\x96\xA7\x82\xCC\x8C\xAE");
  MakeFilledTable(password);
  const std::string data = Read(".dat");
  const kura::TDataHeader header = kura::TDataHeader::Decode(At(data, 0));
  EXPECT_EQ(Decipher(KeyOf(password), header.Digest.data(), 16), KeyOf(password));

  session_->DeleteAllPasswords();
  session_->AddPassword(password);
  directory_ = OpenDirectory();
  auto cursor = NewCursor();
  EXPECT_EQ(FirstMemo(*cursor), Bytes(Memo(1)));
  cursor.reset();

  // 100 double-byte characters: 200 bytes, within the limit of 128 characters.
  std::string long_password;
  for (int i = 0; i < 100; ++i) long_password += "\x8C\xAE";
  kura::TTableDescription d;
  d.Fields = {MakeField("Code", kura::dtString, 0, 8)};
  d.Password = long_password;
  EXPECT_EQ(EngineErrorOf([&] { kura::CreateTable(&engine_, dir_.engine(), "Long", d); }), 0);
}

// Tables made before the size checks may have BLOB blocks (or pages) that are no multiple of 8;
// their last bytes were always stored in clear, and they still read and write.
TEST_F(TableEncryptionTest, BlocksOfAnOddSizeKeepTheirLastBytesInClear) {
  MakeTable({.block_size = 100});
  {
    auto cursor = NewCursor();
    Append(*cursor, "R1", Pattern(200, 3), Pattern(30, 9));
  }
  session_->CloseDataDirectory(directory_);

  // Encipher the plain table unit by unit, as a writer of such a table did.
  kura::TDataPassword key(&engine_, nullptr);
  key.Initialize("pw");
  const auto bytes = [](std::string& file, size_t at) { return reinterpret_cast<uint8_t*>(&file[at]); };
  std::string data = Read(".dat");
  const kura::TDataHeader header = kura::TDataHeader::Decode(At(data, 0));
  data[kura::data_header_offsets::kEncrypted] = 1;
  key.GetCheckValue(bytes(data, kura::data_header_offsets::kDigest));
  const size_t definitions = kFieldDefinitionSize * header.FieldCount;
  key.Encrypt(bytes(data, kura::kDataHeaderSize), definitions);
  for (size_t at = kura::kDataHeaderSize + definitions; at < data.size(); at += header.RecordLength) {
    key.Encrypt(bytes(data, at), header.RecordLength);
  }
  std::string index = Read(".idx");
  key.Encrypt(bytes(index, 0), kura::kIndexHeaderSize);
  key.Encrypt(bytes(index, kura::kIndexHeaderSize), kura::kIndexDefinitionsAreaSize);
  for (size_t at = kura::kIndexFileHeaderSize; at < index.size(); at += header.IndexPageSize) {
    key.Encrypt(bytes(index, at), header.IndexPageSize);
  }
  std::string blob = Read(".blb");
  const std::string plain_blob = blob;
  key.Encrypt(bytes(blob, 0), kura::kBlobHeaderSize);
  for (size_t at = kura::kBlobHeaderSize; at < blob.size(); at += 100) key.Encrypt(bytes(blob, at), 100);
  const std::string base = dir_.NativePath(kTable);
  WriteNativeFile(base + ".dat", data);
  WriteNativeFile(base + ".idx", index);
  WriteNativeFile(base + ".blb", blob);

  session_->AddPassword("pw");
  directory_ = OpenDirectory();
  auto cursor = NewCursor();
  EXPECT_EQ(FirstMemo(*cursor), Pattern(200, 3));
  Append(*cursor, "R2", Pattern(150, 5), Pattern(99, 7));
  EXPECT_TRUE(kura::CheckTable(cursor->DataTable()).Clean());
  cursor.reset();

  // Every block of the file as written now: its first 96 bytes are one enciphered unit, its
  // last 4 are plain; the blocks the first record kept are as they were before.
  blob = Read(".blb");
  ASSERT_GE(blob.size(), plain_blob.size());
  const ByteVector digest = KeyOf("pw");
  for (size_t at = kura::kBlobHeaderSize; at + 100 <= blob.size(); at += 100) {
    SCOPED_TRACE("block at " + std::to_string(at));
    const ByteVector block = Decipher(digest, At(blob, at), 100);
    const kura::TBlockHeader block_header = kura::TBlockHeader::Decode(block.data());
    EXPECT_LE(block_header.Length, 100 - kura::kBlockHeaderSize);
    if (at + 100 <= plain_blob.size()) {
      EXPECT_EQ(block, ByteVector(At(plain_blob, at), At(plain_blob, at) + 100));
    }
  }
}

// A host cipher: every byte xor 0xA5, counting the blocks it is given.
class XorContext : public kura::TCryptoContext {
 public:
  void EncryptBlock(uint8_t block[8]) override { Flip(block); }
  void DecryptBlock(uint8_t block[8]) override { Flip(block); }
  void Reset() override { ++resets; }
  int blocks = 0;
  int resets = 0;

 private:
  void Flip(uint8_t block[8]) {
    ++blocks;
    for (int i = 0; i < 8; ++i) block[i] ^= 0xA5;
  }
};

ByteVector Flipped(const uint8_t* bytes, size_t size) {
  ByteVector plain(bytes, bytes + size);
  for (size_t i = 0; i < size / 8 * 8; ++i) plain[i] ^= 0xA5;
  return plain;
}

TEST_F(TableEncryptionTest, AHostCipherEnciphersEveryUnit) {
  auto host = std::make_shared<XorContext>();
  engine_.SetCryptoInitHook([&](const uint8_t*, size_t) { return host; });
  MakeFilledTable();
  EXPECT_GT(host->blocks, 0);

  const std::string data = Read(".dat");
  const kura::TDataHeader header = kura::TDataHeader::Decode(At(data, 0));
  EXPECT_EQ(Flipped(header.Digest.data(), 16), KeyOf(kPassword));
  EXPECT_EQ(kura::TFieldDefinition::Decode(Flipped(At(data, kura::kDataHeaderSize), 768).data())
                .FieldName,
            "Code");
  const std::string index = Read(".idx");
  EXPECT_EQ(kura::TIndexHeader::Decode(Flipped(At(index, 0), kura::kIndexHeaderSize).data())
                .VersionNum,
            kura::kIndexFileVersion);
  const std::string blob = Read(".blb");
  EXPECT_EQ(kura::TBlobHeader::Decode(Flipped(At(blob, 0), kura::kBlobHeaderSize).data())
                .VersionNum,
            kura::kBlobFileVersion);

  // Read back through the hook.
  directory_ = OpenDirectory();
  auto cursor = NewCursor();
  EXPECT_EQ(FirstMemo(*cursor), Bytes(Memo(1)));
  EXPECT_TRUE(kura::CheckTable(cursor->DataTable()).Clean());
}

}  // namespace
}  // namespace kura_test
