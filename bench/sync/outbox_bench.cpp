// library_outbox draining a 100,000-meme library in batches of 50 (against one plain read of
// the same rows), and placeholder rewriting of a 10 MB document with 1,000 media paths in MB/s
// (against copying the document).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_library.h"
#include "store/media_path.h"
#include "store/meme_queries.h"
#include "sync/own_outbox.h"
#include "sync/placeholders.h"
#include "util/sha256.h"

namespace {

using namespace quip;
using quip::bench::BenchLibrary;
using quip::bench::Timer;

// QUIP_BENCH_MEMES overrides the library size for a quick run.
int library_memes() {
  const char* v = std::getenv("QUIP_BENCH_MEMES");
  return v ? std::atoi(v) : 100000;
}

void outbox_run() {
  const int kLibraryMemes = library_memes();
  BenchLibrary lib;
  {
    auto lock = lib.db().lock();
    auto tx = Transaction::begin(lib.db());
    for (int i = 0; i < kLibraryMemes; ++i) {
      NewMemeRow row;
      row.id = "m" + std::to_string(i);
      row.sha256 = sha256_hex(row.id);
      row.kind = "image";
      row.mime = "image/png";
      row.ext = "png";
      row.bytes = 10;
      row.title = "Title";
      row.created_at = i;
      (void)insert_meme_row(lib.db(), row);
      (void)set_tags(lib.db(), row.id, {"a"});
    }
    (void)tx->commit();
  }
  Timer base;
  {
    auto lock = lib.db().lock();
    auto st = lib.db().prepare("SELECT id, sha256, kind, mime, ext, bytes, title, lib_dirty FROM memes ORDER BY created_at");
    int64_t rows = 0;
    while (st->step().value_or(false)) ++rows;
    if (rows != kLibraryMemes) std::fprintf(stderr, "read %lld rows\n", static_cast<long long>(rows));
  }
  const double baseline = base.ms();
  quip::bench::report("one read of 100,000 rows", baseline, "one read", baseline);
  auto drain = [&](const std::string& label) {
    Timer t;
    int batches = 0;
    while (true) {
      auto out = sync::read_library_outbox(lib.state(), 50);
      if (!out.ok() || out->memes.empty()) break;
      (void)sync::library_outbox_to_json(*out).dump();
      Sent sent;
      for (const auto& m : out->memes) sent.memes.emplace_back(m.id, m.seen);
      (void)sync::mark_library_sent(lib.state(), sent);
      ++batches;
    }
    quip::bench::report(label + ", " + std::to_string(batches) + " batches of 50", t.ms(),
                        "one read", baseline);
  };
  drain("library_outbox drain");
}

void placeholder_run() {
  const std::filesystem::path media = "/home/someone/.local/share/meme.vintrel.app/media";
  std::string doc;
  doc.reserve(11 << 20);
  const std::string filler(10 * 1024 * 1024 / 1000, 'x');
  for (int i = 0; i < 1000; ++i) {
    const std::string sha = sha256_hex(std::to_string(i));
    doc += "{\"src\":\"" + sync::json_escape_path(media_path(media, sha, "png").string()) + "\",\"d\":\"" + filler + "\"},";
  }
  const double mb = static_cast<double>(doc.size()) / (1024.0 * 1024.0);
  // The baseline copies into a fresh buffer, as each rewrite writes a fresh document (on some
  // machines first-touch page faults cost more than the scan itself).
  Timer base;
  std::string copy = doc;
  const double copy_ms = base.ms();
  Timer out_t;
  const std::string out = sync::to_media_placeholders(doc, media);
  const double out_ms = out_t.ms();
  Timer in_t;
  const std::string back = sync::from_media_placeholders(out, media);
  const double in_ms = in_t.ms();
  if (back != doc || copy.size() != doc.size()) std::fprintf(stderr, "round trip differs\n");
  std::printf("document %.1f MB: copy %.0f MB/s, outbound %.0f MB/s (x%.2f of copy), inbound %.0f MB/s (x%.2f of copy)\n",
              mb, mb / (copy_ms / 1000.0), mb / (out_ms / 1000.0), out_ms / copy_ms, mb / (in_ms / 1000.0),
              in_ms / copy_ms);
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  placeholder_run();
  outbox_run();
  return 0;
}
