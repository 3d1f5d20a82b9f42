// The word reading of the index: detection, reading order, one recogniser run per line,
// greedy decoding and the keep rules.
#include "seeing/picture_words.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "text_detect/detect.h"
#include "util/text.h"

namespace quip::seeing {
namespace {

// Key whose signed order is the IEEE 754 total order of the float.
int32_t total_order_key(float value) {
  auto bits = std::bit_cast<int32_t>(value);
  // For a negative value the shift gives 0x7FFFFFFF, so every bit but the sign flips and larger
  // magnitudes sort lower; positive values stay as they are. -0.0 becomes -1 and so sorts just
  // before +0.0, which is 0.
  bits ^= static_cast<int32_t>(static_cast<uint32_t>(bits >> 31) >> 1);
  return bits;
}

// Splits at Unicode white space and joins the non-empty pieces with one space.
std::string fold_white_space(std::string_view text) {
  std::string out;
  bool pending_space = false;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const char32_t cp = next_code_point(text, pos);
    if (is_whitespace(cp)) {
      // A space is only owed here and is written when a further visible character follows, so
      // leading and trailing white space leave nothing behind.
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out.append(text.substr(start, pos - start));
  }
  return out;
}

// Lets keep_line drop lines made only of punctuation, such as "--".
bool has_alphanumeric(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    if (is_alphanumeric(next_code_point(text, pos))) return true;
  }
  return false;
}

}  // namespace

// Position in the result decides which class an entry stands for, so an empty line must stay:
// "a\r\n\nb" gives "a", "", "b", and dropping the middle one would shift every later class by one.
// A final line end adds no entry, because the loop stops once start reaches the size.
std::vector<std::string> split_character_list(std::string_view text) {
  std::vector<std::string> entries;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      entries.emplace_back(text.substr(start));  // not empty: start < size
      break;
    }
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    entries.emplace_back(line);
    start = end + 1;
  }
  return entries;
}

// Comparing integer keys keeps this a strict weak ordering even when a centre is NaN; a plain
// float comparison would not, and std::stable_sort requires one.
bool order_text_boxes(const TextBox& a, const TextBox& b) {
  const int32_t ca = total_order_key((a.y0 + a.y1) * 0.5f);
  const int32_t cb = total_order_key((b.y0 + b.y1) * 0.5f);
  if (ca != cb) return ca < cb;
  return total_order_key(a.x0) < total_order_key(b.x0);
}

std::vector<std::vector<TextBox>> group_text_lines(std::vector<TextBox> boxes) {
  // A NaN difference fails the comparison and so drops the box too.
  std::erase_if(boxes, [](const TextBox& b) {
    return !(b.y1 - b.y0 >= kMinRegionSide) || !(b.x1 - b.x0 >= kMinRegionSide);
  });
  // Regions are taken from the top down, so a line is formed by its highest region and the ones
  // near its height join it; the detector often gives one region per word, whose exact centres
  // differ by a pixel or two along a printed line.
  std::stable_sort(boxes.begin(), boxes.end(), order_text_boxes);
  // Each region adds one box, one height and one centre, so both vectors have the same length and
  // centre_sum divided by either gives the mean centre. A line gets its first region right after
  // it is created, so the count is never zero.
  struct Line {
    std::vector<TextBox> boxes;
    std::vector<float> heights;  // sorted, for the median
    float centre_sum = 0.0f;
  };
  std::vector<Line> lines;
  for (const TextBox& box : boxes) {
    const float centre = (box.y0 + box.y1) * 0.5f;
    Line* best = nullptr;
    float best_distance = 0.0f;
    for (Line& line : lines) {
      const size_t n = line.heights.size();
      // An even count averages the two middle heights: 20 and 30 give 25, so a region up to 12.5
      // pixels from the mean centre may join.
      const float median = n % 2 ? line.heights[n / 2] : (line.heights[n / 2 - 1] + line.heights[n / 2]) * 0.5f;
      const float distance = std::fabs(centre - line.centre_sum / static_cast<float>(n));
      if (distance <= median * 0.5f && (!best || distance < best_distance)) {
        best = &line;
        best_distance = distance;
      }
    }
    if (!best) best = &lines.emplace_back();
    best->boxes.push_back(box);
    const float height = box.y1 - box.y0;
    best->heights.insert(std::upper_bound(best->heights.begin(), best->heights.end(), height), height);
    // The mean moves with each region, so a slightly sloping line can hold together. With heights
    // of 20, centres 100 and 109 join (9 is within 10) and the mean becomes 104.5; a centre of 114
    // then joins too, though it is 14 from the first.
    best->centre_sum += centre;
  }
  // Lines top to bottom by their mean centre, regions left to right; equal keys keep the
  // detector's order.
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
    return total_order_key(a.centre_sum / static_cast<float>(a.boxes.size())) <
           total_order_key(b.centre_sum / static_cast<float>(b.boxes.size()));
  });
  std::vector<std::vector<TextBox>> out;
  out.reserve(lines.size());
  for (Line& line : lines) {
    // Regions arrived by height, so a right-hand word one pixel higher than its left neighbour is
    // stored first until this sort.
    std::stable_sort(line.boxes.begin(), line.boxes.end(), [](const TextBox& a, const TextBox& b) {
      return total_order_key(a.x0) < total_order_key(b.x0);
    });
    out.push_back(std::move(line.boxes));
  }
  return out;
}

