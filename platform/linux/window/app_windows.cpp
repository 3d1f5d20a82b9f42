// GTK windows with WebKit web views for the two pages.
#include "linux/window/app_windows.h"
#include "linux/config/startup_trace.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <utility>
#include <vector>

// Xlib names its status type with a macro that would rename the project's own.
#undef Status

#include "linux/desktop/app_icon.h"
#include "linux/window/x11_windows.h"
#include "sync/service_address.h"
#include "util/environment.h"

namespace quip::shell {

using nlohmann::json;

struct AppWindows::Win {
  AppWindows* owner = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  bool loaded = false;
  std::vector<std::string> pending;  // event scripts waiting for the page
  std::string page_uri;              // the window's page
  std::string held_uri;              // the page, while its load is held back
  int fixed_width = 0, fixed_height = 0;  // the view's size in a window that keeps one
  // A window after the first has its page opened by the first window's page (see
  // load_held_page): `opened` once its view came so, `asking` while the first page is asked,
  // `open_when_first_loads` while that waits for the first page to load.
  bool opened = false;
  bool asking = false;
  unsigned asks = 0;  // which ask an answer is for
  // Its view came so, and with it the first window's setup: its page's shell calls come through
  // the first window's message handler, for as long as this view lives (a page of its own
  // loaded in it after the web process ended among them).
  bool first_setup = false;
  bool open_when_first_loads = false;
  // A visible window is mapped once its page has started (see show_when_started).
  bool show_on_load = false;
  guint show_timer = 0;  // the source that will show it (its time limit, then the idle call)
  // Where the window was when it was last hidden: a hidden window is unmapped, and the window
  // manager would place it anew (at the top-left corner under openbox) when it is shown again.
  bool has_position = false;
  int x = 0, y = 0;
};

namespace {

// The longest a visible window waits for its page to start before it is shown anyway.
constexpr unsigned kShowWithoutLoadMs = 2000;
// The longest a later window waits for the first page to open its page before it loads its own.
constexpr unsigned kOpenAnswerMs = 3000;

// Mapping a window makes its first paint wait for a frame from its web process, holding the main
// loop meanwhile: mapped before the process has started the page's load, half a second, and the
// load itself with it; mapped while the page runs its first script, until that script ends, and
// the page's first calls (its ask for the library) with it. So a visible window is shown once
// its page has asked for the library (the ask is taken and its answer sent by then), or at the
// time limit. Not when the load finishes: that comes before the page's script has asked, and a
// window mapped then held the ask, and so the answer, back by up to a tenth of a second.
void show_when_started(AppWindows::Win* w) {
  if (w->show_timer) g_source_remove(std::exchange(w->show_timer, 0));
  if (!w->show_on_load) return;
  w->show_on_load = false;
  gtk_widget_show(w->window);
  trace_startup(w->label + " window shown");
}

gboolean show_from_main_loop(gpointer data) {
  auto* w = static_cast<AppWindows::Win*>(data);
  w->show_timer = 0;  // this source ends with the call
  show_when_started(w);
  return G_SOURCE_REMOVE;
}

// Shown from the main loop once the jobs waiting there have run (the page's ask is answered
// first), and never inside a web view's signal, which can come while WebKit is handling a message
// of the web process; the idle source replaces the time limit.
void show_soon(AppWindows::Win* w) {
  if (!w->show_on_load) return;
  if (w->show_timer) g_source_remove(w->show_timer);
  w->show_timer = g_idle_add(show_from_main_loop, w);
}

std::string js(const json& v) { return v.dump(-1, ' ', true, json::error_handler_t::replace); }

void open_externally(const std::string& uri) {
  if (!opener_url_allowed(uri)) return;
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<AppWindows::Win*>(data);
  if (w->owner->close_handler()) w->owner->close_handler()(w->label);
  return TRUE;  // windows are hidden, never destroyed
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* w = static_cast<AppWindows::Win*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  std::string uri = req ? webkit_uri_request_get_uri(req) : "";
  bool own = is_own_origin(uri, w->owner->secrets().base);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (own || uri == "about:blank")) return FALSE;
  // The first window's page opening another window's page: its "create" signal hands it over.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && own && w->owner->opens_window(w, uri)) return FALSE;
  // Another origin, or a new window: the user's browser (or mail, phone) program opens it. The
  // first page may open windows without a click (for the pages it opens), so a new window
  // elsewhere needs one, as it did when no page could.
  if (webkit_navigation_action_is_user_gesture(action)) open_externally(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* w = static_cast<AppWindows::Win*>(data);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  std::string uri = req && webkit_uri_request_get_uri(req) ? webkit_uri_request_get_uri(req) : "";
  WebKitWebView* view = w->owner->take_opened_view(w, uri);
  return view ? GTK_WIDGET(view) : nullptr;
}

gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<AppWindows::Win*>(data);
  if (event == WEBKIT_LOAD_STARTED) w->loaded = false;
  if (event == WEBKIT_LOAD_FINISHED) w->owner->on_load_finished(w);
}

gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
  auto* w = static_cast<AppWindows::Win*>(data);
  if (w->opened) {
    // Its page went with the process, and with it the opener it read its library from: the
    // first window's page, loaded again, opens it again.
    w->opened = false;
    w->loaded = false;
    w->held_uri = w->page_uri;
    w->open_when_first_loads = true;
    return FALSE;
  }
  webkit_web_view_reload(view);
  return FALSE;
}

