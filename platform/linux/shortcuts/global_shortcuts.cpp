// X11 key grabs for the global shortcuts, through GDK's own connection so that key events
// arrive in GTK's main loop.
#include "linux/shortcuts/global_shortcuts.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>

// Xlib names its status type with a macro that would rename the project's own.
#undef Status

namespace quip::shell {

namespace {

// Holds the global shortcuts as key grabs on the root window and turns the X events they cause
// into handler calls. register_shortcut resolves the keysym to a key code, grabs it and records
// both in grabs_; key_filter then sees the raw events and passes those of the root window to
// dispatch_key_event, which compares them with that list. A change of keyboard mapping goes
// through on_keys_changed to regrab_all, since the recorded key codes may then be stale. The
// helpers look the display up anew on each call, and xdisplay answers null when GDK is not running
// on X11.
Display* xdisplay() {
  GdkDisplay* d = gdk_display_get_default();
  if (!d || !GDK_IS_X11_DISPLAY(d)) return nullptr;
  return gdk_x11_display_get_xdisplay(d);
}

// Alt and Super are taken to be Mod1 and Mod4, the usual X layout; only the Num Lock bit is looked
// up on the server.
unsigned x_modifiers(unsigned mods) {
  unsigned m = 0;
  if (mods & kModCtrl) m |= ControlMask;
  if (mods & kModShift) m |= ShiftMask;
  if (mods & kModAlt) m |= Mod1Mask;
  if (mods & kModSuper) m |= Mod4Mask;
  return m;
}

// The modifier bit that Num Lock sets on this server (usually Mod2).
unsigned numlock_mask(Display* dpy) {
  unsigned mask = 0;
  KeyCode nl = XKeysymToKeycode(dpy, XK_Num_Lock);
  XModifierKeymap* map = XGetModifierMapping(dpy);
  if (!map) return Mod2Mask;
  for (int mod = 0; mod < 8; ++mod) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      // The map is eight rows, one for each modifier bit, of max_keypermod key codes. Num Lock
      // found in row 4 gives 1 << 4 = 16, which is Mod2Mask. Unused slots hold 0, hence the test
      // that nl is not 0.
      if (nl && map->modifiermap[mod * map->max_keypermod + k] == nl) mask = 1u << mod;
    }
  }
  XFreeModifiermap(map);
  return mask ? mask : Mod2Mask;
}

// Installed for all windows, so it sees every X event GDK receives and must let the rest through.
// Only a key event on the root window that matched a shortcut is removed.
GdkFilterReturn key_filter(GdkXEvent* gx, GdkEvent*, gpointer self) {
  XEvent* ev = static_cast<XEvent*>(gx);
  if (ev->type == KeyPress || ev->type == KeyRelease) {
    Display* dpy = xdisplay();
    if (dpy && ev->xkey.window == DefaultRootWindow(dpy)) {
      if (static_cast<GlobalShortcuts*>(self)->dispatch_key_event(ev->xkey.keycode, ev->xkey.state,
                                                                  ev->type == KeyPress)) {
        return GDK_FILTER_REMOVE;
      }
    }
  }
  return GDK_FILTER_CONTINUE;
}

void on_keys_changed(GdkKeymap*, gpointer self) { static_cast<GlobalShortcuts*>(self)->regrab_all(); }

}  // namespace

GlobalShortcuts& GlobalShortcuts::instance() {
  // Never deleted, because the event filter and the keymap signal keep this pointer for the life
  // of the process.
  static GlobalShortcuts* inst = new GlobalShortcuts();
  return *inst;
}

GlobalShortcuts::GlobalShortcuts() {
  gdk_window_add_filter(nullptr, key_filter, this);
  if (GdkDisplay* d = gdk_display_get_default()) {
    g_signal_connect(gdk_keymap_get_for_display(d), "keys-changed", G_CALLBACK(on_keys_changed), this);
  }
}

