// Global shortcuts as X11 key grabs: a press is delivered (also with Num Lock on), a release
// is told apart, a combination held by another client is refused with the service's text,
// and the grabs follow a keyboard mapping change.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <thread>

#include "linux/shortcuts/global_shortcuts.h"
#include "linux/tools/x_session/x_session.h"
#include "support/result_matchers.h"

// Last: Xlib's macros would rename names in the headers above.
#include <X11/Xlib.h>
#undef Status

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::shell {
namespace {

using namespace std::chrono_literals;

class ShortcutsX : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ok());
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    GlobalShortcuts::instance().unregister_all();
    GlobalShortcuts::instance().set_handler([this](const Accelerator& a, bool pressed) {
      (pressed ? presses_ : releases_).push_back(a);
    });
  }
  void TearDown() override { GlobalShortcuts::instance().unregister_all(); }
  test::XSession x_{test::XSession::Options{false, false}};
  std::vector<Accelerator> presses_, releases_;
};

TEST_F(ShortcutsX, PressesReachTheHandlerWithAndWithoutNumLock) {
  auto acc = parse_accelerator("CommandOrControl+Shift+Space");
  ASSERT_THAT(acc, IsOk());
  auto reg = GlobalShortcuts::instance().register_shortcut(*acc);
  ASSERT_THAT(reg, IsOk());
  EXPECT_TRUE(GlobalShortcuts::instance().is_registered(*acc));
  test::run_command("xdotool key ctrl+shift+space");
  ASSERT_TRUE(test::wait_for([&] { return presses_.size() == 1 && releases_.size() == 1; }, 5s));
  EXPECT_EQ(presses_[0], *acc);
  test::run_command("xdotool key Num_Lock");
  test::run_command("xdotool key ctrl+shift+space");
  ASSERT_TRUE(test::wait_for([&] { return presses_.size() == 2; }, 5s));
  test::run_command("xdotool key Caps_Lock");
  test::run_command("xdotool key ctrl+shift+space");
  ASSERT_TRUE(test::wait_for([&] { return presses_.size() == 3; }, 5s));
  test::run_command("xdotool key Caps_Lock Num_Lock");
  // Another combination of the same key is not ours.
  test::run_command("xdotool key ctrl+space");
  std::this_thread::sleep_for(300ms);
  test::wait_for([] { return false; }, 200ms);
  EXPECT_EQ(presses_.size(), 3u);
  GlobalShortcuts::instance().unregister_shortcut(*acc);
  test::run_command("xdotool key ctrl+shift+space");
  test::wait_for([] { return false; }, 300ms);
  EXPECT_EQ(presses_.size(), 3u);
}

TEST_F(ShortcutsX, AGrabHeldByAnotherClientIsRefused) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  KeyCode k = XKeysymToKeycode(other, XStringToKeysym("k"));
  XGrabKey(other, k, ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);
  auto acc = parse_accelerator("Ctrl+Alt+K");
  ASSERT_THAT(acc, IsOk());
  auto reg = GlobalShortcuts::instance().register_shortcut(*acc);
  ASSERT_THAT(reg, ErrorIs("another program already uses this combination"));
  EXPECT_FALSE(GlobalShortcuts::instance().is_registered(*acc));
  XCloseDisplay(other);
  // Once the other client is gone, the combination is free.
  EXPECT_THAT(GlobalShortcuts::instance().register_shortcut(*acc), IsOk());
  // Registering it twice here is refused too.
  auto again = GlobalShortcuts::instance().register_shortcut(*acc);
  ASSERT_THAT(again, ErrorIs("this shortcut is already registered"));
}

TEST_F(ShortcutsX, RegrabbedAfterAKeyboardMappingChange) {
  auto acc = parse_accelerator("Ctrl+Shift+F9");
  ASSERT_THAT(acc, IsOk());
  ASSERT_THAT(GlobalShortcuts::instance().register_shortcut(*acc), IsOk());
  // Move F9 to another key code, as a layout change would.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  KeyCode old_code = XKeysymToKeycode(other, XStringToKeysym("F9"));
  ASSERT_NE(old_code, 0);
  KeySym f10 = XStringToKeysym("F10"), f9 = XStringToKeysym("F9");
  int min_code = 0, max_code = 0;
  XDisplayKeycodes(other, &min_code, &max_code);
  int spare = 0;
  for (int code = max_code; code > min_code && !spare; --code) {
    int per = 0;
    KeySym* syms = XGetKeyboardMapping(other, static_cast<KeyCode>(code), 1, &per);
    bool empty = true;
    for (int i = 0; i < per; ++i) empty = empty && syms[i] == NoSymbol;
    XFree(syms);
    if (empty) spare = code;
  }
  ASSERT_NE(spare, 0);
  XChangeKeyboardMapping(other, old_code, 1, &f10, 1);
  XChangeKeyboardMapping(other, spare, 1, &f9, 1);
  XSync(other, False);
  XCloseDisplay(other);
  test::wait_for([] { return false; }, 500ms);  // GTK sees the new mapping and regrabs
  test::run_command("xdotool key ctrl+shift+F9");
  EXPECT_TRUE(test::wait_for([&] { return presses_.size() == 1; }, 5s));
}

}  // namespace
}  // namespace quip::shell
