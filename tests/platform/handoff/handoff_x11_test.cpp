// The CLIPBOARD owner read back by xclip, and a paste received by a small helper window.
#include <gtest/gtest.h>
#include "support/result_matchers.h"

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status  // Xlib's macro would clash with quip::Status

#include <atomic>
#include <future>
#include <thread>

#include "handoff/clipboard_content.h"
#include "handoff/paste.h"
#include "image/image.h"
#include "linux/handoff/x11_clipboard.h"
#include "linux/handoff/xtest_paster.h"
#include "platform/fake_platform.h"
#include "linux/tools/x_session/x_session.h"

using quip::test::IsOk;

namespace quip::linux_handoff {
namespace {

// Runs the real clipboard owner and key paster against an X server private to each test and judges
// them from outside: xclip reads the selection, and a KeyWindow on its own connection records the
// keys that arrive. A paste test opens a paster, wraps it in an X11Desktop, names the remembered
// window with open_picker_over, then calls drop, which waits for the outcome. Windows must be
// mapped, and focus changes synced, before keys are sent, because the connections are independent
// of one another.
class HandoffX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the tests can use the display
    // without checking it again.
    if (!xvfb_.ok()) GTEST_SKIP() << "Xvfb is not available";
  }
  // A bare display: no window manager, no bus.
  test::XSession xvfb_{test::XSession::Options{false, false, "640x480x24"}};
};

