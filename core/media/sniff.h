// Content sniffing: what a file is, from its first bytes alone (never from a name or a
// claimed type). Only pictures and videos pass; programs, documents, archives, audio and
// unknown content give nullopt. Animated PNG and WebP count as GIFs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/meme_kind.h"

namespace quip {

struct MediaInfo {
  std::string mime;  // e.g. image/png
  std::string ext;   // without the dot; jpeg written jpg
  MemeKind kind;     // gif, image or video
};

std::optional<MediaInfo> sniff_media(std::string_view bytes);

}  // namespace quip
