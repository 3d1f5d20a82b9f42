// The application's two windows, `main` and `picker`, each a GTK window around a WebKit web view
// that loads the page from the loopback server. A user script run at document start hands the
// page its secrets (window.__QUIPSTACK__) and a `shell(op, args)` function that calls the
// shell's own operations through a script message handler; events reach the page by script
// evaluation (queued until the page has loaded, then handed to window.__quipstackEvent).
// Navigation away from the loopback origin is refused; such links open in the user's browser.
// All methods run on the GTK main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "util/json.h"

#include "linux/config/app_config.h"
#include "util/result.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace quip::shell {

struct PageSecrets {
  std::string base;          // "http://127.0.0.1:<port>"
  std::string secret;
  std::string asset_secret;
};

// A call from the page to one of the shell's operations. `reply` must be called exactly once
// with the JSON result, or with an error text.
struct ShellCall {
  std::string window;  // the calling window's label
  std::string op;
  nlohmann::json args;
  std::function<void(quip::Result<nlohmann::json>)> reply;
};

class AppWindows {
 public:
  using CloseHandler = std::function<void(const std::string& label)>;
  using ShellHandler = std::function<void(ShellCall)>;

  AppWindows(PageSecrets secrets, CloseHandler on_close, ShellHandler on_shell_call);
  ~AppWindows();

  // Builds every configured window, `main` first; the first failure is returned. A visible
  // window is mapped once its page has started loading (or after two seconds at most). With
  // `hold_hidden_pages`, a window that starts hidden loads its page only when load_held_pages()
  // is called or the window is first shown, so that it does not compete with the visible one.
  // A later window's page is opened by the first window's page once that has loaded, so that
  // it reads the library that page holds; where that page cannot, it loads its own.
  quip::Status create_all(bool hold_hidden_pages = false);
  // Starts loading the pages held back by create_all (once; later calls do nothing).
  void load_held_pages();

  bool exists(std::string_view label) const;
  void show(std::string_view label);
  void hide(std::string_view label);
  void focus(std::string_view label);
  void unminimize(std::string_view label);
  // Centres the window on the monitor under the pointer.
  void center_on_pointer_monitor(std::string_view label);
  // Brings the window in front of the focused program even where the window manager prevents
  // focus stealing (activation with the X server's current time, as a pager asks for it).
  void bring_to_front(std::string_view label);
  // The X11 window id of the window (0 before it is realised).
  uint64_t xid(std::string_view label) const;

  // Hands an event to the page of one window (or every window when label is empty).
  void deliver_event(std::string_view label, std::string_view name, const nlohmann::json& payload);

  // Called each time a window's page has finished loading.
  void set_load_handler(std::function<void(const std::string& label)> h) { on_loaded_ = std::move(h); }

  // Runs `script` in the window's page now, loaded or not, as one message to its web process.
  void run_script(std::string_view label, const std::string& script);

  // Shows a window that is waiting for its page to start (see show_when_started) now.
  void page_started(std::string_view label);

  // Runs an async JavaScript function body in the window's page and hands its JSON result
  // (or the script's error) to `done`.
  void call_async_script(std::string_view label, const std::string& body,
                         std::function<void(quip::Result<std::string>)> done);

  GtkWidget* gtk_window(std::string_view label) const;
  WebKitWebView* web_view(std::string_view label) const;

  // Internal, for the signal handlers.
  struct Win;
  void on_load_finished(Win* w);
  // The window of a call that came through `handler`'s message handler and names `named`.
  std::string caller_label(const Win* handler, const std::string& named) const;
  // Whether `opener`'s page opening `uri` is the first page opening another window's page.
  bool opens_window(const Win* opener, std::string_view uri) const;
  // The view for that window's page, made related to the opener's and put in that window in
  // place of the one it had (null when it is no such page, or that window shows a page).
  WebKitWebView* take_opened_view(Win* opener, std::string_view uri);
  const PageSecrets& secrets() const { return secrets_; }
  CloseHandler& close_handler() { return on_close_; }
  ShellHandler& shell_handler() { return on_shell_; }

 private:
  quip::Status create(const WindowDesc& desc, bool hold_page);
  WebKitWebView* make_view(Win* w, WebKitWebView* related);
  void place_view(Win* w);
  // Starts a held page: a later window's through the first page when it has loaded, else (or
  // `now`, the window being shown) its own.
  void load_held_page(Win* w, bool now);
  void load_own_page(Win* w);
  void ask_first_to_open(Win* first, Win* w);
  Win* find(std::string_view label) const;
  Win* find_view(WebKitWebView* view) const;
  Win* first_win() const;
  PageSecrets secrets_;
  CloseHandler on_close_;
  ShellHandler on_shell_;
  std::function<void(const std::string&)> on_loaded_;
  std::map<std::string, std::unique_ptr<Win>, std::less<>> wins_;
  WebKitWebView* first_view_ = nullptr;  // the view every later one shares a web process with
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // false once destroyed, for late answers
};

// The document-start script for one window.
std::string page_user_script(const PageSecrets& s, std::string_view window_label);

// True for an address of the loopback origin itself (the page may go there).
bool is_own_origin(std::string_view uri, std::string_view base);

}  // namespace quip::shell
