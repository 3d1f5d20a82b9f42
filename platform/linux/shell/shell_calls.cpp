// The shell's own operations that the page calls (window, dialogs, log-in start,
// notifications, opener, restart, drag-out), behind the allow-list of the configuration.
#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "linux/config/app_config.h"
#include "linux/config/asset_scope.h"
#include "linux/desktop/desktop_files.h"
#include "linux/shell/shell_app.h"
#include "linux/config/startup_trace.h"
#include "linux/shell/gtk_main_thread.h"
#include "linux/shell/main_loop_watch.h"
#include "linux/shell/test_log.h"
#include "linux/updater/shell_updater.h"
#include "linux/window/drag_out.h"
#include "linux/window/file_chooser.h"
#include "linux/window/pushed_answer.h"
#include "store/library.h"

namespace quip::shell {

using nlohmann::json;

namespace {

std::string text_arg(const json& args, const char* key, std::string fallback = "") {
  if (args.is_object() && args.contains(key) && args[key].is_string()) return args[key].get<std::string>();
  return fallback;
}

bool bool_arg(const json& args, const char* key) {
  return args.is_object() && args.contains(key) && args[key].is_boolean() && args[key].get<bool>();
}

// drag.start_drag {item: [paths], icon, mode}: only files inside the asset scope (the work
// folder's named copies, the library's media and thumbnails) are dragged out; an icon outside it
// is replaced by the default one. The drag always copies.
quip::Result<json> drag_out_call(const AssetScope& scope, const json& args) {
  DragOut drag;
  if (args.is_object() && args.contains("item") && args["item"].is_array()) {
    for (const auto& item : args["item"]) {
      if (!item.is_string()) continue;
      std::filesystem::path path = item.get<std::string>();
      auto inside = scope.resolve(path);
      if (!inside) return quip::error("Couldn't drag " + path.filename().string() + ": it isn't one of Quipstack's files.");
      drag.files.push_back(*inside);
    }
  }
  if (auto icon = scope.resolve(text_arg(args, "icon"))) drag.icon = *icon;
  QUIP_TRY(bool started, start_drag_out(drag));
  (void)started;  // a drag the user let go of before it began simply does not happen
  return json(nullptr);
}

struct DialogJob {
  ShellApp* shell;
  ShellCall call;
  bool save;
  bool multiple;
};

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* job = static_cast<DialogJob*>(data);
  json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (job->multiple) {
      result = json::array();
      GSList* files = gtk_file_chooser_get_filenames(chooser);
      for (GSList* it = files; it; it = it->next) {
        result.push_back(static_cast<char*>(it->data));
        g_free(it->data);
      }
      g_slist_free(files);
    } else if (char* name = gtk_file_chooser_get_filename(chooser)) {
      result = name;
      g_free(name);
    }
  }
  job->call.reply(result);
  g_object_unref(dialog);
  delete job;
}

}  // namespace

bool ShellApp::was_chosen_for_saving(const std::string& path) {
  std::lock_guard lock(save_paths_mutex_);
  return !path.empty() && chosen_save_paths_.count(path) > 0;
}

bool ShellApp::was_chosen_folder(const std::string& path) {
  std::lock_guard lock(save_paths_mutex_);
  return !path.empty() && chosen_folders_.count(path) > 0;
}

namespace {

// The scripts of one pushed answer, run in order one a turn of the main loop, below the
// priority of drawing and input: the window keeps drawing and answering while a large library
// goes across (pushed_answer.h). The worker reading the library hands over each part of the
// answer's text as it is written; the scripts are made of them on a blocking worker of their
// own, in order, so that the reading goes on meanwhile, and a whole library's first blocks are
// in the page while the rest is read.
class PushedPieces : public std::enable_shared_from_this<PushedPieces> {
 public:
  PushedPieces(ShellApp& shell, std::string label, std::string traced, int64_t id)
      : shell_(shell), label_(std::move(label)), traced_(std::move(traced)), writer_(id) {}

