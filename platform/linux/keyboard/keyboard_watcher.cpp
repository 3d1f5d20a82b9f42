// XInput2 raw-key watcher with libxkbcommon translation.
//
// Raw events carry no modifier state and no auto-repeats. The modifier and group state comes from
// the server's XKB state notifications, never from counting presses and releases: a release that
// is not seen (another client's key grab used to hide them) would otherwise leave a modifier down
// for good, and every later key would count as a shortcut. The thread asks for XInput 2.2, whose
// raw events arrive during grabs too. A non-modifier key still held after the server's
// auto-repeat delay is a key whose repeats the thread cannot see: the buffer is emptied.
#include "linux/keyboard/keyboard_watcher.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "linux/keyboard/injected_input.h"

namespace quip::shell {

namespace {

using Clock = std::chrono::steady_clock;

// Lock and group-switch keys count as modifiers too. They produce no text, so as ordinary keys
// they would empty the typed buffer in the middle of a word.
bool is_modifier_keysym(xkb_keysym_t s) {
  switch (s) {
    case XKB_KEY_Shift_L: case XKB_KEY_Shift_R: case XKB_KEY_Control_L: case XKB_KEY_Control_R:
    case XKB_KEY_Alt_L: case XKB_KEY_Alt_R: case XKB_KEY_Meta_L: case XKB_KEY_Meta_R:
    case XKB_KEY_Super_L: case XKB_KEY_Super_R: case XKB_KEY_Hyper_L: case XKB_KEY_Hyper_R:
    case XKB_KEY_Caps_Lock: case XKB_KEY_Shift_Lock: case XKB_KEY_Num_Lock:
    case XKB_KEY_ISO_Level3_Shift: case XKB_KEY_ISO_Level5_Shift: case XKB_KEY_Mode_switch:
    case XKB_KEY_ISO_Next_Group: case XKB_KEY_ISO_Prev_Group:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Everything the watcher thread works with. The starting thread fills it in through open(); once
// the thread runs, only that thread uses the X connections, the keymap, the state and the held
// keys. The two atomics are what the other threads exchange with it.
struct KeyboardWatcher::Impl {
  std::atomic<bool> stop{false};
  std::atomic<bool> ready{false};
  std::thread thread;
  TypedTrigger* trigger = nullptr;
  OnTrigger on_trigger;
  std::string display_name;

  Display* dpy = nullptr;
  xcb_connection_t* xcb = nullptr;
  xkb_context* ctx = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* state = nullptr;
  int xi_opcode = 0;
  int xkb_event_base = 0;
  int xtest_keyboard = -1;
  Atom net_active_window = 0;
  int repeat_delay_ms = 660;

  struct Held {
    Clock::time_point since;
    // The window that received the press, so that an expiry does not empty a buffer that by then
    // belongs to another window.
    uint64_t window;
    bool expired = false;
  };
  std::map<unsigned, Held> held;  // non-modifier keys down, by key code

  // Opens both connections, selects the events and loads the keymap, all before the thread exists.
  // A false return may leave some of this open; the destructor releases whatever was set.
  bool open() {
    dpy = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
    if (!dpy) return false;
    // Raw events reach a client of version 2.1 or later even while another client grabs the
    // keyboard or a key (a global shortcut's grab, a menu's).
    int ev, err, major = 2, minor = 2;
    if (!XQueryExtension(dpy, "XInputExtension", &xi_opcode, &ev, &err)) return false;
    if (XIQueryVersion(dpy, &major, &minor) != Success || major < 2) return false;
    int xkb_major = XkbMajorVersion, xkb_minor = XkbMinorVersion, xkb_err = 0, xkb_op = 0;
    if (!XkbQueryExtension(dpy, &xkb_op, &xkb_event_base, &xkb_err, &xkb_major, &xkb_minor)) return false;
    XkbSelectEvents(dpy, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask | XkbStateNotifyMask,
                    XkbNewKeyboardNotifyMask | XkbMapNotifyMask | XkbStateNotifyMask);
    // Narrows the state notifications to changes of the effective modifiers and the effective
    // group; pointer button changes would only wake the thread.
    XkbSelectEventDetails(dpy, XkbUseCoreKbd, XkbStateNotify, XkbAllStateComponentsMask,
                          XkbModifierStateMask | XkbGroupStateMask);
    if (XkbDescPtr desc = XkbGetMap(dpy, 0, XkbUseCoreKbd)) {
      if (XkbGetControls(dpy, XkbRepeatKeysMask, desc) == Success && desc->ctrls) {
        repeat_delay_ms = desc->ctrls->repeat_delay > 0 ? desc->ctrls->repeat_delay : 660;
      }
      XkbFreeKeyboard(desc, 0, True);
    }
    find_xtest_keyboard();
    net_active_window = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    Window root = DefaultRootWindow(dpy);
    // Raw events are selected on the root window. Selecting the master devices reports a press
    // once rather than for master and slave alike, and the event's sourceid still names the slave
    // device it came from.
    unsigned char mask_bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(mask_bits, XI_RawKeyPress);
    XISetMask(mask_bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, sizeof mask_bits, mask_bits};
    XISelectEvents(dpy, root, &mask, 1);
    // Waits until the server has processed the selection, so keys typed after ready() turns true
    // are reported.
    XSync(dpy, False);

    // libxkbcommon-x11 needs an XCB connection, so it gets its own; the events themselves are read
    // from the Xlib connection.
    xcb = xcb_connect(display_name.empty() ? nullptr : display_name.c_str(), nullptr);
    if (!xcb || xcb_connection_has_error(xcb)) return false;
    if (!xkb_x11_setup_xkb_extension(xcb, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
      return false;
    }
    ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    return ctx && reload_keymap();
  }

  // Remembers the id of the XTEST slave keyboard. Without a match the earlier value stays, at
  // first -1, which equals no device id, so no key is then taken for an injected one.
  void find_xtest_keyboard() {
    int n = 0;
    XIDeviceInfo* devs = XIQueryDevice(dpy, XIAllDevices, &n);
    for (int i = 0; i < n; ++i) {
      if (devs[i].use == XISlaveKeyboard && std::strstr(devs[i].name, "XTEST")) xtest_keyboard = devs[i].deviceid;
    }
    if (devs) XIFreeDeviceInfo(devs);
  }

  // Builds the new keymap and state completely before dropping the old pair, so a failure leaves
  // the previous pair in use. The new state starts with the modifiers and group the server has at
  // this moment.
  bool reload_keymap() {
    int32_t dev = xkb_x11_get_core_keyboard_device_id(xcb);
    if (dev < 0) return false;
    xkb_keymap* km = xkb_x11_keymap_new_from_device(ctx, xcb, dev, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!km) return false;
    xkb_state* st = xkb_x11_state_new_from_device(km, xcb, dev);
    if (!st) {
      xkb_keymap_unref(km);
      return false;
    }
    if (state) xkb_state_unref(state);
    if (keymap) xkb_keymap_unref(keymap);
    keymap = km;
    state = st;
    return true;
  }

  uint64_t foreground_window() {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    uint64_t win = 0;
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), net_active_window, 0, 1, False, XA_WINDOW, &type,
                           &format, &count, &after, &data) == Success &&
        data && type == XA_WINDOW && format == 32 && count == 1) {
      // Xlib returns items of a format 32 property as longs, even where a long has 64 bits, so the
      // value is read as unsigned long and not as a 32-bit integer.
      win = *reinterpret_cast<unsigned long*>(data);
    }
    if (data) XFree(data);
    // Covers a missing property as well as one that holds 0, as when no window is active.
    if (win == 0) {
      Window focus = 0;
      int revert = 0;
      XGetInputFocus(dpy, &focus, &revert);
      win = focus;
    }
    return win;
  }

  // Classifies one raw event and feeds presses to the trigger. The key symbol and text come from
  // the state as the last notification left it; the key itself never changes that state here.
  void on_raw_key(const XIRawEvent* ev, bool press) {
    unsigned keycode = static_cast<unsigned>(ev->detail);
    // Both conditions are needed: keys that other programs send through XTEST still count as
    // typing when no injection of our own is open or recent.
    bool injected = ev->sourceid == xtest_keyboard && injected_input_active();
    xkb_keysym_t sym = xkb_state_key_get_one_sym(state, keycode);
    bool modifier = is_modifier_keysym(sym);
    if (!press) {
      // Releases are handled before the injected and enabled checks, so a key pressed while the
      // trigger was on is forgotten even if it is switched off before the release.
      held.erase(keycode);
      return;
    }
    TypedKey key;
    key.kind = TypedKey::Kind::Text;
    if (modifier) {
      key.kind = TypedKey::Kind::Modifier;
    } else if (sym == XKB_KEY_BackSpace) {
      key.kind = TypedKey::Kind::Backspace;
    } else {
      bool ctrl = xkb_state_mod_name_is_active(state, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0;
      bool alt = xkb_state_mod_name_is_active(state, XKB_MOD_NAME_ALT, XKB_STATE_MODS_EFFECTIVE) > 0;
      // Exactly one of the two makes a shortcut: Ctrl+C empties the buffer, while Ctrl+Alt
      // together, which some layouts use to type characters, goes on as text. A modifier name
      // unknown to the keymap answers -1, which the comparison above treats as not down.
      if (ctrl != alt) {
        key.kind = TypedKey::Kind::Shortcut;
      } else {
        char utf8[64] = {};
        int n = xkb_state_key_get_utf8(state, keycode, utf8, sizeof utf8);
        // When n is 0, as for arrow keys, the text stays empty and on_key() empties the buffer,
        // because the caret may have moved.
        if (n > 0) key.text = utf8_to_u32(std::string_view(utf8, static_cast<size_t>(n)));
      }
    }
    if (injected || !trigger->enabled()) return;
    if (key.kind == TypedKey::Kind::Modifier) return;
    key.window = foreground_window();
    // Recorded with the same window that on_key() gets, since on_key_held() compares the two.
    if (!modifier) held[keycode] = Held{Clock::now(), key.window};
    if (auto count = trigger->on_key(key)) {
      if (on_trigger) on_trigger(*count);
    }
  }

  // The server's state as it changes (it follows every key, grabbed or not); a new keyboard or
  // keymap is loaded again, with the server's state at that moment.
  void on_xkb_event(const XkbEvent& ev) {
    if (ev.any.xkb_type == XkbStateNotify) {
      const XkbStateNotifyEvent& st = ev.state;
      // Replaces all modifier and group components at once with the server's values, so a missed
      // notification is made good by the next one.
      xkb_state_update_mask(state, st.base_mods, st.latched_mods, st.locked_mods, static_cast<xkb_layout_index_t>(st.base_group),
                            static_cast<xkb_layout_index_t>(st.latched_group), static_cast<xkb_layout_index_t>(st.locked_group));
      return;
    }
    // The remaining selected events announce a new keyboard or map. Device ids may have changed
    // with it, so the XTEST keyboard is looked up again.
    reload_keymap();
    find_xtest_keyboard();
  }

  // Empties the buffer for keys held past the repeat delay; answers the poll timeout.
  int check_held() {
    auto now = Clock::now();
    int timeout = -1;
    for (auto& [code, h] : held) {
      // An expired key stays in the map until its release but acts only once; otherwise a key kept
      // down would empty the buffer on every pass.
      if (h.expired) continue;
      auto due = h.since + std::chrono::milliseconds(repeat_delay_ms);
      if (now >= due) {
        h.expired = true;
        trigger->on_key_held(h.window);
      } else {
        // The cast rounds down, so 1 ms is added to avoid waking just before the key is due. With
        // a delay of 660 ms and 500 ms gone, the result is 161.
        int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count()) + 1;
        if (timeout < 0 || ms < timeout) timeout = ms;
      }
    }
    return timeout;
  }

  void loop() {
    ready = true;
    int fd = ConnectionNumber(dpy);
    while (!stop.load()) {
      // Xlib may already have moved events from the socket into its own queue, where poll() cannot
      // see them, so the queue is drained before each wait.
      while (XPending(dpy)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == GenericEvent && ev.xcookie.extension == xi_opcode && XGetEventData(dpy, &ev.xcookie)) {
          if (ev.xcookie.evtype == XI_RawKeyPress || ev.xcookie.evtype == XI_RawKeyRelease) {
            on_raw_key(static_cast<XIRawEvent*>(ev.xcookie.data), ev.xcookie.evtype == XI_RawKeyPress);
          }
          XFreeEventData(dpy, &ev.xcookie);
        } else if (ev.type == xkb_event_base) {
          on_xkb_event(reinterpret_cast<const XkbEvent&>(ev));
        }
      }
      int timeout = check_held();
      // A timeout of 161 is used as it is; -1 or 500 becomes 200, so stop() waits about 200 ms at
      // most for an idle thread.
      int slice = timeout < 0 || timeout > 200 ? 200 : timeout;  // also wakes up for stop
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, slice);
    }
  }

