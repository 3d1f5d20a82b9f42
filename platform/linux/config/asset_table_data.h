// The raw form of the embedded front-end table, as the build-time generator writes it: entries
// sorted by key, each holding the Brotli stream of one file of the front end's build.
#pragma once

namespace quip::shell {

struct EmbeddedAsset {
  const char* key;              // "/index.html", "/assets/index-....js"
  const unsigned char* data;    // Brotli stream (RFC 7932)
  unsigned long size;           // bytes of the stream
  unsigned long raw_size;       // bytes once decompressed
};

// Defined in the generated source; sorted by key (byte order).
const EmbeddedAsset* embedded_assets();
unsigned long embedded_asset_count();

}  // namespace quip::shell
