// XTest key injection and focus helpers.
#include "linux/handoff/xtest_paster.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status  // Xlib's macro would clash with quip::Status

#include <mutex>


namespace quip::linux_handoff {
namespace {

// Injects key events through XTest and finds or sets the focused window, over one private X
// connection. open() connects and checks for the extension, so the other methods take both as
// given. Each of them holds the mutex for its whole run, so threads sharing one object cannot mix
// their calls into a batch from send(). Keys are named by keysym and turned into keycodes through
// the keyboard mapping.
int x_error_ignored(Display*, XErrorEvent*) { return 0; }

KeySym keysym_of(app::Key key) {
  switch (key) {
    case app::Key::Shift: return XK_Shift_L;
    case app::Key::Alt: return XK_Alt_L;
    case app::Key::SuperLeft: return XK_Super_L;
    case app::Key::SuperRight: return XK_Super_R;
    case app::Key::Control: return XK_Control_L;
    case app::Key::Backspace: return XK_BackSpace;
    case app::Key::V: return XK_v;
  }
  return NoSymbol;
}

}  // namespace

struct XTestPaster::Impl {
  Display* dpy = nullptr;
  std::mutex mu;
  Atom net_active = 0;

  // XQueryKeymap gives one bit per keycode: code 50 is bit 2 of byte 6. A keysym that no key
  // carries gives code 0 and counts as not held.
  bool down(const char keys[32], KeySym sym) {
    KeyCode code = XKeysymToKeycode(dpy, sym);
    return code != 0 && (keys[code / 8] & (1 << (code % 8)));
  }
};

XTestPaster::XTestPaster(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

quip::Result<std::unique_ptr<XTestPaster>> XTestPaster::open(const char* display) {
  XInitThreads();
  auto impl = std::make_unique<Impl>();
  impl->dpy = XOpenDisplay(display && *display ? display : nullptr);
  if (!impl->dpy) return quip::error("Couldn't reach the X display to paste.");
  int ev = 0, err = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(impl->dpy, &ev, &err, &major, &minor)) {
    // Impl has no destructor of its own, so the display must be closed by hand until an
    // XTestPaster owns it.
    XCloseDisplay(impl->dpy);
    return quip::error("This X server can't take synthetic keys (XTest is missing).");
  }
  impl->net_active = XInternAtom(impl->dpy, "_NET_ACTIVE_WINDOW", False);
  return std::unique_ptr<XTestPaster>(new XTestPaster(std::move(impl)));
}

XTestPaster::~XTestPaster() { XCloseDisplay(impl_->dpy); }

app::HeldModifiers XTestPaster::held_modifiers() {
  std::lock_guard lock(impl_->mu);
  char keys[32] = {};
  XQueryKeymap(impl_->dpy, keys);
  app::HeldModifiers h;
  h.shift = impl_->down(keys, XK_Shift_L) || impl_->down(keys, XK_Shift_R);
  h.alt = impl_->down(keys, XK_Alt_L) || impl_->down(keys, XK_Alt_R);
  h.super_left = impl_->down(keys, XK_Super_L);
  h.super_right = impl_->down(keys, XK_Super_R);
  h.control = impl_->down(keys, XK_Control_L) || impl_->down(keys, XK_Control_R);
  return h;
}

quip::Status XTestPaster::send(const std::vector<app::KeyEvent>& events) {
  std::lock_guard lock(impl_->mu);
  Display* d = impl_->dpy;
  std::vector<std::pair<KeyCode, bool>> codes;
  // All keys are looked up before the first one is sent, so a missing key cannot leave a batch
  // half typed with a modifier down.
  for (const auto& e : events) {
    KeyCode code = XKeysymToKeycode(d, keysym_of(e.key));
    if (code == 0) return quip::error("Couldn't find the keys to paste with.");
    codes.emplace_back(code, e.press);
  }
  for (const auto& [code, press] : codes) XTestFakeKeyEvent(d, code, press ? True : False, CurrentTime);
  // Waits until the server has processed the requests, so the events are in before send() returns.
  XSync(d, False);
  return quip::ok_status();
}

app::WindowId XTestPaster::active_window() {
  std::lock_guard lock(impl_->mu);
  Display* d = impl_->dpy;
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  app::WindowId out = 0;
  // Asks for a single 32-bit item; Xlib hands it over as a long, hence the read through Window.
  if (XGetWindowProperty(d, DefaultRootWindow(d), impl_->net_active, 0, 1, False, XA_WINDOW, &type, &format, &n, &after,
                         &data) == Success && data && n == 1 && format == 32) {
    out = static_cast<app::WindowId>(*reinterpret_cast<Window*>(data));
  }
  if (data) XFree(data);
  // Also reached when the property is there but holds 0.
  if (out == 0) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    // None and PointerRoot are focus modes, not windows, so they count as no focus.
    if (focus != None && focus != PointerRoot) out = focus;
  }
  return out;
}

void XTestPaster::activate(app::WindowId window) {
  std::lock_guard lock(impl_->mu);
  Display* d = impl_->dpy;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = static_cast<Window>(window);
  ev.xclient.message_type = impl_->net_active;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 2;  // source: a pager-like tool acting for the user
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  // Without a window manager nobody answers that request: set the focus directly. A window
  // that is gone gives BadWindow, which is expected here.
  auto old = XSetErrorHandler(x_error_ignored);
  XWindowAttributes attrs;
  // Focusing a window that is not viewable would raise BadMatch, so map_state is tested first.
  if (XGetWindowAttributes(d, static_cast<Window>(window), &attrs) && attrs.map_state == IsViewable) {
    XSetInputFocus(d, static_cast<Window>(window), RevertToParent, CurrentTime);
  }
  // Errors arrive late, so the sync must come before the old handler is put back; otherwise one
  // from XSetInputFocus could reach it.
  XSync(d, False);
  XSetErrorHandler(old);
}

}  // namespace quip::linux_handoff
