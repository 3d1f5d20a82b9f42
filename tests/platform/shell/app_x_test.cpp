// The real application under Xvfb, openbox and a private bus: start-up in the background,
// the page in WebKitGTK calling a command, close-hides and quit, a second start handing over
// its link, a restart, page scripts by the hundred through the test control channel, the
// picker over another program, the hidden picker keeping its library current, and the picker's
// page opened by the library window's (or, where that cannot, with a library of its own).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <tuple>

#include "support/pictures.h"
#include "support/shell_control.h"
#include "support/temp_dir.h"
#include "linux/tools/x_session/x_session.h"

// Last: Xlib's macros would rename names in the headers above.
#include <X11/Xlib.h>
#undef Status

namespace quip::shell {
namespace {

using namespace std::chrono_literals;

// The whole lines of a log the shell may be writing: a last line without its newline is still
// being written, and is left for the next read.
std::vector<std::string> lines_of(const std::filesystem::path& p) {
  std::vector<std::string> out;
  std::ifstream in(p);
  std::string line;
  while (std::getline(in, line)) {
    if (in.eof()) break;  // no newline after it
    out.push_back(line);
  }
  return out;
}

struct Ready {
  std::string base, pid, bus, secret;
};

class AppX : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(QUIP_APP_EXE)) << "build the quipstack target first";
    ASSERT_TRUE(x_.ok());
  }
  void TearDown() override {
    if (app_ > 0) test::stop_child(app_);
  }

  std::vector<std::string> env() const {
    return {"QUIPSTACK_TEST_LOG=" + log_.string(), "QUIPSTACK_TEST_CONTROL=" + control_.string(),
            "QUIPSTACK_TEST_SCRIPT=" + script_.string(), "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1",
            "WEBKIT_DISABLE_COMPOSITING_MODE=1", "ASAN_OPTIONS=detect_leaks=0", "NO_AT_BRIDGE=1",
            "GDK_BACKEND=x11"};
  }
  pid_t start(std::vector<std::string> args = {}) {
    args.insert(args.begin(), QUIP_APP_EXE);
    return test::spawn(args, env(), (env_.root() / "app.out").string());
  }
  // A start with the start-up trace (on standard error, in app.out) on.
  pid_t start_traced() {
    auto e = env();
    e.push_back("QUIPSTACK_TRACE_STARTUP=1");
    return test::spawn({QUIP_APP_EXE}, e, (env_.root() / "app.out").string());
  }
  // Lines of the log that begin with `prefix`.
  std::vector<std::string> logged(const std::string& prefix) const {
    std::vector<std::string> out;
    for (auto& l : lines_of(log_)) {
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    }
    return out;
  }
  bool wait_logged(const std::string& prefix, size_t count = 1, std::chrono::milliseconds t = 90s) {
    return test::wait_for([&] { return logged(prefix).size() >= count; }, t, false);
  }
  Ready ready(size_t index = 0) const {
    Ready r;
    std::istringstream in(logged("ready ").at(index).substr(6));
    in >> r.base >> r.pid >> r.bus >> r.secret;
    return r;
  }
  // Saves a 9×7 picture of one colour titled `title` through the bridge, as the front end does,
  // and gives the saved meme's id (empty when the answer names none).
  std::string save_picture(const Ready& r, const std::string& name, const std::string& title, uint32_t rgba) const {
    const auto picture = env_.root() / name;
    test::write_file(picture, test::make_png(9, 7, rgba));
    const std::string saved = test::run_command(
        "curl -s -X POST -H 'content-type: application/octet-stream' -H 'x-quipstack-secret: " + r.secret +
        "' -H 'x-name: " + name + "' -H 'x-title: " + title + "' --data-binary @" + picture.string() + " " + r.base +
        "/cmd/ingest_bytes");
    const size_t at = saved.find("\"id\":\"");
    return at == std::string::npos ? "" : saved.substr(at + 6, saved.find('"', at + 6) - at - 6);
  }
  // A picker page script: waits up to 30 s for the meme `id` to be its first card, then returns
  // `answer` (a script expression) and that first card's id, a space between.
  static std::string first_picker_card(const std::string& id, const std::string& answer) {
    return "const until = Date.now() + 30000;"
           "let id = null;"
           "while (Date.now() < until) {"
           "  id = document.querySelector('.picker-cell[data-index=\"0\"] .card')?.getAttribute('data-id') ?? null;"
           "  if (id === '" + id + "') break;"
           "  await new Promise((r) => setTimeout(r, 50));"
           "}"
           "return " + answer + " + ' ' + id;";
  }
  std::string output() const {
    std::error_code ec;
    auto p = env_.root() / "app.out";
    return std::filesystem::exists(p, ec) ? test::read_file(p) : "";
  }
  std::string visible_windows(const std::string& name) const {
    return test::run_command("xdotool search --onlyvisible --name '" + name + "' 2>/dev/null");
  }
  // _NET_CLOSE_WINDOW to the root window: the window manager sends the window WM_DELETE_WINDOW.
  static void ask_window_manager_to_close(unsigned long window) {
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(dpy, "_NET_CLOSE_WINDOW", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = CurrentTime;
    ev.xclient.data.l[1] = 2;  // the request comes from a pager
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XSync(dpy, False);
    XCloseDisplay(dpy);
  }
  std::string menu_event(const Ready& r, int id) const {
    return test::run_command("gdbus call --session --dest " + r.bus +
                             " --object-path /MenuBar --method com.canonical.dbusmenu.Event " + std::to_string(id) +
                             " clicked '<0>' 0 2>&1");
  }
  // The script's answer in `window` ("main" or "picker"), or "" when none came in time.
  std::string page_script(const std::string& window, const std::string& body) {
    const size_t before = logged("script ").size();
    std::ofstream(script_) << body;
    std::string why;
    if (!test::send_shell_command(control_, window == "main" ? "script" : "script " + window, &why)) return "";
    if (!wait_logged("script ", before + 1, 60s)) return "";
    return logged("script ").at(before).substr(7);
  }
  std::string command(const Ready& r, const std::string& name, const std::string& body) const {
    return test::run_command("curl -s -X POST -H 'content-type: application/json' -H 'x-quipstack-secret: " +
                             r.secret + "' --data '" + body + "' " + r.base + "/cmd/" + name);
  }

  test::XSession x_;
  test::IsolatedEnv env_;
  std::filesystem::path log_ = env_.root() / "shell.log";
  std::filesystem::path control_ = env_.root() / "control";
  std::filesystem::path script_ = env_.root() / "page.js";
  pid_t app_ = -1;
};

