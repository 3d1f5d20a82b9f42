/*
 * Asks the service for a newer release, and downloads, verifies and installs one. check_for_update
 * fetches the manifest and answers a Release, which the caller may hand to download_and_install.
 * There each chunk goes to a temporary file and to the Verifier alike, and install_release sees
 * the file only once its length and signatures hold. Both requests go through a client that
 * applies release_url_allowed to every address.
 */
#include "update/updater.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "net/status_text.h"
#include "update/version.h"
#include "util/posix_file.h"

namespace quip::update {

namespace fs = std::filesystem;

namespace {

constexpr auto kProgressEvery = std::chrono::milliseconds(120);

std::string reach_text(const net::Failure& f) { return "Couldn't reach Quipstack: " + f.text; }

// The caller's client with the address rule of releases on every hop: a redirect from an
// allowed address to plain http elsewhere is refused before anything is asked there.
net::HttpClient with_release_rule(const net::HttpClient& http) {
  // A copy of the options is changed, so the caller's client keeps its own address rule; in the
  // new client this one replaces it.
  net::ClientOptions options = http.options();
  options.address_allowed = [](std::string_view url) { return release_url_allowed(url); };
  return net::HttpClient(std::move(options));
}

}  // namespace

Result<std::string> manifest_url(const std::string& service_base) {
  // The base is joined as it stands, so it should come without a closing slash.
  std::string url = service_base + "/updates/latest.json";
  if (!release_url_allowed(url)) return error("The update service's address isn't a secure one.");
  return url;
}

// Three outcomes: an error, an empty optional when the service has nothing newer than `running`,
// or the newer release.
Result<std::optional<Release>> check_for_update(const net::HttpClient& http, const std::string& service_base,
                                                std::string_view running) {
  QUIP_TRY(std::string url, manifest_url(service_base));
  auto got = with_release_rule(http).fetch(net::Request{url}, kManifestLimit);
  if (!got.ok()) {
    // An oversized answer and a refused redirect get their own sentences, since the service was
    // reached in both cases.
    if (got.failure.kind == net::FailKind::TooLarge) return error("The update information from Quipstack couldn't be read.");
    if (got.failure.kind == net::FailKind::Refused) return error(kManifestRedirectRefused);
    return error(reach_text(got.failure));
  }
  if (got.value->head.status != 200)
    return error("Couldn't reach Quipstack: " + net::status_text(got.value->head.status));
  QUIP_TRY(Release r, parse_manifest(got.value->body));
  if (!is_newer(r.version, running)) return std::optional<Release>{};
  return std::optional<Release>{std::move(r)};
}

Status download_and_install(const net::HttpClient& http, const Release& release, std::string_view running,
                            const PublicKey& key, const fs::path& app_root, const InstallProgress& progress,
                            const FaultHook& fault) {
  // The tests that need no network come first, so a release that fails one costs no download and
  // leaves no file.
  if (!is_newer(release.version, running)) return error("That version isn't newer than this one.");
  if (!release_url_allowed(release.url)) return error("The update's download address isn't a secure one.");
  QUIP_TRY(Signature sig, parse_signature(release.signature));
  // The manifest itself carries no signature, so its version must agree with the signed comment.
  // That comment is still unproven here; verifier.finish below settles it.
  if (!comment_names_version(sig.trusted_comment, release.version)) return error(kBadSignature);

  std::error_code ec;
  fs::create_directories(app_root, ec);
  if (ec) return error("Couldn't download the update: " + ec.message());
  const fs::path part = app_root / "download.zip.part";
  fs::remove(part, ec);
  UniqueFd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd) return error(std::string("Couldn't download the update: ") + std::strerror(errno));
  // Removes the archive on every way out from here, a successful install included.
  struct Cleanup {
    fs::path path;
    ~Cleanup() {
      std::error_code ignore;
      fs::remove(path, ignore);
    }
  } cleanup{part};

  Verifier verifier(key, sig);
  uint64_t received = 0, unreported = 0;
  bool too_long = false;
  std::string write_error;
  // Set a second back so that the first chunk is reported at once.
  auto last = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  auto head_ok = [&](const net::ResponseHead& h) {
    if (h.status != 200) return false;
    // A reply that states no length passes, and on_chunk then keeps the count. A stated length
    // must match exactly.
    if (h.content_length && *h.content_length != release.size) {
      too_long = *h.content_length > release.size;
      return false;
    }
    if (progress) progress({InstallEvent::Started, release.size});
    return true;
  };
  auto on_chunk = [&](std::string_view chunk) {
    // Tested before writing, so the file never outgrows the stated size: with 900 of 1000 bytes
    // in, a chunk of 200 is dropped whole.
    if (received + chunk.size() > release.size) {
      too_long = true;
      return false;
    }
    if (auto written = write_all(fd.get(), chunk); !written.ok()) {
      write_error = written.error();
      return false;
    }
    // Fed only after the write succeeded, so the digest covers the same bytes in the same order as
    // the file.
    verifier.update(chunk);
    received += chunk.size();
    unreported += chunk.size();
    auto now = std::chrono::steady_clock::now();
    // At most one report per interval, except that the last byte is always reported. Each carries
    // the bytes since the report before, not the total, so the receiver adds them up.
    if (progress && (now - last >= kProgressEvery || received == release.size)) {
      progress({InstallEvent::Progress, unreported});
      unreported = 0;
      last = now;
    }
    return true;
  };
  auto got = with_release_rule(http).stream(net::Request{release.url}, head_ok, on_chunk);
  // The reasons noted by the callbacks are looked at before the general failure text, which would
  // not say why the transfer was stopped.
  if (!write_error.empty()) return error("Couldn't download the update: " + write_error);
  if (!got.ok() && got.failure.kind == net::FailKind::Refused) return error(kDownloadRedirectRefused);
  if (too_long) return error("The update is larger than it should be — it wasn't installed.");
  if (!got.ok()) return error("Couldn't download the update: " + got.failure.text);
  if (got.value->status != 200) return error("Couldn't download the update: " + net::status_text(got.value->status));
  if (received != release.size) return error("The update download broke off — try again.");
  if (progress && unreported) progress({InstallEvent::Progress, unreported});
  // Both steps can bring up a write error that came late, so the file counts as complete only
  // after them.
  Status flushed = fsync_fd(fd.get());
  if (flushed.ok()) flushed = fd.close();
  if (!flushed.ok()) return error("Couldn't download the update: " + flushed.error());
  // Must come before install_release: until the signatures hold, nothing inside the archive is
  // read.
  QUIP_CHECK(verifier.finish());
  // Marks the end of the download and its check; the installation still follows and can fail.
  if (progress) progress({InstallEvent::Finished, 0});
  return install_release(part, app_root, release.version, fault);
}

}  // namespace quip::update
