// The sync credential through the commands (set_setting seals it, bootstrap opens it, the
// database never holds it), and the own-library marks raised when a private binder goes.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bridge_fixture.h"
#include "store/schema.h"

namespace quip::app::test {
namespace {

namespace fs = std::filesystem;
using SyncSettings = BridgeFixture;

std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST_F(SyncSettings, TheTokenIsStoredSealedAndReadBackClear) {
  const std::string token = "tok-0c1d2e-bearer";
  json identity = {{"id", "u1"}, {"name", "Ann"}, {"token", token}, {"server", "http://127.0.0.1:1"}, {"plan", "free"}};
  ok("set_setting", {{"key", "identity"}, {"value", identity}});
  json boot = ok("bootstrap");
  EXPECT_EQ(boot["settings"]["identity"], identity);
  for (const char* suffix : {"", "-wal"}) {
    fs::path p = state_->library_dir / (std::string(quip::kDatabaseFileName) + suffix);
    if (fs::exists(p)) { EXPECT_EQ(file_text(p).find(token), std::string::npos) << p; }
  }
  // Other settings pass unchanged; an identity without token too.
  ok("set_setting", {{"key", "identity"}, {"value", {{"id", "u2"}, {"name", "Bob"}}}});
  EXPECT_EQ(ok("bootstrap")["settings"]["identity"], json({{"id", "u2"}, {"name", "Bob"}}));
  ok("set_setting", {{"key", "identity"}, {"value", nullptr}});
  EXPECT_TRUE(ok("bootstrap")["settings"]["identity"].is_null());
}

int64_t lib_dirty(quip::AppState& state, const std::string& id) {
  auto lock = state.db->lock();
  auto st = state.db->prepare("SELECT lib_dirty FROM memes WHERE id = ?1");
  st->bind(1, id);
  return st->single_integer().value_or(-1);
}

TEST_F(SyncSettings, DeletingAPrivateBinderMarksItsOwnMemes) {
  json m = ingest(make_png(2, 2, pack_rgba(1, 2, 3)));
  const std::string id = m["id"];
  ok("upsert_binder", {{"binder", {{"id", "p"}, {"name", "Private"}}}});
  ok("set_membership", {{"binderId", "p"}, {"memeId", id}, {"member", true}});
  const int64_t before = lib_dirty(*state_, id);
  ok("delete_binder", {{"id", "p"}, {"dropOthers", false}});
  EXPECT_GT(lib_dirty(*state_, id), before);

  // A shared binder's memberships are not the own library's: no mark.
  ok("upsert_binder", {{"binder", {{"id", "s"}, {"name", "Shared"}, {"shared", true}}}});
  ok("set_membership", {{"binderId", "s"}, {"memeId", id}, {"member", true}});
  const int64_t shared_before = lib_dirty(*state_, id);
  ok("delete_binder", {{"id", "s"}, {"dropOthers", false}});
  EXPECT_EQ(lib_dirty(*state_, id), shared_before);
}

}  // namespace
}  // namespace quip::app::test
