// Sealing the sync token with AES-256-GCM (OpenSSL) and keeping its per-user key file.
#include "store/token_vault.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "store/library.h"
#include "store/settings.h"
#include "util/files.h"
#include "util/posix_file.h"

namespace quip {

namespace fs = std::filesystem;

namespace {

// A token of n bytes becomes n + 28 bytes before base64, and seal_token and open_token both find
// the parts by these two sizes. Changing either makes tokens already stored unreadable. 12 bytes
// is also the nonce length GCM takes by default, so no call sets it.
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// Binds a sealed text to its use: a token sealed for the identity opens nowhere else.
constexpr std::string_view kAad = "quipstack identity token";

std::string base64(const std::vector<uint8_t>& bytes) {
  // Each started group of 3 bytes gives 4 characters: 29 bytes give 40. EVP_EncodeBlock also
  // writes a closing NUL, which lands on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), int(bytes.size()));
  out.resize(size_t(n));
  return out;
}

std::optional<std::vector<uint8_t>> unbase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::vector<uint8_t> out(3 * text.size() / 4);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as decoded zero bytes, so they are cut off here: 40 characters
  // ending in one "=" decode to 30 bytes, of which 29 are real.
  size_t pad = 0;
  if (text.back() == '=') ++pad;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
  out.resize(size_t(n) - pad);
  return out;
}

// Holds the OpenSSL context of one seal or open and frees it on each return path. p is null when
// the allocation fails, so both users test it before the first cipher call.
struct CipherCtx {
  EVP_CIPHER_CTX* p = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(p); }
};

// A private folder of this user: made with mode 0700, refused when it is a link, not a folder
// or someone else's; a folder open to others is narrowed.
Status ensure_private_folder(const fs::path& dir) {
  // The error is not looked at: without the parent folders the mkdir below fails and reports the
  // reason.
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return error(os_error_text(errno));
  struct stat st {};
  // lstat shows a link as a link, where stat would describe the folder it points to. What mkdir
  // found already there (EEXIST) is judged here.
  if (::lstat(dir.c_str(), &st) != 0) return error(os_error_text(errno));
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return error("The folder " + dir.string() + " is not a private folder of this user.");
  // For example mode 0755 has 0055 in common with the mask and is narrowed to 0700. This comes
  // after the owner check, so only the user's own folder is changed.
  if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return error(os_error_text(errno));
  return ok_status();
}

// Reads an existing key file; nullopt when there is none.
Result<std::optional<TokenKey>> read_key_file(const fs::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    // Only a missing file answers "none". A link or an unreadable file is an error, so key() does
    // not go on to make a new key beside it.
    if (errno == ENOENT) return std::optional<TokenKey>();
    return error("Couldn't open the sync key file: " + os_error_text(errno));
  }
  struct stat st {};
  TokenKey key{};
  // The tests run on the open descriptor, not on the path, so they hold for the very file that is
  // read even if the name changes meanwhile. The size must be exactly 32 bytes.
  bool good = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
              st.st_size == off_t(key.size());
  if (good && (st.st_mode & 0077) != 0) good = ::fchmod(fd.get(), 0600) == 0;
  if (good) {
    auto got = pread_full(fd.get(), key.data(), key.size(), 0);
    // A short read counts as a failure, so a partly filled key is not returned.
    good = got.ok() && *got == key.size();
  }
  fd.reset();
  if (!good) return error("The sync key file " + file.string() + " is not a private file of this user.");
  return std::optional<TokenKey>(key);
}

// Writes a random key to a temporary file, flushes it and then links it under the final name, so
// another process sees either no key file or a whole one.
Result<TokenKey> create_key_file(const fs::path& file) {
  TokenKey key{};
  if (RAND_bytes(key.data(), int(key.size())) != 1) return error("Couldn't make a sync key.");
  const fs::path temp = unique_temp_path(file);
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return error("Couldn't write the sync key file: " + os_error_text(errno));
  const std::string_view bytes(reinterpret_cast<const char*>(key.data()), key.size());
  bool good = write_all(fd.get(), bytes).ok() && fsync_fd(fd.get()).ok();
  fd.reset();
  // link() never replaces: when another process made the key first, that one is used.
  if (good && ::link(temp.c_str(), file.c_str()) != 0) {
    // Saved at once, because the unlink that follows may change errno.
    int err = errno;
    ::unlink(temp.c_str());
    if (err != EEXIST) return error("Couldn't write the sync key file: " + os_error_text(err));
    // The key made here is dropped for the one on disk. Returning it would seal tokens that the
    // stored key can't open.
    QUIP_TRY(std::optional<TokenKey> other, read_key_file(file));
    if (!other) return error("Couldn't write the sync key file.");
    return *other;
  }
  ::unlink(temp.c_str());
  if (!good) return error("Couldn't write the sync key file.");
  // Flushes the folder entry, since the flush above covered only the file's bytes. The outcome is
  // not checked, as the key is already in place.
  fsync_path(file.parent_path(), true);
  return key;
}

