// Visual search over a generated index of 100,000 pictures (512 floats each, as the index
// stores them):
// - the scan that scores every stored picture against the query, against a streaming read of
//   the same floats (their sum, read once front to back at the memory's full speed); the scan
//   must run at 0.8 of that speed or better, and its scores are checked bit for bit against a
//   plain loop over each row; the same at 10,000 and 1,000,000 rows built in memory;
// - a whole search with Seeing's caches warm against the same search with them cold (the
//   stored embeddings read from the table and the query encoded again every time);
// - reading a tokenizer definition of the real one's size.
//
//   bench_seeing_search [pictures]   (default 100,000)
#include <immintrin.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <unordered_set>

#include "models/model_tables.h"
#include "seeing/visual_search.h"
#include "seeing/visual_search_internal.h"
#include "store/schema.h"
#include "support/scratch.h"
#include "support/timing.h"

namespace fs = std::filesystem;
using namespace quip::seeing;

namespace {

constexpr size_t kDims = 512;
namespace bench = quip::bench;

// A text encoder stand-in that answers a fixed unit vector at once.
class FixedEncoder : public quip::onnx::ModelSession {
 public:
  explicit FixedEncoder(std::vector<float> v) : v_(std::move(v)) {}
  const std::vector<std::string>& input_names() const override { return in_; }
  const std::vector<std::string>& output_names() const override { return out_; }
  quip::Result<std::vector<quip::onnx::FloatTensor>> run(std::span<const quip::onnx::InputTensor>) override {
    return std::vector<quip::onnx::FloatTensor>{{{1, static_cast<int64_t>(v_.size())}, v_}};
  }