gboolean on_shell_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                          gpointer data) {
  auto* w = static_cast<AppWindows::Win*>(data);
  char* text = jsc_value_to_json(value, 0);
  json msg = json::parse(text ? text : "null", nullptr, false);
  g_free(text);
  if (!msg.is_object() || !msg.contains("op") || !msg["op"].is_string()) {
    webkit_script_message_reply_return_error_message(reply, "A shell call needs an operation name.");
    return TRUE;
  }
  JSCContext* ctx = jsc_value_get_context(value);
  g_object_ref(ctx);
  webkit_script_message_reply_ref(reply);
  ShellCall call;
  call.window = w->owner->caller_label(w, msg.contains("window") && msg["window"].is_string() ? msg["window"].get<std::string>() : "");
  call.op = msg["op"].get<std::string>();
  call.args = msg.contains("args") ? msg["args"] : json::object();
  call.reply = [ctx, reply](quip::Result<json> r) {
    if (r.ok()) {
      std::string t = js(*r);
      JSCValue* v = jsc_value_new_from_json(ctx, t.c_str());
      webkit_script_message_reply_return_value(reply, v);
      g_object_unref(v);
    } else {
      webkit_script_message_reply_return_error_message(reply, r.error().c_str());
    }
    webkit_script_message_reply_unref(reply);
    g_object_unref(ctx);
  };
  if (w->owner->shell_handler()) {
    w->owner->shell_handler()(std::move(call));
  } else {
    call.reply(quip::error("The shell takes no calls."));
  }
  return TRUE;
}

}  // namespace

std::string page_user_script(const PageSecrets& s, std::string_view label) {
  json cfg = {{"secret", s.secret},
              {"assetSecret", s.asset_secret},
              {"base", s.base},
              {"window", std::string(label)},
              {"platform", "linux"},
              {"events", "script"},
              {"syncUrl", quip::sync::sync_service_url()}};
  // A page one window's page opens runs that window's scripts and reaches the shell through its
  // message handler (WebKit gives an opened view its opener's setup, whatever it is made with):
  // the page tells which window it is by its address, and says so with each call.
  json pages = json::object();
  for (const auto& d : window_descs()) pages[std::string(d.page)] = std::string(d.label);
  std::string script = "(function(){\n\"use strict\";\nconst cfg = " + js(cfg) + ";\n";
  script += "const pages = " + js(pages) + ";\n";
  script += R"JS(
const own = pages[location.pathname + location.search];
if (typeof own === "string") cfg.window = own;
const shell = (op, args) => window.webkit.messageHandlers.quipstackShell.postMessage(
    {op: String(op), args: args === undefined ? {} : args, window: cfg.window});
cfg.shell = shell;
window.__QUIPSTACK__ = cfg;
// Events that arrive before the page installs its handler wait here.
let pending = [];
let handler = null;
Object.defineProperty(window, "__quipstackEvent", {
  configurable: false,
  get() { return handler || ((name, payload) => { pending.push([name, payload]); }); },
  set(fn) {
    handler = typeof fn === "function" ? fn : null;
    if (!handler) return;
    const queued = pending; pending = [];
    for (const [name, payload] of queued) { try { handler(name, payload); } catch (e) { console.error(e); } }
  },
});
// Page notifications go to the desktop's notification service.
class QuipNotification {
  constructor(title, options) {
    shell("notification.notify", {title: String(title), body: options && options.body ? String(options.body) : ""});
  }
  static get permission() { return "granted"; }
  static requestPermission() { return Promise.resolve("granted"); }
  close() {}
}
window.Notification = QuipNotification;
})();
)JS";
  return script;
}