// Compares whole path components after resolving links, so /a/lib2 is not inside /a/lib, while a
// folder counts as inside itself. An empty parent, meaning no library folder is set, contains
// nothing.
bool inside(const fs::path& child, const fs::path& parent) {
  if (parent.empty()) return false;
  std::error_code ec;
  fs::path c = fs::weakly_canonical(child, ec);
  fs::path p = fs::weakly_canonical(parent, ec);
  auto ci = c.begin();
  for (auto pi = p.begin(); pi != p.end(); ++pi, ++ci) {
    if (pi->empty()) continue;  // a trailing separator
    if (ci == c.end() || *ci != *pi) return false;
  }
  return true;
}

}  // namespace

bool is_sealed_token(std::string_view text) { return text.substr(0, kSealedTokenTag.size()) == kSealedTokenTag; }

Result<std::string> seal_token(const TokenKey& key, std::string_view clear) {
  std::vector<uint8_t> out(kNonceSize + clear.size() + kTagSize);
  // A fresh nonce for each call: GCM loses its protection when one repeats under the same key.
  // Sealing the same token twice therefore gives different texts.
  if (RAND_bytes(out.data(), int(kNonceSize)) != 1) return error("Couldn't seal the sync key.");
  CipherCtx c;
  int len = 0;
  // The null output pointer marks kAad as authenticated but not encrypted, and it must go in
  // before the text. GCM ciphertext is as long as the clear text, so the tag follows it directly:
  // a 20-byte token fills bytes 12 to 31 and its tag 32 to 47.
  bool good = c.p && EVP_EncryptInit_ex(c.p, EVP_aes_256_gcm(), nullptr, key.data(), out.data()) == 1 &&
              EVP_EncryptUpdate(c.p, nullptr, &len, reinterpret_cast<const unsigned char*>(kAad.data()), int(kAad.size())) == 1 &&
              EVP_EncryptUpdate(c.p, out.data() + kNonceSize, &len, reinterpret_cast<const unsigned char*>(clear.data()), int(clear.size())) == 1 &&
              EVP_EncryptFinal_ex(c.p, out.data() + kNonceSize + len, &len) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.p, EVP_CTRL_GCM_GET_TAG, int(kTagSize), out.data() + kNonceSize + clear.size()) == 1;
  if (!good) return error("Couldn't seal the sync key.");
  return std::string(kSealedTokenTag) + base64(out);
}

std::optional<std::string> open_token(const TokenKey& key, std::string_view sealed) {
  if (!is_sealed_token(sealed)) return std::nullopt;
  auto bytes = unbase64(sealed.substr(kSealedTokenTag.size()));
  // Keeps the subtraction below from wrapping round. Exactly 28 bytes is a sealed empty token.
  if (!bytes || bytes->size() < kNonceSize + kTagSize) return std::nullopt;
  const size_t n = bytes->size() - kNonceSize - kTagSize;
  std::string clear(n, '\0');
  CipherCtx c;
  int len = 0;
  uint8_t* tag = bytes->data() + kNonceSize + n;
  // DecryptUpdate writes clear text before anything is verified; only DecryptFinal compares the
  // tag, which must be set before it. Until then the content of `clear` must not be used.
  bool good = c.p && EVP_DecryptInit_ex(c.p, EVP_aes_256_gcm(), nullptr, key.data(), bytes->data()) == 1 &&
              EVP_DecryptUpdate(c.p, nullptr, &len, reinterpret_cast<const unsigned char*>(kAad.data()), int(kAad.size())) == 1 &&
              EVP_DecryptUpdate(c.p, reinterpret_cast<unsigned char*>(clear.data()), &len, bytes->data() + kNonceSize, int(n)) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.p, EVP_CTRL_GCM_SET_TAG, int(kTagSize), tag) == 1 &&
              EVP_DecryptFinal_ex(c.p, reinterpret_cast<unsigned char*>(clear.data()) + len, &len) == 1;
  if (!good) return std::nullopt;
  return clear;
}