 private:
  std::vector<float> v_;
  std::vector<std::string> in_{"input_ids"}, out_{"text_embeds"};
};

// Byte-level BPE with the bare alphabet: enough to encode any query.
std::string alphabet_definition() {
  std::string vocab;
  unsigned next = 256;
  for (unsigned b = 0; b < 256; ++b) {
    const bool printable = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
    const unsigned cp = printable ? b : next++;
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u%04x", cp);
    if (!vocab.empty()) vocab += ',';
    vocab += std::string("\"") + buf + "\":" + std::to_string(b);
  }
  return R"({"pre_tokenizer":{"type":"ByteLevel","add_prefix_space":false,"use_regex":true},)"
         R"("model":{"type":"BPE","vocab":{)" + vocab + R"(},"merges":[]}})";
}

std::vector<float> random_unit(std::mt19937& rng) {
  std::normal_distribution<float> d;
  std::vector<float> v(kDims);
  for (float& x : v) x = d(rng);
  search::normalize_vector(v);
  return v;
}

// A definition of CLIP's size: the alphabet, each with "</w>", and 48,000 merges of tokens made
// before them, so that reading it costs what reading the real one does.
std::string large_definition(std::mt19937& rng) {
  std::vector<std::string> tokens;
  unsigned next = 256;
  for (unsigned b = 0; b < 256; ++b) {
    const bool printable = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
    const unsigned cp = printable ? b : next++;
    std::string c;
    if (cp < 0x80) c += char(cp);
    else { c += char(0xC0 | (cp >> 6)); c += char(0x80 | (cp & 0x3F)); }
    tokens.push_back(c);
  }
  const size_t alphabet = tokens.size();
  for (size_t i = 0; i < alphabet; ++i) tokens.push_back(tokens[i] + "</w>");
  std::unordered_set<std::string> have(tokens.begin(), tokens.end());
  std::vector<std::pair<size_t, size_t>> merges;
  while (merges.size() < 48000) {
    const size_t a = rng() % tokens.size(), b = rng() % tokens.size();
    if (tokens[a].find("</w>") != std::string::npos) continue;
    std::string joined = tokens[a] + tokens[b];
    if (joined.size() > 40 || !have.insert(joined).second) continue;
    merges.emplace_back(a, b);
    tokens.push_back(std::move(joined));
  }
  auto quoted = [](const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  };
  std::string vocab, merge_list;
  for (size_t i = 0; i < tokens.size(); ++i) vocab += (i ? "," : "") + quoted(tokens[i]) + ":" + std::to_string(i);
  for (size_t i = 0; i < merges.size(); ++i)
    merge_list += (i ? "," : "") + quoted(tokens[merges[i].first] + " " + tokens[merges[i].second]);
  return R"({"pre_tokenizer":{"type":"ByteLevel","add_prefix_space":false,"use_regex":true},)"
         R"("model":{"type":"BPE","end_of_word_suffix":"</w>","vocab":{)" + vocab + R"(},"merges":[)" +
         merge_list + "]}}";
}

// The baseline: every float of the stored list summed once, four blocks at a time (four
// streams read side by side keep more loads in flight than one, and the adds of each have a
// sum of their own), so that only the reading of memory bounds it. It is built for the
// baseline processor (SSE2) and for AVX2 and runs the widest the processor has: a read in
// SSE2's 16-byte loads runs well under the memory's speed on one core.
template <typename Read>
float read_by_fours(const StoredList& list, Read read) {
  const auto& blocks = list.blocks();
  float total = 0;
  size_t j = 0;
  for (; j + 4 <= blocks.size(); j += 4) {
    const size_t n = blocks[j].floats.size();
    if (blocks[j + 1].floats.size() != n || blocks[j + 2].floats.size() != n || blocks[j + 3].floats.size() != n)
      break;
    total += read(blocks[j].floats.data(), blocks[j + 1].floats.data(), blocks[j + 2].floats.data(),
                  blocks[j + 3].floats.data(), n);
  }
  for (; j < blocks.size(); ++j)
    for (float x : blocks[j].floats) total += x;
  return total;
}

float read_four_sse2(const float* a, const float* b, const float* c, const float* d, size_t n) {
  __m128 sa = _mm_setzero_ps(), sb = sa, sc = sa, sd = sa;
  for (size_t i = 0; i + 4 <= n; i += 4) {
    sa = _mm_add_ps(sa, _mm_loadu_ps(a + i));
    sb = _mm_add_ps(sb, _mm_loadu_ps(b + i));
    sc = _mm_add_ps(sc, _mm_loadu_ps(c + i));
    sd = _mm_add_ps(sd, _mm_loadu_ps(d + i));
  }
  float lanes[4];
  _mm_storeu_ps(lanes, _mm_add_ps(_mm_add_ps(sa, sb), _mm_add_ps(sc, sd)));
  return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

__attribute__((target("avx2"))) float read_four_avx2(const float* a, const float* b, const float* c,
                                                     const float* d, size_t n) {
  __m256 sa = _mm256_setzero_ps(), sb = sa, sc = sa, sd = sa;
  for (size_t i = 0; i + 8 <= n; i += 8) {
    sa = _mm256_add_ps(sa, _mm256_loadu_ps(a + i));
    sb = _mm256_add_ps(sb, _mm256_loadu_ps(b + i));
    sc = _mm256_add_ps(sc, _mm256_loadu_ps(c + i));
    sd = _mm256_add_ps(sd, _mm256_loadu_ps(d + i));
  }
  float lanes[8];
  _mm256_storeu_ps(lanes, _mm256_add_ps(_mm256_add_ps(sa, sb), _mm256_add_ps(sc, sd)));
  _mm256_zeroupper();
  float total = 0;
  for (float x : lanes) total += x;
  return total;
}

bool have_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

float streaming_sum(const StoredList& list) {
  static const bool avx2 = have_avx2();
  return avx2 ? read_by_fours(list, read_four_avx2) : read_by_fours(list, read_four_sse2);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t pictures = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  bench::ScratchDir scratch;
  const fs::path root = scratch.path();
  fs::create_directories(root / "models");
  fs::create_directories(root / "library");
  for (const auto& e : quip::models::search_model_files()) {
    { std::ofstream(root / "models" / e.name, std::ios::binary); }
    fs::resize_file(root / "models" / e.name, e.size);
  }
  auto opened = quip::open_library_db(root / "library");
  if (!opened.ok()) {
    std::fprintf(stderr, "%s\n", opened.error().c_str());
    return 1;
  }
  quip::Db& db = **opened;

  std::mt19937 rng(7);
  const std::vector<float> query = random_unit(rng);
  {
    auto lock = db.lock();
    (void)db.exec("BEGIN");
    auto st = db.prepare("INSERT INTO seen (sha256, version, embedding, words, seen_at) VALUES (?1, 1, ?2, '', 1)");
    for (size_t i = 0; i < pictures && st.ok(); ++i) {
      std::vector<float> v = i % 1000 == 0 ? query : random_unit(rng);
      std::string blob(reinterpret_cast<const char*>(v.data()), v.size() * 4);  // little-endian here
      char sha[65];
      std::snprintf(sha, sizeof sha, "%064zx", i);
      st->reset();
      st->bind(1, std::string(sha)).bind_blob(2, blob);
      (void)st->run();
    }
    (void)db.exec("COMMIT");
  }

  Seeing seeing;
  auto tokenizer = ClipTokenizer::from_json(alphabet_definition());
  if (!tokenizer.ok()) {
    std::fprintf(stderr, "%s\n", tokenizer.error().c_str());
    return 1;
  }
  seeing.text_model = std::make_unique<TextModel>(
      TextModel{std::make_unique<FixedEncoder>(query), std::move(tokenizer).value()});
  const std::string n = bench::grouped(static_cast<long long>(pictures));

  // The scan against a streaming read of the same floats.
  auto stored = search::take_stored_vectors(db, seeing);
  if (!stored.ok()) {
    std::fprintf(stderr, "%s\n", stored.error().c_str());
    return 1;
  }
  const StoredList& list = **stored;
  volatile float sink = 0;
  std::vector<search::Candidate> scored;
  const auto scan = bench::alternate(
      21, {[&] { scored = search::score_all(list, query); }},
      {[&] { sink = sink + streaming_sum(list); }});
  const std::string read_label = std::string("streaming read of the same floats (") +
                                 (have_avx2() ? "AVX2" : "SSE2") + " loads, four blocks side by side)";
  bench::report("scan of " + n + " x 512 floats", scan, read_label, bench::Goal::speed_at_least(0.8));
  // Bit for bit what a plain loop over each row gives.
  size_t differing = scored.size() == list.size() ? 0 : list.size();
  for (size_t row = 0; row < list.size() && differing == 0; ++row) {
    const std::vector<float> v = list[row].vector;
    float sum = -0.0f;
    for (size_t k = 0; k < v.size() && k < query.size(); ++k) {
      volatile float product = v[k] * query[k];  // kept apart: no fused multiply-add here either
      sum += product;
    }
    if (std::bit_cast<uint32_t>(sum) != std::bit_cast<uint32_t>(scored[row].score)) ++differing;
  }
  std::printf("scores bit-identical to a plain loop over each row: %s\n", differing == 0 ? "yes" : "NO");

  // The scan against the read at other sizes (lists built in memory, not read from a table):
  // 10,000 rows fit in the processor's caches, 1,000,000 (2 GB) are far beyond them.
  for (const size_t rows : {size_t{10000}, size_t{1000000}}) {
    if (rows == pictures) continue;
    StoredList::Builder builder;
    std::vector<float> v(kDims);
    uint64_t x = 88172645463325252ull;
    for (size_t r = 0; r < rows; ++r) {
      for (float& f : v) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;  // xorshift: quick, and any floats serve here
        f = static_cast<float>(static_cast<int32_t>(x >> 32)) * 2.3e-10f;
      }
      builder.add(std::to_string(r), v);
    }
    const StoredList big = std::move(builder).finish();
    std::vector<search::Candidate> big_scored;
    const auto c = bench::alternate(
        rows >= 1000000 ? 7 : 41, {[&] { big_scored = search::score_all(big, query); }},
        {[&] { sink = sink + streaming_sum(big); }});
    bench::report("scan of " + bench::grouped(static_cast<long long>(rows)) + " x 512 floats", c, read_label,
                  bench::Goal::speed_at_least(0.8));
  }

  // A whole search, warm against cold.
  size_t hits = 0;
  auto one = [&] {
    auto r = search_by_text(db, root / "models", seeing, "a cat on a skateboard");
    if (!r.ok()) std::fprintf(stderr, "%s\n", r.error().c_str());
    else hits = r->size();
  };
  one();  // fills the caches
  const auto searches = bench::alternate(
      5, {one}, {one, [&] {
                   seeing.stored_vectors = nullptr;
                   seeing.last_query.reset();
                 }});
  bench::report("search with warm caches", searches, "the same search cold");
  std::printf("(no meme rows: the lookup of the kept digests finds %zu memes)\n", hits);
  const auto warm_vs_read = bench::alternate(
      11, {one}, {[&] { sink = sink + streaming_sum(**search::take_stored_vectors(db, seeing)); }});
  bench::report("search with warm caches", warm_vs_read, "the cached list taken and " + read_label);

  const std::string big = large_definition(rng);
  size_t encoded = 0;
  const auto load = bench::repeat(3, {[&] {
    auto t = ClipTokenizer::from_json(big);
    if (t.ok()) encoded = t->encode("a cat on a skateboard").value_or({}).size();
  }});
  char label[96];
  std::snprintf(label, sizeof label, "reading a tokenizer definition of %.1f MB (%zu ids for a test query)",
                big.size() / 1e6, encoded);
  bench::report_times(label, load);
  return 0;
}
