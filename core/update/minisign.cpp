/*
 * Parses minisign keys and signatures and checks a file against them as its bytes arrive. A caller
 * parses both, builds a Verifier from them, feeds it the file in order through update and calls
 * finish once for the verdict. comment_names_version is a separate test on the comment's text,
 * which counts as proven only after finish succeeds.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

namespace quip::update {

namespace {

// No characters are ignored, so a stray space or line break makes the text fail as a whole.
std::optional<std::string> from_base64(std::string_view text) {
  std::string out(text.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

// "a\r\nb\n" gives "a" and "b": a closing line break adds no empty line, while blank lines in
// between are kept. The pieces are views into `text`, which must outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

bool init_sodium() {
  // sodium_init answers 1 when the library was set up before, so only a negative value is a
  // failure. The static runs it once, even with several threads.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view text) {
  constexpr const char* kBadKey = "The update key of this build can't be read.";
  if (!init_sodium()) return error(kBadKey);
  // Declared out here because `text`, the lines and `key_line` may all point into it until the
  // end.
  std::string decoded;
  std::string_view key_line;
  // The 42 bytes of a key take 56 Base64 characters, so a bare key line stays under this limit and
  // anything longer must be the encoded file.
  if (text.rfind("untrusted comment:", 0) != 0 && text.size() > 60) {
    // The whole key file encoded once more in Base64.
    auto whole = from_base64(text);
    if (!whole) return error(kBadKey);
    decoded = std::move(*whole);
    text = decoded;
  }
  auto lines = lines_of(text);
  if (lines.size() >= 2 && lines[0].rfind("untrusted comment:", 0) == 0) key_line = lines[1];
  else if (lines.size() == 1) key_line = lines[0];
  else return error(kBadKey);
  auto raw = from_base64(key_line);
  // 42 bytes are the two letters, 8 of key id and 32 of key. A key is marked "Ed", whereas
  // parse_signature demands "ED".
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return error(kBadKey);
  PublicKey k;
  std::memcpy(k.key_id.data(), raw->data() + 2, 8);
  std::memcpy(k.key.data(), raw->data() + 10, 32);
  return k;
}

Result<Signature> parse_signature(std::string_view text) {
  if (!init_sodium()) return error(kBadSignature);
  auto lines = lines_of(text);
  if (lines.size() < 4 || lines[0].rfind("untrusted comment:", 0) != 0) return error(kBadSignature);
  auto sig = from_base64(lines[1]);
  // Only the prehashed form: "ED", the key id, the 64-byte signature.
  if (!sig || sig->size() != 74 || (*sig)[0] != 'E' || (*sig)[1] != 'D') return error(kBadSignature);
  // The closing space belongs to the prefix. What follows is kept unaltered, because the global
  // signature covers exactly those bytes.
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (lines[2].rfind(kTrusted, 0) != 0) return error(kBadSignature);
  auto global = from_base64(lines[3]);
  if (!global || global->size() != 64) return error(kBadSignature);
  Signature s;
  std::memcpy(s.key_id.data(), sig->data() + 2, 8);
  std::memcpy(s.sig.data(), sig->data() + 10, 64);
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::memcpy(s.global_sig.data(), global->data(), 64);
  return s;
}

struct Verifier::State {
  crypto_generichash_state hash;
};

Verifier::Verifier(PublicKey key, Signature sig) : key_(key), sig_(std::move(sig)), state_(std::make_unique<State>()) {
  init_sodium();
  // No hash key and the longest output, 64 bytes, as BLAKE2b-512 needs. finish must ask for the
  // same length.
  crypto_generichash_init(&state_->hash, nullptr, 0, crypto_generichash_BYTES_MAX);
}

Verifier::~Verifier() = default;

void Verifier::update(std::string_view chunk) {
  crypto_generichash_update(&state_->hash, reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size());
}

// Closes the hash, so it can run once and nothing may be fed afterwards. The key id is compared
// first, to tell a release signed with another key from a damaged one.
Status Verifier::finish() {
  unsigned char digest[crypto_generichash_BYTES_MAX];
  crypto_generichash_final(&state_->hash, digest, sizeof digest);
  if (sodium_memcmp(key_.key_id.data(), sig_.key_id.data(), 8) != 0)
    return error("The update was signed with another key — it wasn't installed.");
  if (crypto_sign_verify_detached(sig_.sig.data(), digest, sizeof digest, key_.key.data()) != 0)
    return error(kBadSignature);
  // The global signature is made over the 64 raw signature bytes followed directly by the comment.
  std::string global(reinterpret_cast<const char*>(sig_.sig.data()), 64);
  global += sig_.trusted_comment;
  if (crypto_sign_verify_detached(sig_.global_sig.data(), reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key_.key.data()) != 0)
    return error(kBadSignature);
  return ok_status();
}

// Compares whole words between blanks, so version 1.2 is not found in "version:1.2.3".
bool comment_names_version(std::string_view comment, std::string_view version) {
  std::string want = "version:" + std::string(version);
  size_t i = 0;
  while (i < comment.size()) {
    while (i < comment.size() && (comment[i] == ' ' || comment[i] == '\t')) ++i;
    size_t j = i;
    while (j < comment.size() && comment[j] != ' ' && comment[j] != '\t') ++j;
    if (comment.substr(i, j - i) == want) return true;
    i = j;
  }
  return false;
}

}  // namespace quip::update
