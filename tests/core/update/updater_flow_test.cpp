// The whole update against a local HTTPS stand-in of the maker's service: the manifest check,
// the download with its progress, the signature, the install, and the installed program
// running as a restart would start it; a tampered or mislabelled release leaves the installed
// version as it was.
#include <gtest/gtest.h>

#include <cstdlib>

#include "util/json.h"

#include "support/result_matchers.h"
#include "support/standin_server.h"
#include "support/temp_dir.h"
#include "update/updater.h"
#include "update/version.h"
#include "update_test_util.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::update {
namespace {

namespace fs = std::filesystem;
using quip::test::TempDir;

const std::string kBase = "https://api.quipstack.app";

// Holds the maker's key pair twice: key signs what publish announces, and pub is the parsed public
// half that the updater checks against. A test can swap key alone to get releases signed by
// someone else. The service answers for the same host name that kBase uses.
class UpdaterFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!quip::test::have_minisign()) GTEST_SKIP() << "minisign is not installed";
    service.set_env("QUIP_TEST", "1");
    key = quip::test::make_key_pair(dir.path(), "maker");
    auto k = parse_public_key(key.pub_text());
    ASSERT_THAT(k, IsOk());
    pub = *k;
  }
  // A stub release whose program leaves a mark when it runs.
  std::string release_zip(const std::string& version, const std::string& name) {
    fs::path zip = dir / name;
    // QUIP_MARK is expanded when the installed script runs, so the test can choose the mark file
    // at that time.
    quip::test::write_zip(zip, {{"quipstack", "#!/bin/sh\necho " + version + " > \"$QUIP_MARK\"\n", 0100755},
                                {"share/notes.txt", "release " + version}});
    return quip::test::read_all(zip);
  }
  // Announces a release: signs the bytes with the current key and replaces the manifest reply with
  // one holding their size and signature. It does not serve the archive. The caller registers the
  // returned path itself, and so can serve bytes other than the signed ones.
  std::string publish(const std::string& version, const std::string& bytes, const std::string& comment) {
    fs::path f = dir / ("pub-" + version + ".zip");
    quip::test::write_all(f, bytes);
    std::string sig = quip::test::sign_file(key, f, comment);
    nlohmann::json m = {{"version", version}, {"notes", "Notes"}, {"pub_date", "2026-12-01"},
                        {"platforms", {{"linux-x86_64", {{"url", kBase + "/releases/" + version + ".zip"},
                                                          {"size", bytes.size()}, {"signature", sig}}}}}};
    service.reply("GET /updates/latest.json", 200, m.dump(), "application/octet-stream");
    return "/releases/" + version + ".zip";
  }
  Result<std::optional<Release>> check(const std::string& running) {
    return check_for_update(net::HttpClient(net::ClientOptions{}), kBase, running);
  }

  TempDir dir;
  quip::test::StandInServer service{quip::test::StandInServer::Tls::Yes, {"api.quipstack.app"}};
  quip::test::KeyPair key;
  PublicKey pub;
};

