// CLIPBOARD owner on Xlib. One thread waits on the connection's socket and answers
// SelectionRequest events; set() hands new content over under a mutex and wakes it.
#include "linux/handoff/x11_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status  // Xlib's macro would clash with quip::Status
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace quip::linux_handoff {
namespace {
// Owns the CLIPBOARD selection and serves its content to other programs from a thread of its own.
// set() stores the targets and claims the selection; run() then takes events off the connection
// and hands them to on_request, which answers through answer_target, and to on_property, which
// feeds large values out piece by piece. The mutex guards content, transfers and owned_at, and
// keeps set() and the event loop from reading the connection at the same time. The wake pipe gets
// the thread out of poll when set() or the destructor has something for it.
constexpr size_t kIncrChunk = 256 * 1024;
constexpr const char* kBusy = "The clipboard is busy — try again.";
}  // namespace

struct X11Clipboard::Impl {
  Display* dpy = nullptr;
  Window win = 0;
  Atom clipboard, targets_atom, timestamp_atom, incr_atom, multiple_atom, atom_pair;
  std::mutex mu;
  std::vector<app::ClipboardTarget> content;
  Time owned_at = CurrentTime;
  std::atomic<bool> owning{false};
  std::atomic<bool> stopping{false};
  int wake[2] = {-1, -1};
  std::thread thread;

  // INCR transfers in progress: requestor window + property -> remaining bytes.
  struct Transfer {
    std::string data;
    size_t offset = 0;
    Atom type = 0;
  };
  std::map<std::pair<Window, Atom>, Transfer> transfers;

  Atom atom(const std::string& name) { return XInternAtom(dpy, name.c_str(), False); }

  // A timestamp from the server: a zero-length append to our own property.
  Time server_time() {
    // Even an empty append makes the server send PropertyNotify, which carries the server's clock.
    // open() selects PropertyChangeMask on this window; without that, XWindowEvent would wait
    // forever.
    XChangeProperty(dpy, win, timestamp_atom, XA_INTEGER, 32, PropModeAppend, nullptr, 0);
    XEvent ev;
    XWindowEvent(dpy, win, PropertyChangeMask, &ev);
    return ev.xproperty.time;
  }

  // Writes one target into the requestor's property; false when we do not offer it.
  bool answer_target(Window requestor, Atom property, Atom target) {
    if (target == targets_atom) {
      std::vector<Atom> list = {targets_atom, timestamp_atom, multiple_atom};
      for (const auto& t : content) list.push_back(atom(t.target));
      XChangeProperty(dpy, requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(list.data()), static_cast<int>(list.size()));
      return true;
    }
    if (target == timestamp_atom) {
      long t = static_cast<long>(owned_at);
      XChangeProperty(dpy, requestor, property, XA_INTEGER, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&t), 1);
      return true;
    }
    for (const auto& t : content) {
      if (atom(t.target) != target) continue;
      if (t.bytes.size() > kIncrChunk) {
        // Too large for one property: announce INCR and send chunks as the requestor deletes.
        XSelectInput(dpy, requestor, PropertyChangeMask);
        long size = static_cast<long>(t.bytes.size());
        XChangeProperty(dpy, requestor, property, incr_atom, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&size), 1);
        // The transfer keeps its own copy of the bytes and the real target as type, since the
        // property now says INCR; on_property sends the chunks later.
        transfers[{requestor, property}] = Transfer{t.bytes, 0, target};
      } else {
        XChangeProperty(dpy, requestor, property, target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(t.bytes.data()), static_cast<int>(t.bytes.size()));
      }
      return true;
    }
    return false;
  }

  void on_request(const XSelectionRequestEvent& req) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = req.display;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.time = req.time;
    reply.property = None;
    std::lock_guard lock(mu);
    // A request stamped before we took the selection is refused; CurrentTime on either side skips
    // that test.
    bool in_time = req.time == CurrentTime || owned_at == CurrentTime || req.time >= owned_at;
    if (req.selection == clipboard && owning && in_time) {
      Atom property = req.property == None ? req.target : req.property;  // obsolete clients
      if (req.target == multiple_atom) {
        // A list of (target, property) pairs; unsupported pairs get None as their property.
        Atom type;
        int format;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, req.requestor, property, 0, 1 << 20, False, AnyPropertyType, &type, &format, &n,
                               &after, &data) == Success && data && format == 32) {
          // With n = 4 the list holds two pairs, each with the target first and its property
          // second; an odd last item is left alone.
          auto* pairs = reinterpret_cast<Atom*>(data);
          for (unsigned long i = 0; i + 1 < n; i += 2) {
            if (!answer_target(req.requestor, pairs[i + 1], pairs[i])) pairs[i + 1] = None;
          }
          // Writing the list back shows the requestor which targets were refused.
          XChangeProperty(dpy, req.requestor, property, type, 32, PropModeReplace, data, static_cast<int>(n));
          reply.property = property;
        }
        if (data) XFree(data);
      } else if (answer_target(req.requestor, property, req.target)) {
        reply.property = property;
      }
    }
    // The reply goes out in either case; property None tells the requestor that nothing was
    // delivered.
    XSendEvent(dpy, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(dpy);
  }

  void on_property(const XPropertyEvent& ev) {
    // The requestor deletes the property once it has read a chunk; our own writes come back as
    // PropertyNewValue and are passed over here.
    if (ev.state != PropertyDelete) return;
    std::lock_guard lock(mu);
    auto it = transfers.find({ev.window, ev.atom});
    if (it == transfers.end()) return;
    Transfer& t = it->second;
    // A value of 600 KiB goes out as 256, 256 and 88 KiB, and the next deletion gets the empty
    // chunk.
    size_t n = std::min(kIncrChunk, t.data.size() - t.offset);
    XChangeProperty(dpy, ev.window, ev.atom, t.type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(t.data.data() + t.offset), static_cast<int>(n));
    t.offset += n;
    if (n == 0) transfers.erase(it);  // the zero-length chunk ends the transfer
    XFlush(dpy);
  }

  void run() {
    int fd = ConnectionNumber(dpy);
    while (!stopping) {
      {
        std::lock_guard lock(mu);
        // Drains the queue before polling, because Xlib may already have read events off the
        // socket that poll would no longer report.
        while (XPending(dpy)) {
          XEvent ev;
          XNextEvent(dpy, &ev);
          // The handlers lock mu themselves and it is not recursive, so it is let go for the
          // dispatch and taken again for the next XPending.
          mu.unlock();
          switch (ev.type) {
            case SelectionRequest: on_request(ev.xselectionrequest); break;
            case SelectionClear:
              owning = false;
              break;
            case PropertyNotify: on_property(ev.xproperty); break;
            default: break;
          }
          mu.lock();
        }
      }
      // The one-second timeout of the poll makes the loop test stopping again even with no event
      // or wake byte.
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      ::poll(fds, 2, 1000);
      if (fds[1].revents & POLLIN) {
        char buf[64];
        (void)!::read(wake[0], buf, sizeof buf);
      }
    }
  }
};

