/*
 * Turns the manifest's JSON text into a Release, or into a sentence saying why not. parse_manifest
 * takes the fields in turn and stops at the first bad one, passing the address through
 * release_url_allowed and the signature through signature_text. The signature is only brought into
 * text form here, not checked.
 */
#include "update/manifest.h"

#include <sodium.h>

#include "net/url.h"

namespace quip::update {

using nlohmann::json;

namespace {

constexpr const char* kBadManifest = "The update information from Quipstack couldn't be read.";

// A missing key and a value of another type both give an empty string, so callers have one case to
// test.
std::string text_field(const json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

bool release_url_allowed(std::string_view url) {
  auto u = net::parse_url(url);
  if (!u || !u->username.empty() || !u->password.empty() || u->host_text().empty()) return false;
  if (u->scheme == "https") return true;
  // The host is compared as text, so plain http to "localhost" is refused.
  return u->scheme == "http" && u->host_text() == "127.0.0.1";
}

std::optional<std::string> signature_text(std::string_view field) {
  if (field.rfind("untrusted comment:", 0) == 0) return std::string(field);
  // The limit applies to the encoded form only. Decoding never lengthens the text, so a buffer of
  // the field's size is enough.
  if (field.empty() || field.size() > 4096) return std::nullopt;
  std::string out(field.size(), '\0');
  size_t len = 0;
  // Line breaks inside the Base64 are skipped. With no end pointer given, libsodium fails on
  // leftover characters instead of stopping at them.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), field.data(), field.size(),
                        "\r\n", &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(len);
  if (out.rfind("untrusted comment:", 0) != 0) return std::nullopt;
  return out;
}

Result<Release> parse_manifest(std::string_view text) {
  if (text.size() > kManifestLimit) return error(kBadManifest);
  // The last argument makes bad JSON a discarded value instead of an exception; is_object is false
  // for it.
  json doc = json::parse(text.begin(), text.end(), nullptr, false);
  if (!doc.is_object()) return error(kBadManifest);
  Release r;
  r.version = text_field(doc, "version");
  if (r.version.empty()) return error(kBadManifest);
  r.date = text_field(doc, "pub_date");
  if (r.date.empty()) r.date = text_field(doc, "date");
  r.notes = text_field(doc, "notes");
  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object()) return error(kBadManifest);
  auto entry = platforms->find(std::string(kPlatformKey));
  if (entry == platforms->end() || !entry->is_object()) return error("There's no Linux release of that update.");
  r.url = text_field(*entry, "url");
  if (!release_url_allowed(r.url)) return error("The update's download address isn't a secure one.");
  auto size = entry->find("size");
  if (size == entry->end() || !size->is_number_unsigned() || size->get<uint64_t>() == 0 ||
      size->get<uint64_t>() > kReleaseLimit)
    return error(kBadManifest);
  r.size = size->get<uint64_t>();
  auto sig = signature_text(text_field(*entry, "signature"));
  if (!sig) return error(kBadManifest);
  r.signature = *sig;
  // Comes last because `platforms` and `entry` point into `doc`.
  r.raw = std::move(doc);
  return r;
}

}  // namespace quip::update
