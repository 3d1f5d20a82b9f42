// Process-wide set-up before the shell starts: Xlib threads, the X11 backend, GTK.
#include "linux/shell/run.h"

#include <gtk/gtk.h>

#include <iostream>
#include <string>
#include <vector>

#include "linux/shell/shell_app.h"
#include "linux/config/startup_trace.h"

// Last: Xlib's macros (Status, Bool, None) would rename names in the headers above.
#include <X11/Xlib.h>

namespace quip::shell {

int run(int argc, char** argv) {
  trace_startup("main");
  std::vector<std::string> args(argv, argv + argc);
  // The keyboard watcher, the window queries and the paste each use Xlib from their own threads.
  XInitThreads();
  g_set_prgname("quipstack");
  g_set_application_name("Quipstack");
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "error while running Quipstack: no X11 display (Quipstack needs an X11 session)\n";
    return 1;
  }
  trace_startup("gtk initialised");
  ShellApp app(std::move(args));
  return app.run();
}

}  // namespace quip::shell