bool is_own_origin(std::string_view uri, std::string_view base) {
  if (base.empty() || uri.size() < base.size() || uri.substr(0, base.size()) != base) return false;
  return uri.size() == base.size() || uri[base.size()] == '/' || uri[base.size()] == '?' || uri[base.size()] == '#';
}

AppWindows::AppWindows(PageSecrets secrets, CloseHandler on_close, ShellHandler on_shell_call)
    : secrets_(std::move(secrets)), on_close_(std::move(on_close)), on_shell_(std::move(on_shell_call)) {}

AppWindows::~AppWindows() {
  *alive_ = false;
  for (auto& [label, w] : wins_) {
    if (w->show_timer) g_source_remove(w->show_timer);
    if (w->window) gtk_widget_destroy(w->window);
  }
}

quip::Status AppWindows::create_all(bool hold_hidden_pages) {
  for (const auto& d : window_descs()) QUIP_CHECK(create(d, hold_hidden_pages && !d.visible));
  return ok_status();
}

AppWindows::Win* AppWindows::first_win() const { return first_view_ ? find_view(first_view_) : nullptr; }

AppWindows::Win* AppWindows::find_view(WebKitWebView* view) const {
  for (const auto& [label, w] : wins_) {
    if (w->view == view) return w.get();
  }
  return nullptr;
}

std::string AppWindows::caller_label(const Win* handler, const std::string& named) const {
  // Only the first window's handler serves the pages that window's page opened.
  if (named.empty() || named == handler->label || handler->view != first_view_) return handler->label;
  const Win* w = find(named);
  return w && w->first_setup ? w->label : handler->label;
}

bool AppWindows::opens_window(const Win* opener, std::string_view uri) const {
  if (!opener || opener->view != first_view_) return false;
  for (const auto& [label, w] : wins_) {
    if (w.get() != opener && w->page_uri == uri) return true;
  }
  return false;
}

// A window after the first gets its page from the first window's page, which opens it
// (window.open answered by the "create" signal): the two pages then share one library (a page
// reads its opener's objects), where two views made side by side, even of one web process, can
// never reach each other's. The view made with the window stays as it is, unloaded, until then;
// the first page asked and unable to open it (its script not run yet, a page of an older build),
// it loads its page itself and holds a library of its own.
void AppWindows::load_held_page(Win* w, bool now) {
  if (!w || w->held_uri.empty() || w->asking) return;
  Win* first = first_win();
  if (first && first != w) {
    if (first->loaded) return ask_first_to_open(first, w);
    if (!now) {
      w->open_when_first_loads = true;
      return;
    }
  }
  load_own_page(w);
}

void AppWindows::load_own_page(Win* w) {
  if (w->held_uri.empty()) return;
  w->open_when_first_loads = false;
  std::string uri = std::move(w->held_uri);
  w->held_uri.clear();
  webkit_web_view_load_uri(w->view, uri.c_str());
}

