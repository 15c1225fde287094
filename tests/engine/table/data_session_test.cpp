/*
 * Tests the session's password list, the use of those passwords when opening encrypted tables, and
 * how the engine owns and resets its sessions. The fixture supplies engine_, session_ and dir_,
 * with helpers that create, open and close tables. EngineErrorOf runs a lambda and returns the
 * engine error it raised, or 0 when nothing failed. Before each test, EncryptedTableTest rewrites
 * a freshly created plain table on disk into an encrypted one, so every open in those tests has to
 * find its key through the session or its password callback. The last test runs its checks in a
 * child process under another user and reads the outcome from the exit status.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/table/data_directory.h"
#include "engine/table/data_password.h"
#include "engine/table/data_session.h"
#include "engine/table/data_table.h"
#include "engine/io/error_codes.h"
#include "engine/format/data_header.h"
#include "engine/format/index_header.h"
#include "engine/base/md5.h"
#include "tests/support/child_process.h"
#include "tests/support/process_identity.h"
#include "tests/support/session_fixture.h"

namespace {

using kura::TDataDirectory;
using kura::TDataPassword;
using kura::TDataSession;
using kura::TDataTable;
using kura_test::EngineErrorOf;

class SessionTest : public kura_test::SessionFixture {};

TEST_F(SessionTest, PasswordsMoveBetweenListAndStackKeepingTheirKeys) {
  // The empty text and the repeated "Secret" add nothing, while "secret" differs only in case and
  // counts as its own password, which is why the count checked below is 2.
  session_->AddPassword("");
  session_->AddPassword("Secret");
  session_->AddPassword("Secret");
  session_->AddPassword("secret");
  EXPECT_EQ(session_->PasswordCount(), 2u);
  // The pointer is kept so the test can show later that adding "Secret" again returns this very
  // object instead of a new one.
  TDataPassword* secret = session_->GetDataPassword("Secret");
  ASSERT_NE(secret, nullptr);
  EXPECT_EQ(secret->Digest(), kura::MD5Digest("Secret"));

  // Only the exact-case password goes; its lowercase twin stays findable.
  session_->DeletePassword("Secret");
  EXPECT_FALSE(session_->CheckForPassword("Secret"));
  EXPECT_TRUE(session_->CheckForPassword("secret"));
  // Back from the stack: the same object, so tables sharing its key keep working.
  session_->AddPassword("Secret");
  EXPECT_EQ(session_->GetDataPassword("Secret"), secret);
  session_->DeleteAllPasswords();
  EXPECT_EQ(session_->PasswordCount(), 0u);
}

// A password fits a table when its key deciphers the stored check value to its own digest;
// the text is case-sensitive.
TEST_F(SessionTest, CheckValueIdentifiesItsPassword) {
  // Two passwords that differ only in case, so the check value can be shown to fit exactly one of
  // them.
  session_->AddPassword("Kura");
  session_->AddPassword("kura");
  uint8_t check[16];
  // The check value is 16 bytes and is not the plain digest, yet FindPasswordForDigest maps it
  // back to the right object.
  session_->GetDataPassword("Kura")->GetCheckValue(check);
  uint8_t digest[16];
  kura::MD5Digest("Kura").ToBytes(digest);
  EXPECT_NE(std::vector<uint8_t>(check, check + 16), std::vector<uint8_t>(digest, digest + 16));
  EXPECT_EQ(session_->FindPasswordForDigest(check), session_->GetDataPassword("Kura"));
  EXPECT_FALSE(session_->GetDataPassword("kura")->CompareDigest(check));
  // Once the only fitting password is gone, the lookup returns null instead of another password.
  session_->DeletePassword("Kura");
  EXPECT_EQ(session_->FindPasswordForDigest(check), nullptr);
}

// An encrypted table (made here from a plain one: header flag and check value set, every other
// unit enciphered) and the ways its open finds or does not find the key.
class EncryptedTableTest : public SessionTest {
 protected:
  // The key is a local object that is never added to the session, so each test starts without the
  // fitting password unless it adds the text itself.
  void SetUp() override {
    CreateTable("Secret");
    kura::TDataPassword key(&engine_, nullptr);
    key.Initialize("open sesame");
    std::string data = kura_test::ReadNativeFile(dir_.NativePath("Secret.dat"));
    std::string index = kura_test::ReadNativeFile(dir_.NativePath("Secret.idx"));
    // Gives a pointer into the string's own buffer, so GetCheckValue and Encrypt write straight
    // into the file image that is written back.
    auto bytes = [](std::string& s, size_t at) { return reinterpret_cast<uint8_t*>(&s[at]); };
    data[kura::data_header_offsets::kEncrypted] = 1;
    key.GetCheckValue(bytes(data, kura::data_header_offsets::kDigest));
    // The data header stays readable and only the bytes after it are enciphered, in place.
    key.Encrypt(bytes(data, kura::kDataHeaderSize), data.size() - kura::kDataHeaderSize);
    // The index is enciphered in two calls, first its header and then the rest of the file header;
    // bytes past kIndexFileHeaderSize are left as they are.
    key.Encrypt(bytes(index, 0), kura::kIndexHeaderSize);
    key.Encrypt(bytes(index, kura::kIndexHeaderSize),
                kura::kIndexFileHeaderSize - kura::kIndexHeaderSize);
    kura_test::WriteNativeFile(dir_.NativePath("Secret.dat"), data);
    kura_test::WriteNativeFile(dir_.NativePath("Secret.idx"), index);
    // The directory is opened only after both files hold their encrypted form.
    directory_ = OpenDirectory();
  }
  // If the open throws, table_ keeps its null value and the error code is returned.
  uint16_t OpenError() {
    return EngineErrorOf([&] { table_ = OpenTable(directory_, "Secret"); });
  }

  TDataDirectory* directory_ = nullptr;
  TDataTable* table_ = nullptr;
  int asked_ = 0;
};

TEST_F(EncryptedTableTest, OpensWithoutAskingWhenTheSessionHoldsThePassword) {
  session_->AddPassword("wrong");
  session_->AddPassword("open sesame");
  // The callback would count any call, so asked_ staying 0 shows the session's own passwords are
  // tried first, with the wrong one skipped.
  session_->SetPasswordCallback([&](TDataSession&) { return ++asked_ > 0; });
  EXPECT_EQ(OpenError(), 0);
  EXPECT_EQ(asked_, 0);
  EXPECT_EQ(table_->DataFile()->FieldDefinitions()[0].FieldName, "Code");
  EXPECT_EQ(table_->DataPassword()->Password(), "open sesame");
}

TEST_F(EncryptedTableTest, HookIsAskedUntilItGivesAFittingPassword) {
  session_->SetPasswordCallback([&](TDataSession& s) {
    // The first call adds a password that does not fit and asks for a retry; the second adds the
    // right one, so the open succeeds after exactly two calls.
    s.AddPassword(++asked_ == 1 ? "guess" : "open sesame");
    return true;
  });
  EXPECT_EQ(OpenError(), 0);
  EXPECT_EQ(asked_, 2);
}

// One refusal scenario: whether a hook is set, whether it asks for another try, and whether each
// call adds one more wrong password.
struct RefusalCase {
  const char* name;
  bool with_hook;
  bool hook_answer;
  bool hook_adds;
};

class EncryptedRefusalTest : public EncryptedTableTest,
                             public testing::WithParamInterface<RefusalCase> {};

// Without a fitting password the open fails with KURA_NOTSUFFTABLERIGHTS and leaves nothing open; a
// hook that keeps answering "try again" without adding a password cannot make the open loop
// forever.
TEST_P(EncryptedRefusalTest, OpenFailsCleanly) {
  const RefusalCase& c = GetParam();
  session_->AddPassword("wrong");
  if (c.with_hook) {
    session_->SetPasswordCallback([&](TDataSession& s) {
      if (c.hook_adds) s.AddPassword("another " + std::to_string(++asked_));
      // asked_ only grows when the hook adds, so in HookAddsNothing the hook answers true every
      // time and the open itself has to stop; asked_ < 5 bounds HookAddsOnlyWrongOnes.
      return c.hook_answer && asked_ < 5;
    });
  }
  EXPECT_EQ(OpenError(), kura::KURA_NOTSUFFTABLERIGHTS);
  EXPECT_EQ(directory_->DataTableCount(), 0u);
  EXPECT_EQ(table_, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, EncryptedRefusalTest,
                         testing::Values(RefusalCase{"NoHook", false, false, false},
                                         RefusalCase{"HookGivesUp", true, false, true},
                                         RefusalCase{"HookAddsNothing", true, true, false},
                                         RefusalCase{"HookAddsOnlyWrongOnes", true, true, true}),
                         [](const testing::TestParamInfo<RefusalCase>& info) {
                           return info.param.name;
                         });

// The second session opens T exclusively, so the first session's shared open is refused until that
// session is closed.
TEST_F(SessionTest, EngineOwnsItsSessionsAndResetClosesEverything) {
  CreateTable("T");
  TDataSession* second = engine_.StartDataSession("Second");
  EXPECT_EQ(engine_.DataSessionCount(), 2u);
  OpenTable(second->OpenDataDirectory("db", dir_.engine(), false), "T", true);
  EXPECT_EQ(EngineErrorOf([&] { OpenTable(OpenDirectory(), "T"); }), kura::KURA_OSEACCES);
  engine_.CloseDataSession(second);
  EXPECT_EQ(engine_.DataSessionCount(), 1u);
  TDataDirectory* directory = OpenDirectory();
  OpenTable(directory, "T", true);
  // Reset closes every session, the fixture's session_ included, which is why the count drops to
  // 0.
  engine_.Reset();
  EXPECT_EQ(engine_.DataSessionCount(), 0u);
  // Nothing of the closed sessions holds the files any more.
  kura_test::SeparateTable other(dir_.engine(), "T");
  EXPECT_TRUE(other.table->IsOpen());
}

// A directory the user may not write: no lock file appears, the directory and its tables are
// read-only, transactions do nothing and write checks refuse. Runs as an unprivileged user.
TEST_F(SessionTest, ReadOnlyDirectoryWorksWithoutALockFile) {
  // Switching users needs root; the modes set next leave the directory and files readable but not
  // writable for the unprivileged user.
  if (!kura_test::RunningAsRoot()) GTEST_SKIP() << "needs root to switch to uid 65534";
  CreateTable("T");
  ASSERT_TRUE(kura_test::SetNativeMode(dir_.native(), 0755));
  for (const char* name : {"T.dat", "T.idx"}) {
    ASSERT_TRUE(kura_test::SetNativeMode(dir_.NativePath(name), 0644));
  }
  // The child's exit status names the first failed check (1 to 7), 100 means the user switch
  // failed, and 0 means every check passed.
  kura_test::ChildProcess child([&] {
    if (!kura_test::DropToNobody()) return 100;
    kura_test::SeparateTable other(dir_.engine(), "T");
    if (!other.directory->ReadOnly()) return 1;
    if (!other.table->ReadOnly() || other.table->MarkedReadOnly()) return 2;
    if (EngineErrorOf([&] { other.directory->CheckNotReadOnly("T"); }) != kura::KURA_OSEACCES) {
      return 3;
    }
    // StartTransaction raises nothing here but leaves no transaction open.
    other.directory->StartTransaction();
    if (other.directory->InTransaction()) return 4;
    if (other.table->ReadLockTable() == kura::TTableChange::Changed ||
        other.table->WriteLockTable() == kura::TTableChange::Changed) {
      return 5;
    }
    // Even a flush forcing both headers and an OS flush reports that nothing was written.
    if (other.table->FlushBuffers(
            {.ForceDataHeader = true, .ForceIndexHeader = true, .ForceOSFlush = true})) {
      return 6;
    }
    return kura_test::NativeFileExists(dir_.NativePath("kura.lck")) ? 7 : 0;
  });
  int status = child.Wait();
  if (status == 100) GTEST_SKIP() << "cannot switch to uid 65534";
  EXPECT_EQ(status, 0);
}

}  // namespace
