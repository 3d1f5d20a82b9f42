// Global shortcuts from the settings, and the typed trigger's settings.
#include "linux/keyboard/typed_trigger.h"
#include "linux/shell/settings_read.h"
#include "linux/shell/shell_app.h"
#include "linux/shortcuts/global_shortcuts.h"

namespace quip::shell {

namespace {

constexpr const char* kPickerDefault = "CommandOrControl+Shift+Space";
constexpr const char* kSaveDefault = "CommandOrControl+Shift+Alt+S";

}  // namespace

quip::Status ShellApp::apply_shortcuts() {
  if (!state_) return quip::error("The library is not open yet.");
  auto& service = GlobalShortcuts::instance();
  service.set_handler([this](const Accelerator& acc, bool pressed) { on_global_shortcut(acc, pressed); });
  std::lock_guard lock(state_->shortcuts->mutex);
  auto& slots = state_->shortcuts->value;
  // Whatever an earlier call registered is released before the settings are read, so calling this
  // again after a change replaces the old shortcuts instead of adding to them. A slot holds text
  // only after a successful registration, so an empty one has nothing to release.
  for (auto* slot : {&slots.picker, &slots.save}) {
    if (*slot) {
      if (auto acc = parse_accelerator(**slot); acc.ok()) service.unregister_shortcut(*acc);
      slot->reset();
    }
  }
  std::string picker = read_setting_or(*state_->db, "shortcutPicker", kPickerDefault);
  std::string save = read_setting_or(*state_->db, "shortcutSave", kSaveDefault);
  std::vector<std::string> failures;
  // An empty setting leaves its slot empty and counts as no failure. A text that fails to parse or
  // register is noted and the other shortcut is still tried, so one bad setting doesn't cost the
  // user both.
  auto apply = [&](const std::string& text, std::optional<std::string>& slot) {
    if (text.empty()) return;
    auto acc = parse_accelerator(text);
    if (!acc.ok()) {
      failures.push_back(text + ": " + acc.error());
      return;
    }
    auto reg = service.register_shortcut(*acc);
    if (!reg.ok()) {
      failures.push_back(text + ": " + reg.error());
      return;
    }
    // Set last, because on_global_shortcut and the next release take a filled slot to mean a live
    // registration.
    slot = text;
  };
  apply(picker, slots.picker);
  apply(save, slots.save);
  if (failures.empty()) return ok_status();
  std::string msg = "Couldn't register ";
  for (size_t i = 0; i < failures.size(); ++i) msg += (i ? ", " : "") + failures[i];
  return quip::error(msg);
}

void ShellApp::on_global_shortcut(const Accelerator& acc, bool pressed) {
  if (!pressed || !state_) return;
  RegisteredShortcuts slots;
  {
    // The slots are copied so that the mutex is free again before the picker, the save hook or a
    // notification runs.
    std::lock_guard lock(state_->shortcuts->mutex);
    slots = state_->shortcuts->value;
  }
  auto matches = [&](const std::optional<std::string>& slot) {
    if (!slot) return false;
    auto parsed = parse_accelerator(*slot);
    // Parsed forms are compared, not texts, since the event carries an Accelerator while the slot
    // keeps the setting as written. If both slots match, the picker wins.
    return parsed.ok() && *parsed == acc;
  };
  if (matches(slots.picker)) {
    // Zero, as a shortcut leaves no typed characters for take_erase_count to report.
    open_picker(0);
  } else if (matches(slots.save)) {
    if (shell_hooks().spawn_quick_save) {
      shell_hooks().spawn_quick_save(*app_);
    } else {
      notify("Quipstack couldn't save that", "Saving from the clipboard isn't available in this build.");
    }
  }
}

void ShellApp::apply_trigger_settings() {
  if (!state_) return;
  bool on = read_trigger_enabled(*state_->db);
  std::string word = read_setting_or(*state_->db, "triggerPrefix", "Quipstack");
  trigger_.apply(on, utf8_to_u32(word));
}

}  // namespace quip::shell
