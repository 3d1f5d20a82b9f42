// The word reading's rules: the character list, reading order and the 24-line cap, the line
// width, greedy decoding, which lines are kept, and how recogniser failures end the reading.
#include "seeing/picture_words.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "index_helpers.h"
#include "support/result_matchers.h"

using quip::test::IsOk;

namespace quip::seeing {
namespace {

using test::ScriptedSession;

// Entry i belongs to class i + 1, since class 0 is the blank: class 5 reads as "e". The argument
// must not exceed 26, or the characters run past "z".
std::vector<std::string> letters(size_t n) {
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i) out.push_back(std::string(1, static_cast<char>('a' + i)));
  return out;
}

// [T, K] scores whose arg-max per step is `classes[t]` with `score`.
std::vector<float> one_hot(const std::vector<size_t>& classes, size_t k, float score = 0.9f) {
  std::vector<float> out(classes.size() * k, 0.0f);
  // Scores are laid out step after step, k per step. With k = 12, class 5 at step 2 lands at index
  // 29. Each class must be below k, and the score must be positive to beat the zeros around it.
  for (size_t t = 0; t < classes.size(); ++t) out[t * k + classes[t]] = score;
  return out;
}

// An entry's position decides its class, so an empty line in the middle must stay: in "a\n\nb\n",
// dropping it would move "b" from class 3 to class 2. The final line feed adds no entry, and a
// carriage return is removed only in front of a line feed.
TEST(CharacterList, SplitsLikeTheReaderExpects) {
  struct Case {
    std::string text;
    std::vector<std::string> entries;
  };
  const std::vector<Case> cases = {
      {"a\nb\nc\n", {"a", "b", "c"}},
      {"a\r\nb\r\nc\r\n", {"a", "b", "c"}},
      {"a\nb\nc", {"a", "b", "c"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"", {}},
      {"\n", {""}},
      {"x\r", {"x\r"}},
      {"é\n0\n", {"é", "0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_character_list(c.text), c.entries);
  }
}

TEST(ReadingOrder, UpperLineFirstThenLeftToRight) {
  // Two printed lines; the lower-right word comes from the detector first.
  std::vector<TextBox> boxes = {
      {200, 100, 300, 130},  // lower line, right
      {10, 10, 90, 40},      // upper line, left
      {20, 100, 120, 130},   // lower line, left (same centre as the first)
      {120, 10, 190, 40},    // upper line, right
  };
  // The upper boxes have their centre at y 25 and the lower ones at 115. The median height is 30,
  // so 15 is the reach and the two lines stay apart. Within each line the left edge decides.
  const auto ordered = select_text_boxes(boxes);
  ASSERT_EQ(ordered.size(), 4u);
  EXPECT_EQ(ordered[0].x0, 10);
  EXPECT_EQ(ordered[1].x0, 120);
  EXPECT_EQ(ordered[2].x0, 20);
  EXPECT_EQ(ordered[3].x0, 200);
}

TEST(ReadingOrder, WordsOfAPrintedLineReadLeftToRight) {
  // One region per word, as the detector gives them at meme sizes: centres a pixel or two apart
  // along a line must not scramble it ("SHUT UP AND / TAKE MY MONEY").
  struct Case {
    const char* name;
    std::vector<TextBox> boxes;
    std::vector<float> x0_in_order;
  };
  // In the first case the centres are 25.25 and 25, so sorting by centre alone would put the
  // right-hand word first. In the last case the median height is 100 and the reach 50: the small
  // word's centre at 175 lies 15 below the tall line's 160 and joins it.
  const std::vector<Case> cases = {
      {"a fraction of a pixel higher, further right", {{10, 10.5f, 90, 40}, {200, 10, 300, 40}}, {10, 200}},
      {"two lines, word centres jittered",
       {{220, 12, 300, 60}, {10, 10, 120, 58}, {130, 9, 200, 57}, {10, 100, 110, 150}, {200, 103, 300, 149}, {120, 98, 190, 151}},
       {10, 130, 220, 10, 120, 200}},
      {"tilted by a degree: each word 3 px lower than the last",
       {{10, 100, 90, 140}, {100, 103, 180, 143}, {190, 106, 270, 146}, {280, 109, 360, 149}},
       {10, 100, 190, 280}},
      // Half the median height (40 / 2) is the reach: a centre 21 px lower starts a new line.
      {"just beyond half the height", {{200, 0, 300, 40}, {10, 21, 100, 61}}, {200, 10}},
      {"just within half the height", {{200, 0, 300, 40}, {10, 20, 100, 60}}, {10, 200}},
      // A small word low on a tall line joins it, not a line of its own.
      {"a small word on a tall line", {{10, 0, 100, 100}, {10, 110, 100, 210}, {200, 170, 240, 180}}, {10, 10, 200}},
  };
  // The two boundary cases show that the reach is inclusive. Centres at 20 and 40 are exactly 20
  // apart and form one line, read from the left. Centres at 20 and 41 form two lines, so the upper
  // box comes first although it is further right.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ordered = select_text_boxes(c.boxes);
    std::vector<float> x0;
    for (const auto& b : ordered) x0.push_back(b.x0);
    EXPECT_EQ(x0, c.x0_in_order);
  }
}

TEST(ReadingOrder, TheCapCountsPrintedLines) {
  // Thirty printed lines of three words each: every word of the first 24 lines is read.
  std::vector<TextBox> boxes;
  for (int i = 29; i >= 0; --i) {
    // Boxes are added in reverse of reading order, and each word sits one pixel lower than the one
    // to its left. The height of 20 gives a reach of 10, which covers that slope but not the 30
    // pixels to the next line.
    for (int w = 2; w >= 0; --w) boxes.push_back({w * 60.0f, i * 30.0f + w, w * 60.0f + 50, i * 30.0f + 20 + w});
  }
  // Grouping returns all thirty lines. The cap is applied only in the selection below, where 24
  // lines of three words make 72 boxes.
  const auto lines = group_text_lines(boxes);
  ASSERT_EQ(lines.size(), 30u);
  const auto ordered = select_text_boxes(boxes);
  ASSERT_EQ(ordered.size(), 72u);
  for (size_t k = 0; k < ordered.size(); ++k) {
    EXPECT_EQ(ordered[k].x0, (k % 3) * 60.0f);
    EXPECT_EQ(ordered[k].y0, (k / 3) * 30.0f + k % 3);
  }
}

TEST(ReadingOrder, EqualKeysKeepTheDetectorsOrder) {
  // The boxes differ only in their right edge, which plays no part in the order and so identifies
  // them. The sequence 50, 90, 70 is not sorted either way, so only an order-preserving sort keeps
  // it.
  std::vector<TextBox> boxes = {{10, 10, 50, 40}, {10, 10, 90, 40}, {10, 10, 70, 40}};
  const auto ordered = select_text_boxes(boxes);
  ASSERT_EQ(ordered.size(), 3u);
  EXPECT_EQ(ordered[0].x1, 50);
  EXPECT_EQ(ordered[1].x1, 90);
  EXPECT_EQ(ordered[2].x1, 70);
}

TEST(ReadingOrder, SmallAndNanRegionsAreDropped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    TextBox box;
    bool kept;
  };
  // Both sides must be at least 8, and exactly 8 is kept. A NaN corner makes that side NaN, and
  // comparisons such as less-than with NaN are false, so a check that merely drops sides below 8
  // would let the box through. NaN keys would also break the sort that follows.
  const std::vector<Case> cases = {
      {{0, 0, 8, 8}, true},       {{0, 0, 7.9f, 20}, false}, {{0, 0, 20, 7.99f}, false},
      {{0, nan, 20, 20}, false},  {{nan, 0, 20, 20}, false}, {{5, 5, 100, 13}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.box.x0 << "," << c.box.y0 << "," << c.box.x1 << "," << c.box.y1);
    EXPECT_EQ(select_text_boxes({c.box}).size(), c.kept ? 1u : 0u);
  }
}

TEST(ReadingOrder, OnlyTheFirst24InReadingOrder) {
  std::vector<TextBox> boxes;
  // Thirty rows given bottom-up; the first 24 rows from the top are kept.
  for (int i = 29; i >= 0; --i) boxes.push_back({0, i * 20.0f, 50, i * 20.0f + 10});
  const auto ordered = select_text_boxes(boxes);
  ASSERT_EQ(ordered.size(), 24u);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(ordered[i].y0, i * 20.0f);
}

TEST(LineWidth, RoundedAndHeldBetween16And1600) {
  struct Case {
    uint32_t cw, ch, w;
  };
  // The width is the cut-out's width scaled to a height of 48, rounded and then clamped. 35 x 100
  // gives 16.8 and so 17, 10 x 40 gives 12 and is raised to 16, and 1500 x 30 gives 2400 and is
  // cut to 1600.
  const std::vector<Case> cases = {
      {10, 40, 16}, {1500, 30, 1600}, {100, 48, 100}, {17, 48, 17},  {5, 5, 48},
      {33, 100, 16}, {35, 100, 17},  {1599, 48, 1599}, {1600, 48, 1600}, {3, 96, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cw << "x" << c.ch);
    EXPECT_EQ(line_input_width(c.cw, c.ch), c.w);
  }
}

TEST(GreedyDecoding, RepeatsBlanksAndThePastTheEndClass) {
  const auto chars = letters(10);  // classes 1..10; class 11 is past the end
  // One blank, ten letters and one class past the end of the list, which reads as a space.
  const size_t k = 12;
  struct Case {
    std::vector<size_t> argmax;
    std::string text;
    uint32_t count;
  };
  // A repeated class counts once unless a blank stands between: 0, 5, 5, 0, 5 gives "ee" with a
  // count of 2. The space from class 11 counts as a character, so "a b" has a count of 3.
  const std::vector<Case> cases = {
      {{0, 5, 5, 0, 5}, "ee", 2},
      {{5, 5, 5}, "e", 1},
      {{1, 2, 3}, "abc", 3},
      {{0, 0, 0}, "", 0},
      {{1, 11, 2}, "a b", 3},
      {{10, 10, 0, 10}, "jj", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto scores = one_hot(c.argmax, k);
    const DecodedLine line = decode_greedy(scores, c.argmax.size(), k, chars);
    EXPECT_EQ(line.text, c.text);
    EXPECT_EQ(line.count, c.count);
    // Only the steps that yield a character add to the sum. Five steps reading "ee" give 1.8, not
    // 4.5, so dividing by the count gives the mean per character.
    EXPECT_FLOAT_EQ(line.score_sum, 0.9f * c.count);
  }
}

TEST(GreedyDecoding, TiesGoToTheLowerClassAndNonPositiveScoresAreBlank) {
  const auto chars = letters(4);
  // Step 0: classes 2 and 3 tie; step 1: all negative; step 2: all zero; step 3: class 4.
  const std::vector<float> scores = {0.1f, 0.2f, 0.7f, 0.7f, 0.0f,
                                     -1.f, -0.5f, -0.2f, -0.3f, -0.9f,
                                     0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                     0.0f, 0.0f, 0.0f, 0.0f, 0.8f};
  // Step 0 goes to class 2, "b", with 0.7, and step 3 to class 4, "d", with 0.8. The two steps
  // between add neither text, count nor score, which leaves the sum at 1.5.
  const DecodedLine line = decode_greedy(scores, 4, 5, chars);
  EXPECT_EQ(line.text, "bd");
  EXPECT_EQ(line.count, 2u);
  EXPECT_FLOAT_EQ(line.score_sum, 1.5f);
}

TEST(KeepLine, ConfidenceLettersAndFolding) {
  struct Case {
    DecodedLine line;
    std::optional<std::string> kept;
  };
  // A line needs a mean score of at least 0.6 and at least one letter or digit: "ab" with 1.19
  // over 2 has a mean of 0.595 and is dropped, while "--" fails in spite of a mean of 0.9. Runs of
  // white space, the ideographic space included, become one space, and the ends are trimmed. The
  // empty line has a count of 0, so its mean is undefined and it must give nothing.
  const std::vector<Case> cases = {
      {{"--", 2, 1.8f}, std::nullopt},
      {{"...", 3, 2.7f}, std::nullopt},
      {{"A", 1, 0.6f}, std::string("A")},
      {{"A", 1, 0.59f}, std::nullopt},
      {{"  hello   world ", 16, 16.0f}, std::string("hello world")},
      {{"a\u3000b", 3, 3.0f}, std::string("a b")},
      {{"   ", 3, 3.0f}, std::nullopt},
      {{"", 0, 0.0f}, std::nullopt},
      {{"4", 1, 0.9f}, std::string("4")},
      {{"Ⅻ!", 2, 1.6f}, std::string("Ⅻ!")},
      {{"ab", 2, 1.19f}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.text);
    EXPECT_EQ(keep_line(c.line), c.kept);
  }
}

TEST(LineInput, PlanesAreBlueGreenRedInMinusOneToOne) {
  // The three channels have different values, so swapped planes would show. Blue 51 becomes (0.2 -
  // 0.5) * 2 = -0.6.
  const image::RgbImage line = test::solid_frame(3, 2, 255, 0, 51);
  const auto t = line_input_tensor(line);
  // Three planes of 3 x 2 = 6 values, stored one whole plane after the other.
  ASSERT_EQ(t.size(), 18u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(t[i], (51.0f / 255.0f - 0.5f) * 2.0f);  // blue
    EXPECT_FLOAT_EQ(t[6 + i], -1.0f);                       // green
    EXPECT_FLOAT_EQ(t[12 + i], 1.0f);                       // red
  }
}

// A reader that reads the class sequence `seq` on every run (K = 27: blank and a..z).
std::unique_ptr<ScriptedSession> reader_of(std::vector<std::vector<size_t>> per_run, int fail_on = -1) {
  return std::make_unique<ScriptedSession>(
      [per_run = std::move(per_run), fail_on](const std::vector<int64_t>&, const std::vector<float>&,
                                              int run) -> quip::Result<std::vector<onnx::FloatTensor>> {
        // Runs are counted from 0, so a value of 2 fails the third run. The default of -1 matches
        // no run.
        if (run == fail_on) return quip::error("reader failed");
        // The sequences repeat from the start once they are used up, so a single sequence serves
        // every run. The list must not be empty, because its size is the divisor.
        const auto& seq = per_run[static_cast<size_t>(run) % per_run.size()];
        return std::vector<onnx::FloatTensor>{
            onnx::FloatTensor{{1, static_cast<int64_t>(seq.size()), 27}, one_hot(seq, 27)}};
      });
}

TEST(ReadTextLine, BoxesOfFourPixelsAreSkippedAndFiveAreRead) {
  const image::RgbImage frame = test::solid_frame(100, 60);
  const auto chars = letters(26);
  struct Case {
    TextBox box;
    bool read;
  };
  // Edges are cut to whole pixels and to the frame before the size is checked. A right edge of
  // 14.9 becomes 14, which leaves 4 columns from 10 and is too few.
  const std::vector<Case> cases = {
      {{10, 10, 14.9f, 40}, false},  // 4 whole pixels wide
      {{10, 10, 15, 40}, true},      // 5 wide
      {{10, 10, 40, 14}, false},     // 4 high
      {{10, 10, 40, 15}, true},      // 5 high
      {{-20, -5, 30, 20}, true},     // clamped at the frame's edge
      {{95, 10, 500, 40}, true},     // right edge clamped to 100: 5 wide
      {{96, 10, 500, 40}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.box.x0 << "," << c.box.y0 << "," << c.box.x1 << "," << c.box.y1);
    // A new reader for each case starts its run count at zero. Classes 8 and 9 spell "hi".
    auto reader = reader_of({{8, 9}});
    auto line = read_text_line(frame, c.box, *reader, chars);
    ASSERT_THAT(line, IsOk());
    // A box that is too small is not an error: the result is fine but holds no line, and the
    // recogniser is not run.
    EXPECT_EQ(reader->runs, c.read ? 1 : 0);
    EXPECT_EQ(line->has_value(), c.read);
    if (c.read) {
      EXPECT_EQ(**line, "hi");
      ASSERT_EQ(reader->seen_shapes.size(), 1u);
      EXPECT_EQ(reader->seen_names[0], "x");
      EXPECT_EQ(reader->seen_shapes[0][0], 1);
      EXPECT_EQ(reader->seen_shapes[0][1], 3);
      EXPECT_EQ(reader->seen_shapes[0][2], 48);
    }
  }
}

TEST(ReadTextLine, InputWidthFollowsTheCutOut) {
  const image::RgbImage frame = test::solid_frame(1600, 100);
  const auto chars = letters(26);
  struct Case {
    TextBox box;
    int64_t w;
  };
  const std::vector<Case> cases = {{{0, 0, 10, 40}, 16}, {{0, 0, 1500, 30}, 1600}, {{0, 0, 96, 48}, 96}};
  for (const auto& c : cases) {
    auto reader = reader_of({{1}});
    ASSERT_THAT(read_text_line(frame, c.box, *reader, chars), IsOk());
    ASSERT_EQ(reader->seen_shapes.size(), 1u);
    EXPECT_EQ(reader->seen_shapes[0][3], c.w);
    // The input holds three planes of 48 rows at the chosen width, so a width of 96 gives 13824
    // values.
    EXPECT_EQ(reader->last_input.size(), static_cast<size_t>(3 * 48 * c.w));
  }
}

TEST(ReadTextLine, MisshapenOutputIsAFailure) {
  const image::RgbImage frame = test::solid_frame(100, 60);
  auto reader = std::make_unique<ScriptedSession>(
      [](const std::vector<int64_t>&, const std::vector<float>&, int) -> quip::Result<std::vector<onnx::FloatTensor>> {
        // The shape promises 1 * 4 * 27 = 108 values but only 10 are there. Decoding by the shape
        // alone would read past the end, so the mismatch must come back as a failure.
        return std::vector<onnx::FloatTensor>{onnx::FloatTensor{{1, 4, 27}, std::vector<float>(10, 0.5f)}};
      });
  EXPECT_FALSE(read_text_line(frame, {0, 0, 50, 40}, *reader, letters(26)).ok());
}

TEST(ReadBoxesWords, JoinsKeptLinesInReadingOrder) {
  const image::RgbImage frame = test::solid_frame(300, 200);
  // Runs in reading order: "top", "--" (dropped: punctuation), "low".
  auto chars = letters(26);
  chars.push_back("-");  // class 27
  auto reader = std::make_unique<ScriptedSession>(
      [](const std::vector<int64_t>&, const std::vector<float>&, int run) -> quip::Result<std::vector<onnx::FloatTensor>> {
        // Each run picks its own sequence, so the text also proves the order of the runs. The
        // blank in the second keeps its two dashes from merging into one.
        const std::vector<std::vector<size_t>> seqs = {{20, 15, 16}, {27, 0, 27}, {12, 15, 23}};
        const auto& seq = seqs[static_cast<size_t>(run)];
        return std::vector<onnx::FloatTensor>{
            onnx::FloatTensor{{1, static_cast<int64_t>(seq.size()), 28}, one_hot(seq, 28)}};
      });
  // Given as lowest, top, middle, so the runs match the sequences only after the boxes have been
  // sorted.
  std::vector<TextBox> boxes = {{10, 150, 200, 180}, {10, 10, 200, 40}, {10, 80, 200, 110}};
  EXPECT_EQ(read_boxes_words(frame, boxes, *reader, chars), "top low");
  EXPECT_EQ(reader->runs, 3);
}

TEST(ReadBoxesWords, AFailingThirdLineGivesNothing) {
  const image::RgbImage frame = test::solid_frame(300, 200);
  // The first two lines read as "a" and "b" before the third run fails. The words already read are
  // thrown away, so a partial reading is not returned.
  auto reader = reader_of({{1}, {2}}, 2);
  std::vector<TextBox> boxes = {{10, 10, 200, 40}, {10, 60, 200, 90}, {10, 110, 200, 140}};
  EXPECT_EQ(read_boxes_words(frame, boxes, *reader, letters(26)), "");
  EXPECT_EQ(reader->runs, 3);
}

TEST(ReadBoxesWords, SkippedRegionsCountTowardsTheCap) {
  const image::RgbImage frame = test::solid_frame(400, 800);
  std::vector<TextBox> boxes;
  // 10 regions first in reading order that are wide enough as floats but only 3 whole pixels
  // inside the frame, then 20 readable ones.
  for (int i = 0; i < 10; ++i) boxes.push_back({-10, i * 10.0f, 3, i * 10.0f + 9});
  for (int i = 0; i < 20; ++i) boxes.push_back({0, 200 + i * 20.0f, 100, 200 + i * 20.0f + 15});
  auto reader = reader_of({{1}});
  const std::string words = read_boxes_words(frame, boxes, *reader, letters(26));
  // The cap is applied before the skipping: 24 lines less the 10 skipped leave 14 runs. Skipped
  // lines are not replaced by later ones.
  EXPECT_EQ(reader->runs, 14);
  // Fourteen single letters with thirteen spaces between them.
  EXPECT_EQ(words.size(), 14u * 2 - 1);
}

TEST(ReadPictureWords, NoRegionsGiveNothing) {
  const image::RgbImage frame = test::solid_frame(120, 80);
  auto detector = test::blank_detector();
  auto reader = reader_of({{1}});
  EXPECT_EQ(read_picture_words(frame, *detector, *reader, letters(26)), "");
  EXPECT_EQ(detector->runs, 1);
  EXPECT_EQ(reader->runs, 0);
  // The detector works at 960 on the longer side for a small frame (multiples of 32).
  ASSERT_EQ(detector->seen_shapes.size(), 1u);
  // Index 3 of the shape is the width, the longer side here, so the frame is enlarged from 120 to
  // 960.
  EXPECT_EQ(detector->seen_shapes[0][3], 960);
}

TEST(ReadPictureWords, ADetectorFailureGivesNothing) {
  const image::RgbImage frame = test::solid_frame(120, 80);
  auto detector = std::make_unique<ScriptedSession>(
      [](const std::vector<int64_t>&, const std::vector<float>&, int) -> quip::Result<std::vector<onnx::FloatTensor>> {
        return quip::error("detector failed");
      });
  auto reader = reader_of({{1}});
  // A detector failure gives the same empty text as a picture without words, so a caller cannot
  // tell the two apart from the return value.
  EXPECT_EQ(read_picture_words(frame, *detector, *reader, letters(26)), "");
  EXPECT_EQ(reader->runs, 0);
}

}  // namespace
}  // namespace quip::seeing
