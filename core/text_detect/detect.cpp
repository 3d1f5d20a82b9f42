// Text detection with the PP-OCRv4 detector: scale the picture to the working size, normalise
// it into the detector's input, run the session, then turn the probability map into text lines
// (4-connected components by an explicit-stack flood fill, their moments, an unclip margin, and
// the lightness and flatness of the picture around each box).
//
// All arithmetic is in 32-bit floats except the component moments, which are summed in doubles
// so that large components keep their precision.
#include "text_detect/detect.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "image/components.h"
#include "text_detect/detect_internal.h"

namespace quip::text_detect {
namespace detail {
namespace {

// Finds text lines in a picture and describes each one in picture pixels. detect_text_regions
// checks the sizes, runs the session on the planes from detector_input and passes the first output
// to regions_from_map. That function takes the components of find_text_components, drops weak
// ones, widens the rest and scales them up, and judge then sets `light` and `flat` from the
// full-size picture. The map is read with the working picture's width and height, one value per
// pixel. Nothing is kept between calls.
constexpr float kTextThreshold = 0.3f;
constexpr float kMinMeanScore = 0.5f;
// Counted in pixels of the map, not of the picture.
constexpr uint32_t kMinPixels = 12;
constexpr float kUnclipRatio = 1.6f;
constexpr float kDegreesPerRadian = 57.29578f;
constexpr float kMinAngle = 4.0f;

float luma(const uint8_t* p) {
  return 0.299f * float(p[0]) + 0.587f * float(p[1]) + 0.114f * float(p[2]);
}

// Order statistics of lumas (0..255) without sorting: a histogram over a monotonic bucketing
// of the value finds the bucket that holds index k, and only that bucket's values are ordered.
// The answer is exactly the element at index k of the sorted list.
class LumaSelect {
 public:
  // A luma of 255 times 16 is 4080, so the whole range fits below this count.
  static constexpr int kBuckets = 4096;
  // Keeps a reference to `v`, so the vector must outlive this object and stay unchanged.
  explicit LumaSelect(const std::vector<float>& v) : v_(v) {
    counts_.fill(0);
    for (float x : v_) ++counts_[bucket(x)];
  }
  // `k` must be below the number of values, since nothing else stops the walk over the buckets.
  // With counts 3, 0, 4 and k = 5, the walk stops at bucket 2 with before = 3, and j = 2 picks the
  // third smallest value there.
  float kth(size_t k) {
    size_t before = 0;
    int b = 0;
    while (before + counts_[b] <= k) before += counts_[b++];
    scratch_.clear();
    for (float x : v_)
      if (bucket(x) == b) scratch_.push_back(x);
    const size_t j = k - before;
    std::nth_element(scratch_.begin(), scratch_.begin() + std::ptrdiff_t(j), scratch_.end());
    return scratch_[j];
  }

