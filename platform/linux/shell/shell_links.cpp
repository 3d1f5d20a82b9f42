// Deep links, the second start's hand-over, the save-link task and notifications.
#include "linux/desktop/notifications.h"
#include "linux/links/deep_link.h"
#include "linux/shell/shell_app.h"
#include "store/meme_queries.h"
#include "store/text_forms.h"
#include "util/text.h"

namespace quip::shell {

void ShellApp::handle_deep_link(const std::string& text) {
  DeepLink link = parse_deep_link(text);
  switch (link.kind) {
    case DeepLink::Kind::Ignore:
      return;
    case DeepLink::Kind::Save: {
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
  if (auto link = first_link_argument(h.args)) {
    handle_deep_link(*link);
  } else {
    show_main();
  }
}

void ShellApp::save_link_task(std::string url, std::optional<std::string> page, std::optional<std::string> title) {
  auto& collect = shell_hooks().collect_link;
  if (!collect) {
    notify("Quipstack couldn't save that", "Saving links isn't available in this build.");
    return;
  }
  auto outcome = collect(*app_, url);
  if (!outcome.ok() && page) outcome = collect(*app_, *page);
  if (!outcome.ok()) {
    notify("Quipstack couldn't save that", outcome.error());
    return;
  }
  std::vector<Meme>& memes = *outcome;
  if (page && state_) {
    DbLock lock(*state_->db);
    std::string trimmed = title ? trim(*title) : std::string();
    for (const auto& m : memes) {
      if (auto st = state_->db->prepare("UPDATE memes SET source_url = ?2 WHERE id = ?1"); st.ok()) {
        (void)st->bind(1, m.id).bind(2, *page).step();
      }
      if (!trimmed.empty() && m.title.empty()) {
        MemePatch patch;
        patch.title = take_chars(trimmed, 80);
        (void)patch_meme(*state_->db, m.id, patch, false);
      }
    }
  }
  std::string what = memes.size() == 1 ? "a meme" : std::to_string(memes.size()) + " memes";
  notify("Quipstack", "Saved " + what + " from the web");
  (void)emit_collected(memes);
}

void ShellApp::notify(const std::string& title, const std::string& body) { send_notification(title, body); }

}  // namespace quip::shell
