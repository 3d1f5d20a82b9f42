// Versions and the manifest, minisign checks, unpacking rules and the swap of app/current.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "util/json.h"

#include "support/result_matchers.h"
#include "support/temp_dir.h"
#include "update/install.h"
#include "update/manifest.h"
#include "update/minisign.h"
#include "update/version.h"
#include "update_test_util.h"

using quip::test::IsOk;

namespace quip::update {
namespace {

namespace fs = std::filesystem;
using quip::test::TempDir;
using quip::test::ZipItem;

// Versions compare part by part as numbers, with missing parts read as zero: 0.1.9 is older than
// 0.1.15, and 1.2 equals 1.2.0. A leading v is accepted. If either side does not parse, such as an
// empty string, 1..2, a -beta suffix or five parts, the answer is false, so an unreadable version
// never counts as an update.
TEST(Version, OrderAndRefusals) {
  struct Case { const char* a; const char* b; bool newer; } cases[] = {
      {"0.1.16", "0.1.15", true}, {"0.1.15", "0.1.15", false}, {"0.1.9", "0.1.15", false},
      {"0.2", "0.1.99", true},    {"1.2", "1.2.0", false},     {"1.2.0.1", "1.2", true},
      {"v1.0.0", "0.9", true},    {"1.0.0-beta", "0.9", false}, {"", "0.1", false},
      {"1..2", "0.1", false},     {"1.2.3", "garbage", false},  {"1.2.3.4.5", "0.1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_newer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

// The size is a JSON value rather than an integer so that a test can pass a negative number or a
// string. The signature merely has the four-line layout, since parse_manifest is given no file or
// key to check it with.
std::string manifest(const std::string& url, nlohmann::json size = 1234, const std::string& version = "0.2.0") {
  nlohmann::json m = {{"version", version}, {"notes", "Faster.\nFewer bugs."}, {"pub_date", "2026-12-01T00:00:00Z"},
                      {"platforms", {{"linux-x86_64", {{"url", url}, {"size", size},
                                                        {"signature", "untrusted comment: x\nRUQ\ntrusted comment: t\nAA"}}}}}};
  return m.dump();
}

TEST(Manifest, ReadsTheLinuxEntryAndRefusesUnsafeOnes) {
  auto r = parse_manifest(manifest("https://updates.example/q-0.2.0.zip"));
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(r->version, "0.2.0");
  EXPECT_EQ(r->size, 1234u);
  EXPECT_EQ(r->notes, "Faster.\nFewer bugs.");
  EXPECT_THAT(parse_manifest(manifest("http://127.0.0.1:8443/q.zip")), IsOk());
  EXPECT_FALSE(parse_manifest(manifest("http://updates.example/q.zip")).ok());
  EXPECT_FALSE(parse_manifest(manifest("http://localhost/q.zip")).ok());
  EXPECT_FALSE(parse_manifest(manifest("file:///etc/passwd")).ok());
  EXPECT_FALSE(parse_manifest(manifest("https://u:p@updates.example/q.zip")).ok());
  EXPECT_FALSE(parse_manifest(manifest("https://updates.example/q.zip", 0)).ok());
  EXPECT_FALSE(parse_manifest(manifest("https://updates.example/q.zip", 512ull * 1024 * 1024 + 1)).ok());
  EXPECT_FALSE(parse_manifest(manifest("https://updates.example/q.zip", -5)).ok());
  EXPECT_FALSE(parse_manifest(manifest("https://updates.example/q.zip", "12")).ok());
  EXPECT_FALSE(parse_manifest("[1,2]").ok());
  // Leading spaces are legal JSON, so the text itself would parse; it is refused for its length of
  // more than 70 KiB.
  EXPECT_FALSE(parse_manifest(std::string(70 * 1024, ' ') + manifest("https://u.example/q.zip")).ok());
  EXPECT_FALSE(parse_manifest(R"({"version":"0.2.0","platforms":{"windows-x86_64":{}}})").ok());
}

// Each test gets a fresh key pair and a 100003-byte file to sign. Without the minisign program
// SetUp skips, and the test body does not run. check() returns a parse error of the key or
// signature in the same Status as a failed verification.
class Signed : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!quip::test::have_minisign()) GTEST_SKIP() << "minisign is not installed";
    key = quip::test::make_key_pair(dir.path(), "maker");
    file = dir / "release.zip";
    quip::test::write_all(file, std::string(100000, 'q') + "end");
  }
  Status check(const std::string& sig_text, const std::string& key_text, const std::string& bytes) {
    QUIP_TRY(PublicKey k, parse_public_key(key_text));
    QUIP_TRY(Signature s, parse_signature(sig_text));
    Verifier v(k, s);
    // The data goes in as twelve pieces of 7777 bytes and a last one of 6679, so the verifier has
    // to carry its state from one update to the next.
    for (size_t i = 0; i < bytes.size(); i += 7777) v.update(std::string_view(bytes).substr(i, 7777));
    return v.finish();
  }
  TempDir dir;
  quip::test::KeyPair key;
  fs::path file;
};

TEST_F(Signed, GoodSignatureAndEveryTamperedForm) {
  std::string sig = quip::test::sign_file(key, file, "timestamp:1 version:0.2.0");
  std::string bytes = quip::test::read_all(file);
  EXPECT_THAT(check(sig, key.pub_text(), bytes), IsOk());

  // The key as the configuration holds it: the whole key file in Base64.
  std::string pub = key.pub_text();
  static const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string enc;
  for (size_t i = 0; i < pub.size(); i += 3) {
    // Three bytes form a 24-bit number that is cut into four 6-bit indexes. The uint8_t casts keep
    // bytes above 127 from being sign-extended. Bytes past the end count as zero and their
    // characters become padding: a lone final A, 65, gives index 16 twice and so QQ==.
    uint32_t n = uint8_t(pub[i]) << 16 | (i + 1 < pub.size() ? uint8_t(pub[i + 1]) << 8 : 0) | (i + 2 < pub.size() ? uint8_t(pub[i + 2]) : 0);
    enc += b64[n >> 18 & 63];
    enc += b64[n >> 12 & 63];
    enc += i + 1 < pub.size() ? b64[n >> 6 & 63] : '=';
    enc += i + 2 < pub.size() ? b64[n & 63] : '=';
  }
  EXPECT_THAT(check(sig, enc, bytes), IsOk());

  std::string changed = bytes;
  changed[500] ^= 1;
  EXPECT_EQ(check(sig, key.pub_text(), changed).error(), kBadSignature);

  auto other = quip::test::make_key_pair(dir.path(), "other");
  auto r = check(sig, other.pub_text(), bytes);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("another key"), std::string::npos);

