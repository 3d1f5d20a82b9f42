// The sync credential at rest: the token of the `identity` setting is kept in the database only
// sealed with AES-256-GCM under a per-user key that lives outside the library folder, in
// $XDG_CONFIG_HOME/<identifier>/sync-token.key (mode 0600, folder 0700, refused when it is a
// link or belongs to another user). The database and every backup made of it thus never hold
// the token; a library opened elsewhere (a restored backup, a lost key) reads as having none.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "store/db.h"
#include "store/json.h"
#include "util/result.h"

namespace quip {

inline constexpr const char* kIdentitySettingKey = "identity";
inline constexpr const char* kTokenKeyFileName = "sync-token.key";
// Sealed tokens begin with this tag; anything else is a clear token of an earlier version.
inline constexpr std::string_view kSealedTokenTag = "sealed:v1:";

using TokenKey = std::array<uint8_t, 32>;

// Seals a token: the tag, then base64 of nonce (12 bytes), ciphertext and GCM tag (16 bytes).
Result<std::string> seal_token(const TokenKey& key, std::string_view clear);
// The clear token, or nullopt when the text is not sealed or does not open with this key.
std::optional<std::string> open_token(const TokenKey& key, std::string_view sealed);
bool is_sealed_token(std::string_view text);

// Owns the key file: found (or made) on first use and kept in memory after that.
class TokenVault {
 public:
  // `folder` empty: $XDG_CONFIG_HOME/<identifier>, else ~/.config/<identifier>.
  explicit TokenVault(std::filesystem::path folder = {}) : folder_(std::move(folder)) {}

  // The library folder in use: a key folder at or inside it is refused, so the key never
  // travels with a copy of the library.
  void set_library_dir(std::filesystem::path dir);

  // The key; with `create` a missing key file is made. Errors never hold key material.
  Result<TokenKey> key(bool create);

  std::filesystem::path folder() const;

 private:
  std::filesystem::path folder_;
  std::filesystem::path library_dir_;
  std::mutex mutex_;
  std::optional<TokenKey> cached_;
};

// The identity value as it is stored: its string `token`, when clear, sealed. Other values
// pass unchanged.
Result<Json> seal_identity(TokenVault& vault, Json identity);
// The identity value as the front end reads it: a sealed `token` opened; one that cannot be
// opened (no key, another key, damaged) is left out.
Json open_identity(TokenVault& vault, Json identity);

// Start-up: an identity setting whose token an earlier version stored in clear is rewritten
// sealed, with SQLite's secure delete on, and the write-ahead log checkpointed and truncated,
// so no clear copy stays in the file's free space or in the log. Nothing to do answers ok.
Status seal_clear_identity_at_rest(Db& db, TokenVault& vault);

}  // namespace quip