TEST_F(UpdaterFlow, ANewerSignedReleaseInstallsAndRunsAfterTheRestart) {
  // Nothing is published yet, so the manifest request gets a 404 whose status text must reach the
  // caller. This has to come before publish.
  EXPECT_EQ(check("0.1.15").error(), "Couldn't reach Quipstack: 404 Not Found");
  std::string bytes = release_zip("0.2.0", "r.zip");
  service.reply("GET " + publish("0.2.0", bytes, "timestamp:1 version:0.2.0"), 200, bytes, "application/octet-stream");
  // Running the published version already is a success with an empty result, not an error.
  auto none = check("0.2.0");
  ASSERT_THAT(none, IsOk());
  EXPECT_FALSE(none->has_value());
  auto found = check("0.1.15");
  ASSERT_THAT(found, IsOk());
  ASSERT_TRUE(found->has_value());
  const Release& r = **found;
  EXPECT_EQ(r.version, "0.2.0");

  fs::path app = dir / "app";
  uint64_t started = 0, received = 0;
  int finished = 0;
  // Started carries the full size, while Progress carries the bytes since the last event, so the
  // progress values are added up and must reach the same total. Finished must arrive exactly once.
  auto st = download_and_install(net::HttpClient(net::ClientOptions{}), r, "0.1.15", pub, app, [&](const InstallEvent& e) {
    if (e.kind == InstallEvent::Started) started = e.value;
    if (e.kind == InstallEvent::Progress) received += e.value;
    if (e.kind == InstallEvent::Finished) finished++;
  });
  ASSERT_THAT(st, IsOk());
  EXPECT_EQ(started, bytes.size());
  EXPECT_EQ(received, bytes.size());
  EXPECT_EQ(finished, 1);
  EXPECT_FALSE(fs::exists(app / "download.zip.part"));
  auto program = installed_program(app);
  ASSERT_TRUE(program.has_value());
  fs::path mark = dir / "mark";
  std::string cmd = "QUIP_MARK='" + mark.string() + "' '" + program->string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(quip::test::read_all(mark), "0.2.0\n");
}

TEST_F(UpdaterFlow, TamperedOrMislabelledReleasesLeaveTheOldVersion) {
  fs::path app = dir / "app";
  quip::test::write_zip(dir / "old.zip", {{"quipstack", "old", 0100755}});
  ASSERT_THAT(install_release(dir / "old.zip", app, "0.1.15"), IsOk());
  net::HttpClient http{net::ClientOptions{}};
  // Signs and announces signed_bytes but serves the bytes in served, then updates from 0.1.15. The
  // returned Status is the first failure from the check or the install, or "none" if no newer
  // release was found.
  auto attempt = [&](const std::string& served, const std::string& signed_bytes, const std::string& comment,
                     const std::string& version = "0.2.0") -> Status {
    service.reply("GET " + publish(version, signed_bytes, comment), 200, served, "application/octet-stream");
    auto found = check("0.1.15");
    if (!found.ok()) return error(found.error());
    if (!found->has_value()) return error("none");
    return download_and_install(http, **found, "0.1.15", pub, app, {});
  };
  std::string good = release_zip("0.2.0", "good.zip");
  std::string tampered = good;
  // One flipped bit keeps the length equal to the size in the manifest, so the size cannot give
  // the change away and the signature has to.
  tampered[tampered.size() / 2] ^= 0x20;
  // One byte more than the manifest announces, since publish records the size of the signed bytes.
  std::string longer = good + "x";

  auto a = attempt(tampered, good, "version:0.2.0");
  EXPECT_EQ(a.error(), kBadSignature);
  auto b = attempt(longer, good, "version:0.2.0");
  EXPECT_FALSE(b.ok());
  // Bytes and signature are both genuine here. The refusal comes from the trusted comment naming
  // 0.1.0 while the manifest offers 0.2.0, which stops an old signed release from being passed off
  // as a new one.
  auto c = attempt(good, good, "version:0.1.0");  // a signed release labelled with another version
  EXPECT_EQ(c.error(), kBadSignature);
  auto other = quip::test::make_key_pair(dir.path(), "other");
  // publish now signs with the other pair while pub stays the maker's. The second swap comes
  // before the assertions, so the fixture has its own key back even if one of them fails.
  std::swap(key, other);
  auto d = attempt(good, good, "version:0.2.0");
  std::swap(key, other);
  ASSERT_FALSE(d.ok());
  EXPECT_NE(d.error().find("another key"), std::string::npos);
  EXPECT_EQ(current_version_folder(app), "0.1.15");
  EXPECT_EQ(quip::test::read_all(app / "current/quipstack"), "old");
  EXPECT_FALSE(fs::exists(app / "0.2.0"));
  EXPECT_FALSE(fs::exists(app / "download.zip.part"));
  // A release not newer than the running version is never installed, whatever the manifest says.
  Release same;
  same.version = "0.1.15";
  same.url = kBase + "/x.zip";
  same.size = 1;
  EXPECT_FALSE(download_and_install(http, same, "0.1.15", pub, app, {}).ok());
}