void AppWindows::ask_first_to_open(Win* first, Win* w) {
  w->asking = true;
  w->open_when_first_loads = false;
  std::string page = w->page_uri.substr(secrets_.base.size());
  std::string body = "return typeof window.__quipstackOpenPicker === 'function' && window.__quipstackOpenPicker(" +
                     js(page) + ") === true;";
  trace_startup(w->label + " page asked of the " + first->label + " page");
  const unsigned ask = ++w->asks;
  // Opened, the window has its view and page now (take_opened_view); else, or with no answer in
  // time (the first page busy or hung), it loads its own.
  auto answered = [this, alive = alive_, label = w->label, ask](bool opened, bool in_time) {
    if (!*alive) return;
    Win* w = find(label);
    if (!w || !w->asking || w->asks != ask) return;
    w->asking = false;
    if (opened && w->opened) return;
    trace_startup(w->label + (in_time ? " page not opened: it loads its own" : " page not opened in time: it loads its own"));
    load_own_page(w);
  };
  call_async_script(first->label, body,
                    [answered](quip::Result<std::string> r) { answered(r.ok() && *r == "true", true); });
  auto* later = new std::function<void(bool, bool)>(answered);
  g_timeout_add_full(G_PRIORITY_DEFAULT, kOpenAnswerMs, [](gpointer data) -> gboolean {
    (*static_cast<std::function<void(bool, bool)>*>(data))(false, false);
    return G_SOURCE_REMOVE;
  }, later, [](gpointer data) { delete static_cast<std::function<void(bool, bool)>*>(data); });
}

WebKitWebView* AppWindows::take_opened_view(Win* opener, std::string_view uri) {
  if (!opens_window(opener, uri)) return nullptr;
  Win* w = nullptr;
  for (auto& [label, x] : wins_) {
    if (x.get() != opener && x->page_uri == uri) w = x.get();
  }
  // A window in use keeps the page it shows (one shown while its page was asked for has none).
  if (!w || (gtk_widget_get_visible(w->window) && w->held_uri.empty())) return nullptr;
  WebKitWebView* view = make_view(w, opener->view);
  if (!view) return nullptr;
  gtk_container_remove(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));  // the window held the old view's one reference
  w->view = view;
  place_view(w);
  w->held_uri.clear();
  w->loaded = false;
  w->opened = true;
  w->first_setup = true;
  w->open_when_first_loads = false;
  trace_startup(w->label + " page opened by the " + opener->label + " page");
  return view;
}

void AppWindows::load_held_pages() {
  for (auto& [label, w] : wins_) load_held_page(w.get(), false);
}

WebKitWebView* AppWindows::make_view(Win* w, WebKitWebView* related) {
  WebKitSettings* settings = webkit_settings_new();
  // Only the first page opens windows, and only the pages of the others (take_opened_view);
  // it does so when the shell asks, with no click to allow it.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, related == nullptr);
  webkit_settings_set_enable_developer_extras(settings, quip::env::is_set(quip::env::kDevtools));
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, quip::env::is_set(quip::env::kConsole));
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                            w->content, "settings", settings, "is-controlled-by-automation",
                                            quip::env::is_set(quip::env::kWebdriver), nullptr));
  g_object_unref(settings);
  if (!view) return nullptr;
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), w);
  g_signal_connect(view, "create", G_CALLBACK(on_create), w);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission), w);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), w);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), w);
  return view;
}

void AppWindows::place_view(Win* w) {
  if (w->fixed_width) gtk_widget_set_size_request(GTK_WIDGET(w->view), w->fixed_width, w->fixed_height);
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  gtk_widget_show(GTK_WIDGET(w->view));
}