  // From any thread, in order: a part of the answer's text; then its end (the command's result).
  void part(std::string text) { add_text({std::move(text), false, std::nullopt}); }
  void end(app::CommandResult r) {
    if (!r.ok()) return add_text({"", true, r.error()});
    if (!r.is_json()) return add_text({"", true, std::string("The library's answer is not JSON.")});
    add_text({std::move(r).take_json_body(), true, std::nullopt});
  }

 private:
  struct Text {
    std::string text;
    bool ends;
    std::optional<std::string> failure;
  };

  void add_text(Text t) {
    bool start = false;
    {
      std::lock_guard lock(mu_);
      texts_.push_back(std::move(t));
      start = !writing_;
      writing_ = true;
    }
    if (start) shell_.app().runtime().blocking().post([self = shared_from_this()] { self->write_scripts(); });
  }

  // On a blocking worker, one at a time: the scripts of the texts handed over, in order.
  void write_scripts() {
    while (true) {
      Text t;
      {
        std::lock_guard lock(mu_);
        if (texts_.empty()) {
          writing_ = false;
          return;
        }
        t = std::move(texts_.front());
        texts_.pop_front();
      }
      add(t.failure ? writer_.failure(*t.failure) : t.ends ? writer_.last(t.text) : writer_.part(t.text), t.ends);
    }
  }

  // The next scripts, in order; `ends` with the answer's last.
  void add(std::vector<std::string> scripts, bool ends) {
    bool start = false;
    {
      std::lock_guard lock(mu_);
      for (std::string& s : scripts) queue_.push_back(std::move(s));
      ended_ = ended_ || ends;
      start = !running_ && !queue_.empty();
      running_ = running_ || start;
    }
    if (!start) return;
    // The first at once, in order with the other jobs posted to the loop; the rest at idle.
    post_to_main([self = shared_from_this()] {
      if (!run_next(self)) return;
      g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run_next_source, new std::shared_ptr<PushedPieces>(self),
                      [](gpointer d) { delete static_cast<std::shared_ptr<PushedPieces>*>(d); });
    });
  }

  static gboolean run_next_source(gpointer data) {
    return run_next(*static_cast<std::shared_ptr<PushedPieces>*>(data)) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }

  // On the main thread: runs the next script; whether another waits (else a later add starts
  // the turns again).
  static bool run_next(const std::shared_ptr<PushedPieces>& p) {
    std::string script;
    {
      std::lock_guard lock(p->mu_);
      script = std::move(p->queue_.front());
      p->queue_.pop_front();
    }
    {
      MainLoopHold hold(typeid(PushedPieces));
      p->shell_.windows()->run_script(p->label_, script);
    }
    std::lock_guard lock(p->mu_);
    if (!p->queue_.empty()) return true;
    p->running_ = false;
    if (p->ended_ && !p->traced_.empty()) trace_startup(p->label_ + ": " + p->traced_ + ": last piece handed over");
    return false;
  }

  ShellApp& shell_;
  const std::string label_;
  const std::string traced_;  // the answer's name in the start-up trace; empty for a reload's
  PushedAnswerWriter writer_;  // used by write_scripts only
  std::mutex mu_;
  std::deque<Text> texts_;
  bool writing_ = false;  // a worker makes scripts of the texts
  std::deque<std::string> queue_;
  bool ended_ = false;
  bool running_ = false;  // a turn of the main loop is asked for, or the scripts run
};

}  // namespace