  std::string edited = sig;
  auto at = edited.find("version:0.2.0");
  // Both texts are 13 characters long and the file is untouched, so the edit is caught because the
  // signature also covers the trusted comment.
  edited.replace(at, 13, "version:0.9.0");
  EXPECT_EQ(check(edited, key.pub_text(), bytes).error(), kBadSignature);
}

// The version has to match as a whole version: field. The prefix 0.2 does not match 0.2.0, and a
// version inside a file name does not count.
TEST_F(Signed, TheTrustedCommentMustNameTheVersion) {
  auto sig = parse_signature(quip::test::sign_file(key, file, "timestamp:1 version:0.2.0"));
  ASSERT_THAT(sig, IsOk());
  EXPECT_TRUE(comment_names_version(sig->trusted_comment, "0.2.0"));
  EXPECT_FALSE(comment_names_version(sig->trusted_comment, "0.2"));
  EXPECT_FALSE(comment_names_version(sig->trusted_comment, "0.3.0"));
  EXPECT_FALSE(comment_names_version("timestamp:1 file:q-0.2.0.zip", "0.2.0"));
}

TEST_F(Signed, TheLegacyUnhashedFormIsRefused) {
  std::string sig_path = file.string() + ".legacy";
  // The -l option asks minisign for its legacy format, which signs the file itself instead of a
  // hash of it. parse_signature refuses that before any key or content is involved.
  std::string cmd = std::string(QUIP_MINISIGN) + " -S -l -s '" + key.sec.string() + "' -m '" + file.string() +
                    "' -x '" + sig_path + "' -t 'version:0.2.0' >/dev/null 2>&1 </dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_FALSE(parse_signature(quip::test::read_all(sig_path)).ok());
}

const std::string kProgram = "#!/bin/sh\necho hi\n";

TEST(Unpack, RefusesEntriesOutsideTheFolderAndLinks) {
  TempDir dir;
  // Names are judged as written, not by where they would end up: lib/../x resolves inside the
  // folder and is still refused, as are backslash roots and drive prefixes. The program must sit
  // at the archive's root, so bin/quipstack alone is not enough.
  struct Case { const char* what; std::vector<ZipItem> items; bool ok; } cases[] = {
      {"plain release", {{"quipstack", kProgram, 0100755}, {"lib/libx.so", "x"}, {"share/", "", 0, true}}, true},
      {"climbs out", {{"quipstack", kProgram}, {"../evil", "x"}}, false},
      {"climbs inside", {{"quipstack", kProgram}, {"lib/../../evil", "x"}}, false},
      {"dotdot resolving inside", {{"quipstack", kProgram}, {"lib/../x", "x"}}, false},
      {"absolute", {{"quipstack", kProgram}, {"/tmp/evil", "x"}}, false},
      {"backslash root", {{"quipstack", kProgram}, {"\\evil", "x"}}, false},
      {"drive", {{"quipstack", kProgram}, {"C:evil", "x"}}, false},
      {"symbolic link", {{"quipstack", kProgram}, {"lib/link", "/etc/passwd", 0120777}}, false},
      {"no program", {{"lib/libx.so", "x"}}, false},
      {"program in a folder only", {{"bin/quipstack", kProgram}}, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    fs::path zip = dir / ("case" + std::to_string(n) + ".zip");
    fs::path out = dir / ("out" + std::to_string(n++));
    quip::test::write_zip(zip, c.items);
    auto st = unpack_release(zip, out);
    EXPECT_EQ(st.ok(), c.ok) << c.what << (st.ok() ? "" : ": " + st.error());
    if (c.ok) {
      EXPECT_EQ(::access((out / "quipstack").c_str(), X_OK), 0);
      EXPECT_EQ(quip::test::read_all(out / "lib/libx.so"), "x");
    } else {
      // The output folders sit directly under dir, so both ../evil and lib/../../evil would land
      // here.
      EXPECT_FALSE(fs::exists(dir / "evil"));
      // exists follows links, and /etc/passwd is present on a usual Linux system, so a link that
      // had been created would be noticed.
      EXPECT_FALSE(fs::exists(out / "lib/link"));
    }
  }
  EXPECT_FALSE(unpack_release(dir / "missing.zip", dir / "x").ok());
  quip::test::write_all(dir / "not.zip", "not a zip");
  EXPECT_FALSE(unpack_release(dir / "not.zip", dir / "y").ok());
}

// After installing 0.2.0, 0.3.0 and 0.4.0 in turn, only the last two folders remain. The archives
// hold different program texts, so reading through current shows which release is active.
TEST(Install, SwapsCurrentAndKeepsThePreviousVersion) {
  TempDir dir;
  fs::path app = dir / "app";
  fs::path zip1 = dir / "1.zip", zip2 = dir / "2.zip", zip3 = dir / "3.zip";
  quip::test::write_zip(zip1, {{"quipstack", "one"}});
  quip::test::write_zip(zip2, {{"quipstack", "two"}});
  quip::test::write_zip(zip3, {{"quipstack", "three"}});
  ASSERT_THAT(install_release(zip1, app, "0.2.0"), IsOk());
  EXPECT_EQ(current_version_folder(app), "0.2.0");
  ASSERT_TRUE(installed_program(app).has_value());
  EXPECT_EQ(quip::test::read_all(*installed_program(app)), "one");
  ASSERT_THAT(install_release(zip2, app, "0.3.0"), IsOk());
  ASSERT_THAT(install_release(zip3, app, "0.4.0"), IsOk());
  EXPECT_EQ(quip::test::read_all(app / "current/quipstack"), "three");
  EXPECT_TRUE(fs::exists(app / "0.3.0"));   // the previous one stays
  EXPECT_FALSE(fs::exists(app / "0.2.0"));  // older ones go
  EXPECT_FALSE(install_release(zip3, app, "../x").ok());
  EXPECT_FALSE(install_release(zip3, app, "0.4.0").ok());  // already current
  EXPECT_EQ(quip::test::read_all(app / "current/quipstack"), "three");
}

TEST(Install, AFaultAtEachStepLeavesCurrentAsItWas) {
  for (InstallStep step : {InstallStep::Unpack, InstallStep::RenameVersion, InstallStep::LinkCurrent, InstallStep::SwapCurrent}) {
    TempDir dir;
    fs::path app = dir / "app";
    fs::path zip1 = dir / "1.zip", zip2 = dir / "2.zip";
    quip::test::write_zip(zip1, {{"quipstack", "one"}});
    quip::test::write_zip(zip2, {{"quipstack", "two"}});
    ASSERT_THAT(install_release(zip1, app, "0.2.0"), IsOk());
    // Returning true from the hook makes the chosen step fail. Whichever step it is, current must
    // still lead to 0.2.0 and the partly unpacked folder must be gone.
    auto st = install_release(zip2, app, "0.3.0", [&](InstallStep s) { return s == step; });
    EXPECT_FALSE(st.ok()) << int(step);
    EXPECT_EQ(current_version_folder(app), "0.2.0") << int(step);
    EXPECT_EQ(quip::test::read_all(app / "current/quipstack"), "one") << int(step);
    EXPECT_FALSE(fs::exists(app / "0.3.0.part")) << int(step);
    // and a second try then succeeds
    EXPECT_THAT(install_release(zip2, app, "0.3.0"), IsOk()) << int(step);
    // The retry ran without a hook over whatever the fault left behind, so leftovers must not
    // block a later install.
    EXPECT_EQ(quip::test::read_all(app / "current/quipstack"), "two") << int(step);
  }
}

}  // namespace
}  // namespace quip::update