 private:
  static int bucket(float x) { return std::clamp(int(x * 16.0f), 0, kBuckets - 1); }
  const std::vector<float>& v_;
  std::array<size_t, kBuckets> counts_;
  std::vector<float> scratch_;
};

// Reused between the regions of one call, so a picture with many lines allocates once.
struct SurroundScratch {
  std::vector<float> inside;
  std::vector<float> surround;
  // Three bytes for each entry of `surround`, in the same order.
  std::vector<uint8_t> surround_rgb;
};

// Splits a padded window around the box into pixels inside and outside it, then compares the two
// groups. The box must be set beforehand; only `light` and `flat` are written.
void judge(const image::RgbImage& picture, DetectedRegion& r, SurroundScratch& s) {
  // A box 40 high gets a pad of 14; one 8 high would get 2.8 and is raised to 4.
  const float pad = std::fmax((r.y1 - r.y0) * 0.35f, 4.0f);
  const uint32_t cx0 = image::to_pixel_count(std::fmax(r.x0 - pad, 0.0f));
  const uint32_t cx1 = std::min(picture.width, image::to_pixel_count(r.x1 + pad));
  const uint32_t cy0 = image::to_pixel_count(std::fmax(r.y0 - pad, 0.0f));
  const uint32_t cy1 = std::min(picture.height, image::to_pixel_count(r.y1 + pad));
  s.inside.clear();
  s.surround.clear();
  s.surround_rgb.clear();
  std::array<std::array<uint64_t, 256>, 3> hist{};
  for (uint32_t y = cy0; y < cy1; ++y) {
    const bool row_inside = r.y0 <= float(y) && float(y) < r.y1;
    const uint8_t* row = picture.pixels.data() + size_t(y) * picture.width * 3;
    for (uint32_t x = cx0; x < cx1; ++x) {
      const uint8_t* p = row + size_t(x) * 3;
      if (row_inside && r.x0 <= float(x) && float(x) < r.x1) {
        s.inside.push_back(luma(p));
      } else {
        s.surround.push_back(luma(p));
        s.surround_rgb.insert(s.surround_rgb.end(), p, p + 3);
        for (int c = 0; c < 3; ++c) ++hist[c][p[c]];
      }
    }
  }
  // A box that fills the whole picture has no surround, and a degenerate one has no inside.
  // Leaving here keeps the index lookups and the division by `ns` below valid.
  if (s.inside.empty() || s.surround.empty()) {
    r.light = true;
    r.flat = false;
    return;
  }
  const size_t ns = s.surround.size();
  const size_t ni = s.inside.size();
  const float bg = LumaSelect(s.surround).kth(ns / 2);
  LumaSelect inside(s.inside);
  // The 5% and 95% points stand in for the darkest and lightest pixel, so a few stray pixels do
  // not decide. With 200 values these are indexes 10 and 190.
  const float p5 = inside.kth(ni / 20);
  const float p95 = inside.kth(19 * ni / 20);
  // The text is light when its light end lies at least as far from the background as its dark end.
  // With bg 50, p5 45 and p95 240, 5 <= 190 makes it light.
  r.light = (bg - p5) <= (p95 - bg);

  std::array<int, 3> median{};
  for (int c = 0; c < 3; ++c) {
    uint64_t seen = 0;
    for (int v = 0; v < 256; ++v) {
      seen += hist[c][v];
      // The first value whose running count passes ns / 2 is the element at that index of the
      // sorted channel.
      if (seen > ns / 2) {
        median[c] = v;
        break;
      }
    }
  }
  size_t near = 0;
  for (size_t i = 0; i < ns; ++i) {
    const uint8_t* p = s.surround_rgb.data() + i * 3;
    if (std::abs(int(p[0]) - median[0]) < 20 && std::abs(int(p[1]) - median[1]) < 20 &&
        std::abs(int(p[2]) - median[2]) < 20)
      ++near;
  }
  // 81 near pixels of 100 count as flat, 80 do not.
  r.flat = float(near) / float(ns) > 0.8f;
}

}  // namespace

// Scales the longer side to about `max_side` and rounds each side to a multiple of 32. For 1000 x
// 510 and 1280, the sides become 1280 and 652.8, and the second is rounded to 640. The proportions
// can therefore shift a little.
WorkingSize working_size(uint32_t width, uint32_t height, float max_side) {
  const float s = max_side / float(std::max(width, height));
  // 32 * q must stay a 32-bit count.
  static constexpr uint32_t kMaxQ = std::numeric_limits<uint32_t>::max() / 32;
  auto side = [s](uint32_t len) {
    uint32_t q = image::to_pixel_count(std::round((s * float(len)) * 0.03125f));
    // The lower bound keeps a very narrow picture at 32 pixels instead of 0.
    return 32 * std::clamp<uint32_t>(q, 1, kMaxQ);
  };
  return WorkingSize{side(width), side(height)};
}

// The picture holds its channels interleaved; the result holds three whole planes one after
// another, as the tensor shape in detect_text_regions states.
std::vector<float> detector_input(const image::RgbImage& working) {
  static constexpr float kMean[3] = {0.485f, 0.456f, 0.406f};
  static constexpr float kStd[3] = {0.229f, 0.224f, 0.225f};
  // Each channel's 256 possible values, computed once.
  std::array<std::array<float, 256>, 3> table;
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) table[c][v] = (float(v) / 255.0f - kMean[c]) / kStd[c];