  ~Impl() {
    if (state) xkb_state_unref(state);
    if (keymap) xkb_keymap_unref(keymap);
    if (ctx) xkb_context_unref(ctx);
    if (xcb) xcb_disconnect(xcb);
    if (dpy) XCloseDisplay(dpy);
  }
};

// A second call while running returns true and ignores its arguments. The trigger is kept by
// address and must outlive the thread. impl_ is set only after open() succeeds, so a failed start
// can be tried again.
bool KeyboardWatcher::start(TypedTrigger& trigger, OnTrigger on_trigger, const std::string& display_name) {
  if (impl_) return true;
  auto impl = std::make_shared<Impl>();
  impl->trigger = &trigger;
  impl->on_trigger = std::move(on_trigger);
  impl->display_name = display_name;
  if (!impl->open()) return false;
  impl_ = impl;
  impl_->thread = std::thread([impl] { impl->loop(); });
  return true;
}

bool KeyboardWatcher::ready() const { return impl_ && impl_->ready.load(); }

// Joins the thread, so no callback runs after it returns; for the same reason it must not be
// called from the callback. Repeated calls do nothing, and start() may follow.
void KeyboardWatcher::stop() {
  if (!impl_) return;
  impl_->stop = true;
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_.reset();
}

KeyboardWatcher::~KeyboardWatcher() { stop(); }

}  // namespace quip::shell
