// inpaint_regions as a whole, with a stand-in LaMa session: what changes and what stays, the
// early ends without a model, the two output ranges, failures of the run, the painted plane,
// the clean cache across the frames of a sequence and the timing lines.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "fake_lama.h"
#include "picture_helpers.h"
#include "steal/inpaint.h"
#include "steal/inpaint_internal.h"
#include "support/result_matchers.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::steal {
namespace {

using test::FakeLama;

// Runs inpaint_regions on small generated pictures and then compares pixels, model run counts and
// cache fields. Each test builds a Models, whose record holds the FakeLama session while the raw
// lama pointer lets the test read its counters, and calls through clean. The cache and its
// sequence number live in the record, so calls meant to share a cache must use one Models.
// noise_picture gives equal pixels for equal size and seed, which lets a test repeat a frame
// exactly. STEAL_DEBUG and the stderr capture belong to the whole process, so both are put back
// after use.
constexpr std::array<uint8_t, 3> kFill = {10, 200, 30};

// A models record with no detector (inpainting never uses it) and the given LaMa stand-in.
struct Models {
  StealModels record;
  FakeLama* lama = nullptr;

  explicit Models(FakeLama::Answer answer = FakeLama::Answer::Unit, std::array<uint8_t, 3> colour = kFill) {
    auto session = std::make_unique<FakeLama>(colour, answer);
    // The pointer is taken before the move, because session is empty afterwards. The object stays
    // where it is on the heap, so lama remains valid while the record keeps the session.
    lama = session.get();
    record.lama = std::move(session);
  }
  static Models without_lama() {
    Models m;
    m.record.lama.reset();
    // Cleared together with the session, so that no pointer to a dropped object is left behind.
    m.lama = nullptr;
    return m;
  }
};

// The regions come by value so that tests can write them as braced lists, and they stay alive
// until inpaint_regions returns.
quip::Status clean(Models& m, image::RgbImage& pic, std::vector<Region> regions,
                   std::optional<std::span<const uint8_t>> plane = std::nullopt,
                   std::optional<uint64_t> sequence = std::nullopt) {
  return inpaint_regions(m.record, pic, regions, plane, sequence);
}

// The pixels that differ between two pictures of one size.
size_t changed_pixels(const image::RgbImage& a, const image::RgbImage& b) {
  size_t n = 0;
  for (size_t i = 0; i < size_t(a.width) * a.height; ++i) {
    // The three bytes are compared as one pixel, so a pixel counts once whether one channel
    // differs or all of them.
    if (!std::equal(a.pixels.begin() + i * 3, a.pixels.begin() + i * 3 + 3, b.pixels.begin() + i * 3)) ++n;
  }
  return n;
}

TEST(InpaintRegions, NoRegionsAndNoPlaneChangeNothingWithoutAModel) {
  Models m = Models::without_lama();
  image::RgbImage pic = test::noise_picture(50, 40);
  const image::RgbImage before = pic;
  // With nothing to remove the call must succeed before it asks for a session, since this record
  // has none.
  ASSERT_THAT(clean(m, pic, {}), IsOk());
  EXPECT_EQ(pic.pixels, before.pixels);
}

TEST(InpaintRegions, WordsOnAFlatBackgroundAreFilledWithoutTheModel) {
  Models m = Models::without_lama();
  image::RgbImage pic = test::solid_picture(200, 100, 240, 240, 240);
  test::fill_rect(pic, 50, 40, 150, 60, 20, 20, 20);
  // The region has the same edges as the dark rectangle, columns 50 to 149 and rows 40 to 59.
  // Every trace of it must become 240 again, with no session to fall back on.
  ASSERT_THAT(clean(m, pic, {{50, 40, 150, 60, false}}), IsOk());
  EXPECT_EQ(pic.pixels, test::solid_picture(200, 100, 240, 240, 240).pixels);
}

TEST(InpaintRegions, WordsOnABusyBackgroundNeedLama) {
  Models m = Models::without_lama();
  image::RgbImage pic = test::noise_picture(200, 150);
  // Noise offers no even colour to fill with, so this region has to go to the model, and the
  // missing session shows as an error.
  auto st = clean(m, pic, {{60, 60, 140, 75, true}});
  ASSERT_THAT(st, ErrorIs("LaMa isn't loaded"));
}

TEST(InpaintRegions, LamaRepaintsExactlyTheGrownMaskInBothOutputRanges) {
  for (auto answer : {FakeLama::Answer::Unit, FakeLama::Answer::Bytes}) {
    SCOPED_TRACE(answer == FakeLama::Answer::Unit ? "0..1" : "0..255");
    Models m(answer);
    image::RgbImage pic = test::noise_picture(200, 150);
    const image::RgbImage before = pic;
    ASSERT_THAT(clean(m, pic, {{60, 60, 140, 75, true}}), IsOk());
    EXPECT_EQ(m.lama->runs, 1);
    EXPECT_GT(m.lama->masked_inputs, 0u);
    // Drawn, height 15: the box 58..141 x 58..76 (margin 2), grown by 3.
    std::array<uint8_t, 3> want = kFill;
    if (answer == FakeLama::Answer::Unit) {
      // The colour goes through the same scaling to 0..1 and back as a model answer. The cast
      // truncates, so a product just below a whole number loses one, and comparing with plain
      // kFill could fail.
      for (auto& c : want) c = uint8_t(float(c) / 255.0f * 255.0f);
    }
    for (uint32_t y = 0; y < 150; ++y) {
      for (uint32_t x = 0; x < 200; ++x) {
        // The grown box, edges included: 58 - 3 = 55 and 141 + 3 = 144 across, 58 - 3 = 55 and 76
        // + 3 = 79 down, which is 90 × 25 pixels.
        const bool masked = x >= 55 && x <= 144 && y >= 55 && y <= 79;
        const uint8_t* p = test::pixel_at(pic, x, y);
        const uint8_t* q = test::pixel_at(before, x, y);
        if (masked) {
          ASSERT_TRUE(p[0] == want[0] && p[1] == want[1] && p[2] == want[2]) << x << "," << y;
        } else {
          // Outside the mask the bytes must be identical, so a window that was resized and pasted
          // back whole would fail here.
          ASSERT_TRUE(p[0] == q[0] && p[1] == q[1] && p[2] == q[2]) << x << "," << y;
        }
      }
    }
  }
}

TEST(InpaintRegions, FailuresOfTheRunEndTheCallWithTheirText) {
  struct Case {
    FakeLama::Answer answer;
    const char* text;
  } cases[] = {
      {FakeLama::Answer::Fail, "the model broke"},
      {FakeLama::Answer::Short, "The inpainting model gave 1000 values where a 512 × 512 picture needs 786432."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Models m(c.answer);
    image::RgbImage pic = test::noise_picture(200, 150);
    // A sequence number is passed so that the cache is in use. Without it the check for an empty
    // cache below would prove nothing about failed runs.
    auto st = clean(m, pic, {{60, 60, 140, 75, true}}, std::nullopt, 5);
    ASSERT_THAT(st, ErrorIs(c.text));
    EXPECT_TRUE(m.record.cache_entries.empty());
  }
}

TEST(InpaintRegions, APaintedGroupIsRemovedWithoutGrowing) {
  Models m;
  image::RgbImage pic = test::noise_picture(120, 90);
  const image::RgbImage before = pic;
  std::vector<uint8_t> plane(120 * 90, 0);
  for (uint32_t y = 30; y < 40; ++y) {
    // The plane holds one byte per pixel, row by row, so the index is y * 120 + x. The block is 15
    // wide and 10 high, 150 pixels.
    for (uint32_t x = 50; x < 65; ++x) plane[y * 120 + x] = 1;
  }
  ASSERT_THAT(clean(m, pic, {}, std::span<const uint8_t>(plane)), IsOk());
  EXPECT_EQ(m.lama->runs, 1);
  // Exactly the painted 150 pixels change. Growing the block by even one pixel would raise the
  // count.
  EXPECT_EQ(changed_pixels(pic, before), 150u);
  EXPECT_EQ(test::pixel_at(pic, 57, 35)[1], uint8_t(float(kFill[1]) / 255.0f * 255.0f));
  // Column 49 lies directly left of the painted block, so it is among the first pixels that growth
  // would reach.
  EXPECT_EQ(test::pixel_at(pic, 49, 30)[0], test::pixel_at(before, 49, 30)[0]);
}

TEST(InpaintRegions, AMaskPlaneOfTheWrongSizeIsRefused) {
  Models m;
  image::RgbImage pic = test::noise_picture(10, 10);
  // One byte short of the 10 × 10 pixels.
  std::vector<uint8_t> plane(99, 1);
  EXPECT_FALSE(clean(m, pic, {}, std::span<const uint8_t>(plane)).ok());
}

TEST(InpaintRegions, RegionsOutsideThePictureNeverReachPastItsEdges) {
  // In order: past the right and bottom edges, past the left and top edges, across the bottom
  // right corner, far beyond the range of an integer, and with its edges reversed. Each must
  // succeed and leave the buffer at its size; the pixels themselves are not compared.
  const std::vector<Region> cases[] = {
      {{500, 500, 600, 540, false}},
      {{-300, -300, -100, -250, false}},
      {{190, 140, 400, 300, true}},
      {{-1e30f, -1e30f, 1e30f, 1e30f, false}},
      {{100, 100, 50, 50, false}},
  };
  for (const auto& regions : cases) {
    Models m;
    image::RgbImage pic = test::noise_picture(200, 150);
    auto st = clean(m, pic, regions);
    EXPECT_THAT(st, IsOk()) << (st.ok() ? "" : st.error());
    EXPECT_EQ(pic.pixels.size(), 200u * 150 * 3);
  }
}

TEST(InpaintRegions, TheCleanCacheServesLaterFramesOfTheSameSequence) {
  Models m;
  const image::RgbImage frame = test::noise_picture(200, 150);
  const std::vector<Region> regions = {{60, 60, 140, 75, true}};
  // The default picture is built anew at each call with the same seed, so frames are equal unless
  // a source is given. The lambda cleans a copy, because the painting happens in place and a later
  // frame needs the unpainted surroundings.
  auto run = [&](std::optional<uint64_t> seq, const image::RgbImage& source = test::noise_picture(200, 150)) {
    image::RgbImage pic = source;
    EXPECT_THAT(clean(m, pic, regions, std::nullopt, seq), IsOk());
    return pic;
  };
  const image::RgbImage first = run(7);
  EXPECT_EQ(m.lama->runs, 1);
  EXPECT_EQ(m.record.cache_sequence, std::optional<uint64_t>(7));
  EXPECT_EQ(m.record.cache_entries.size(), 1u);

  const image::RgbImage second = run(7);
  EXPECT_EQ(m.lama->runs, 1) << "the second frame comes from the cache";
  EXPECT_EQ(second.pixels, first.pixels);

  // Other surroundings in the same sequence: the model runs again and replaces the entry.
  run(7, test::noise_picture(200, 150, 99));
  EXPECT_EQ(m.lama->runs, 2);
  // The rectangle is the same but its surroundings differ, so the old entry is replaced; keeping
  // both would give 2.
  EXPECT_EQ(m.record.cache_entries.size(), 1u);

  // A still empties the cache; the sequence then starts afresh.
  run(std::nullopt);
  EXPECT_EQ(m.lama->runs, 3);
  EXPECT_TRUE(m.record.cache_entries.empty());
  EXPECT_FALSE(m.record.cache_sequence.has_value());
  // Number 7 with the picture of the first frame still costs a run, since the still dropped both
  // the entries and the number.
  run(7);
  EXPECT_EQ(m.lama->runs, 4);

  // Another number resets too.
  run(8);
  EXPECT_EQ(m.lama->runs, 5);
  EXPECT_EQ(m.record.cache_sequence, std::optional<uint64_t>(8));
}

TEST(InpaintRegions, ADriftingCaptionFillsTheCacheOnlyToItsBound) {
  Models m;
  EXPECT_EQ(m.record.cache_limit_bytes, size_t{256} << 20);
  const image::RgbImage source = test::noise_picture(200, 150);
  // Each shift moves the caption right by that many pixels over the same source, so every frame
  // asks for another rectangle within one sequence.
  auto frame = [&](uint32_t shift) {
    image::RgbImage pic = source;
    const std::vector<Region> regions = {{20.0f + shift, 60, 100.0f + shift, 75, true}};
    EXPECT_THAT(clean(m, pic, regions, std::nullopt, 7), IsOk());
  };
  frame(0);
  ASSERT_EQ(m.record.cache_entries.size(), 1u);
  // The first entry serves as the measure for the limit set below, so the test needs no fixed byte
  // count.
  const size_t one = cache_entry_bytes(m.record.cache_entries.front());
  EXPECT_EQ(m.record.cache_bytes, one);
  // Room for two and a half entries: with entries of about this size two fit, and a third pushes
  // the oldest out. After shifts 1 to 5 the entries of shifts 4 and 5 remain.
  m.record.cache_limit_bytes = one * 2 + one / 2;
  for (uint32_t f = 1; f < 6; ++f) frame(f);
  EXPECT_EQ(m.record.cache_entries.size(), 2u);
  EXPECT_LE(m.record.cache_bytes, m.record.cache_limit_bytes);
  const int runs = m.lama->runs;
  frame(5);  // the most recent rectangle is still served
  EXPECT_EQ(m.lama->runs, runs);
  frame(0);  // the oldest went first
  EXPECT_EQ(m.lama->runs, runs + 1);
}

// STEAL_DEBUG set (to `value`, or unset when absent) for one scope.
class StealDebug {
 public:
  explicit StealDebug(std::optional<std::string> value) {
    // The old value is copied into a string before the variable changes, because setenv may
    // invalidate the pointer from getenv. If the variable was unset, saved_ stays empty and the
    // destructor unsets it again.
    if (const char* old = std::getenv("STEAL_DEBUG")) saved_ = old;
    if (value) ::setenv("STEAL_DEBUG", value->c_str(), 1);
    else ::unsetenv("STEAL_DEBUG");
  }
  ~StealDebug() {
    if (saved_) ::setenv("STEAL_DEBUG", saved_->c_str(), 1);
    else ::unsetenv("STEAL_DEBUG");
  }

 private:
  std::optional<std::string> saved_;
};

// The window's width and height from a timing line "  lama <w>×<h> window in <time><unit>",
// or nothing when the line is of another form.
std::optional<std::pair<std::string, std::string>> timing_line_window(const std::string& line) {
  // The multiplication sign takes two bytes in UTF-8, so the parser steps by the string's size and
  // not by one character.
  const std::string head = "  lama ", times = "\u00d7", middle = " window in ";
  // Moves `at` past a run of digits and returns that run; an empty result means there was no
  // digit. The position never passes the end of the line, which keeps the compare calls below from
  // throwing.
  auto digits = [&](size_t& at) {
    const size_t from = at;
    while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]))) ++at;
    return line.substr(from, at - from);
  };
  if (!line.starts_with(head)) return std::nullopt;
  size_t at = head.size();
  const std::string w = digits(at);
  if (w.empty() || line.compare(at, times.size(), times) != 0) return std::nullopt;
  at += times.size();
  const std::string h = digits(at);
  if (h.empty() || line.compare(at, middle.size(), middle) != 0) return std::nullopt;
  at += middle.size();
  if (digits(at).empty()) return std::nullopt;
  // A fraction is optional, but a point needs a digit after it: "1.25ms" is accepted and "1.ms" is
  // not.
  if (at < line.size() && line[at] == '.') {
    ++at;
    if (digits(at).empty()) return std::nullopt;
  }
  // The unit is the whole rest of the line, so trailing text also makes the line fail.
  const std::string unit = line.substr(at);
  if (unit != "s" && unit != "ms" && unit != "\u00b5s" && unit != "ns") return std::nullopt;
  return std::pair{w, h};
}