  const size_t plane = size_t(working.width) * working.height;
  std::vector<float> out(plane * 3);
  const uint8_t* p = working.pixels.data();
  for (size_t i = 0; i < plane; ++i) {
    out[i] = table[0][p[i * 3 + 0]];
    out[plane + i] = table[1][p[i * 3 + 1]];
    out[2 * plane + i] = table[2][p[i * 3 + 2]];
  }
  return out;
}

std::vector<TextComponent> find_text_components(std::span<const float> map, uint32_t map_w,
                                                uint32_t map_h) {
  std::vector<TextComponent> out;
  const size_t count = size_t(map_w) * map_h;
  if (map.size() < count || count == 0) return out;
  auto is_text = [&](size_t i) { return map[i] >= kTextThreshold; };
  // These variables are shared by the three callbacks below: `start` clears them, `pixel` adds to
  // them and `end` turns them into a finished component.
  TextComponent comp;
  double sx = 0, sxx = 0, sy = 0, syy = 0, sxy = 0;
  float sum_p = 0;
  uint32_t n = 0;
  auto start = [&] {
    comp = TextComponent{};
    comp.min_x = comp.min_y = std::numeric_limits<uint32_t>::max();
    sx = sxx = sy = syy = sxy = 0;
    sum_p = 0;
    n = 0;
  };
  auto pixel = [&](size_t i, uint32_t x, uint32_t y) {
    ++n;
    comp.min_x = std::min(comp.min_x, x);
    comp.max_x = std::max(comp.max_x, x);
    comp.min_y = std::min(comp.min_y, y);
    comp.max_y = std::max(comp.max_y, y);
    sx += double(x);
    // Widened before multiplying, so the square cannot overflow 32 bits.
    sxx += double(uint64_t(x) * x);
    sy += double(y);
    syy += double(uint64_t(y) * y);
    sxy += double(uint64_t(x) * y);
    sum_p += map[i];
  };
  auto end = [&] {
    comp.n = n;
    const double dn = double(n);
    const double mx = sx / dn, my = sy / dn;
    const double vx = sxx / dn - mx * mx;
    const double vy = syy / dn - my * my;
    const double c = sxy / dn - mx * my;
    // The direction of the component's main axis in radians, from its centred second moments. A
    // level line has c = 0 and vx > vy, which gives 0.
    comp.half_angle = float(std::atan2(2 * c, vx - vy) * 0.5);
    const double r = std::sqrt(c * c + ((vx - vy) * 0.5) * ((vx - vy) * 0.5));
    const double h = (vx + vy) * 0.5;
    // h + r and h - r are the variances along and across the main axis. An even strip of length L
    // has variance L * L / 12, so a variance of 300 gives a length of 60. The inner max stops a
    // rounding error below zero from reaching the square root.
    comp.raw_length = float(std::sqrt(std::max(h + r, 0.0) * 12));
    comp.raw_thickness = float(std::max(std::sqrt(std::max(h - r, 0.0) * 12), 1.0));
    comp.mean_score = sum_p / float(n);
    out.push_back(comp);
  };
  image::for_each_component(map_w, map_h, is_text, start, pixel, end);
  return out;
}

void judge_surround(const image::RgbImage& picture, DetectedRegion& region) {
  SurroundScratch scratch;
  judge(picture, region, scratch);
}

std::vector<DetectedRegion> regions_from_map(std::span<const float> map, uint32_t map_w,
                                             uint32_t map_h, const image::RgbImage& picture) {
  std::vector<DetectedRegion> out;
  const float W = float(picture.width), H = float(picture.height);
  // Width and height were rounded separately, so each axis needs its own scale.
  const float sx = W / float(map_w);
  const float sy = H / float(map_h);
  SurroundScratch scratch;
  for (const TextComponent& c : find_text_components(map, map_w, map_h)) {
    // Written as a negation so that a NaN mean is dropped too.
    if (c.n < kMinPixels || !(c.mean_score >= kMinMeanScore)) continue;
    const float bw = float(c.max_x - c.min_x + 1);
    const float bh = float(c.max_y - c.min_y + 1);
    // The margin is the pixel count times the ratio, divided by the perimeter of the box. A filled
    // 100 x 20 box gives 2000 * 1.6 / 240, about 13.3 map pixels on each side.
    const float d = float(c.n) * kUnclipRatio / ((bh + bw) * 2.0f);
    DetectedRegion r;
    r.x0 = std::fmax((float(c.min_x) - d) * sx, 0.0f);
    r.y0 = std::fmax((float(c.min_y) - d) * sy, 0.0f);
    // max_x is the last pixel of the component, so the box ends one further.
    r.x1 = std::fmin((float(c.max_x + 1) + d) * sx, W);  // fmin answers W for a NaN
    r.y1 = std::fmin((float(c.max_y + 1) + d) * sy, H);
    r.angle = c.half_angle * kDegreesPerRadian;
    if (std::fabs(r.angle) < kMinAngle) r.angle = 0;
    r.length = (c.raw_length + 2.0f * d) * sx;
    r.thickness = (c.raw_thickness + 2.0f * d) * sy;
    r.score = c.mean_score;
    judge(picture, r, scratch);
    out.push_back(r);
  }
  return out;
}

}  // namespace detail