std::vector<TextBox> select_text_boxes(std::vector<TextBox> boxes) {
  std::vector<std::vector<TextBox>> lines = group_text_lines(std::move(boxes));
  // The cap counts lines, not regions, so the number of recogniser runs can exceed 24. The lines
  // are already sorted, so the lowest ones are cut.
  if (lines.size() > kMaxTextLines) lines.resize(kMaxTextLines);
  std::vector<TextBox> ordered;
  for (auto& line : lines) ordered.insert(ordered.end(), line.begin(), line.end());
  return ordered;
}

// Keeps the proportions of the cut-out between the limits: 200 x 30 gives 320. Beyond them the
// line is stretched or squeezed: 3000 x 40 would need 3600 and gets 1600. `ch` must not be zero;
// read_text_line passes at least 5.
uint32_t line_input_width(uint32_t cw, uint32_t ch) {
  const float scaled = static_cast<float>(cw) * static_cast<float>(kLineHeight) / static_cast<float>(ch);
  const uint32_t w = image::to_pixel_count(std::round(scaled));
  if (w < 17) return 16;
  if (w >= 1600) return 1600;
  return w;
}

// `scores` must hold at least steps x classes values; nothing is checked here, read_text_line does
// it beforehand.
DecodedLine decode_greedy(std::span<const float> scores, size_t steps, size_t classes,
                          const std::vector<std::string>& characters) {
  DecodedLine line;
  size_t previous = 0;
  for (size_t t = 0; t < steps; ++t) {
    const float* row = scores.data() + t * classes;
    size_t best = 0;
    float best_score = 0.0f;
    for (size_t c = 0; c < classes; ++c) {
      // The strict comparison lets the lowest class win a tie and never picks a NaN score.
      if (row[c] > best_score) {
        best = c;
        best_score = row[c];
      }
    }
    // Best classes 5, 5, 0, 5 emit two characters: the repeat is merged, while the blank between
    // lets the same class count again. Only the first step of a run adds its score.
    if (best != 0 && best != previous) {
      line.text += best - 1 < characters.size() ? characters[best - 1] : std::string(" ");
      line.score_sum += best_score;
      ++line.count;
    }
    previous = best;
  }
  return line;
}

std::optional<std::string> keep_line(const DecodedLine& line) {
  if (line.count == 0) return std::nullopt;
  const float mean = line.score_sum / static_cast<float>(line.count);
  // Written as a negation so that a NaN mean is rejected too. Scores of 0.9 and 0.4 average 0.65
  // and pass.
  if (!(mean >= kMinLineScore)) return std::nullopt;
  std::string text = fold_white_space(line.text);
  if (text.empty() || !has_alphanumeric(text)) return std::nullopt;
  return text;
}

std::vector<float> line_input_tensor(const image::RgbImage& line) {
  // Widened before multiplying, so the product is not computed in 32 bits.
  const size_t plane = static_cast<size_t>(line.width) * line.height;
  std::vector<float> out(plane * 3);
  for (size_t i = 0; i < plane; ++i) {
    for (size_t c = 0; c < 3; ++c) {
      const float v = static_cast<float>(line.pixels[i * 3 + c]);
      // Planes in blue, green, red order: channel c (red 0) goes to plane 2 - c.
      out[(2 - c) * plane + i] = (v / 255.0f - 0.5f) * 2.0f;
    }
  }
  return out;
}

