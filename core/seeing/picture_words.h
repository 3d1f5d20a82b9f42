// Reading the words of a picture for the index: the text detector finds the lines, the
// recogniser reads each one, and the confident lines that hold a letter or digit are joined
// into one text. Reading never fails: whatever goes wrong gives empty words.
//
// The steps are public so that their rules (reading order, the 24-line cap, greedy decoding,
// which lines are kept) can be checked one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "onnx/runtime.h"
#include "image/rgb.h"
#include "util/result.h"

namespace quip::seeing {

// At most this many printed lines are read per picture (lines whose regions are all skipped
// count too).
inline constexpr size_t kMaxTextLines = 24;
// Regions lower or narrower than this (in frame pixels) are not read.
inline constexpr float kMinRegionSide = 8.0f;
// A line is kept only when the mean score of its characters reaches this.
inline constexpr float kMinLineScore = 0.6f;
// The recogniser's input height.
inline constexpr uint32_t kLineHeight = 48;

// The box of one detected text line, in frame pixels (right and bottom exclusive).
struct TextBox {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The recogniser's character list from the text of its file: one entry a line ("\n", with a
// "\r" before it dropped too); an empty line in the middle is an entry, text after the last
// line end is one when not empty. Entry i is class i + 1; class 0 is the blank.
std::vector<std::string> split_character_list(std::string_view text);

// The order regions are taken in when lines are formed: true when `a` comes before `b`
// (vertical centre, then left edge, both in the IEEE 754 total order of floats).
bool order_text_boxes(const TextBox& a, const TextBox& b);

// The printed lines: too small regions dropped, the rest grouped (a region joins the line whose
// mean vertical centre lies within half the line's median height of its own centre, the
// nearest such line when there are several), lines top to bottom, regions in a line left to
// right.
std::vector<std::vector<TextBox>> group_text_lines(std::vector<TextBox> boxes);

// The boxes to read, in reading order: the regions of the first 24 lines.
std::vector<TextBox> select_text_boxes(std::vector<TextBox> boxes);

// The recogniser's input width for a cut-out of cw x ch pixels: round(cw x 48 / ch), 16 to
// 1600.
uint32_t line_input_width(uint32_t cw, uint32_t ch);

// A decoded line before the keep test.
struct DecodedLine {
  std::string text;
  uint32_t count = 0;      // characters emitted
  float score_sum = 0.0f;  // sum of their scores
};

// Greedy decoding of [T, K] class scores (row-major): per step the first class with the
// highest score above 0 (else the blank); a class is emitted when it is not the blank and
// differs from the previous step's class. A class past the list stands for " ".
DecodedLine decode_greedy(std::span<const float> scores, size_t steps, size_t classes,
                          const std::vector<std::string>& characters);

// The line's text when it is kept: white space folded, at least one character emitted, mean
// score at least 0.6, at least one letter or digit.
std::optional<std::string> keep_line(const DecodedLine& line);

// The recogniser's input for a 48-pixel-high line: planar blue, green, red, each value
// (v / 255 - 0.5) x 2.
std::vector<float> line_input_tensor(const image::RgbImage& line);

// Reads one region: no line when its whole-pixel box is 4 pixels or less in either direction
// or nothing confident was read; an error when the recogniser fails.
quip::Result<std::optional<std::string>> read_text_line(const image::RgbImage& frame, const TextBox& box,
                                                        onnx::ModelSession& reader,
                                                        const std::vector<std::string>& characters);

// Steps after detection: selects the boxes, reads them in order and joins the kept lines with
// one space; any recogniser failure gives "".
std::string read_boxes_words(const image::RgbImage& frame, std::vector<TextBox> boxes,
                             onnx::ModelSession& reader, const std::vector<std::string>& characters);

// The whole reading of one frame (longer side at most 1600).
std::string read_picture_words(const image::RgbImage& frame, onnx::ModelSession& detector,
                               onnx::ModelSession& reader, const std::vector<std::string>& characters);

}  // namespace quip::seeing