// key() looks at library_dir_ only while no key is cached, so this belongs before the first key()
// call.
void TokenVault::set_library_dir(fs::path dir) {
  std::lock_guard<std::mutex> g(mutex_);
  library_dir_ = std::move(dir);
}

// Takes no lock, because key() calls it with mutex_ held and the mutex is not recursive. A
// relative XDG_CONFIG_HOME is passed over in favour of HOME; an empty result means neither served.
fs::path TokenVault::folder() const {
  if (!folder_.empty()) return folder_;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg != '\0' && fs::path(xdg).is_absolute()) return fs::path(xdg) / kAppIdentifier;
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return fs::path(home) / ".config" / kAppIdentifier;
  return {};
}

// The mutex is held from the lookup to the caching, so threads sharing the vault can't each make a
// key. Only a success is cached; after an error the next call tries again.
Result<TokenKey> TokenVault::key(bool create) {
  std::lock_guard<std::mutex> g(mutex_);
  if (cached_) return *cached_;
  const fs::path dir = folder();
  if (dir.empty()) return error("Couldn't find the configuration folder (neither XDG_CONFIG_HOME nor HOME is set).");
  if (inside(dir, library_dir_)) return error("The sync key can't be kept inside the library folder.");
  const fs::path file = dir / kTokenKeyFileName;
  if (!create) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return error("There is no sync key on this computer.");
  }
  // Runs before the file is looked for, so the folder is checked and narrowed for an existing key
  // too.
  if (create) QUIP_CHECK(ensure_private_folder(dir));
  QUIP_TRY(std::optional<TokenKey> found, read_key_file(file));
  if (!found) {
    if (!create) return error("There is no sync key on this computer.");
    QUIP_TRY(TokenKey made, create_key_file(file));
    found = made;
  }
  cached_ = *found;
  return *found;
}

Result<Json> seal_identity(TokenVault& vault, Json identity) {
  if (!identity.is_object()) return identity;
  auto it = identity.find("token");
  if (it == identity.end() || !it->is_string()) return identity;
  const std::string clear = it->get<std::string>();
  // Makes the function repeatable: a sealed token is not sealed a second time.
  if (is_sealed_token(clear)) return identity;
  QUIP_TRY(TokenKey key, vault.key(true));
  QUIP_TRY(std::string sealed, seal_token(key, clear));
  *it = sealed;
  return identity;
}

Json open_identity(TokenVault& vault, Json identity) {
  if (!identity.is_object()) return identity;
  auto it = identity.find("token");
  if (it == identity.end() || !it->is_string()) return identity;
  const std::string stored = it->get<std::string>();
  // A clear token not yet sealed (only before the start-up rewrite) is read as it is.
  if (!is_sealed_token(stored)) return identity;
  std::optional<std::string> clear;
  // Asks with create off, so reading makes no key file; a new key could not open the stored token
  // anyway.
  if (auto key = vault.key(false); key.ok()) clear = open_token(*key, stored);
  if (clear) *it = *clear;
  else identity.erase(it);
  return identity;
}

Status seal_clear_identity_at_rest(Db& db, TokenVault& vault) {
  auto lock = db.lock();
  QUIP_TRY(std::optional<std::string> text, get_setting(db, kIdentitySettingKey));
  if (!text) return ok_status();
  // Parsing without exceptions: a damaged setting comes back as discarded, is left as it is and
  // does not stop the start-up.
  Json value = Json::parse(*text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return ok_status();
  auto it = value.find("token");
  if (it == value.end() || !it->is_string() || is_sealed_token(it->get<std::string>())) return ok_status();
  QUIP_TRY(Json sealed, seal_identity(vault, std::move(value)));
  QUIP_CHECK(db.exec("PRAGMA secure_delete = ON"));
  Status put = put_setting(db, kIdentitySettingKey, sealed.dump(-1, ' ', false, Json::error_handler_t::replace));
  // Run before either result is checked, so a failed write does not leave secure delete switched
  // on. The write's own error is then reported first.
  Status off = db.exec("PRAGMA secure_delete = OFF");
  QUIP_CHECK(std::move(put));
  QUIP_CHECK(std::move(off));
  return db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

}  // namespace quip