namespace {
// Far above the largest working picture any caller asks for (1936 x 1936); refuses sizes whose
// input tensor could not be allocated.
constexpr uint64_t kMaxWorkingPixels = uint64_t(1) << 26;
}  // namespace

quip::Result<std::vector<DetectedRegion>> detect_text_regions(onnx::ModelSession& session,
                                                              const image::RgbImage& picture,
                                                              float max_side) {
  if (picture.pixels.size() < size_t(picture.width) * picture.height * 3)
    return quip::error("The picture is smaller than its size says.");
  const detail::WorkingSize ws = detail::working_size(picture.width, picture.height, max_side);
  // Compared in 64 bits and before the resize, so an oversized request fails without allocating
  // its buffers.
  if (uint64_t(ws.width) * ws.height > kMaxWorkingPixels)
    return quip::error("The picture is too large to look for text in.");

  const std::vector<float> input =
      detail::detector_input(image::resize_triangle(picture, ws.width, ws.height));
  // The tensor only views `input`, which must therefore live until the run is over.
  const onnx::InputTensor tensor{"x", {1, 3, int64_t(ws.height), int64_t(ws.width)},
                                 std::span<const float>(input)};
  auto outputs = session.run(std::span<const onnx::InputTensor>(&tensor, 1));
  if (!outputs.ok()) return quip::error(outputs.error());
  const size_t map_size = size_t(ws.width) * ws.height;
  // A longer output is accepted; only its first map_size values are read.
  if (outputs->empty() || (*outputs)[0].data.size() < map_size)
    return quip::error("The text detector gave an answer of an unexpected size.");
  return detail::regions_from_map((*outputs)[0].data, ws.width, ws.height, picture);
}

// A longer side of 600 gives 960, raised to 1280; 1000 gives 1600; 1500 gives 2400, cut to 1920.
float stealer_max_side(uint32_t width, uint32_t height) {
  const float longer = float(std::max(width, height));
  return std::fmin(1920.0f, std::fmax(1280.0f, 1.6f * longer));
}

// A longer side of 600 gives 720, raised to 960; 1000 gives 1200; 2000 gives 2400, cut to 1600.
float reader_max_side(uint32_t width, uint32_t height) {
  const float longer = float(std::max(width, height));
  return std::fmin(1600.0f, std::fmax(960.0f, 1.2f * longer));
}

}  // namespace quip::text_detect
