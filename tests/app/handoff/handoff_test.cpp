// Clipboard representations, the bitmap form, PNG round trips and the paste sequence.
#include <gtest/gtest.h>

#include <future>

#include "handoff/clipboard_content.h"
#include "handoff/paste.h"
#include "image/image.h"
#include "platform/fake_platform.h"
#include "support/result_matchers.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::app {
namespace {

// Follows a picture or text on its way out of the app: pixels are encoded as DIB, BMP and PNG and
// read back, files and text become clipboard targets, and a drop pastes into the remembered window
// of a FakePlatform. pixels takes four bytes per pixel in RGBA order, top row first, and does not
// check that the list fits the size. In the drop tests open_picker_over comes first, since it sets
// the window and the erase count that a drop uses up. Keys can arrive after the drop has answered,
// so wait_for_keys has to run before the batches are read.
image::RgbaImage pixels(uint32_t w, uint32_t h, std::vector<uint8_t> rgba) {
  image::RgbaImage img;
  img.width = w;
  img.height = h;
  img.pixels.assign(rgba.begin(), rgba.end());
  return img;
}

// Reads four bytes, lowest first. The uint8_t cast comes first because a signed char of 0xFF would
// widen to 0xFFFFFFFF and spoil the other bytes. The caller makes sure that at + 3 is inside the
// string.
uint32_t u32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}

TEST(Bitmap, CompositesOverWhiteBottomUp) {
  // Top pixel: (200, 100, 0, 128); bottom pixel: fully transparent black.
  auto img = pixels(1, 2, {200, 100, 0, 128, 0, 0, 0, 0});
  std::string dib = image::encode_dib(img);
  // A 40-byte header plus two pixels of 4 bytes each.
  ASSERT_EQ(dib.size(), 48u);
  EXPECT_EQ(u32(dib, 0), 40u);
  EXPECT_EQ(u32(dib, 4), 1u);
  EXPECT_EQ(u32(dib, 8), 2u);
  // Planes and bits per pixel are 16-bit fields, of which only the low byte is compared. The
  // positive height above is what marks the rows as stored bottom up.
  EXPECT_EQ(uint8_t(dib[12]), 1);
  EXPECT_EQ(uint8_t(dib[14]), 32);
  EXPECT_EQ(u32(dib, 16), 0u);
  EXPECT_EQ(u32(dib, 20), 8u);
  // First stored row is the bottom pixel: transparent becomes white.
  EXPECT_EQ(dib.substr(40, 4), std::string("\xFF\xFF\xFF\xFF"));
  // Then the top pixel, blue green red alpha: 127, 177, 227, 255.
  EXPECT_EQ(uint8_t(dib[44]), 127);
  // Each channel is c * a / 255 + (255 - a). With alpha 128 the white adds 127, so green is 50 +
  // 127 = 177, red 100 + 127 = 227 and blue 0 + 127 = 127.
  EXPECT_EQ(uint8_t(dib[45]), 177);
  EXPECT_EQ(uint8_t(dib[46]), 227);
  EXPECT_EQ(uint8_t(dib[47]), 255);

  auto opaque = pixels(1, 1, {10, 20, 30, 255});
  std::string o = image::encode_dib(opaque);
  EXPECT_EQ(o.substr(40), std::string("\x1E\x14\x0A\xFF"));

  std::string bmp = image::encode_bmp(img);
  ASSERT_EQ(bmp.size(), 62u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  // The 14-byte file header and the 48-byte DIB make 62, and the pixels start after both headers
  // at 14 + 40 = 54.
  EXPECT_EQ(u32(bmp, 2), 62u);
  EXPECT_EQ(u32(bmp, 10), 54u);
  EXPECT_EQ(bmp.substr(14), dib);
}

TEST(Png, RoundTripsAndBmpDecodes) {
  // Low alpha is the hard case: multiplying colours by alpha 4 would round 1, 2 and 3 down to
  // nothing, so equality shows that they are stored unmultiplied.
  auto img = pixels(2, 1, {1, 2, 3, 4, 250, 251, 252, 253});
  auto png = image::encode_png(img);
  ASSERT_THAT(png, IsOk());
  auto back = image::decode_still(*png);
  ASSERT_THAT(back, IsOk());
  EXPECT_EQ(back->width, 2u);
  EXPECT_EQ(back->height, 1u);
  EXPECT_EQ(back->pixels, img.pixels);
  auto from_bmp = image::decode_still(image::encode_bmp(pixels(1, 1, {9, 8, 7, 255})));
  ASSERT_THAT(from_bmp, IsOk());
  EXPECT_EQ(from_bmp->pixels.substr(0, 3), std::string("\x09\x08\x07"));
}

TEST(Decode, RefusesGarbageAndHugeHeaders) {
  auto bad = image::decode_still("not a picture");
  ASSERT_THAT(bad, ErrorIs("That picture couldn't be read."));
  // A PNG header claiming 100000 x 100000 pixels is refused before any allocation.
  auto png = image::encode_png(pixels(1, 1, {0, 0, 0, 0}));
  ASSERT_THAT(png, IsOk());
  std::string huge = *png;
  // PNG numbers are stored highest byte first. The signature, chunk length and chunk type take 16
  // bytes, which puts the width at 16 and the height at 20.
  auto put_be = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) huge[at + i] = static_cast<char>(v >> (24 - 8 * i));
  };
  put_be(16, 100000);
  put_be(20, 100000);
  // The IHDR chunk's CRC covers its type and data (bytes 12 to 28).
  uint32_t crc = 0xFFFFFFFFu;
  // The checksum has to match the altered header, or the decoder could refuse the file as damaged
  // before it looks at the size.
  for (size_t i = 12; i < 29; ++i) {
    crc ^= static_cast<uint8_t>(huge[i]);
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied only for a set bit.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  put_be(29, ~crc);
  auto refused = image::decode_still(huge, 1'000'000);
  ASSERT_THAT(refused, ErrorIs("That picture is too large."));
  auto truncated = image::decode_still(png->substr(0, png->size() / 2));
  EXPECT_FALSE(truncated.ok());
}

