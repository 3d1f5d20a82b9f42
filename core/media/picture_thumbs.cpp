// Thumbnails of huge still pictures, made by the core.
#include "media/picture_thumbs.h"

#include <webp/encode.h>

#include <algorithm>
#include <vector>

#include "image/image.h"
#include "store/media_path.h"
#include "store/db.h"
#include "store/meme_queries.h"
#include "util/files.h"
#include "util/sha256.h"
#include "util/text.h"

namespace quip {

namespace {

// An area average of whole source pixels onto a smaller grid, weighted by alpha so that
// transparent pixels lend no colour.
image::RgbaImage fit(const image::RgbaImage& src, uint32_t width, uint32_t height) {
  image::RgbaImage out;
  out.width = width;
  out.height = height;
  out.pixels.assign(size_t(width) * height * 4, '\0');
  const auto* in = reinterpret_cast<const uint8_t*>(src.pixels.data());
  auto* o = reinterpret_cast<uint8_t*>(out.pixels.data());
  for (uint32_t y = 0; y < height; ++y) {
    uint32_t y0 = uint32_t(uint64_t(y) * src.height / height);
    uint32_t y1 = std::max(y0 + 1, uint32_t(uint64_t(y + 1) * src.height / height));
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t x0 = uint32_t(uint64_t(x) * src.width / width);
      uint32_t x1 = std::max(x0 + 1, uint32_t(uint64_t(x + 1) * src.width / width));
      uint64_t r = 0, g = 0, b = 0, a = 0, n = 0;
      for (uint32_t sy = y0; sy < y1; ++sy) {
        const uint8_t* p = in + (size_t(sy) * src.width + x0) * 4;
        for (uint32_t sx = x0; sx < x1; ++sx, p += 4) {
          r += uint64_t(p[0]) * p[3];
          g += uint64_t(p[1]) * p[3];
          b += uint64_t(p[2]) * p[3];
          a += p[3];
          ++n;
        }
      }
      uint8_t* q = o + (size_t(y) * width + x) * 4;
      if (a > 0) {
        q[0] = uint8_t((r + a / 2) / a);
        q[1] = uint8_t((g + a / 2) / a);
        q[2] = uint8_t((b + a / 2) / a);
      }
      q[3] = uint8_t((a + n / 2) / n);
    }
  }
  return out;
}

struct Candidate {
  std::string id, sha256, ext;
};

}  // namespace

bool too_large_for_web_view(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return false;
  return width > kWebViewMaxSide || height > kWebViewMaxSide || width * height > kWebViewMaxPixels;
}

Result<std::string> picture_thumbnail_webp(std::string_view bytes, uint32_t width) {
  // The longer side asked of the decoder keeps the thumbnail's width whatever the shape.
  QUIP_TRY(auto first, image::decode_still_reduced(bytes, 4 * width));
  const image::RgbaImage& img = first.image;
  if (img.width == 0 || img.height == 0) return error("That picture couldn't be read.");
  // `width` wide, or less for a narrow picture, and never taller than four widths (a long strip
  // would otherwise give a thumbnail larger than the picture the card can show).
  double scale = std::min({1.0, double(width) / img.width, 4.0 * width / img.height});
  uint32_t w = std::max<uint32_t>(1, uint32_t(img.width * scale + 0.5));
  uint32_t h = std::max<uint32_t>(1, uint32_t(img.height * scale + 0.5));
  image::RgbaImage small = (w == img.width && h == img.height) ? img : fit(img, w, h);
  uint8_t* out = nullptr;
  size_t n = WebPEncodeRGBA(reinterpret_cast<const uint8_t*>(small.pixels.data()), int(w), int(h), int(w * 4), 82.f,
                            &out);
  if (n == 0 || !out) return error("Couldn't encode that picture.");
  std::string webp(reinterpret_cast<const char*>(out), n);
  WebPFree(out);
  return webp;
}

Result<size_t> make_large_picture_thumbs(Db& db, const std::filesystem::path& media_dir,
                                         const std::filesystem::path& thumbs_dir, std::set<std::string>& tried) {
  std::vector<Candidate> todo;
  {
    DbLock lock(db);
    QUIP_TRY(std::vector<LargePicture> found, large_pictures_without_thumb(db));
    for (LargePicture& p : found) {
      if (!too_large_for_web_view(p.width, p.height) || tried.count(p.id)) continue;
      todo.push_back({std::move(p.id), std::move(p.sha256), std::move(p.ext)});
    }
  }
  size_t made = 0;
  for (const Candidate& c : todo) {
    tried.insert(c.id);
    // Digests and extensions come from the library's own rows; malformed ones name no file.
    if (!is_sha256_hex(c.sha256) || !is_safe_ext(c.ext)) continue;
    auto bytes = read_file(media_path(media_dir, c.sha256, c.ext));
    if (!bytes.ok()) continue;
    auto webp = picture_thumbnail_webp(*bytes);
    if (!webp.ok()) continue;
    (void)create_private_folders(thumbs_dir);
    std::filesystem::path file = thumb_path(thumbs_dir, c.sha256);
    QUIP_CHECK(write_file_atomic(file, *webp));
    DbLock lock(db);
    QUIP_CHECK(set_meme_thumb(db, c.id, to_valid_utf8(file.native())));
    ++made;
  }
  return made;
}

}  // namespace quip
