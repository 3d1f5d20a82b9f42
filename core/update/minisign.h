// Checking a release against the maker's minisign key, with libsodium: the key id must match,
// the Ed25519 signature must hold over the BLAKE2b-512 digest of the file (minisign's prehashed
// form, algorithm "ED"; the legacy whole-file form is refused), and the global signature must
// hold over that signature and the trusted comment, so the comment cannot be edited either.
// The file is fed in chunks while it downloads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "util/result.h"

namespace quip::update {

struct PublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

// A minisign public key: the key file's text (two lines, the second the key in Base64), that
// text Base64-encoded whole (as the configuration holds it), or the key line alone.
Result<PublicKey> parse_public_key(std::string_view text);

struct Signature {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> sig{};
  std::string trusted_comment;  // after "trusted comment: "
  std::array<unsigned char, 64> global_sig{};
};

// The four lines of a minisign signature file.
Result<Signature> parse_signature(std::string_view text);

class Verifier {
 public:
  Verifier(PublicKey key, Signature sig);
  ~Verifier();
  Verifier(const Verifier&) = delete;
  Verifier& operator=(const Verifier&) = delete;

  void update(std::string_view chunk);
  // Checks the signature over everything fed, then the trusted comment's signature.
  Status finish();
  const Signature& signature() const { return sig_; }

 private:
  PublicKey key_;
  Signature sig_;
  struct State;
  std::unique_ptr<State> state_;
};

// Whether the trusted comment names `version` (a word "version:<version>"), so that a validly
// signed older release cannot be offered as a newer one.
bool comment_names_version(std::string_view trusted_comment, std::string_view version);

inline constexpr const char* kBadSignature = "The update's signature doesn't match — it wasn't installed.";

}  // namespace quip::update