X11Clipboard::X11Clipboard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

quip::Result<std::unique_ptr<X11Clipboard>> X11Clipboard::open(const char* display) {
  XInitThreads();
  auto impl = std::make_unique<Impl>();
  impl->dpy = XOpenDisplay(display && *display ? display : nullptr);
  if (!impl->dpy) return quip::error("Couldn't reach the X display for the clipboard.");
  Display* d = impl->dpy;
  impl->win = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
  XSelectInput(d, impl->win, PropertyChangeMask);
  impl->clipboard = XInternAtom(d, "CLIPBOARD", False);
  impl->targets_atom = XInternAtom(d, "TARGETS", False);
  impl->timestamp_atom = XInternAtom(d, "TIMESTAMP", False);
  impl->incr_atom = XInternAtom(d, "INCR", False);
  impl->multiple_atom = XInternAtom(d, "MULTIPLE", False);
  impl->atom_pair = XInternAtom(d, "ATOM_PAIR", False);
  if (::pipe2(impl->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    XCloseDisplay(d);
    return quip::error("Couldn't start the clipboard.");
  }
  XFlush(d);
  // The raw pointer stays valid when impl moves into the clipboard, since only the ownership
  // moves. The thread starts last because run() uses the display, atoms and pipe set up above.
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->run(); });
  return std::unique_ptr<X11Clipboard>(new X11Clipboard(std::move(impl)));
}

X11Clipboard::~X11Clipboard() {
  // Set before the wake byte so that the woken thread sees it. The display and the pipe are closed
  // only after the join, since run() uses both.
  impl_->stopping = true;
  (void)!::write(impl_->wake[1], "x", 1);
  if (impl_->thread.joinable()) impl_->thread.join();
  XDestroyWindow(impl_->dpy, impl_->win);
  XCloseDisplay(impl_->dpy);
  ::close(impl_->wake[0]);
  ::close(impl_->wake[1]);
}

quip::Status X11Clipboard::set(std::vector<app::ClipboardTarget> targets) {
  Impl& m = *impl_;
  std::lock_guard lock(m.mu);
  m.content = std::move(targets);
  m.transfers.clear();
  // Our own property events are read here, under the lock, before the thread sees them.
  Time now = m.server_time();
  // Claimed with a real server time, which on_request later compares with the time of each
  // request.
  XSetSelectionOwner(m.dpy, m.clipboard, m.win, now);
  // The server does not report a refused claim, so the owner is read back.
  bool ours = XGetSelectionOwner(m.dpy, m.clipboard) == m.win;
  m.owned_at = now;
  m.owning = ours;
  // The calls above may have pulled requests into Xlib's queue, where poll cannot see them; the
  // wake byte makes the thread look there.
  XFlush(m.dpy);
  (void)!::write(m.wake[1], "x", 1);
  if (!ours) return quip::error(kBusy);
  return quip::ok_status();
}

bool X11Clipboard::owns() const { return impl_->owning; }

}  // namespace quip::linux_handoff