std::vector<std::string> lines_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  // A final newline adds no empty line, and a missing one goes unnoticed, so the test checks the
  // ending separately.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(InpaintRegions, StealDebugWritesOneLineForEveryModelRunAndNoneForACachedWindow) {
  // Two captions far apart on a busy picture: two windows, two model runs.
  const std::vector<Region> regions = {{40, 100, 90, 120, true}, {880, 100, 930, 120, true}};
  // Being set is what counts: an empty value and "no" switch the lines on just as "1" does.
  for (const char* value : {"", "1", "no"}) {
    SCOPED_TRACE(std::string("STEAL_DEBUG=") + value);
    StealDebug debug{std::string(value)};
    Models m;
    auto run = [&] {
      image::RgbImage pic = test::noise_picture(1000, 300);
      ::testing::internal::CaptureStderr();
      // EXPECT rather than ASSERT, since the lambda returns a value and the capture must be ended
      // whatever the outcome.
      EXPECT_THAT(clean(m, pic, regions, std::nullopt, 3), IsOk());
      return ::testing::internal::GetCapturedStderr();
    };
    const std::string first = run();
    EXPECT_EQ(m.lama->runs, 2);
    const auto got = lines_of(first);
    ASSERT_EQ(got.size(), 2u) << first;
    EXPECT_TRUE(first.ends_with('\n'));
    // Each caption is 20 high, widened by 16 and then by a margin of 48. The first runs from 40 -
    // 64, clipped to 0, to 90 + 64 = 154. The second runs from 816 to 994, 178 wide. Both are 148
    // high, so the width sets the side of the square.
    const std::string sizes[] = {"154", "178"};
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(timing_line_window(got[i]), std::pair(sizes[i], sizes[i])) << got[i];
    }
    EXPECT_EQ(run(), "") << "windows from the cache write nothing";
    EXPECT_EQ(m.lama->runs, 2);
  }
}

TEST(InpaintRegions, WithoutStealDebugModelRunsWriteNothing) {
  // Unset explicitly, so the test also holds when the variable is set in the environment it runs
  // in.
  StealDebug debug{std::nullopt};
  Models m;
  image::RgbImage pic = test::noise_picture(1000, 300);
  ::testing::internal::CaptureStderr();
  EXPECT_THAT(clean(m, pic, {{40, 100, 90, 120, true}, {880, 100, 930, 120, true}}), IsOk());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // Shows that the silence does not come from the model having been skipped.
  EXPECT_EQ(m.lama->runs, 2);
}

}  // namespace
}  // namespace quip::steal