TEST_F(AppX, BackgroundStartHidesBothWindowsAndQuitExitsZero) {
  app_ = start({"--background"});
  ASSERT_TRUE(wait_logged("ready ")) << output();
  Ready r = ready();
  // Both windows exist but neither is mapped.
  EXPECT_TRUE(test::wait_for([&] { return !test::run_command("xdotool search --name '^Quipstack$'").empty(); }, 10s, false));
  EXPECT_EQ(visible_windows("^Quipstack"), "");
  // The tray's open item shows the main window.
  menu_event(r, 1);
  EXPECT_TRUE(test::wait_for([&] { return !visible_windows("^Quipstack$").empty(); }, 20s, false));
  // Quit from the tray ends the process with status 0, windows visible or not.
  menu_event(r, 5);
  EXPECT_EQ(test::wait_exit(app_, 30s), 0) << output();
  app_ = -1;
}

// Started in the background, the library window's page loads hidden and opens the picker's page,
// which reads its library; summoned, the picker shows it with the library window never shown.
TEST_F(AppX, BackgroundStartOpensThePickerFromTheHiddenLibraryWindow) {
  auto e = env();
  e.push_back("QUIPSTACK_TRACE_STARTUP=1");
  app_ = test::spawn({QUIP_APP_EXE, "--background"}, e, (env_.root() / "app.out").string());
  ASSERT_TRUE(wait_logged("ready ")) << output();
  const Ready r = ready();
  ASSERT_TRUE(test::wait_for([&] { return output().find("picker: library shared") != std::string::npos; }, 60s, false))
      << output();
  EXPECT_NE(output().find("picker page opened by the main page"), std::string::npos) << output();
  ASSERT_FALSE(save_picture(r, "lent.png", "Lent", test::pack_rgba(20, 200, 90)).empty());
  menu_event(r, 2);
  ASSERT_TRUE(test::wait_for([&] { return !visible_windows("Drop a meme").empty(); }, 20s, false));
  EXPECT_EQ(page_script("picker",
                        "const until = Date.now() + 30000;"
                        "const first = () => document.querySelector('.picker-cell[data-index=\"0\"] .card')?.textContent ?? '';"
                        "while (!first().includes('Lent') && Date.now() < until) await new Promise((r) => setTimeout(r, 50));"
                        "return window.__QUIPSTACK__.window + ' ' + first().includes('Lent');"),
            "\"picker true\"")
      << output();
  EXPECT_EQ(visible_windows("^Quipstack$"), "");
  EXPECT_EQ(output().find("picker: bootstrap asked"), std::string::npos) << output();
  menu_event(r, 5);
  EXPECT_EQ(test::wait_exit(app_, 30s), 0) << output();
  app_ = -1;
}