void ShellApp::push_bootstrap(ShellCall call) {
  const json& args = call.args;
  if (!args.is_object() || !args.contains("id") || !args["id"].is_number_integer()) {
    return call.reply(quip::error("A bootstrap ask needs its id."));
  }
  const int64_t id = args["id"].get<int64_t>();
  app::json command_args = app::json::object();
  for (const char* key : {"form", "part", "since"}) {
    if (args.contains(key)) command_args[key] = app::json(args[key]);
  }
  const std::string label = call.window;
  const std::string traced = command_args.contains("since") ? ""
                             : command_args.contains("part") ? "first screen"
                                                             : "whole library";
  // The call itself answers at once; the answer, megabytes for a large library, follows as
  // scripts (see pushed_answer.h), which the page's engine reads far faster than an HTTP answer.
  call.reply(json(nullptr));
  auto pieces = std::make_shared<PushedPieces>(*this, label, traced, id);
  app::CommandCall command = app::CommandCall::with_args("bootstrap", std::move(command_args), label);
  command.answer_part = [pieces, label, traced, parted = std::make_shared<std::atomic<bool>>(false)](std::string part) {
    if (!parted->exchange(true) && !traced.empty()) trace_startup(label + ": " + traced + ": first part written");
    pieces->part(std::move(part));
  };
  dispatcher().dispatch(std::move(command), [pieces, label, traced](app::CommandResult r) {
    if (!traced.empty()) trace_startup(label + ": " + traced + ": answer written");
    pieces->end(std::move(r));
  });
  // Mapped now, the window's first paint holds the main loop only once the ask is taken.
  windows_->page_started(label);
}

void ShellApp::open_file_dialog(ShellCall call, bool save) {
  const json& args = call.args;
  bool directory = bool_arg(args, "directory");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      text_arg(args, "title", save ? "Save" : "Open").c_str(), GTK_WINDOW(windows_->gtk_window(call.window)),
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : (directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN),
      // A folder is chosen, not opened: GTK's "Open" reads as going into the folder selected.
      directory && !save ? "_Select" : nullptr, nullptr);
  // Modal, as a file chooser is: the window behind takes no clicks meanwhile, so that no second
  // chooser (and no other change of the library) can be started under this one.
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  bool multiple = !save && bool_arg(args, "multiple");
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  std::string def = text_arg(args, "defaultPath");
  std::filesystem::path p(def);
  gtk_file_chooser_set_current_folder(
      chooser, chooser_start_folder(def, g_get_user_special_dir(G_USER_DIRECTORY_PICTURES), g_get_home_dir()).c_str());
  if (save && !def.empty()) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
  add_chooser_filters(chooser, args);
  auto* job = new DialogJob{this, std::move(call), save, multiple};
  // A chosen folder or save path is remembered, so that the library moves and the save commands
  // write only where the user said they may.
  std::set<std::string>* chosen = save ? &chosen_save_paths_ : (directory ? &chosen_folders_ : nullptr);
  if (chosen) {
    auto reply = std::move(job->call.reply);
    job->call.reply = [this, chosen, reply](quip::Result<json> r) {
      if (r.ok() && r->is_string()) {
        std::lock_guard lock(save_paths_mutex_);
        chosen->insert(r->get<std::string>());
      }
      reply(std::move(r));
    };
  }
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), job);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void ShellApp::trace_page_step(const ShellCall& call) {
  // {step, at}: a step of the page's start, at a time of its own clock (ms since 1970).
  const json& args = call.args;
  const std::string step = call.window + ": " + text_arg(args, "step");
  if (args.is_object() && args.contains("at") && args["at"].is_number()) {
    trace_startup_at(step, args["at"].get<double>());
  } else {
    trace_startup(step);
  }
  if (text_arg(args, "step") == "script running" && call.window == "main" && startup_trace_enabled()) {
    // The set-up (the library opened, the web views made) is behind; what follows is the page's.
    std::fprintf(stderr, "main-loop hold: the longest of ours while the windows were made: %lld us\n",
                 static_cast<long long>(take_longest_hold_ns() / 1000));
  }
  if (text_arg(args, "step") == "library complete") {
    // Every meme is in: the longest the main loop was held by a callback of ours until now.
    test_log("complete " + call.window);
    if (call.window == "main") main_page_step("library complete");
    if (startup_trace_enabled() && call.window == "main") {
      std::fprintf(stderr, "main-loop hold: the longest of ours from the page's start until the library was in: %lld us\n",
                   static_cast<long long>(take_longest_hold_ns() / 1000));
    }
  }
  if (text_arg(args, "step") == "library drawn") {
    test_log("drawn " + call.window);
    // The library is on screen: the second half of start-up may run.
    if (call.window == "main") {
      main_page_step("library drawn");
      finish_setup_once();
    }
  }
}