TEST(ClipboardTargets, FilePictureAndText) {
  auto png = image::encode_png(pixels(1, 1, {255, 0, 0, 255}));
  ASSERT_THAT(png, IsOk());
  auto with_picture = file_targets("/tmp/a b/\xF0\x9F\x98\x80.png", std::string_view(*png));
  ASSERT_EQ(with_picture.size(), 4u);
  EXPECT_EQ(with_picture[0].target, "text/uri-list");
  // The space and each UTF-8 byte of the emoji are escaped while slashes stay. This target ends
  // its line with CRLF, the next one has no line end.
  EXPECT_EQ(with_picture[0].bytes, "file:///tmp/a%20b/%F0%9F%98%80.png\r\n");
  EXPECT_EQ(with_picture[1].target, "x-special/gnome-copied-files");
  EXPECT_EQ(with_picture[1].bytes, "copy\nfile:///tmp/a%20b/%F0%9F%98%80.png");
  EXPECT_EQ(with_picture[2].target, "image/png");
  EXPECT_EQ(with_picture[3].target, "image/bmp");
  EXPECT_EQ(with_picture[3].bytes.substr(0, 2), "BM");

  auto file_only = file_targets("/m/x.gif", std::nullopt);
  ASSERT_EQ(file_only.size(), 2u);
  auto undecodable = file_targets("/m/x.png", std::string_view("garbage"));
  // A picture that cannot be decoded drops the image targets but still leaves the file itself on
  // offer.
  EXPECT_EQ(undecodable.size(), 2u);
  for (const auto& t : file_only) {
    EXPECT_NE(t.target, "UTF8_STRING");
    // rfind with position 0 matches only at the start, so this rules out plain text with any
    // charset suffix too.
    EXPECT_NE(t.target.rfind("text/plain", 0), 0u);
  }
  auto text = text_targets("");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text[0].target, "UTF8_STRING");
  EXPECT_EQ(text[0].bytes, "");
}

