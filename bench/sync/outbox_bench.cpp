// The own-library outbox and the placeholder rewriting of Studio documents:
// - draining a library in batches of 50 (outbox, its JSON, the acknowledgement): the first 200
//   batches of a 100,000-meme library against the same 200 batches of a 10,000-meme library,
//   which must cost about the same (a drain linear in the library);
// - rewriting a 10 MB document with 1,000 media paths to placeholders and back, against copying
//   the document.
//
// QUIP_BENCH_MEMES sets the larger library's size (default 100,000).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "store/media_path.h"
#include "store/meme_queries.h"
#include "support/bench_library.h"
#include "support/timing.h"
#include "sync/own_outbox.h"
#include "sync/placeholders.h"
#include "util/sha256.h"

namespace {

using namespace quip;
using quip::bench::BenchLibrary;

constexpr int kBatches = 200;
constexpr int kSmallLibrary = kBatches * 50;

int library_memes() {
  const char* v = std::getenv("QUIP_BENCH_MEMES");
  const int n = v ? std::atoi(v) : 100000;
  return n > kSmallLibrary ? n : kSmallLibrary;
}

std::unique_ptr<BenchLibrary> library_of(int memes) {
  auto lib = std::make_unique<BenchLibrary>();
  auto lock = lib->db().lock();
  auto tx = Transaction::begin(lib->db());
  for (int i = 0; i < memes; ++i) {
    NewMemeRow row;
    row.id = "m" + std::to_string(i);
    row.file = {.sha256 = sha256_hex(row.id), .kind = MemeKind::Image, .mime = "image/png",
        .ext = "png", .bytes = 10};
    row.title = "Title";
    row.created_at = i;
    (void)insert_meme_row(lib->db(), row);
    (void)set_tags(lib->db(), row.id, {"a"});
  }
  (void)tx->commit();
  return lib;
}

// `batches` rounds of outbox, JSON and acknowledgement; answers how many memes went out.
int drain(BenchLibrary& lib, int batches) {
  int sent_memes = 0;
  for (int b = 0; b < batches; ++b) {
    auto out = sync::read_library_outbox(lib.state(), 50);
    if (!out.ok() || out->memes.empty()) break;
    (void)sync::library_outbox_to_json(*out).dump();
    Sent sent;
    for (const auto& m : out->memes) sent.memes.emplace_back(m.id, m.seen);
    (void)sync::mark_library_sent(lib.state(), sent);
    sent_memes += static_cast<int>(out->memes.size());
  }
  return sent_memes;
}

void outbox_run() {
  const int big = library_memes();
  auto small_lib = library_of(kSmallLibrary);
  auto big_lib = library_of(big);
  int sent_small = 0, sent_big = 0;
  // Every meme waits again before each run.
  const auto c = bench::alternate(
      7, {[&] { sent_big = drain(*big_lib, kBatches); }, [&] { big_lib->exec("UPDATE memes SET lib_dirty = 1"); }},
      {[&] { sent_small = drain(*small_lib, kBatches); }, [&] { small_lib->exec("UPDATE memes SET lib_dirty = 1"); }});
  if (sent_small != kSmallLibrary || sent_big != kSmallLibrary)
    std::fprintf(stderr, "sent %d and %d memes, not %d each\n", sent_small, sent_big, kSmallLibrary);
  bench::report("outbox drain, 200 batches of 50 from " + bench::grouped(big) + " memes", c,
                "the same from " + bench::grouped(kSmallLibrary) + " memes", bench::Goal::time_at_most(1.25));
  std::printf("  a batch: %.2f ms at %s memes, %.2f ms at %s (medians)\n", c.ours.median() * 1e3 / kBatches,
              bench::grouped(big).c_str(), c.baseline.median() * 1e3 / kBatches,
              bench::grouped(kSmallLibrary).c_str());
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
  const std::string placeholders = sync::to_media_placeholders(doc, media);
  if (sync::from_media_placeholders(placeholders, media) != doc) std::fprintf(stderr, "round trip differs\n");
  std::string out;
  // The baseline copies into a fresh buffer, as each rewrite writes a fresh document (on some
  // machines first-touch page faults cost more than the scan itself).
  const bench::Side copy{[&] { out = std::string(doc); }};
  const std::string mb = std::to_string(doc.size() / (1024 * 1024)) + " MB";
  bench::report("outbound placeholders of a " + mb + " document",
                bench::alternate(9, {[&] { out = sync::to_media_placeholders(doc, media); }}, copy),
                "copying it");
  bench::report("inbound placeholders of a " + mb + " document",
                bench::alternate(9, {[&] { out = sync::from_media_placeholders(placeholders, media); }}, copy),
                "copying it");
}

}  // namespace

int main() {
  placeholder_run();
  outbox_run();
  return 0;
}
