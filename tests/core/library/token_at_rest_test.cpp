// The sync token at rest: sealed in the settings table, so neither the database file, its
// write-ahead log nor a backup archive holds it; a clear token of an earlier version is sealed
// at start without a clear copy left behind; a lost or foreign key reads as no token.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "library/backup.h"
#include "library_test_util.h"
#include "store/library.h"
#include "store/schema.h"
#include "store/settings.h"
#include "store/token_vault.h"
#include "support/library_fixture.h"
#include "support/result_matchers.h"

using quip::test::IsOk;
using quip::test::IsOkAndHolds;
using ::testing::_;
using ::testing::Optional;

namespace quip::library {
namespace {

namespace fs = std::filesystem;

constexpr const char* kToken = "tok-7f3a9c-never-in-a-file";

std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every byte of the database and its log.
bool database_holds(quip::test::TempLibrary& lib, const std::string& needle) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    fs::path p = lib.dir() / (std::string(quip::kDatabaseFileName) + suffix);
    if (fs::exists(p) && file_text(p).find(needle) != std::string::npos) return true;
  }
  return false;
}

std::string identity_json(const std::string& token) {
  return R"({"id":"u1","name":"Ann","token":")" + token + R"(","server":"http://127.0.0.1:1"})";
}

Json stored_identity(quip::test::TempLibrary& lib) {
  auto lock = lib.db().lock();
  auto text = get_setting(lib.db(), kIdentitySettingKey);
  EXPECT_THAT(text, IsOkAndHolds(Optional(_)));
  return Json::parse(**text);
}

TEST(TokenAtRest, SealedTokenIsInNoFileYetOpensWithTheKey) {
  quip::test::TempLibrary lib;
  auto sealed = seal_identity(*lib.state().tokens, Json::parse(identity_json(kToken)));
  ASSERT_THAT(sealed, IsOk());
  {
    auto lock = lib.db().lock();
    ASSERT_THAT(put_setting(lib.db(), kIdentitySettingKey, sealed->dump()), IsOk());
  }
  EXPECT_FALSE(database_holds(lib, kToken));
  Json back = open_identity(*lib.state().tokens, stored_identity(lib));
  EXPECT_EQ(back["token"], kToken);
  EXPECT_EQ(back["id"], "u1");

  const fs::path dest = lib.env().root() / "backup.zip";
  test::ProgressLog log;
  auto progress = log.make();
  ASSERT_THAT(write_backup(lib.db(), lib.dir(), dest, progress), IsOk());
  // The archive's database, unpacked, holds the sealed form only.
  const fs::path out = lib.env().root() / "unpacked";
  fs::create_directories(out);
  test::run_shell("unzip -o -q " + test::quoted(dest.string()) + " -d " + test::quoted(out.string()));
  ASSERT_TRUE(fs::exists(out / quip::kDatabaseFileName));
  EXPECT_EQ(file_text(out / quip::kDatabaseFileName).find(kToken), std::string::npos);
  EXPECT_NE(file_text(out / quip::kDatabaseFileName).find(std::string(kSealedTokenTag)), std::string::npos);
}

TEST(TokenAtRest, ClearTokenOfAnEarlierVersionIsSealedWithNoCopyLeft) {
  quip::test::TempLibrary lib;
  {
    auto lock = lib.db().lock();
    // Some history around it, so the row moves and pages are reused.
    for (int i = 0; i < 50; ++i) ASSERT_THAT(put_setting(lib.db(), "k" + std::to_string(i), "\"" + std::string(200, 'x') + "\""), IsOk());
    ASSERT_THAT(put_setting(lib.db(), kIdentitySettingKey, identity_json(kToken)), IsOk());
  }
  ASSERT_TRUE(database_holds(lib, kToken));  // what an earlier version left
  ASSERT_THAT(seal_clear_identity_at_rest(lib.db(), *lib.state().tokens), IsOk());
  EXPECT_FALSE(database_holds(lib, kToken));
  Json stored = stored_identity(lib);
  EXPECT_TRUE(is_sealed_token(stored["token"].get<std::string>()));
  EXPECT_EQ(open_identity(*lib.state().tokens, stored)["token"], kToken);
  // Nothing to do the second time.
  ASSERT_THAT(seal_clear_identity_at_rest(lib.db(), *lib.state().tokens), IsOk());
  EXPECT_EQ(stored_identity(lib), stored);
}