TEST_F(AppX, PageLoadsCommandAnswersAndCloseHides) {
  app_ = start();
  ASSERT_TRUE(wait_logged("probe ")) << output();
  std::string probe = logged("probe ").at(0);
  EXPECT_NE(probe.find("\"status\":200"), std::string::npos) << probe;
  EXPECT_NE(probe.find("\"text\":\"null\""), std::string::npos) << probe;
  EXPECT_NE(probe.find("\"window\":\"main\""), std::string::npos) << probe;
  EXPECT_NE(probe.find("\"title\":\"Quipstack\""), std::string::npos) << probe;
  std::filesystem::create_directories(QUIP_ARTEFACT_DIR);
  test::run_command(std::string("import -window root ") + QUIP_ARTEFACT_DIR + "/shell-main-window.png");

  std::string main_id = visible_windows("^Quipstack$");
  ASSERT_FALSE(main_id.empty());
  main_id = main_id.substr(0, main_id.find('\n'));
  // The window manager's close request (what its title bar's close button and Alt+F4 send):
  // the window hides, the process stays. Asked of the window manager directly, as a pager does,
  // so that where the keyboard's focus is at that moment plays no part.
  ask_window_manager_to_close(std::stoul(main_id));
  EXPECT_TRUE(test::wait_for([&] { return visible_windows("^Quipstack$").empty(); }, 20s, false))
      << test::read_file(log_) << output();
  EXPECT_TRUE(test::process_alive(app_));
  // The tray comes with start-up's second half, which may follow the hiding.
  ASSERT_TRUE(wait_logged("ready ")) << output();
  menu_event(ready(), 5);
  EXPECT_EQ(test::wait_exit(app_, 30s), 0);
  app_ = -1;
}

TEST_F(AppX, LibraryWindowIsShownAndDrawsTheLibraryPushedThroughTheShell) {
  // The start-up trace (on standard error, in app.out) names the page's steps.
  app_ = start_traced();
  ASSERT_TRUE(test::wait_for([&] { return output().find("main: library drawn") != std::string::npos; }, 90s, false))
      << output();
  const std::string out = output();
  EXPECT_NE(out.find("main: bootstrap answer arriving"), std::string::npos) << out;
  EXPECT_NE(out.find("main window shown"), std::string::npos) << out;
  EXPECT_FALSE(visible_windows("^Quipstack$").empty());
  // Shortcuts, the trigger, the tray and the link schemes are set up once the library is drawn.
  ASSERT_TRUE(test::wait_for([&] { return output().find("setup done") != std::string::npos; }, 20s, false)) << output();
  const std::string all = output();
  const size_t tray = all.find("tray built");
  ASSERT_NE(tray, std::string::npos) << all;
  EXPECT_LT(all.find("main: library drawn"), tray) << all;
}

TEST_F(AppX, SecondStartHandsOverItsLinkOnceAndEnds) {
  app_ = start({"--background"});
  ASSERT_TRUE(wait_logged("ready ")) << output();
  pid_t second = start({"quipstack://join//abc123/"});
  EXPECT_EQ(test::wait_exit(second, 30s), 0);
  ASSERT_TRUE(wait_logged("event join-binder ", 1, 20s));
  test::wait_for([] { return false; }, 500ms, false);
  auto joins = logged("event join-binder ");
  ASSERT_EQ(joins.size(), 1u);
  EXPECT_EQ(joins[0], "event join-binder main \"abc123\"");
  EXPECT_TRUE(test::process_alive(app_));
  EXPECT_TRUE(test::wait_for([&] { return !visible_windows("^Quipstack$").empty(); }, 20s, false));
  // A second start without a link shows the running main window and ends too.
  pid_t third = start();
  EXPECT_EQ(test::wait_exit(third, 30s), 0);
  EXPECT_EQ(logged("ready ").size(), 1u);
}

