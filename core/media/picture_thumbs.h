// Card thumbnails that the core makes for still pictures too large for the web view to decode
// (a 22,500 × 33,300 photo is stored fine, but the page's decoder gives up on it and its card
// would show a broken picture). The picture is decoded at reduced size (JPEG by DCT scaling,
// PNG row by row), fitted to the thumbnail width by an area average and stored as the WebP
// thumbnail of its digest, the same file the page's own thumbnails use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "store/meme_queries.h"
#include "util/result.h"

namespace quip {

class Db;

// Beyond either limit (kWebViewMaxPixels, kWebViewMaxSide: they live with the store's query of
// such pictures, store/meme_queries.h) the web view is not trusted to decode a picture.
inline constexpr uint32_t kThumbWidth = 360;

bool too_large_for_web_view(int64_t width, int64_t height);

// A WebP thumbnail `width` pixels wide (never wider than the picture) of a still picture's
// bytes. Failures: the decoder's sentence, or "Couldn't encode that picture."
Result<std::string> picture_thumbnail_webp(std::string_view bytes, uint32_t width = kThumbWidth);

// Makes the missing thumbnails of every still picture (kind image or sticker) that is too large
// for the web view. The database lock is held only to find them and to record each thumbnail,
// never while decoding. Memes whose ids are in `tried` are skipped; each one attempted is added,
// so a picture that cannot be decoded is not tried again. Answers how many thumbnails were made.
Result<size_t> make_large_picture_thumbs(Db& db, const std::filesystem::path& media_dir,
                                         const std::filesystem::path& thumbs_dir, std::set<std::string>& tried);

}  // namespace quip
