// A progressive JPEG read from its first DC scans alone: one pixel for every 8 × 8 block, the
// block's average. libjpeg keeps every coefficient of a progressive file in memory whatever the
// output size (some 2 GB for a 22,500 × 33,300 photo), so a picture that large cannot be decoded
// by it at all; its DC scans come first in the file and hold exactly what a 1/8 picture needs.
// The DC refinement scans are not read: a thumbnail does not see their lowest bits.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "image/decode_internal.h"

namespace quip::image::detail {
namespace {

struct Huffman {
  // Codes of each length in canonical order, as the DHT segment lists them.
  std::array<uint8_t, 17> counts{};
  std::vector<uint8_t> values;
  std::array<int32_t, 18> max_code{};
  std::array<int32_t, 17> first_index{};
  std::array<int32_t, 17> first_code{};
  bool present = false;

  void build() {
    int32_t code = 0, index = 0;
    for (int len = 1; len <= 16; ++len) {
      first_index[len] = index;
      first_code[len] = code;
      code += counts[len];
      index += counts[len];
      max_code[len] = counts[len] ? code - 1 : -1;
      code <<= 1;
    }
    present = true;
  }
};

struct Component {
  uint8_t id = 0;
  uint8_t h = 1, v = 1;
  uint8_t quant = 0;
  uint32_t blocks_w = 0, blocks_h = 0;  // the padded grid of an interleaved scan
  std::vector<int16_t> dc;              // dequantized block averages minus 128, times 8
  bool done = false;
};

class Bits {
 public:
  Bits(const uint8_t* p, const uint8_t* end) : p_(p), end_(end) {}
  // One bit; past the scan's data (a marker or the end) the bits read as zero.
  int bit() {
    if (left_ == 0) {
      acc_ = next_byte();
      left_ = 8;
    }
    --left_;
    return (acc_ >> left_) & 1;
  }
  int bits(int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | bit();
    return v;
  }
  // At a restart: the partial byte is dropped and the RSTn marker passed over.
  bool restart() {
    left_ = 0;
    if (marker_ >= 0xD0 && marker_ <= 0xD7) {
      marker_ = -1;
      return true;
    }
    if (marker_ >= 0) return false;
    while (p_ + 1 < end_ && !(p_[0] == 0xFF && p_[1] >= 0xD0 && p_[1] <= 0xD7)) ++p_;
    if (p_ + 1 >= end_) return false;
    p_ += 2;
    return true;
  }
  // Where the scan's data ends: its next marker.
  const uint8_t* after() {
    if (marker_ >= 0) return p_ - 2;
    while (p_ + 1 < end_ && !(p_[0] == 0xFF && p_[1] != 0x00 && !(p_[1] >= 0xD0 && p_[1] <= 0xD7))) ++p_;
    return p_;
  }

 private:
  uint8_t next_byte() {
    if (marker_ >= 0 || p_ >= end_) return 0;
    uint8_t b = *p_++;
    if (b != 0xFF) return b;
    while (p_ < end_ && *p_ == 0xFF) ++p_;
    if (p_ < end_ && *p_ == 0x00) {
      ++p_;
      return 0xFF;
    }
    marker_ = p_ < end_ ? *p_++ : 0xD9;
    return 0;
  }
  const uint8_t* p_;
  const uint8_t* end_;
  uint32_t acc_ = 0;
  int left_ = 0;
  int marker_ = -1;
};

int decode_symbol(Bits& in, const Huffman& t) {
  int32_t code = 0;
  for (int len = 1; len <= 16; ++len) {
    code = (code << 1) | in.bit();
    if (t.max_code[len] >= code && t.counts[len] && code >= t.first_code[len])
      return t.values[size_t(t.first_index[len] + code - t.first_code[len])];
  }
  return -1;
}

int extend(int v, int s) { return v < (1 << (s - 1)) ? v - (1 << s) + 1 : v; }

uint8_t clamp8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// The average of each factor × factor square (the last ones cut at the edges); opaque pixels.
RgbaImage box_reduce(const RgbaImage& src, uint32_t factor) {
  if (factor <= 1) return src;
  RgbaImage out;
  out.width = (src.width + factor - 1) / factor;
  out.height = (src.height + factor - 1) / factor;
  out.pixels.resize(size_t(out.width) * out.height * 4);
  const auto* in = reinterpret_cast<const uint8_t*>(src.pixels.data());
  auto* o = reinterpret_cast<uint8_t*>(out.pixels.data());
  std::vector<uint32_t> sums(size_t(out.width) * 3);
  for (uint32_t oy = 0; oy < out.height; ++oy) {
    std::fill(sums.begin(), sums.end(), 0);
    const uint32_t y0 = oy * factor, y1 = std::min(src.height, y0 + factor);
    for (uint32_t y = y0; y < y1; ++y)
      for (uint32_t x = 0; x < src.width; ++x)
        for (int ch = 0; ch < 3; ++ch) sums[size_t(x / factor) * 3 + ch] += in[(size_t(y) * src.width + x) * 4 + ch];
    for (uint32_t ox = 0; ox < out.width; ++ox) {
      const uint32_t n = (y1 - y0) * (std::min(src.width, (ox + 1) * factor) - ox * factor);
      for (int ch = 0; ch < 3; ++ch) o[(size_t(oy) * out.width + ox) * 4 + ch] = uint8_t((sums[size_t(ox) * 3 + ch] + n / 2) / n);
      o[(size_t(oy) * out.width + ox) * 4 + 3] = 255;
    }
  }
  return out;
}

}  // namespace

std::optional<ReducedImage> decode_progressive_jpeg_dc(std::string_view bytes, uint32_t max_side, uint64_t max_pixels) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint8_t* end = p + bytes.size();
  if (bytes.size() < 4 || p[0] != 0xFF || p[1] != 0xD8) return std::nullopt;
  p += 2;
  std::array<Huffman, 4> dc_tables;
  std::array<uint16_t, 4> dc_quant{};
  std::vector<Component> comps;
  uint32_t width = 0, height = 0, restart_interval = 0;
  uint8_t hmax = 1, vmax = 1;
  auto u16 = [](const uint8_t* q) { return uint32_t(q[0]) << 8 | q[1]; };