TEST_F(HandoffX11, ClipboardTargetsReadBackByteForByte) {
  auto clip = X11Clipboard::open(xvfb_.display().c_str());
  ASSERT_THAT(clip, IsOk());
  // A picture large enough that its bitmap needs the INCR protocol.
  image::RgbaImage img;
  img.width = 300;
  img.height = 300;
  // Neighbouring pixels differ, so lost or shifted chunks show up. Pixel 300 gets the bytes 44, 1,
  // 6, 255. The whole picture is 300 * 300 * 4 = 360,000 bytes before encoding.
  for (uint32_t i = 0; i < img.width * img.height; ++i) {
    img.pixels += static_cast<char>(i & 0xFF);
    img.pixels += static_cast<char>((i >> 8) & 0xFF);
    img.pixels += static_cast<char>(i % 7);
    img.pixels += static_cast<char>(255);
  }
  std::string png = image::encode_png(img).value();
  auto targets = app::file_targets("/tmp/some folder/cat.png", std::string_view(png));
  ASSERT_EQ(targets.size(), 4u);
  ASSERT_THAT((*clip)->set(targets), IsOk());
  EXPECT_TRUE((*clip)->owns());
  std::string listed = test::run_command("xclip -selection clipboard -t TARGETS -o");
  for (const char* t : {"TARGETS", "text/uri-list", "x-special/gnome-copied-files", "image/png", "image/bmp"}) {
    EXPECT_NE(listed.find(t), std::string::npos) << t << " in " << listed;
  }
  EXPECT_EQ(listed.find("UTF8_STRING"), std::string::npos);
  for (const auto& t : targets) {
    SCOPED_TRACE(t.target);
    std::string got = test::run_command("xclip -selection clipboard -t " + t.target + " -o");
    // The sizes are compared apart from the bytes, so a mismatch prints two numbers and not a
    // screenful of binary data.
    EXPECT_EQ(got.size(), t.bytes.size());
    EXPECT_TRUE(got == t.bytes);
  }
  // Text replaces the file.
  ASSERT_THAT((*clip)->set(app::text_targets("héllo")), IsOk());
  EXPECT_EQ(test::run_command("xclip -selection clipboard -o"), "héllo");
  // Another owner takes the selection away.
  auto other = X11Clipboard::open(xvfb_.display().c_str());
  ASSERT_THAT(other, IsOk());
  ASSERT_THAT((*other)->set(app::text_targets("other")), IsOk());
  // The old owner learns of its loss through an event from the server, so owns() can stay true
  // briefly after the other set returns. This waits up to 200 * 10 ms, or 2 seconds.
  for (int i = 0; i < 200 && (*clip)->owns(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE((*clip)->owns());
  EXPECT_EQ(test::run_command("xclip -selection clipboard -o"), "other");
}

// A desktop made of the real X components, with the remembered window set by the test.
class X11Desktop : public app::FakePlatform {
 public:
  explicit X11Desktop(XTestPaster& paster) : paster_(paster) {}
  void activate_window(app::WindowId w) override {
    // Both calls are needed: the base class handles the request as in other tests, and the paster
    // performs it on the real display.
    FakePlatform::activate_window(w);
    paster_.activate(w);
  }
  app::WindowId foreground_window() override { return paster_.active_window(); }
  app::HeldModifiers held_modifiers() override { return paster_.held_modifiers(); }
  quip::Status send_keys(const std::vector<app::KeyEvent>& events) override {
    sends++;
    return paster_.send(events);
  }
  // Lets a test tell that no keys were sent at all, which an empty window alone would not prove.
  // It is atomic so that the sending thread need not be the test's.
  std::atomic<int> sends{0};

 private:
  // Not owned. The tests declare the paster before the desktop, so it is destroyed after it.
  XTestPaster& paster_;
};

// A small window that records the keys it receives.
struct KeyWindow {
  Display* dpy;
  Window win;
  explicit KeyWindow(const std::string& display) {
    dpy = XOpenDisplay(display.c_str());
    win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 100, 100, 0, 0, 0);
    // StructureNotifyMask is what delivers MapNotify; without it the loop below would wait
    // forever.
    XSelectInput(dpy, win, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapWindow(dpy, win);
    XEvent ev;
    // X refuses input focus to a window that is not viewable, so the constructor returns only once
    // the window is mapped.
    do XNextEvent(dpy, &ev);
    while (ev.type != MapNotify);
  }
  ~KeyWindow() { XCloseDisplay(dpy); }
  // Key events as "+BackSpace", "-v", ... until `count` arrived or a second passed.
  std::vector<std::string> keys(size_t count) {
    std::vector<std::string> out;
    // Allows 200 rounds of 5 ms. The inner loop drains the whole queue, so the result can exceed
    // `count`, and a surplus key then fails an exact comparison.
    for (int i = 0; i < 200 && out.size() < count; ++i) {
      while (XPending(dpy)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type != KeyPress && ev.type != KeyRelease) continue;
        // Group 0, level 0 gives the unshifted symbol, so the V key reads as "v" whatever
        // modifiers are down.
        KeySym sym = XkbKeycodeToKeysym(dpy, static_cast<KeyCode>(ev.xkey.keycode), 0, 0);
        out.push_back(std::string(ev.type == KeyPress ? "+" : "-") + XKeysymToString(sym));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return out;
  }
};

// A loaded machine can refuse a connection for a moment; a test should not fail on that.
quip::Result<std::unique_ptr<XTestPaster>> open_paster(const std::string& display) {
  auto p = XTestPaster::open(display.c_str());
  // Up to 20 further tries over about 2 seconds; after that the last error goes to the caller.
  for (int i = 0; i < 20 && !p.ok(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    p = XTestPaster::open(display.c_str());
  }
  return p;
}

std::string drop(app::Platform& p) {
  std::promise<std::string> answer;
  app::drop_to_front_app(p, [&](std::string a) { answer.set_value(std::move(a)); });
  // Blocks until the callback has run, which also keeps the promise it captured by reference
  // alive.
  return answer.get_future().get();
}

TEST_F(HandoffX11, PasteErasesTheTriggerAndSendsCtrlV) {
  auto paster = open_paster(xvfb_.display());
  ASSERT_THAT(paster, IsOk());
  KeyWindow target(xvfb_.display());
  X11Desktop desktop(**paster);
  desktop.open_picker_over(target.win, 2);
  EXPECT_EQ(drop(desktop), "pasted");
  // The count of 2 becomes two BackSpace pairs. Control then encloses the v, making 8 events in
  // all.
  std::vector<std::string> expected = {"+BackSpace", "-BackSpace", "+BackSpace", "-BackSpace",
                                       "+Control_L", "+v",         "-v",         "-Control_L"};
  EXPECT_EQ(target.keys(expected.size()), expected);
}

TEST_F(HandoffX11, HeldShiftIsReleasedFirst) {
  auto paster = open_paster(xvfb_.display());
  ASSERT_THAT(paster, IsOk());
  KeyWindow target(xvfb_.display());
  XSetInputFocus(target.dpy, target.win, RevertToParent, CurrentTime);
  // The focus must be in place before the other connection presses Shift, or that press would miss
  // the window.
  XSync(target.dpy, False);
  // The user holds Shift while choosing.
  Display* hand = XOpenDisplay(xvfb_.display().c_str());
  XTestFakeKeyEvent(hand, XKeysymToKeycode(hand, XK_Shift_L), True, CurrentTime);
  // Makes the server process the press before the paster, on another connection, asks for the held
  // modifiers.
  XSync(hand, False);
  EXPECT_TRUE((*paster)->held_modifiers().shift);
  X11Desktop desktop(**paster);
  desktop.open_picker_over(target.win, 0);
  EXPECT_EQ(drop(desktop), "pasted");
  // With nothing to erase, the six are Shift down, Shift up, Control down, v down, v up and
  // Control up. The first is the user's own press.
  auto keys = target.keys(6);
  ASSERT_GE(keys.size(), 6u);
  EXPECT_EQ(keys[0], "+Shift_L");
  EXPECT_EQ(keys[1], "-Shift_L");
  EXPECT_EQ(keys[2], "+Control_L");
  XCloseDisplay(hand);
}

TEST_F(HandoffX11, AWindowClosedBeforeThePasteReceivesNothing) {
  auto paster = open_paster(xvfb_.display());
  ASSERT_THAT(paster, IsOk());
  // The window is destroyed while its connection stays open, so no later window reuses its id.
  KeyWindow target(xvfb_.display());
  app::WindowId gone = target.win;
  XDestroyWindow(target.dpy, target.win);
  XSync(target.dpy, False);
  KeyWindow bystander(xvfb_.display());
  // The bystander has the focus, so keys sent without regard to the missing window would land
  // here.
  XSetInputFocus(bystander.dpy, bystander.win, RevertToParent, CurrentTime);
  XSync(bystander.dpy, False);
  X11Desktop desktop(**paster);
  desktop.open_picker_over(gone, 5);
  EXPECT_EQ(drop(desktop), "copied");
  EXPECT_EQ(desktop.sends.load(), 0);
  // Nothing is expected, so this waits the full second to catch late keys.
  EXPECT_TRUE(bystander.keys(1).empty());
}

}  // namespace
}  // namespace quip::linux_handoff
