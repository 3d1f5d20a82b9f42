// Bodies of the window commands.
#include "linux/shell/window_commands.h"

#include "linux/shell/shell_app.h"

namespace quip::shell {

// Binds three window commands on the dispatcher, each only if its name is still free, so bodies
// bound earlier win and this must run after them. The lambdas keep a plain pointer to the shell,
// which must outlive them. open_main reads its view first, hides the picker, then shows the main
// window before navigating it.
void register_window_commands(app::Dispatcher& dispatcher, ShellApp& shell) {
  ShellApp* s = &shell;
  if (!dispatcher.is_bound("open_main")) {
    dispatcher.bind("open_main", [s](app::CommandContext& ctx) -> app::CommandResult {
      auto view = ctx.opt_text("view");
      s->hide_picker();
      s->take_previous_foreground();
      s->take_erase_count();
      s->show_main();
      if (view) (void)s->emit_to_main("navigate", *view);
      return app::CommandResult::null();
    });
  }
  if (!dispatcher.is_bound("open_picker_cmd")) {
    dispatcher.bind("open_picker_cmd", [s](app::CommandContext&) -> app::CommandResult {
      s->open_picker(0);
      return app::CommandResult::null();
    });
  }
  if (!dispatcher.is_bound("open_privacy")) {
    dispatcher.bind("open_privacy", [](app::CommandContext& ctx) -> app::CommandResult {
      (void)ctx.text("pane");
      return app::CommandResult::null();
    });
  }
}

}  // namespace quip::shell