Status GlobalShortcuts::grab(const Accelerator& a, unsigned& keycode_out) {
  Display* dpy = xdisplay();
  if (!dpy) return error("global shortcuts need an X11 display");
  KeyCode kc = XKeysymToKeycode(dpy, a.keysym);
  if (kc == 0) return error("that key is not on this keyboard");
  GdkDisplay* gd = gdk_display_get_default();
  Window root = DefaultRootWindow(dpy);
  unsigned base = x_modifiers(a.modifiers);
  unsigned nl = numlock_mask(dpy);
  // X compares a grab's modifiers exactly, lock bits included. With Num Lock on Mod2, Ctrl+Shift
  // (4 | 1 = 5) is grabbed as 5, 7, 21 and 23.
  const unsigned variants[] = {0, LockMask, nl, LockMask | nl};
  gdk_x11_display_error_trap_push(gd);
  for (unsigned v : variants) XGrabKey(dpy, kc, base | v, root, False, GrabModeAsync, GrabModeAsync);
  // Grab errors arrive asynchronously; the sync makes them come in while the trap is still set.
  XSync(dpy, False);
  int err = gdk_x11_display_error_trap_pop(gd);
  if (err) {
    gdk_x11_display_error_trap_push(gd);
    // Some of the four grabs may have succeeded before one failed, so all are released and a
    // refused shortcut leaves nothing held.
    for (unsigned v : variants) XUngrabKey(dpy, kc, base | v, root);
    XSync(dpy, False);
    gdk_x11_display_error_trap_pop_ignored(gd);
    if (err == BadAccess) return error("another program already uses this combination");
    return error("the X server refused the key grab");
  }
  keycode_out = kc;
  return ok_status();
}

void GlobalShortcuts::ungrab(const Grab& g) {
  Display* dpy = xdisplay();
  if (!dpy) return;
  GdkDisplay* gd = gdk_display_get_default();
  unsigned base = x_modifiers(g.acc.modifiers);
  unsigned nl = numlock_mask(dpy);
  const unsigned variants[] = {0, LockMask, nl, LockMask | nl};
  gdk_x11_display_error_trap_push(gd);
  for (unsigned v : variants) XUngrabKey(dpy, g.keycode, base | v, DefaultRootWindow(dpy));
  XSync(dpy, False);
  gdk_x11_display_error_trap_pop_ignored(gd);
}

Status GlobalShortcuts::register_shortcut(const Accelerator& a) {
  if (is_registered(a)) return error("this shortcut is already registered");
  unsigned kc = 0;
  QUIP_CHECK(grab(a, kc));
  grabs_.push_back({a, kc});
  return ok_status();
}

void GlobalShortcuts::unregister_shortcut(const Accelerator& a) {
  auto it = std::find_if(grabs_.begin(), grabs_.end(), [&](const Grab& g) { return g.acc == a; });
  if (it == grabs_.end()) return;
  ungrab(*it);
  grabs_.erase(it);
}

bool GlobalShortcuts::is_registered(const Accelerator& a) const {
  return std::any_of(grabs_.begin(), grabs_.end(), [&](const Grab& g) { return g.acc == a; });
}

void GlobalShortcuts::unregister_all() {
  for (const auto& g : grabs_) ungrab(g);
  grabs_.clear();
  down_.reset();
}

bool GlobalShortcuts::dispatch_key_event(unsigned keycode, unsigned state, bool pressed) {
  // Lock bits are masked out before comparing, so a state of 23 counts as 5, the same as with both
  // locks off.
  const unsigned relevant = ControlMask | ShiftMask | Mod1Mask | Mod4Mask;
  if (!pressed && down_ && down_->keycode == keycode) {
    // The shortcut is copied and down_ cleared before the handler runs, so the handler may
    // register or unregister shortcuts without pulling the value from under this call.
    Accelerator acc = down_->acc;
    down_.reset();
    if (handler_) handler_(acc, false);
    return true;
  }
  for (const auto& g : grabs_) {
    if (g.keycode == keycode && (state & relevant) == x_modifiers(g.acc.modifiers)) {
      Accelerator acc = g.acc;
      if (pressed) down_ = g;
      if (handler_) handler_(acc, pressed);
      return true;
    }
  }
  return false;
}

void GlobalShortcuts::regrab_all() {
  std::vector<Grab> old;
  // The list is emptied first because the loop below refills it with new key codes. All old grabs
  // go before any new one is made, since a new code may equal another shortcut's old one.
  old.swap(grabs_);
  for (const auto& g : old) ungrab(g);
  for (const auto& g : old) {
    unsigned kc = 0;
    if (grab(g.acc, kc).ok()) grabs_.push_back({g.acc, kc});
  }
}

}  // namespace quip::shell