  while (p + 4 <= end) {
    if (p[0] != 0xFF) return std::nullopt;
    const uint8_t marker = p[1];
    if (marker == 0xFF) {
      ++p;
      continue;
    }
    if (marker == 0xD9) break;
    const uint32_t len = u16(p + 2);
    const uint8_t* seg = p + 4;
    const uint8_t* seg_end = p + 2 + len;
    if (len < 2 || seg_end > end) return std::nullopt;
    if (marker == 0xC2) {
      if (len < 8 || seg[0] != 8) return std::nullopt;
      height = u16(seg + 1);
      width = u16(seg + 3);
      const uint8_t n = seg[5];
      if ((n != 1 && n != 3) || len < 8u + 3u * n || width == 0 || height == 0) return std::nullopt;
      for (uint8_t i = 0; i < n; ++i) {
        Component c;
        c.id = seg[6 + 3 * i];
        c.h = seg[7 + 3 * i] >> 4;
        c.v = seg[7 + 3 * i] & 15;
        c.quant = seg[8 + 3 * i] & 3;
        if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4) return std::nullopt;
        hmax = std::max(hmax, c.h);
        vmax = std::max(vmax, c.v);
        comps.push_back(c);
      }
      const uint64_t out_w = (width + 7) / 8, out_h = (height + 7) / 8;
      if (!check_size(out_w, out_h, max_pixels).ok()) return std::nullopt;
      const uint32_t mcus_x = (width + 8 * hmax - 1) / (8 * hmax), mcus_y = (height + 8 * vmax - 1) / (8 * vmax);
      for (Component& c : comps) {
        c.blocks_w = mcus_x * c.h;
        c.blocks_h = mcus_y * c.v;
        c.dc.assign(size_t(c.blocks_w) * c.blocks_h, 0);
      }
    } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      return std::nullopt;  // baseline, lossless or arithmetic-coded: not this reader's
    } else if (marker == 0xC4) {
      const uint8_t* q = seg;
      while (q + 17 <= seg_end) {
        const uint8_t klass = q[0] >> 4, slot = q[0] & 3;
        Huffman t;
        size_t total = 0;
        for (int i = 1; i <= 16; ++i) total += t.counts[i] = q[i];
        if (q + 17 + total > seg_end) return std::nullopt;
        t.values.assign(q + 17, q + 17 + total);
        t.build();
        if (klass == 0) dc_tables[slot] = std::move(t);
        q += 17 + total;
      }
    } else if (marker == 0xDB) {
      const uint8_t* q = seg;
      while (q < seg_end) {
        const bool wide = q[0] >> 4;
        const uint8_t slot = q[0] & 3;
        if (q + 1 + (wide ? 128 : 64) > seg_end) return std::nullopt;
        dc_quant[slot] = wide ? uint16_t(u16(q + 1)) : q[1];
        q += 1 + (wide ? 128 : 64);
      }
    } else if (marker == 0xDD) {
      if (len < 4) return std::nullopt;
      restart_interval = u16(seg);
    } else if (marker == 0xDA) {
      if (comps.empty() || len < 6) return std::nullopt;
      const uint8_t ns = seg[0];
      if (ns < 1 || ns > 4 || len < 6u + 2u * ns) return std::nullopt;
      std::vector<std::pair<Component*, uint8_t>> in_scan;
      for (uint8_t i = 0; i < ns; ++i) {
        Component* c = nullptr;
        for (Component& x : comps)
          if (x.id == seg[1 + 2 * i]) c = &x;
        if (!c) return std::nullopt;
        in_scan.emplace_back(c, seg[2 + 2 * i] >> 4);
      }
      const uint8_t ss = seg[1 + 2 * ns], ah = seg[3 + 2 * ns] >> 4, al = seg[3 + 2 * ns] & 15;
      Bits in(seg_end, end);
      if (ss == 0 && ah == 0) {
        for (auto& [c, slot] : in_scan)
          if (!dc_tables[slot & 3].present) return std::nullopt;
        // Wide enough that no file, however hostile, overflows the sums.
        std::vector<int64_t> pred(in_scan.size(), 0);
        auto one = [&](size_t k, uint32_t bx, uint32_t by) -> bool {
          Component& c = *in_scan[k].first;
          const int s = decode_symbol(in, dc_tables[in_scan[k].second & 3]);
          if (s < 0 || s > 15) return false;
          pred[k] = std::clamp<int64_t>(pred[k] + (s ? extend(in.bits(s), s) : 0), -(1 << 20), 1 << 20);
          if (bx < c.blocks_w && by < c.blocks_h) {
            const int64_t v = pred[k] * (int64_t{1} << std::min<int>(al, 13)) * int64_t{dc_quant[c.quant]};
            c.dc[size_t(by) * c.blocks_w + bx] = int16_t(std::clamp<int64_t>(v, -32768, 32767));
          }
          return true;
        };
        // Before every MCU that starts a restart interval (none after the last one).
        uint32_t count = 0;
        auto restart_due = [&]() -> bool {
          if (restart_interval == 0 || count++ == 0 || (count - 1) % restart_interval != 0) return true;
          std::fill(pred.begin(), pred.end(), 0);
          return in.restart();
        };
        if (ns == 1) {
          // One component alone: its own blocks in raster order, no padding to whole MCUs.
          Component& c = *in_scan[0].first;
          const uint32_t bw = (uint32_t((uint64_t(width) * c.h + hmax - 1) / hmax) + 7) / 8;
          const uint32_t bh = (uint32_t((uint64_t(height) * c.v + vmax - 1) / vmax) + 7) / 8;
          for (uint32_t by = 0; by < bh; ++by)
            for (uint32_t bx = 0; bx < bw; ++bx)
              if (!restart_due() || !one(0, bx, by)) return std::nullopt;
        } else {
          const uint32_t mcus_x = (width + 8 * hmax - 1) / (8 * hmax), mcus_y = (height + 8 * vmax - 1) / (8 * vmax);
          for (uint32_t my = 0; my < mcus_y; ++my)
            for (uint32_t mx = 0; mx < mcus_x; ++mx) {
              if (!restart_due()) return std::nullopt;
              for (size_t k = 0; k < in_scan.size(); ++k) {
                const Component& c = *in_scan[k].first;
                for (uint32_t v = 0; v < c.v; ++v)
                  for (uint32_t h = 0; h < c.h; ++h)
                    if (!one(k, mx * c.h + h, my * c.v + v)) return std::nullopt;
              }
            }
        }
        for (auto& [c, slot] : in_scan) c->done = true;
      }
      p = in.after();
      bool all = true;
      for (const Component& c : comps) all = all && c.done;
      if (all) break;
      continue;
    }
    p = seg_end;
  }

  if (comps.empty()) return std::nullopt;
  for (const Component& c : comps)
    if (!c.done) return std::nullopt;
  RgbaImage out;
  out.width = (width + 7) / 8;
  out.height = (height + 7) / 8;
  out.pixels.resize(size_t(out.width) * out.height * 4);
  // A block's average is its DC coefficient over 8; a component sampled less often covers
  // several output pixels with each block.
  auto at = [&](const Component& c, uint32_t x, uint32_t y) {
    const uint32_t bx = x * c.h / hmax, by = y * c.v / vmax;
    return int(c.dc[size_t(std::min(by, c.blocks_h - 1)) * c.blocks_w + std::min(bx, c.blocks_w - 1)]);
  };
  for (uint32_t y = 0; y < out.height; ++y) {
    uint8_t* row = reinterpret_cast<uint8_t*>(out.pixels.data()) + size_t(y) * out.width * 4;
    for (uint32_t x = 0; x < out.width; ++x) {
      const double luma = at(comps[0], x, y) / 8.0 + 128.0;
      double r = luma, g = luma, b = luma;
      if (comps.size() == 3) {
        const double cb = at(comps[1], x, y) / 8.0, cr = at(comps[2], x, y) / 8.0;
        r = luma + 1.402 * cr;
        g = luma - 0.344136 * cb - 0.714136 * cr;
        b = luma + 1.772 * cb;
      }
      row[4 * x] = clamp8(int(r + 0.5));
      row[4 * x + 1] = clamp8(int(g + 0.5));
      row[4 * x + 2] = clamp8(int(b + 0.5));
      row[4 * x + 3] = 255;
    }
  }
  ReducedImage result;
  result.source_width = width;
  result.source_height = height;
  result.image = box_reduce(out, reduction_factor(out.width, out.height, max_side));
  return result;
}

}  // namespace quip::image::detail
