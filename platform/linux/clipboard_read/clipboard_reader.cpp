/*
 * Fetches the clipboard's content from the program that owns it, over a private X connection.
 * read_clipboard_selection first converts to TARGETS to learn what is on offer, then to the wanted
 * formats in the caller's order until one gives bytes. Each conversion sends a request, waits for
 * the owner's events and drains the answer from a property. All answers arrive in the same
 * property of one hidden window, so conversions must run one after another.
 */
#include "linux/clipboard_read/clipboard_reader.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <memory>

namespace quip::linux_clipboard {
namespace {

using Clock = std::chrono::steady_clock;

// Lets every early return clean up. The window goes before its connection, and either may still be
// unset.
struct Conn {
  Display* d = nullptr;
  Window w = 0;
  ~Conn() {
    if (d) {
      if (w) XDestroyWindow(d, w);
      XCloseDisplay(d);
    }
  }
};

// Waits for an event of `type` on the window until the deadline.
bool wait_event(Display* d, Window w, int type, XEvent& ev, Clock::time_point deadline) {
  for (;;) {
    // The queue is checked before sleeping, since an earlier Xlib call may have read the event
    // already and poll would not see it.
    if (XCheckTypedWindowEvent(d, w, type, &ev)) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    // Sleeps at most 100 ms at a time, so the queue is looked at again even if the socket stays
    // quiet.
    poll(&p, 1, static_cast<int>(std::min<long>(left, 100)));
    XPending(d);  // reads what arrived into the queue
  }
}

// A single read fills `bytes` for formats 8 and 16, or `items` for format 32.
struct Property {
  Atom type = None;
  int format = 0;
  std::string bytes;
  std::vector<long> items;  // format 32 values
};

// Reads in rounds of up to 1 << 20 units of four bytes (4 MiB) and deletes the property only once
// the loop is done.
bool read_property(Display* d, Window w, Atom prop, Property& out, bool remove) {
  long offset = 0;
  out.bytes.clear();
  out.items.clear();
  for (;;) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, prop, offset, 1 << 20, False, AnyPropertyType, &type, &format, &count, &after, &data) !=
        Success)
      return false;
    out.type = type;
    out.format = format;
    if (data) {
      if (format == 32) {
        // Xlib hands out format 32 values as C longs, even where a long has 64 bits; each still
        // counts as one unit of the offset.
        const long* v = reinterpret_cast<const long*>(data);
        out.items.insert(out.items.end(), v, v + count);
        offset += static_cast<long>(count);
      } else {
        // Ten items of format 16 are 20 bytes and move the offset by 5.
        size_t n = count * (format / 8);
        out.bytes.append(reinterpret_cast<const char*>(data), n);
        offset += static_cast<long>(n / 4);
      }
      XFree(data);
    }
    if (after == 0) break;
    if (format != 32 && (out.bytes.size() % 4) != 0) break;
  }
  if (remove) XDeleteProperty(d, w, prop);
  return true;
}

// Refused lets the caller try the next target; Timeout ends the whole read.
enum class Got { Value, Refused, Timeout };

Got convert(Conn& c, Atom selection, Atom target, Atom prop, int timeout_ms, Property& out) {
  XConvertSelection(c.d, selection, target, prop, c.w, CurrentTime);
  XFlush(c.d);
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  XEvent ev;
  if (!wait_event(c.d, c.w, SelectionNotify, ev, deadline)) return Got::Timeout;
  // An owner that cannot convert answers with no property.
  if (ev.xselection.property == None) return Got::Refused;
  // Drop property events queued so far, so only those after the INCR start are read.
  XEvent stale;
  while (XCheckTypedWindowEvent(c.d, c.w, PropertyNotify, &stale)) {
  }
  // Deleting the property tells an INCR owner to send its first piece. Old events must be gone
  // before this, or that piece's event could be dropped with them.
  if (!read_property(c.d, c.w, prop, out, true)) return Got::Refused;
  Atom incr = XInternAtom(c.d, "INCR", False);
  if (out.type != incr) return Got::Value;
  // INCR: each new value of the property is the next piece; an empty one ends the transfer.
  std::string all;
  Atom final_type = None;
  int final_format = 8;
  for (;;) {
    XEvent pe;
    // Every piece gets a fresh deadline, so a large transfer may last far longer than `timeout_ms`
    // in total.
    auto piece_deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    bool got = false;
    while (wait_event(c.d, c.w, PropertyNotify, pe, piece_deadline)) {
      // Our own deletions raise PropertyNotify too, with another state, and must not count as
      // pieces.
      if (pe.xproperty.atom == prop && pe.xproperty.state == PropertyNewValue) {
        got = true;
        break;
      }
    }
    if (!got) return Got::Timeout;
    Property piece;
    if (!read_property(c.d, c.w, prop, piece, true)) return Got::Refused;
    if (piece.bytes.empty() && piece.items.empty()) break;
    // Type and format come from the pieces, as the first answer carried only the INCR marker.
    final_type = piece.type;
    final_format = piece.format;
    all += piece.bytes;
  }
  out.type = final_type;
  out.format = final_format;
  out.bytes = std::move(all);
  return Got::Value;
}

}  // namespace

quip::Result<std::optional<SelectionValue>> read_clipboard_selection(const std::vector<std::string>& targets,
                                                                     int timeout_ms) {
  Conn c;
  c.d = XOpenDisplay(nullptr);
  if (!c.d) return std::optional<SelectionValue>{};
  Atom clipboard = XInternAtom(c.d, "CLIPBOARD", False);
  if (XGetSelectionOwner(c.d, clipboard) == None) return std::optional<SelectionValue>{};
  c.w = XCreateSimpleWindow(c.d, DefaultRootWindow(c.d), 0, 0, 1, 1, 0, 0, 0);
  // Without this mask no PropertyNotify arrives and an INCR transfer would time out.
  XSelectInput(c.d, c.w, PropertyChangeMask);
  Atom prop = XInternAtom(c.d, "QUIPSTACK_CLIPBOARD", False);
  Atom targets_atom = XInternAtom(c.d, "TARGETS", False);

  Property offered;
  Got g = convert(c, clipboard, targets_atom, prop, timeout_ms, offered);
  if (g == Got::Timeout) return quip::error(kClipboardBusy);
  // An owner that gives no usable list is still asked for each wanted target in turn.
  bool have_list = g == Got::Value && offered.format == 32;

  for (const auto& name : targets) {
    Atom a = XInternAtom(c.d, name.c_str(), False);
    if (have_list) {
      bool listed = false;
      for (long item : offered.items)
        if (static_cast<Atom>(item) == a) listed = true;
      if (!listed) continue;
    }
    Property value;
    Got got = convert(c, clipboard, a, prop, timeout_ms, value);
    if (got == Got::Timeout) return quip::error(kClipboardBusy);
    if (got == Got::Value && !value.bytes.empty())
      return std::optional<SelectionValue>(SelectionValue{name, std::move(value.bytes)});
  }
  return std::optional<SelectionValue>{};
}

}  // namespace quip::linux_clipboard