TEST_F(AppX, RestartLeavesExactlyOneProcess) {
  app_ = start({"--background"});
  ASSERT_TRUE(wait_logged("ready ")) << output();
  std::string why;
  ASSERT_TRUE(test::send_shell_command(control_, "restart", &why)) << why;
  ASSERT_TRUE(wait_logged("ready ", 2)) << output();
  // The restarted process is the same child (the program replaced itself) and holds the
  // single-instance place: a further start hands over and ends.
  EXPECT_EQ(ready(1).pid, std::to_string(app_));
  EXPECT_TRUE(test::process_alive(app_));
  pid_t again = start();
  EXPECT_EQ(test::wait_exit(again, 30s), 0);
  EXPECT_EQ(logged("ready ").size(), 2u);
  std::string children = test::run_command("ps -o comm= --ppid " + std::to_string(getpid()));
  size_t count = 0;
  for (size_t p = children.find("quipstack"); p != std::string::npos; p = children.find("quipstack", p + 1)) ++count;
  EXPECT_EQ(count, 1u) << children;
}

// The web engines' collectors run many times over: each script leaves garbage in the page, and
// each answer (four hundred small objects) is a value in the shell's own engine too. A test
// hook on a signal the collector suspends threads with hangs the window within a few dozen
// scripts.
TEST_F(AppX, FiveHundredPageScriptsEachAnswer) {
  app_ = start();
  ASSERT_TRUE(wait_logged("ready ")) << output();
  ASSERT_TRUE(wait_logged("probe ")) << output();
  constexpr int kScripts = 500, kRows = 400;
  std::string rows;
  for (int k = 0; k < kRows; ++k) rows += (k ? ",{\"k\":" : "{\"k\":") + std::to_string(k) + "}";
  for (int i = 0; i < kScripts; ++i) {
    std::ofstream(script_) << "const junk = []; for (let k = 0; k < 3000; ++k) junk.push({k, text: 'x' + k});"
                              " return [" << i << ", Array.from({length: " << kRows << "}, (_, k) => ({k}))];";
    std::string why;
    ASSERT_TRUE(test::send_shell_command(control_, "script", &why)) << "script " << i << ": " << why << "\n" << output();
    ASSERT_TRUE(wait_logged("script ", size_t(i) + 1, 30s))
        << "script " << i << " was never answered\n" << output();
    ASSERT_EQ(logged("script ").at(i), "script [" + std::to_string(i) + ",[" + rows + "]]");
  }
  EXPECT_EQ(logged("script ").size(), size_t(kScripts));
  // A command the shell does not know is logged, not taken for another.
  ASSERT_TRUE(test::send_shell_command(control_, "stretch"));
  ASSERT_TRUE(wait_logged("control unknown stretch", 1, 20s)) << test::read_file(log_);
  menu_event(ready(), 5);
  EXPECT_EQ(test::wait_exit(app_, 30s), 0) << output();
  app_ = -1;
}