TEST(TokenAtRest, StartUpSealsAClearToken) {
  quip::test::TempLibrary lib;
  {
    auto lock = lib.db().lock();
    ASSERT_THAT(put_setting(lib.db(), kIdentitySettingKey, identity_json(kToken)), IsOk());
  }
  auto reopened = open_app_state(lib.env().data_home() / kAppIdentifier);
  ASSERT_THAT(reopened, IsOk());
  EXPECT_FALSE(database_holds(lib, kToken));
}

TEST(TokenAtRest, KeyFileIsPrivateAndALostKeyReadsAsNoToken) {
  quip::test::TempLibrary lib;
  auto sealed = seal_identity(*lib.state().tokens, Json::parse(identity_json(kToken)));
  ASSERT_THAT(sealed, IsOk());
  const fs::path dir = lib.env().root() / "config" / kAppIdentifier;
  const fs::path key = dir / kTokenKeyFileName;
  struct stat st {};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Another process (a fresh vault) reads the same key.
  TokenVault again;
  EXPECT_EQ(open_identity(again, *sealed)["token"], kToken);

  // A key readable by others is narrowed before use.
  ::chmod(key.c_str(), 0644);
  TokenVault narrowed;
  EXPECT_EQ(open_identity(narrowed, *sealed)["token"], kToken);
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The key is gone: the identity reads without a token, the rest unchanged.
  fs::remove(key);
  TokenVault lost;
  Json read = open_identity(lost, *sealed);
  EXPECT_FALSE(read.contains("token"));
  EXPECT_EQ(read["id"], "u1");

  // Another key (the library restored elsewhere): the same.
  TokenVault other;
  ASSERT_THAT(other.key(true), IsOk());
  EXPECT_FALSE(open_identity(other, *sealed).contains("token"));
}

TEST(TokenAtRest, RefusesAKeyLinkAndAKeyFolderInsideTheLibrary) {
  quip::test::TempLibrary lib;
  const fs::path dir = lib.env().root() / "config" / kAppIdentifier;
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  quip::test::write_file(lib.env().root() / "elsewhere", std::string(32, 'k'));
  fs::create_symlink(lib.env().root() / "elsewhere", dir / kTokenKeyFileName);
  TokenVault linked;
  EXPECT_FALSE(linked.key(true).ok());

  TokenVault inside(lib.dir() / "keys");
  inside.set_library_dir(lib.dir());
  EXPECT_FALSE(inside.key(true).ok());
  EXPECT_FALSE(fs::exists(lib.dir() / "keys"));
}

TEST(TokenAtRest, SealedTextsOpenOnlyUnchangedAndWithTheirKey) {
  TokenKey k{};
  k.fill(7);
  auto s = seal_token(k, "secret");
  ASSERT_THAT(s, IsOk());
  EXPECT_EQ(open_token(k, *s), "secret");
  EXPECT_NE(*seal_token(k, "secret"), *s);  // a fresh nonce each time
  std::string tampered = *s;
  const size_t at = kSealedTokenTag.size() + 20;  // inside the ciphertext, every bit in use
  tampered[at] = tampered[at] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(open_token(k, tampered).has_value());
  TokenKey other{};
  EXPECT_FALSE(open_token(other, *s).has_value());
  EXPECT_FALSE(open_token(k, "plain").has_value());
  EXPECT_FALSE(open_token(k, std::string(kSealedTokenTag) + "!!!").has_value());
}

}  // namespace
}  // namespace quip::library