// Three outcomes matter to read_boxes_words: a text is joined, an empty optional skips just this
// region, and an error discards the words of the whole picture.
quip::Result<std::optional<std::string>> read_text_line(const image::RgbImage& frame, const TextBox& box,
                                                        onnx::ModelSession& reader,
                                                        const std::vector<std::string>& characters) {
  const uint32_t left = image::to_pixel_count(std::max(box.x0, 0.0f));
  const uint32_t top = image::to_pixel_count(std::max(box.y0, 0.0f));
  // Cuts the box to the frame. One lying wholly to the right or below ends up with its far edge
  // before its near edge and fails the size test that follows.
  const uint32_t right = std::min(frame.width, image::to_pixel_count(box.x1));
  const uint32_t bottom = std::min(frame.height, image::to_pixel_count(box.y1));
  // 64-bit sums: a left edge near the 32-bit limit must not wrap into a pass.
  if (!(uint64_t{right} > uint64_t{left} + 4 && uint64_t{bottom} > uint64_t{top} + 4)) {
    return std::optional<std::string>();
  }
  // The test above makes both differences at least 5, so neither subtraction can wrap.
  const uint32_t cw = right - left;
  const uint32_t ch = bottom - top;
  const image::RgbImage cut = image::crop(frame, left, top, cw, ch);
  const uint32_t w = line_input_width(cw, ch);
  const image::RgbImage line = image::resize_triangle(cut, w, kLineHeight);
  // The input tensor below only views these values, so the vector has to outlive the run.
  const std::vector<float> input = line_input_tensor(line);

  const std::array<onnx::InputTensor, 1> inputs{onnx::InputTensor{
      "x", {1, 3, kLineHeight, static_cast<int64_t>(w)}, std::span<const float>(input)}};
  QUIP_TRY(auto outputs, reader.run(inputs));
  if (outputs.empty()) return quip::error("The text reader gave no output.");
  const onnx::FloatTensor& scores = outputs.front();
  if (scores.shape.size() < 3) return quip::error("The text reader gave an output of another shape.");
  // Steps and classes are the last two dimensions. Both are checked for negative values before the
  // casts, which would otherwise turn them into huge sizes, and the data must cover their product
  // because decode_greedy indexes it unchecked.
  const int64_t steps = scores.shape[scores.shape.size() - 2];
  const int64_t classes = scores.shape.back();
  if (steps < 0 || classes < 0 ||
      scores.data.size() < static_cast<size_t>(steps) * static_cast<size_t>(classes)) {
    return quip::error("The text reader gave an output of another shape.");
  }
  const DecodedLine decoded = decode_greedy(scores.data, static_cast<size_t>(steps),
                                            static_cast<size_t>(classes), characters);
  return keep_line(decoded);
}

std::string read_boxes_words(const image::RgbImage& frame, std::vector<TextBox> boxes,
                             onnx::ModelSession& reader, const std::vector<std::string>& characters) {
  std::string words;
  for (const TextBox& box : select_text_boxes(std::move(boxes))) {
    auto line = read_text_line(frame, box, reader, characters);
    // One failed run also throws away the lines already read, so a partial text is never returned.
    if (!line.ok()) return std::string();
    if (!line->has_value()) continue;
    if (!words.empty()) words += ' ';
    words += **line;
  }
  return words;
}

// A failed detection gives the same empty text as a picture without words, so the caller cannot
// tell them apart.
std::string read_picture_words(const image::RgbImage& frame, onnx::ModelSession& detector,
                               onnx::ModelSession& reader, const std::vector<std::string>& characters) {
  auto regions = text_detect::detect_text_regions(detector, frame, text_detect::reader_max_side(frame.width, frame.height));
  if (!regions.ok()) return std::string();
  std::vector<TextBox> boxes;
  boxes.reserve(regions->size());
  for (const auto& r : *regions) boxes.push_back(TextBox{r.x0, r.y0, r.x1, r.y1});
  return read_boxes_words(frame, std::move(boxes), reader, characters);
}

}  // namespace quip::seeing