quip::Status AppWindows::create(const WindowDesc& d, bool hold_page) {
  auto w = std::make_unique<Win>();
  w->owner = this;
  w->label = std::string(d.label);
  w->content = webkit_user_content_manager_new();
  std::string script = page_user_script(secrets_, d.label);
  WebKitUserScript* us = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(w->content, us);
  webkit_user_script_unref(us);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(w->content, "quipstackShell", nullptr)) {
    return error("The " + w->label + " window's page bridge could not be set up.");
  }
  g_signal_connect(w->content, "script-message-with-reply-received::quipstackShell", G_CALLBACK(on_shell_message),
                   w.get());

  // Every view after the first runs in the first one's web process: a second process would hold
  // a second copy of the engine itself (its heap, caches, fonts and code) for the picker's page.
  // Each page keeps its own user scripts and settings.
  w->view = make_view(w.get(), first_view_);
  if (!w->view) return error("The " + w->label + " window's web view could not be created.");
  if (!first_view_) first_view_ = w->view;
  trace_startup(w->label + " web view made");

  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(w->window);
  // A window group of its own: a file chooser modal to this window (which joins its group) holds
  // only this window, never the picker summoned over another program meanwhile.
  GtkWindowGroup* group = gtk_window_group_new();
  gtk_window_group_add_window(group, win);
  g_object_unref(group);  // the window holds it
  gtk_window_set_title(win, std::string(d.title).c_str());
  gtk_window_set_role(win, w->label.c_str());
  gtk_window_set_default_size(win, d.width, d.height);
  if (d.min_width && d.min_height) {
    GdkGeometry g{};
    g.min_width = *d.min_width;
    g.min_height = *d.min_height;
    gtk_window_set_geometry_hints(win, nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  if (!d.resizable) {
    w->fixed_width = d.width;
    w->fixed_height = d.height;
    gtk_window_set_resizable(win, FALSE);
  }
  gtk_window_set_decorated(win, d.decorated);
  gtk_window_set_keep_above(win, d.always_on_top);
  gtk_window_set_skip_taskbar_hint(win, d.skip_taskbar);
  gtk_window_set_skip_pager_hint(win, d.skip_taskbar);
  if (d.centered) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  place_view(w.get());
  g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete), w.get());
  gtk_widget_realize(w->window);
  trace_startup(w->label + " window realised");
  w->page_uri = secrets_.base + std::string(d.page);
  // A later window's page comes from the first's (load_held_page): held until that page has
  // loaded, when it is not held longer anyway.
  bool later = w->view != first_view_;
  if (hold_page || later) {
    w->held_uri = w->page_uri;
    if (!hold_page) w->open_when_first_loads = true;
  } else {
    webkit_web_view_load_uri(w->view, w->page_uri.c_str());
  }
  // The mark is drawn from its SVG (the pixbuf loader loads its SVG library the first time): it
  // is set once the page is loading, so that the web process starts that much sooner, and before
  // the window is ever shown.
  if (GdkPixbuf* icon = app_icon_pixbuf(64)) {
    gtk_window_set_icon(win, icon);
    g_object_unref(icon);
  }
  if (d.visible && hold_page) gtk_widget_show(w->window);
  if (d.visible && !hold_page) {
    w->show_on_load = true;
    w->show_timer = g_timeout_add(kShowWithoutLoadMs, show_from_main_loop, w.get());
  }
  trace_startup(w->label + (hold_page || later ? " window made, its page held back" : " window made, its page loading"));
  wins_[w->label] = std::move(w);
  return ok_status();
}

AppWindows::Win* AppWindows::find(std::string_view label) const {
  auto it = wins_.find(label);
  return it == wins_.end() ? nullptr : it->second.get();
}

bool AppWindows::exists(std::string_view label) const { return find(label) != nullptr; }

void AppWindows::show(std::string_view label) {
  Win* w = find(label);
  if (!w) return;
  w->show_on_load = false;
  load_held_page(w, true);
  bool place = !gtk_widget_get_visible(w->window) && w->has_position;
  if (place) gtk_window_move(GTK_WINDOW(w->window), w->x, w->y);
  gtk_widget_show(w->window);
  // Asked again once mapped: a window manager may place a newly mapped window by its own rules
  // (openbox does) and only follows a move of a window it manages.
  if (place) gtk_window_move(GTK_WINDOW(w->window), w->x, w->y);
}

void AppWindows::hide(std::string_view label) {
  Win* w = find(label);
  if (!w) return;
  w->show_on_load = false;  // hidden before it was ever shown: it stays hidden
  if (gtk_widget_get_visible(w->window)) {
    gtk_window_get_position(GTK_WINDOW(w->window), &w->x, &w->y);
    w->has_position = true;
  }
  gtk_widget_hide(w->window);
}

