// The updater's readers over any text: the update manifest, the signature as a manifest may
// carry it, minisign signature and public-key files, and a verification with what was read.
// Nothing may crash; a manifest read has an allowed address and a size within the limits.
#include <cstdlib>

#include "fuzz.h"
#include "update/manifest.h"
#include "update/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto release = quip::update::parse_manifest(text); release.ok()) {
    if (!quip::update::release_url_allowed(release->url)) std::abort();
    if (release->size == 0 || release->size > quip::update::kReleaseLimit) std::abort();
  }
  (void)quip::update::signature_text(text);
  (void)quip::update::comment_names_version(text, "1.2.3");
  (void)quip::update::parse_public_key(text);
  auto sig = quip::update::parse_signature(text);
  if (sig.ok()) {
    // Any key: the verification must fail or hold, never crash.
    quip::update::PublicKey key;
    key.key_id = sig->key_id;
    quip::update::Verifier verifier(key, *sig);
    verifier.update(text);
    (void)verifier.finish();
  }
  return 0;
}

std::vector<std::string> fuzz_seeds() {
  const std::string signature =
      "untrusted comment: signature from minisign secret key\n"
      "RUQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3rWV8lpTqiU9k0Thak8aN5HgoYrOWcf4KXTW8l+vHxQ0=\n"
      "trusted comment: timestamp:1700000000\tfile:quipstack.zip\tversion:1.2.3\n"
      "2FkVJe8gTp34QdWq/Ch4nJWA3brI3AJn3b+YbA8DC0HMOTwEn/dcDdN1JpLi6FMR5uaZrw6ESHNIT9LOgS7GDg==\n";
  return {
      R"({"version":"1.2.3","notes":"n","pub_date":"2026-01-01T00:00:00Z","platforms":{"linux-x86_64":)"
      R"({"url":"https://example.com/q.zip","size":1234,"signature":"c2ln"}}})",
      R"({"version":"2","platforms":{"linux-x86_64":{"url":"http://127.0.0.1:8/q.zip","size":1,"signature":""}}})",
      signature,
      "untrusted comment: minisign public key\nRWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3\n",
  };
}
