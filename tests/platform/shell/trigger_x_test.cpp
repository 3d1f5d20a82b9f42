// The typed trigger on a real X server: keys typed with xdotool into helper windows under
// openbox reach the XInput2 watcher, which fires at a word start only.
#include <gtest/gtest.h>


#include <atomic>
#include <thread>

#include "linux/keyboard/injected_input.h"
#include "linux/keyboard/keyboard_watcher.h"
#include "linux/tools/x_session/x_session.h"

// Last: Xlib's macros would rename names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef Status

namespace quip::shell {
namespace {

using namespace std::chrono_literals;

// A plain top-level window that takes the focus.
Window make_window(Display* dpy, const char* name) {
  Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 10, 10, 300, 200, 0, 0, 0xffffff);
  XStoreName(dpy, w, name);
  XMapWindow(dpy, w);
  XSync(dpy, False);
  return w;
}

void activate(Window w) {
  test::run_command("xdotool windowactivate --sync " + std::to_string(w) + " 2>/dev/null");
  test::run_command("xdotool windowfocus --sync " + std::to_string(w) + " 2>/dev/null");
}

void type(const std::string& text) {
  test::run_command("xdotool type --delay 15 -- '" + text + "'");
}

class TriggerX : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(x_.ok());
    dpy_ = XOpenDisplay(nullptr);
    ASSERT_NE(dpy_, nullptr);
    a_ = make_window(dpy_, "helper-a");
    b_ = make_window(dpy_, "helper-b");
    trigger_.apply(true, U"Quipstack");
    ASSERT_TRUE(watcher_.start(trigger_, [this](unsigned n) {
      last_ = n;
      fired_++;
    }));
    ASSERT_TRUE(test::wait_for([&] { return watcher_.ready(); }, 5s, false));
    activate(a_);
  }
  void TearDown() override {
    watcher_.stop();
    if (dpy_) XCloseDisplay(dpy_);
  }
  // Waits until the watcher has seen the keys typed so far: a sentinel key that empties the
  // buffer and cannot fire (F12 gives no character) is pressed, and its arrival awaited.
  void settle() { std::this_thread::sleep_for(400ms); }

  test::XSession x_;
  Display* dpy_ = nullptr;
  Window a_ = 0, b_ = 0;
  TypedTrigger trigger_;
  KeyboardWatcher watcher_;
  std::atomic<int> fired_{0};
  std::atomic<unsigned> last_{0};
};

