// Private Xlib connection for window queries.
#include "linux/window/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <mutex>

namespace quip::shell {

// Asks the X server about windows over one display connection that all callers share. The public
// methods that send requests hold the mutex while they use the display, and those that name a
// window or read a property also ignore X errors meanwhile, because a window can vanish at any
// moment and Xlib's default handler ends the process. When the display did not open, dpy stays
// null and the queries answer zero, false or no keys held. The helpers in Impl take no lock
// themselves: their caller must hold it.
struct X11Windows::Impl {
  std::mutex mu;
  Display* dpy = nullptr;
  Atom active = 0, pid = 0, check = 0;

  Impl() {
    dpy = XOpenDisplay(nullptr);
    if (!dpy) return;
    active = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    pid = XInternAtom(dpy, "_NET_WM_PID", False);
    check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
  }

  bool cardinal_property(Window w, Atom prop, Atom type, unsigned long& out) {
    Atom actual;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Success alone proves little: a missing property or one of another type also returns it, with
    // no items. Xlib hands 32-bit items over as unsigned longs, hence the cast below.
    bool ok = XGetWindowProperty(dpy, w, prop, 0, 1, False, type, &actual, &format, &count, &after, &data) ==
                  Success &&
              data && actual == type && format == 32 && count == 1;
    if (ok) out = *reinterpret_cast<unsigned long*>(data);
    // Xlib can allocate data even when the checks above fail, so it is freed either way.
    if (data) XFree(data);
    return ok;
  }

  // Climbs from parent to parent until the next one is the root: focus in a child of window A,
  // itself inside a frame B, gives B. No focus, PointerRoot, the root itself or a failed query
  // gives 0.
  Window top_level(Window w) {
    Window root = DefaultRootWindow(dpy);
    while (w && w != root && w != PointerRoot) {
      Window r, parent, *children = nullptr;
      unsigned n = 0;
      if (!XQueryTree(dpy, w, &r, &parent, &children, &n)) return 0;
      if (children) XFree(children);
      if (parent == root) return w;
      w = parent;
    }
    return 0;
  }
};

namespace {
int ignore_errors(Display*, XErrorEvent*) { return 0; }
}  // namespace

X11Windows& X11Windows::instance() {
  // Never deleted, so calls made while the program exits still find it.
  static X11Windows* inst = new X11Windows();
  return *inst;
}

X11Windows::X11Windows() : impl_(new Impl()) {}

bool X11Windows::available() { return impl_->dpy != nullptr; }

uint64_t X11Windows::foreground_window() {
  std::lock_guard lock(impl_->mu);
  Display* dpy = impl_->dpy;
  if (!dpy) return 0;
  auto old = XSetErrorHandler(ignore_errors);
  unsigned long w = 0;
  if (!impl_->cardinal_property(DefaultRootWindow(dpy), impl_->active, XA_WINDOW, w) || w == 0) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    w = impl_->top_level(focus);
  }
  // Waits until the server has handled the requests, so that their errors arrive while
  // ignore_errors is still installed.
  XSync(dpy, False);
  XSetErrorHandler(old);
  return w;
}

int X11Windows::window_pid(uint64_t window) {
  if (!window) return 0;
  std::lock_guard lock(impl_->mu);
  Display* dpy = impl_->dpy;
  if (!dpy) return 0;
  auto old = XSetErrorHandler(ignore_errors);
  unsigned long pid = 0;
  bool ok = impl_->cardinal_property(static_cast<Window>(window), impl_->pid, XA_CARDINAL, pid);
  XSync(dpy, False);
  XSetErrorHandler(old);
  return ok ? static_cast<int>(pid) : 0;
}

bool X11Windows::window_manager_running() {
  std::lock_guard lock(impl_->mu);
  if (!impl_->dpy) return false;
  auto old = XSetErrorHandler(ignore_errors);
  unsigned long w = 0;
  bool ok = impl_->cardinal_property(DefaultRootWindow(impl_->dpy), impl_->check, XA_WINDOW, w) && w != 0;
  XSync(impl_->dpy, False);
  XSetErrorHandler(old);
  return ok;
}

app::HeldModifiers X11Windows::held_modifiers() {
  app::HeldModifiers held;
  std::lock_guard lock(impl_->mu);
  Display* dpy = impl_->dpy;
  if (!dpy) return held;
  char keys[32] = {};
  XQueryKeymap(dpy, keys);
  auto down = [&](KeySym sym) {
    KeyCode kc = XKeysymToKeycode(dpy, sym);
    // The key map has one bit per keycode: 50 is bit 2 of byte 6. Keycode 0 means no key carries
    // the symbol.
    return kc != 0 && (keys[kc / 8] & (1 << (kc % 8))) != 0;
  };
  held.shift = down(XK_Shift_L) || down(XK_Shift_R);
  held.control = down(XK_Control_L) || down(XK_Control_R);
  held.alt = down(XK_Alt_L) || down(XK_Alt_R) || down(XK_ISO_Level3_Shift);
  held.super_left = down(XK_Super_L);
  held.super_right = down(XK_Super_R);
  return held;
}

void X11Windows::activate(uint64_t window, uint32_t timestamp) {
  if (!window) return;
  // Asked before the lock is taken: it locks the same mutex, which is not recursive, and would
  // deadlock below.
  bool wm = window_manager_running();
  std::lock_guard lock(impl_->mu);
  Display* dpy = impl_->dpy;
  if (!dpy) return;
  auto old = XSetErrorHandler(ignore_errors);
  Window w = static_cast<Window>(window);
  if (wm) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = impl_->active;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 2;  // from a pager: not subject to focus-stealing prevention
    ev.xclient.data.l[1] = timestamp ? timestamp : CurrentTime;
    ev.xclient.data.l[2] = 0;
    // The event goes to the root window, where the window manager listens with these masks;
    // xclient.window names the window meant.
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  } else {
    XMapRaised(dpy, w);
    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
  }
  XSync(dpy, False);
  XSetErrorHandler(old);
}

}  // namespace quip::shell