TEST_F(AppX, PickerRemembersTheOtherProgramNotItsOwnWindows) {
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  Window helper = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 20, 20, 400, 300, 0, 0, 0xffffff);
  XStoreName(dpy, helper, "helper");
  XMapWindow(dpy, helper);
  XSync(dpy, False);

  app_ = start({"--background"});
  ASSERT_TRUE(wait_logged("ready ")) << output();
  Ready r = ready();
  test::run_command("xdotool windowactivate --sync " + std::to_string(helper));

  // From the tray over the helper: remembered, picker-open carries 0, the picker shows.
  menu_event(r, 2);
  ASSERT_TRUE(wait_logged("picker-over ", 1, 20s));
  EXPECT_EQ(logged("picker-over ").back(), "picker-over " + std::to_string(helper));
  ASSERT_TRUE(wait_logged("event picker-open ", 1, 20s));
  EXPECT_EQ(logged("event picker-open ").back(), "event picker-open all 0");
  EXPECT_TRUE(test::wait_for([&] { return !visible_windows("Drop a meme").empty(); }, 20s, false));

  // Opening again while the picker itself is in front forgets the helper.
  test::wait_for([&] {
    return test::run_command("xdotool getactivewindow getwindowname 2>/dev/null").find("Drop a meme") != std::string::npos;
  }, 10s, false);
  menu_event(r, 2);
  ASSERT_TRUE(wait_logged("picker-over ", 2, 20s));
  EXPECT_EQ(logged("picker-over ").back(), "picker-over 0");

  // open_main with a view hides the picker and sends navigate to the main window only.
  EXPECT_EQ(command(r, "open_main", "{\"view\":\"settings\"}"), "null");
  ASSERT_TRUE(wait_logged("event navigate ", 1, 20s));
  EXPECT_EQ(logged("event navigate ").back(), "event navigate main \"settings\"");
  EXPECT_TRUE(test::wait_for([&] { return visible_windows("Drop a meme").empty(); }, 20s, false));
  EXPECT_EQ(command(r, "open_main", "{}"), "null");
  EXPECT_EQ(logged("event navigate ").size(), 1u);

  // The typed trigger in the helper opens the picker with the word's length.
  test::run_command("xdotool windowactivate --sync " + std::to_string(helper));
  test::run_command("xdotool type --delay 20 Quipstack");
  ASSERT_TRUE(wait_logged("event picker-open ", 3, 20s));
  EXPECT_EQ(logged("event picker-open ").back(), "event picker-open all 9");
  EXPECT_EQ(logged("picker-over ").back(), "picker-over " + std::to_string(helper));
  XCloseDisplay(dpy);
}

// The picker's page runs in the library window's web process (a second process would hold a
// second engine), and starts only once the library window holds its whole library and has drawn
// it, so that the two loads do not take turns on that process's one thread.
TEST_F(AppX, BothPagesShareOneWebProcessThePickersStartingAfterTheLibrary) {
  app_ = start_traced();
  ASSERT_TRUE(wait_logged("ready ")) << output();
  ASSERT_TRUE(test::wait_for([&] { return output().find("picker: library shared") != std::string::npos; }, 60s, false))
      << output();
  EXPECT_EQ(page_script("main", "return window.__QUIPSTACK__.window;"), "\"main\"");
  EXPECT_EQ(page_script("picker", "return window.__QUIPSTACK__.window;"), "\"picker\"");
  const std::string web = test::run_command("ps -o comm= --ppid " + std::to_string(app_) + " | grep -c '^WebKitWebProces'");
  EXPECT_EQ(web, "1\n") << test::run_command("ps -o pid,comm --ppid " + std::to_string(app_));
  const std::string out = output();
  const size_t picker = out.find("picker: script running");
  ASSERT_NE(picker, std::string::npos) << out;
  EXPECT_LT(out.find("main: library drawn"), picker) << out;
  EXPECT_LT(out.find("main: library complete"), picker) << out;
  // The library window's page opened the picker's, which reads the library that page holds and
  // asks for none of its own.
  EXPECT_NE(out.find("picker page opened by the main page"), std::string::npos) << out;
  EXPECT_EQ(out.find("picker: bootstrap asked"), std::string::npos) << out;
  EXPECT_EQ(out.find("picker: first screen"), std::string::npos) << out;
  EXPECT_EQ(out.find("picker: whole library"), std::string::npos) << out;
}

// The library window's page cannot open the picker's (it refuses, or is too busy to answer in
// time): the picker summoned loads a library of its own and shows it.
TEST_F(AppX, PickerTheLibraryWindowCannotOpenLoadsItsOwnLibrary) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"refuses", "() => false", "picker page not opened: it loads its own"},
      {"busy", "() => { const end = Date.now() + 6000; while (Date.now() < end); return false; }",
       "picker page not opened in time: it loads its own"},
  };
  for (const auto& [name, opener, traced] : cases) {
    SCOPED_TRACE(name);
    auto e = env();
    e.push_back("QUIPSTACK_TRACE_STARTUP=1");
    e.push_back("QUIPSTACK_HOLD_PICKER=1");
    std::filesystem::remove(log_);
    std::filesystem::remove(env_.root() / "app.out");
    app_ = test::spawn({QUIP_APP_EXE}, e, (env_.root() / "app.out").string());
    ASSERT_TRUE(wait_logged("ready ")) << output();
    const Ready r = ready();
    // a picture of its own a case
    save_picture(r, "own.png", std::string("Own ") + name, test::pack_rgba(90, 20, static_cast<uint8_t>(std::strlen(name))));
    ASSERT_EQ(page_script("main", std::string("window.__quipstackOpenPicker = ") + opener + "; return 1;"), "1");
    menu_event(r, 2);
    ASSERT_TRUE(test::wait_for([&] { return output().find("picker: library complete") != std::string::npos; }, 60s, false))
        << output();
    EXPECT_EQ(page_script("picker",
                          "const until = Date.now() + 30000;"
                          "const first = () => document.querySelector('.picker-cell[data-index=\"0\"] .card')?.textContent ?? '';"
                          "while (!first().includes('Own') && Date.now() < until) await new Promise((r) => setTimeout(r, 50));"
                          "return window.__QUIPSTACK__.window + ' ' + first();"),
              std::string("\"picker Own ") + name + "\"")
        << output();
    EXPECT_EQ(output().find("picker page opened by the main page"), std::string::npos) << output();
    EXPECT_NE(output().find(traced), std::string::npos) << output();
    test::stop_child(app_);
    app_ = -1;
  }
}

