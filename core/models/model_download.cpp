#include "models/model_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "models/model_status.h"
#include "net/base_addresses.h"
#include "net/http_client.h"
#include "net/part_download.h"
#include "util/files.h"
#include "util/posix_file.h"

namespace quip::models {
namespace {

namespace fs = std::filesystem;

// A connection that sends nothing for this long is given up, so a dead peer cannot hold the
// models folder's download lock for ever; a slow but live download is never cut off.
constexpr long kStallSeconds = 120;

net::HttpClient models_client() {
  net::ClientOptions o;
  o.user_agent = kModelsUserAgent;
  o.connect_timeout_ms = 20'000;
  o.total_timeout_ms = 0;
  o.max_redirects = 10;
  o.stall_seconds = kStallSeconds;
  return net::HttpClient(o);
}

// Creates (or truncates) the part file up front, so that a folder that refuses it fails before
// any request is sent.
quip::Status create_part_file(const fs::path& part) {
  UniqueFd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) return quip::error(os_error_text(errno));
  return quip::ok_status();
}

}  // namespace

void emit_download_progress(ProgressThrottle& throttle, uint64_t received, uint64_t total) {
  throttle.report(received, total);
}

quip::Status download_model_files(const fs::path& folder, const ModelTable& table, ProgressThrottle& throttle) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return quip::error(os_error_text(ec.value()));
  net::HttpClient client = models_client();

  // Two runs over one folder would write the same part files (the tables share entries).
  auto lock = net::FolderLock::try_acquire(folder);
  if (!lock) return quip::error(kModelsBusy);

  std::vector<const ModelFile*> wanted;
  uint64_t total = 0;
  for (const auto& e : table) {
    if (model_file_present(folder, e)) continue;
    wanted.push_back(&e);
    total += e.size;
  }
  // A file whose digest is not known could only be refused after its whole body: nothing is
  // fetched at all then.
  for (const ModelFile* e : wanted) {
    if (!digest_known(*e)) return quip::error(kModelsUnavailable);
  }
  uint64_t received = 0;
  emit_download_progress(throttle, received, total);

  const std::string base = net::service_base_url() + "/models/";
  for (const ModelFile* e : wanted) {
    net::PartDownload d;
    d.url = base + e->name;
    d.destination = folder / e->name;
    d.part_path = folder / (e->name + ".part");
    d.expected_sha256 = e->sha256;
    // A longer body cannot have the table's digest; stopping it keeps a hostile or broken
    // server from filling the disk.
    d.max_bytes = e->size;
    d.request_failed_prefix = "Couldn't download " + e->name + ": ";
    d.interrupted_prefix = "Download interrupted: ";
    d.mismatch_text = e->name + " didn't download correctly. Try again.";
    d.on_bytes = [&](uint64_t n) {
      received += n;
      emit_download_progress(throttle, received, total);
    };
    QUIP_CHECK(create_part_file(d.part_path));
    QUIP_CHECK(net::download_part_file(client, d));
  }
  return quip::ok_status();
}

}  // namespace quip::models