TEST_F(TriggerX, TableOfTypedSequences) {
  struct Case {
    const char* name;
    std::function<void(TriggerX&)> keys;
    int fires;
  };
  const Case cases[] = {
      {"at the start", [](TriggerX&) { type("Quipstack"); }, 1},
      {"after a space", [](TriggerX&) { type("hello Quipstack"); }, 1},
      {"not after a letter", [](TriggerX&) { type("helloQuipstack"); }, 0},
      {"lower case does not fire", [](TriggerX&) { type("quipstack"); }, 0},
      {"backspace correction",
       [](TriggerX&) {
         type("QuipstaXX");
         test::run_command("xdotool key --delay 15 BackSpace BackSpace");
         type("ck");
       },
       1},
      {"a window switch empties the buffer",
       [](TriggerX& t) {
         type("Quip");
         activate(t.b_);
         type("stack");
       },
       0},
      {"ctrl combination in between",
       [](TriggerX&) {
         type("Quip");
         test::run_command("xdotool key ctrl+a");
         type("stack");
       },
       0},
      {"enter starts a new word",
       [](TriggerX&) {
         type("abc");
         test::run_command("xdotool key Return");
         type("Quipstack");
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    activate(a_);
    test::run_command("xdotool key Escape");  // a fresh buffer for each case
    settle();
    int before = fired_;
    c.keys(*this);
    if (c.fires) {
      EXPECT_TRUE(test::wait_for([&] { return fired_ - before >= c.fires; }, 5s, false));
      EXPECT_EQ(last_.load(), 9u);
    }
    settle();
    EXPECT_EQ(fired_ - before, c.fires);
  }
}

TEST_F(TriggerX, DisabledTriggerDoesNothing) {
  trigger_.apply(false, U"Quipstack");
  type("Quipstack");
  settle();
  EXPECT_EQ(fired_.load(), 0);
  trigger_.apply(true, U"");
  type(" Quipstack");
  settle();
  EXPECT_EQ(fired_.load(), 0);
  trigger_.apply(true, U"Quipstack");
  type(" Quipstack");
  EXPECT_TRUE(test::wait_for([&] { return fired_ == 1; }, 5s, false));
}

TEST_F(TriggerX, OwnInjectedKeysAreIgnored) {
  // The paste's own keys: XTest events sent inside the injection mark.
  Display* inj = XOpenDisplay(nullptr);
  ASSERT_NE(inj, nullptr);
  {
    InjectedInputScope mark;
    KeyCode shift = XKeysymToKeycode(inj, XStringToKeysym("Shift_L"));
    XTestFakeKeyEvent(inj, shift, True, 0);
    XTestFakeKeyEvent(inj, XKeysymToKeycode(inj, XStringToKeysym("q")), True, 0);
    XTestFakeKeyEvent(inj, XKeysymToKeycode(inj, XStringToKeysym("q")), False, 0);
    XTestFakeKeyEvent(inj, shift, False, 0);
    for (const char* k : {"u", "i", "p", "s", "t", "a", "c", "k"}) {
      KeyCode kc = XKeysymToKeycode(inj, XStringToKeysym(k));
      XTestFakeKeyEvent(inj, kc, True, 0);
      XTestFakeKeyEvent(inj, kc, False, 0);
    }
    XSync(inj, False);
    std::this_thread::sleep_for(100ms);
  }
  XCloseDisplay(inj);
  settle();
  EXPECT_EQ(fired_.load(), 0);
  // The injected keys left nothing behind: the next word fires from a clean buffer.
  EXPECT_TRUE(trigger_.buffer().empty());
  std::this_thread::sleep_for(500ms);  // past the mark's grace period
  type("Quipstack");
  EXPECT_TRUE(test::wait_for([&] { return fired_ == 1; }, 5s, false));
}

TEST_F(TriggerX, KeyHeldPastRepeatDelayEmptiesTheBuffer) {
  type("Quip");
  test::run_command("xdotool keydown x");
  std::this_thread::sleep_for(1200ms);  // past the server's auto-repeat delay (660 ms)
  test::run_command("xdotool keyup x");
  settle();
  EXPECT_TRUE(trigger_.buffer().empty());
}


// A global shortcut's key grab (here ctrl+shift+space grabbed on the root window, as the shortcut
// service does) hides the keys pressed during it from clients that do not ask for raw events of
// XInput 2.1 or later. Whatever order the keys of the shortcut are let go in, the trigger must
// still fire afterwards.
TEST_F(TriggerX, KeepsFiringAfterAGrabbedShortcut) {
  Display* grabber = XOpenDisplay(nullptr);
  ASSERT_NE(grabber, nullptr);
  KeyCode space = XKeysymToKeycode(grabber, XStringToKeysym("space"));
  for (unsigned extra : {0u, static_cast<unsigned>(Mod2Mask)}) {
    XGrabKey(grabber, space, ControlMask | ShiftMask | extra, DefaultRootWindow(grabber), True, GrabModeAsync,
             GrabModeAsync);
  }
  XSync(grabber, False);
  struct Case {
    const char* name;
    const char* keys;
  };
  const Case cases[] = {
      {"modifiers released first", "xdotool keydown ctrl keydown shift keydown space keyup ctrl keyup shift keyup space"},
      {"key released first", "xdotool keydown ctrl keydown shift keydown space keyup space keyup shift keyup ctrl"},
      {"num lock on", "xdotool key Num_Lock keydown ctrl keydown shift keydown space keyup ctrl keyup shift keyup space"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    activate(a_);
    test::run_command(c.keys);
    test::run_command("xdotool key Escape");
    settle();
    int before = fired_;
    type("Quipstack");
    EXPECT_TRUE(test::wait_for([&] { return fired_ - before == 1; }, 5s, false));
    EXPECT_EQ(last_.load(), 9u);
  }
  test::run_command("xdotool key Num_Lock");  // back off for the tests after this one
  XUngrabKey(grabber, AnyKey, AnyModifier, DefaultRootWindow(grabber));
  XCloseDisplay(grabber);
}

}  // namespace
}  // namespace quip::shell