// The web process ends (both pages with it): the library window's page, loaded again, opens the
// picker's again, which shows the library again, the memes saved before among it.
TEST_F(AppX, PickerIsOpenedAgainWhenTheWebProcessEnds) {
  app_ = start_traced();
  ASSERT_TRUE(wait_logged("ready ")) << output();
  ASSERT_TRUE(test::wait_for([&] { return output().find("picker: library shared") != std::string::npos; }, 60s, false))
      << output();
  const Ready r = ready();
  const std::string id = save_picture(r, "kept.png", "Kept", test::pack_rgba(200, 90, 20));
  ASSERT_FALSE(id.empty());
  const std::string first_cell = first_picker_card(id, "window.__QUIPSTACK__.window");
  ASSERT_EQ(page_script("picker", first_cell), "\"picker " + id + "\"") << output();

  const std::string web = test::run_command("ps -o pid=,comm= --ppid " + std::to_string(app_) + " | awk '/WebKitWebProces/ {print $1}'");
  ASSERT_FALSE(web.empty());
  test::run_command("kill -9 " + web);
  const auto twice = [&](const std::string& step) {
    const std::string out = output();
    const size_t first = out.find(step);
    return first != std::string::npos && out.find(step, first + 1) != std::string::npos;
  };
  ASSERT_TRUE(test::wait_for([&] { return twice("picker: library shared"); }, 60s, false)) << output();
  EXPECT_TRUE(twice("picker page opened by the main page")) << output();
  EXPECT_EQ(page_script("picker", first_cell), "\"picker " + id + "\"") << output();
  EXPECT_EQ(page_script("main", "return window.__QUIPSTACK__.window;"), "\"main\"");
}

TEST_F(AppX, HiddenPickerShowsMemesAddedMeanwhile) {
  app_ = start_traced();
  ASSERT_TRUE(wait_logged("ready ")) << output();
  // The picker's page loads hidden, once the library window has drawn its library.
  ASSERT_TRUE(test::wait_for([&] { return output().find("picker: library shared") != std::string::npos; }, 60s, false))
      << output();
  const Ready r = ready();
  const std::string id = save_picture(r, "late.png", "Hidden arrival", test::pack_rgba(20, 90, 200));
  ASSERT_FALSE(id.empty());

  // The hidden page takes the change: its first result is the new meme before it is shown.
  EXPECT_EQ(page_script("picker", first_picker_card(id, "document.visibilityState")), "\"hidden " + id + "\"") << output();

  // Shown, it starts with it.
  menu_event(r, 2);
  ASSERT_TRUE(test::wait_for([&] { return !visible_windows("Drop a meme").empty(); }, 20s, false));
  EXPECT_EQ(page_script("picker",
                        "const until = Date.now() + 30000;"
                        "while (document.visibilityState !== 'visible' && Date.now() < until) await new Promise((r) => setTimeout(r, 50));"
                        "return document.visibilityState + ' ' + document.querySelector('.picker-cell[data-index=\"0\"] .card')?.getAttribute('data-id');"),
            "\"visible " + id + "\"")
      << output();
  std::filesystem::create_directories(QUIP_ARTEFACT_DIR);
  test::run_command(std::string("import -window root ") + QUIP_ARTEFACT_DIR + "/shell-picker-after-hidden-save.png");
}

}  // namespace
}  // namespace quip::shell