void AppWindows::focus(std::string_view label) {
  if (Win* w = find(label)) {
    load_held_page(w, true);
    GdkWindow* gw = gtk_widget_get_window(w->window);
    guint32 t = gw ? gdk_x11_get_server_time(gw) : GDK_CURRENT_TIME;
    gtk_window_present_with_time(GTK_WINDOW(w->window), t);
    gtk_widget_grab_focus(GTK_WIDGET(w->view));
  }
}

void AppWindows::unminimize(std::string_view label) {
  if (Win* w = find(label)) gtk_window_deiconify(GTK_WINDOW(w->window));
}

void AppWindows::center_on_pointer_monitor(std::string_view label) {
  Win* w = find(label);
  if (!w) return;
  w->has_position = false;  // placed by the pointer from now on, not where it was last hidden
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) {
    gtk_window_set_position(GTK_WINDOW(w->window), GTK_WIN_POS_CENTER);
    return;
  }
  int px = 0, py = 0;
  gdk_device_get_position(pointer, nullptr, &px, &py);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, px, py);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
  gtk_window_move(GTK_WINDOW(w->window), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

void AppWindows::bring_to_front(std::string_view label) {
  Win* w = find(label);
  if (!w) return;
  GdkWindow* gw = gtk_widget_get_window(w->window);
  if (!gw) return;
  guint32 t = gdk_x11_get_server_time(gw);
  gtk_window_present_with_time(GTK_WINDOW(w->window), t);
  X11Windows::instance().activate(GDK_WINDOW_XID(gw), t);
}

uint64_t AppWindows::xid(std::string_view label) const {
  Win* w = find(label);
  if (!w) return 0;
  GdkWindow* gw = gtk_widget_get_window(w->window);
  return gw ? GDK_WINDOW_XID(gw) : 0;
}

GtkWidget* AppWindows::gtk_window(std::string_view label) const {
  Win* w = find(label);
  return w ? w->window : nullptr;
}

WebKitWebView* AppWindows::web_view(std::string_view label) const {
  Win* w = find(label);
  return w ? w->view : nullptr;
}

void AppWindows::deliver_event(std::string_view label, std::string_view name, const json& payload) {
  std::string script = "window.__quipstackEvent(" + js(std::string(name)) + ", " + js(payload) + ");";
  for (auto& [l, w] : wins_) {
    if (!label.empty() && l != label) continue;
    if (!w->loaded) {
      w->pending.push_back(script);
      continue;
    }
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

void AppWindows::run_script(std::string_view label, const std::string& script) {
  if (Win* w = find(label)) {
    webkit_web_view_evaluate_javascript(w->view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
}

void AppWindows::page_started(std::string_view label) {
  if (Win* w = find(label)) show_soon(w);
}

void AppWindows::call_async_script(std::string_view label, const std::string& body,
                                   std::function<void(quip::Result<std::string>)> done) {
  Win* w = find(label);
  if (!w) return done(quip::error("no such window"));
  auto* cb = new std::function<void(quip::Result<std::string>)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      w->view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* done = static_cast<std::function<void(quip::Result<std::string>)>*>(data);
        GError* err = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &err);
        if (!v) {
          (*done)(quip::error(err ? err->message : "script failed"));
          g_clear_error(&err);
        } else {
          char* text = jsc_value_to_json(v, 0);
          (*done)(std::string(text ? text : "null"));
          g_free(text);
          g_object_unref(v);
        }
        delete done;
      },
      cb);
}

void AppWindows::on_load_finished(Win* w) {
  w->loaded = true;
  if (on_loaded_) on_loaded_(w->label);
  std::vector<std::string> queued;
  queued.swap(w->pending);
  for (const auto& s : queued) {
    webkit_web_view_evaluate_javascript(w->view, s.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  if (w->view != first_view_) return;
  for (auto& [label, x] : wins_) {
    if (x->open_when_first_loads) load_held_page(x.get(), false);
  }
}

}  // namespace quip::shell
