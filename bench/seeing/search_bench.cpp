// Visual search over a generated index, with the caches of Seeing warm against the same
// search with them cold (the stored embeddings read from the table and the query encoded
// again every time), in the same run. Prints the time of each, the ratio (cold over warm;
// the caches should make a repeated search several times faster), and the scoring pass alone
// against a plain loop over one contiguous array (the ratio should stay near 1).
//
//   bench_seeing_search [pictures]   (default 20,000 embeddings of 512 floats)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <unordered_set>

#include <unistd.h>

#include "models/model_tables.h"
#include "seeing/visual_search.h"
#include "seeing/visual_search_internal.h"
#include "store/schema.h"

namespace fs = std::filesystem;
using namespace quip::seeing;

namespace {

constexpr size_t kDims = 512;

double seconds(const std::function<void()>& fn) {
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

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

}  // namespace

int main(int argc, char** argv) {
  const size_t pictures = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
  const fs::path root = fs::temp_directory_path() / ("quip-seeing-bench-" + std::to_string(::getpid()));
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

  const int rounds = 50;
  size_t hits = 0;
  auto one = [&] {
    auto r = search_by_text(db, root / "models", seeing, "a cat on a skateboard");
    if (!r.ok()) std::fprintf(stderr, "%s\n", r.error().c_str());
    else hits = r->size();
  };
  one();  // fills the caches
  const double warm = seconds([&] {
    for (int i = 0; i < rounds; ++i) one();
  }) / rounds;
  const double cold = seconds([&] {
    for (int i = 0; i < rounds; ++i) {
      seeing.stored_vectors = nullptr;
      seeing.last_query.reset();
      one();
    }
  }) / rounds;

  // Scoring alone against a plain loop over one contiguous array.
  auto stored = search::take_stored_vectors(db, seeing);
  std::vector<float> flat;
  for (const auto& s : **stored) flat.insert(flat.end(), s.vector.begin(), s.vector.end());
  volatile float sink = 0;
  const double ours = seconds([&] {
    for (int i = 0; i < rounds; ++i) sink = sink + search::score_all(**stored, query).back().score;
  }) / rounds;
  const double plain = seconds([&] {
    for (int i = 0; i < rounds; ++i) {
      std::vector<float> scores((**stored).size());
      for (size_t p = 0; p < scores.size(); ++p) {
        float sum = -0.0f;
        for (size_t k = 0; k < kDims; ++k) sum += flat[p * kDims + k] * query[k];
        scores[p] = sum;
      }
      sink = sink + scores.back();
    }
  }) / rounds;

  std::printf("pictures %zu (no meme rows: the lookup of the kept digests finds %zu memes)\n", pictures, hits);
  std::printf("search warm  %.3f ms\nsearch cold  %.3f ms\nratio cold/warm %.1f\n", warm * 1e3, cold * 1e3, cold / warm);
  std::printf("scoring %.3f ms, plain loop %.3f ms, ratio %.2f\n", ours * 1e3, plain * 1e3, ours / plain);
  const std::string big = large_definition(rng);
  size_t encoded = 0;
  const double load = seconds([&] {
    auto t = ClipTokenizer::from_json(big);
    if (t.ok()) encoded = t->encode("a cat on a skateboard").value_or({}).size();
  });
  std::printf("reading a definition of %.1f MB: %.0f ms (%zu ids for a test query)\n", big.size() / 1e6, load * 1e3, encoded);
  std::fflush(stdout);
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
