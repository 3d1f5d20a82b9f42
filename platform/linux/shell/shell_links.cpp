// Deep links, the second start's hand-over, the save-link task and notifications.
#include "commands/collect/save_link.h"
#include "linux/desktop/notifications.h"
#include "linux/links/deep_link.h"
#include "linux/shell/shell_app.h"

namespace quip::shell {

void ShellApp::handle_deep_link(const std::string& text) {
  DeepLink link = parse_deep_link(text);
  switch (link.kind) {
    case DeepLink::Kind::Ignore:
      return;
    case DeepLink::Kind::Save: {
      // The link's fields are copied into the task, because `link` is gone once this function
      // returns and the task may run after that.
      runtime_->spawn([this, url = link.url, page = link.page, title = link.title] {
        save_link_task(url, page, title);
      });
      return;
    }
    case DeepLink::Kind::Join:
      show_main();
      (void)emit_to_main("join-binder", link.code);
      return;
    case DeepLink::Kind::ShowMain:
      show_main();
      return;
  }
}

void ShellApp::on_second_instance(const HandOver& h) {
  // Only the first link among the arguments is followed; a start without one just brings the main
  // window up.
  if (auto link = first_link_argument(h.args)) {
    handle_deep_link(*link);
  } else {
    show_main();
  }
}

// Runs as a task of the runtime, with no caller waiting for a result, so success and failure alike
// are told to the user by a notification.
void ShellApp::save_link_task(std::string url, std::optional<std::string> page, std::optional<std::string> title) {
  auto& collect = shell_hooks().collect_link;
  if (!collect) {
    notify("Quipstack couldn't save that", "Saving links isn't available in this build.");
    return;
  }
  // `collect` may be captured by reference because it refers to the hook itself, not to a local
  // copy.
  auto outcome = app::save_link(*app_, app::LinkToSave{std::move(url), std::move(page), std::move(title)},
                                [&collect](app::AppHandle& app, std::string_view link) { return collect(app, std::string(link)); });
  if (!outcome.ok()) {
    notify("Quipstack couldn't save that", outcome.error());
    return;
  }
  const std::vector<Meme>& memes = *outcome;
  // One meme reads "Saved a meme from the web", three read "Saved 3 memes from the web".
  std::string what = memes.size() == 1 ? "a meme" : std::to_string(memes.size()) + " memes";
  notify("Quipstack", "Saved " + what + " from the web");
  (void)emit_collected(memes);
}

void ShellApp::notify(const std::string& title, const std::string& body) { send_notification(title, body); }

}  // namespace quip::shell