TEST(PasteSequence, ModifiersAndErasures) {
  HeldModifiers none;
  auto plain = paste_sequence(none, 0);
  std::vector<KeyEvent> ctrl_v = {{Key::Control, true}, {Key::V, true}, {Key::V, false}, {Key::Control, false}};
  EXPECT_EQ(plain, ctrl_v);
  auto nine = paste_sequence(none, 9);
  ASSERT_EQ(nine.size(), 18u + 4u);
  for (size_t i = 0; i < 18; i += 2) {
    EXPECT_EQ(nine[i], (KeyEvent{Key::Backspace, true}));
    EXPECT_EQ(nine[i + 1], (KeyEvent{Key::Backspace, false}));
  }
  HeldModifiers shift_ctrl;
  shift_ctrl.shift = true;
  shift_ctrl.control = true;
  auto held = paste_sequence(shift_ctrl, 1);
  EXPECT_EQ(held.front(), (KeyEvent{Key::Shift, false}));
  EXPECT_EQ(held[1], (KeyEvent{Key::Backspace, true}));
  for (const auto& k : held) {
    // Control may only be released by the very last event. The test compares addresses, so the
    // loop has to bind by reference.
    if (k.key == Key::Control) { EXPECT_TRUE(k.press || &k == &held.back()); }
  }
  HeldModifiers all{true, true, true, true, false};
  auto releases = paste_sequence(all, 0);
  std::vector<KeyEvent> first4(releases.begin(), releases.begin() + 4);
  std::vector<KeyEvent> expect = {{Key::Shift, false}, {Key::Alt, false}, {Key::SuperLeft, false}, {Key::SuperRight, false}};
  EXPECT_EQ(first4, expect);
}

std::string drop(FakePlatform& p) {
  std::promise<std::string> answer;
  PasteTiming fast{3, std::chrono::milliseconds(1), std::chrono::milliseconds(1)};
  // The callback must run exactly once: a second set_value would throw, and without a first one
  // get would block for good.
  drop_to_front_app(p, [&](std::string a) { answer.set_value(std::move(a)); }, fast);
  return answer.get_future().get();
}

void wait_for_keys(FakePlatform& p, size_t batches) {
  // Gives up silently after about two seconds, so callers assert the batch count themselves.
  for (int i = 0; i < 2000 && p.key_batches().size() < batches; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(Drop, PastesOnceIntoTheRememberedWindow) {
  FakePlatform p;
  EXPECT_EQ(drop(p), "copied");  // nothing remembered: no keys
  EXPECT_TRUE(p.key_batches().empty());
  EXPECT_EQ(p.picker_hides(), 1);

  p.open_picker_over(77, 3);
  EXPECT_EQ(drop(p), "pasted");
  wait_for_keys(p, 1);
  ASSERT_EQ(p.key_batches().size(), 1u);
  // Three erasures are six events, followed by the four of Control+V.
  EXPECT_EQ(p.key_batches()[0].size(), 6u + 4u);
  EXPECT_EQ(p.activations(), std::vector<WindowId>{77});
  // The window was taken: a second drop only copies.
  EXPECT_EQ(drop(p), "copied");
}

TEST(Drop, NoKeysWhenTheWindowNeverComesToTheFront) {
  FakePlatform p;
  p.set_focus_follows_activation(false);
  p.open_picker_over(5, 2);
  EXPECT_EQ(drop(p), "copied");
  // Keys could still come after the answer, so an immediate check would prove nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(p.key_batches().empty());
}

TEST(Drop, DismissalTakesTheWindowAndClearsTheCount) {
  FakePlatform p;
  p.open_picker_over(9, 4);
  // Dismissal uses up the window just as a drop does, so the later drop has nowhere to paste.
  restore_foreground_window(p);
  EXPECT_EQ(p.activations(), std::vector<WindowId>{9});
  EXPECT_EQ(p.take_erase_count(), 0u);
  EXPECT_EQ(drop(p), "copied");
  EXPECT_TRUE(p.key_batches().empty());
}

}  // namespace
}  // namespace quip::app
