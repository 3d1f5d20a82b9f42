// The helpers of search_fixture.h.
#include "search_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "models/model_tables.h"
#include "support/result_matchers.h"

using quip::test::IsOk;

namespace quip::seeing::test {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {
// Builds test inputs that need no real model: a tokenizer definition, an encoder that gives a
// fixed vector, model files of a wanted size and rows of the seen table. The definition rests on
// the byte-level alphabet, where the bytes accepted here keep their own code point and the rest
// are moved to 256 and up. fake_text_model parses that definition and pairs it with a FakeEncoder,
// whose recorded ids show what a search sent to it. The file and database helpers work on their
// own.
bool printable(unsigned b) { return (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF); }
}  // namespace

// A byte that is not printable gets 256 plus the number of such bytes before it. The blank, 0x20,
// has 32 before it and becomes 288, U+0120, written as C4 A0. The highest result is 323, so two
// UTF-8 bytes are enough.
std::string byte_char(unsigned b) {
  unsigned cp = b;
  if (!printable(b)) {
    cp = 256;
    for (unsigned x = 0; x < b; ++x)
      if (!printable(x)) ++cp;
  }
  std::string out;
  if (cp < 0x80) {
    out += char(cp);
  } else {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  }
  return out;
}

json clip_like_definition() {
  json vocab = json::object();
  for (unsigned b = 0; b < 256; ++b) {
    vocab[byte_char(b)] = b;
    vocab[byte_char(b) + "</w>"] = 256 + b;
  }
  // Every merge result needs its own entry, or the definition is refused.
  vocab["ca"] = 600;
  vocab["at</w>"] = 601;
  vocab["cat</w>"] = 602;
  vocab["<|startoftext|>"] = kStart;
  vocab["<|endoftext|>"] = kEnd;
  auto special = [](uint32_t id, const char* content) {
    return json{{"id", id}, {"content", content}, {"single_word", false}, {"lstrip", false},
                {"rstrip", false}, {"normalized", true}, {"special", true}};
  };
  // "Removed" with invert true keeps what the pattern matches and drops what lies between, which
  // is how blanks disappear. The byte-level step comes after it and has use_regex false, so it
  // maps bytes without splitting again.
  return json{
      {"version", "1.0"},
      {"truncation", nullptr},
      {"padding", nullptr},
      {"added_tokens", json::array({special(kStart, "<|startoftext|>"), special(kEnd, "<|endoftext|>")})},
      {"normalizer",
       {{"type", "Sequence"},
        {"normalizers", json::array({{{"type", "NFC"}},
                                     {{"type", "Replace"}, {"pattern", {{"Regex", "\\s+"}}}, {"content", " "}},
                                     {{"type", "Lowercase"}}})}}},
      {"pre_tokenizer",
       {{"type", "Sequence"},
        {"pretokenizers",
         json::array({{{"type", "Split"},
                       {"pattern",
                        {{"Regex",
                          "<\\|startoftext\\|>|<\\|endoftext\\|>|'s|'t|'re|'ve|'m|'ll|'d|[\\p{L}]+|[\\p{N}]|[^\\s\\p{L}\\p{N}]+"}}},
                       {"behavior", "Removed"},
                       {"invert", true}},
                      {{"type", "ByteLevel"}, {"add_prefix_space", false}, {"trim_offsets", true}, {"use_regex", false}}})}}},
      {"post_processor",
       {{"type", "RobertaProcessing"},
        {"sep", json::array({"<|endoftext|>", kEnd})},
        {"cls", json::array({"<|startoftext|>", kStart})},
        {"trim_offsets", false},
        {"add_prefix_space", false}}},
      {"decoder", {{"type", "ByteLevel"}}},
      {"model",
       {{"type", "BPE"},
        {"dropout", nullptr},
        {"unk_token", "<|endoftext|>"},
        {"continuing_subword_prefix", ""},
        {"end_of_word_suffix", "</w>"},
        {"fuse_unk", false},
        {"byte_fallback", false},
        {"vocab", vocab},
        {"merges", json::array({"c a", "a t</w>", "ca t</w>"})}}},
  };
}

quip::Result<std::vector<onnx::FloatTensor>> FakeEncoder::run(std::span<const onnx::InputTensor> inputs) {
  // Counted before anything can fail, so runs() includes failed runs.
  ++runs_;
  {
    std::lock_guard lock(mu_);
    // Cleared first, so a run without 64-bit "input_ids" leaves an empty list and not the ids of
    // the run before.
    last_ids_.clear();
    for (const auto& in : inputs)
      if (in.name == "input_ids")
        if (auto* ids = std::get_if<std::span<const int64_t>>(&in.data)) last_ids_.assign(ids->begin(), ids->end());
  }
  // Comes after the recording, so the ids of a failing run can still be read.
  if (fail) return quip::error(*fail);
  return std::vector<onnx::FloatTensor>{{{1, static_cast<int64_t>(vector.size())}, vector}};
}

std::vector<int64_t> FakeEncoder::last_ids() const {
  std::lock_guard lock(mu_);
  return last_ids_;
}

std::unique_ptr<TextModel> fake_text_model(FakeEncoder*& encoder) {
  auto tokenizer = ClipTokenizer::from_json(clip_like_definition().dump());
  EXPECT_THAT(tokenizer, IsOk());
  if (!tokenizer.ok()) std::abort();
  auto session = std::make_unique<FakeEncoder>();
  // Taken before the session is moved: moving the unique_ptr changes the owner, not the object's
  // address.
  encoder = session.get();
  return std::make_unique<TextModel>(TextModel{std::move(session), std::move(tokenizer).value()});
}

void fill_search_models(const fs::path& dir) {
  fs::create_directories(dir);
  for (const auto& entry : models::search_model_files()) {
    const fs::path file = dir / entry.name;
    std::error_code ec;
    // A file that is already there keeps its content and size, so a test can put its own model in
    // the folder first.
    if (fs::exists(file, ec)) continue;
    { std::ofstream(file, std::ios::binary); }
    fs::resize_file(file, entry.size);
  }
}

void pad_onnx_model(const fs::path& file, uint64_t size) {
  const uint64_t have = fs::file_size(file);
  // Field 1000, wire type 2 (length-delimited): the tag's varint is C2 3E.
  auto varint = [](uint64_t v) {
    std::string out;
    // Runs at least once, so zero still gives one byte. 196 becomes C4 01.
    do {
      unsigned char b = v & 0x7F;
      v >>= 7;
      if (v) b |= 0x80;
      out += char(b);
    } while (v);
    return out;
  };
  // The payload's size depends on how many bytes its length takes, and the other way round, so
  // each count is tried. To fill 200 bytes, one length byte leaves 197, which needs two; two leave
  // 196, which fits.
  for (uint64_t len_bytes = 1; len_bytes <= 5; ++len_bytes) {
    // Keeps the unsigned subtraction below from wrapping round.
    ASSERT_GT(size, have + 2 + len_bytes);
    const uint64_t payload = size - have - 2 - len_bytes;
    const std::string len = varint(payload);
    if (len.size() != len_bytes) continue;
    {
      std::ofstream out(file, std::ios::binary | std::ios::app);
      out << "\xC2\x3E" << len;
    }
    fs::resize_file(file, size);  // the payload: zeros, without writing them
    return;
  }
  // A few gaps have no solution. For 131 bytes, one length byte leaves 128, which needs two, and
  // two leave 127, which needs one.
  FAIL() << "cannot pad the model to " << size << " bytes";
}

std::string embedding_blob(const std::vector<float>& v) {
  std::string out;
  for (float f : v) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    // Shifting gives the low byte first whatever the machine's own byte order: 1.0f is written as
    // 00 00 80 3F.
    for (int i = 0; i < 4; ++i) out += char((bits >> (8 * i)) & 0xFF);
  }
  return out;
}

void add_seen(Db& db, const std::string& sha256, const std::vector<float>& v, int64_t version) {
  auto lock = db.lock();
  // Adding the same row again replaces it, so a test can change a picture's embedding.
  auto st = db.prepare("INSERT OR REPLACE INTO seen (sha256, version, embedding, words, seen_at) VALUES (?1, ?2, ?3, '', 1)");
  ASSERT_THAT(st, IsOk());
  st->bind(1, sha256).bind(2, version).bind_blob(3, embedding_blob(v));
  auto done = st->run();
  ASSERT_THAT(done, IsOk());
}

}  // namespace quip::seeing::test