// Plain http is taken only from 127.0.0.1, on every hop: a manifest or a download that the local
// service sends on to another host's plain http is refused before anything is asked there, and
// nothing is installed; a redirect that stays on 127.0.0.1 is followed and installs. Every host
// name reaches the one local server, so a followed hop would be served.
TEST_F(UpdaterFlow, RedirectsKeepTheAddressRule) {
  quip::test::StandInServer local;
  local.take_all_hosts();
  const std::string mirror = "http://mirror.example:" + std::to_string(local.port());
  const std::string bytes = release_zip("0.2.0", "r.zip");
  quip::test::write_all(dir / "signed.zip", bytes);
  // The signature, size and version all fit the bytes, so a followed redirect would end in a
  // working install. The refusal can then only be due to the address.
  const std::string sig = quip::test::sign_file(key, dir / "signed.zip", "version:0.2.0");
  auto manifest = [&](const std::string& url) {
    return nlohmann::json{{"version", "0.2.0"},
                          {"platforms", {{"linux-x86_64", {{"url", url}, {"size", bytes.size()}, {"signature", sig}}}}}}
        .dump();
  };
  local.reply("GET /updates/latest.json", 200, manifest(local.url("/releases/0.2.0.zip")));
  // Both release paths lead to the same archive under /mirror. This one goes there through another
  // host name, the next through a relative path that stays on 127.0.0.1.
  local.redirect("GET /releases/0.2.0.zip", mirror + "/mirror/0.2.0.zip");
  local.redirect("GET /releases/local.zip", "/mirror/0.2.0.zip");
  local.reply("GET /mirror/0.2.0.zip", 200, bytes, "application/octet-stream");
  net::HttpClient http{net::ClientOptions{}};
  const fs::path app = dir / "app";

  auto found = check_for_update(http, local.origin(), "0.1.15");
  ASSERT_THAT(found, IsOk());
  ASSERT_TRUE(found->has_value());
  auto refused = download_and_install(http, **found, "0.1.15", pub, app, {});
  ASSERT_THAT(refused, ErrorIs(kDownloadRedirectRefused));
  EXPECT_FALSE(installed_program(app).has_value());
  EXPECT_FALSE(fs::exists(app / "0.2.0"));
  EXPECT_FALSE(fs::exists(app / "download.zip.part"));
  for (const auto& seen : local.seen()) EXPECT_NE(seen.host, "mirror.example") << seen.path;

  // From here the manifest request itself is sent on to the other host, which has its own error,
  // distinct from that of the download.
  local.redirect("GET /updates/latest.json", mirror + "/updates/latest.json");
  auto sent_on = check_for_update(http, local.origin(), "0.1.15");
  ASSERT_THAT(sent_on, ErrorIs(kManifestRedirectRefused));
  for (const auto& seen : local.seen()) EXPECT_NE(seen.host, "mirror.example") << seen.path;

  // A redirect that stays on this computer is followed.
  local.reply("GET /updates/latest.json", 200, manifest(local.url("/releases/local.zip")));
  // The plain reply has taken the place of the manifest's redirect, and the release path is now
  // the one that redirects within 127.0.0.1.
  auto local_found = check_for_update(http, local.origin(), "0.1.15");
  ASSERT_THAT(local_found, IsOk());
  ASSERT_TRUE(local_found->has_value());
  auto installed = download_and_install(http, **local_found, "0.1.15", pub, app, {});
  ASSERT_THAT(installed, IsOk());
  EXPECT_EQ(current_version_folder(app), "0.2.0");
}

}  // namespace
}  // namespace quip::update