namespace {

void reply_status(ShellCall& call, const quip::Status& status) {
  if (!status.ok()) return call.reply(quip::error(status.error()));
  call.reply(json(nullptr));
}

}  // namespace

// Every operation the page may call, with its one handler; the configuration's allow-list names
// the same operations (a test holds the two together). Each handler answers the call itself,
// at once or later (the dialogs, the bootstrap push, the updater).
const std::vector<ShellOperation>& ShellApp::operations() {
  static const std::vector<ShellOperation> table = {
      {"bootstrap", [](ShellApp& s, ShellCall& c) { s.push_bootstrap(std::move(c)); }},
      {"startup.trace",
       [](ShellApp& s, ShellCall& c) {
         s.trace_page_step(c);
         c.reply(json(nullptr));
       }},
      {"app.version", [](ShellApp&, ShellCall& c) { c.reply(json(std::string(kVersion))); }},
      {"window.hide",
       [](ShellApp& s, ShellCall& c) {
         const std::string label = text_arg(c.args, "label", c.window);
         if (!s.windows_->exists(label)) return c.reply(quip::error("There is no window called " + label + "."));
         s.windows_->hide(label);
         c.reply(json(nullptr));
       }},
      {"window.set_focus",
       [](ShellApp& s, ShellCall& c) {
         const std::string label = text_arg(c.args, "label", c.window);
         if (!s.windows_->exists(label)) return c.reply(quip::error("There is no window called " + label + "."));
         s.windows_->focus(label);
         s.windows_->bring_to_front(label);
         c.reply(json(nullptr));
       }},
      {"autostart.enable", [](ShellApp&, ShellCall& c) { reply_status(c, autostart_enable(launch_executable())); }},
      {"autostart.disable", [](ShellApp&, ShellCall& c) { reply_status(c, autostart_disable()); }},
      {"autostart.is_enabled", [](ShellApp&, ShellCall& c) { c.reply(json(autostart_is_enabled())); }},
      // The page script's `Notification` comes here.
      {"notification.notify",
       [](ShellApp& s, ShellCall& c) {
         s.notify(text_arg(c.args, "title", std::string(kProductName)), text_arg(c.args, "body"));
         c.reply(json(nullptr));
       }},
      {"opener.open_url",
       [](ShellApp&, ShellCall& c) {
         const std::string url = text_arg(c.args, "url");
         if (!opener_url_allowed(url)) return c.reply(quip::error("Only web, mail and phone links can be opened."));
         g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, nullptr, nullptr);
         c.reply(json(nullptr));
       }},
      {"process.restart",
       [](ShellApp& s, ShellCall& c) {
         c.reply(json(nullptr));
         post_to_main([&s] { s.restart(); });
       }},
      {"dialog.open", [](ShellApp& s, ShellCall& c) { s.open_file_dialog(std::move(c), false); }},
      {"dialog.save", [](ShellApp& s, ShellCall& c) { s.open_file_dialog(std::move(c), true); }},
      {"drag.start_drag", [](ShellApp& s, ShellCall& c) { c.reply(drag_out_call(s.asset_scope_, c.args)); }},
      {"updater.check", [](ShellApp& s, ShellCall& c) { s.updater().handle(c); }},
      {"updater.download_and_install", [](ShellApp& s, ShellCall& c) { s.updater().handle(c); }},
  };
  return table;
}

ShellUpdater& ShellApp::updater() {
  // One updater for the life of the process; its work runs on the blocking pool.
  static ShellUpdater updater(app().events(), app().runtime());
  return updater;
}

void ShellApp::on_shell_call(ShellCall call) {
  if (shell_operation_allowed(call.op)) {
    for (const ShellOperation& op : operations()) {
      if (op.name == call.op) return op.run(*this, call);
    }
  }
  call.reply(quip::error(call.op + " is not allowed."));
}

}  // namespace quip::shell
