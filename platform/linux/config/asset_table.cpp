// Lookup in the generated table (binary search over sorted keys) and Brotli decompression.
#include "linux/config/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

#include "linux/config/app_config.h"
#include "linux/config/asset_table_data.h"

namespace quip::shell {

namespace {

// The search gives the first key not below `key`, which may be a different one, hence the equality
// test. It relies on the table's byte order; an entry out of place could be missed.
const EmbeddedAsset* find_entry(std::string_view key) {
  const EmbeddedAsset* begin = embedded_assets();
  const EmbeddedAsset* end = begin + embedded_asset_count();
  const EmbeddedAsset* it = std::lower_bound(
      begin, end, key, [](const EmbeddedAsset& e, std::string_view k) { return std::string_view(e.key) < k; });
  if (it == end || std::string_view(it->key) != key) return nullptr;
  return it;
}

}  // namespace

std::optional<std::string> asset_get(std::string_view key) {
  const EmbeddedAsset* e = find_entry(key);
  if (!e) return std::nullopt;
  std::string out(e->raw_size, '\0');
  // Goes in as the room available and comes back as the bytes written. A stream that is damaged,
  // or longer or shorter than `raw_size`, gives nothing rather than part of a file.
  size_t out_size = out.size();
  if (BrotliDecoderDecompress(e->size, e->data, &out_size,
                              reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      out_size != e->raw_size) {
    return std::nullopt;
  }
  return out;
}

std::vector<std::string> asset_keys() {
  std::vector<std::string> keys;
  const EmbeddedAsset* all = embedded_assets();
  for (unsigned long i = 0; i < embedded_asset_count(); ++i) keys.emplace_back(all[i].key);
  return keys;
}

// "/index.html?window=picker" is cut at 11 to "/index.html", "?x" becomes empty and so the index
// page, and "assets/a.js" gains its leading slash.
std::string asset_key_for_request(std::string_view path) {
  size_t cut = path.find_first_of("?#");
  if (cut != std::string_view::npos) path = path.substr(0, cut);
  if (path.empty() || path == "/") return "/index.html";
  std::string key(path);
  if (key[0] != '/') key.insert(key.begin(), '/');
  return key;
}

std::optional<AssetFile> asset_lookup(std::string_view request_path) {
  std::string key = asset_key_for_request(request_path);
  auto bytes = asset_get(key);
  if (!bytes) return std::nullopt;
  // The type is taken from the key and not the request, so "/" is served as HTML.
  return AssetFile{std::move(*bytes), std::string(content_type_for(key))};
}

}  // namespace quip::shell
