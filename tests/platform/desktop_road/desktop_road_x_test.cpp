// The desktop road in the real application window (WebKitGTK under Xvfb, openbox and a private
// bus), as a person walks it: files dropped from another program land in the binder under the
// pointer, cards dragged onto a rail binder join it (a card dropped back on the grid does
// nothing), the typed trigger still opens the picker after the picker's shortcut however its
// keys are let go, the main window comes back where it was after hiding, the library's file
// choosers open in the Pictures folder and take a typed path, and a photo too large for the web
// view shows the core's thumbnail on its card.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "util/json.h"

#include "support/library_fixture.h"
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
using nlohmann::json;

struct Point {
  int x = 0, y = 0;
};

class DesktopRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(QUIP_APP_EXE)) << "build the quipstack target first";
    ASSERT_TRUE(x_.ok());
    std::filesystem::create_directories(QUIP_ARTEFACT_DIR);
  }
  void TearDown() override {
    for (pid_t p : helpers_) test::stop_child(p);
    if (app_ > 0) test::stop_child(app_);
  }

  std::vector<std::string> env() const {
    return {"QUIPSTACK_TEST_LOG=" + log_.string(), "QUIPSTACK_TEST_SCRIPT=" + script_.string(),
            "QUIPSTACK_TEST_CONTROL=" + control_.string(),
            "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1", "WEBKIT_DISABLE_COMPOSITING_MODE=1",
            "ASAN_OPTIONS=detect_leaks=0", "UBSAN_OPTIONS=print_stacktrace=1", "NO_AT_BRIDGE=1", "GDK_BACKEND=x11"};
  }
  void start(std::vector<std::string> args = {}) {
    args.insert(args.begin(), QUIP_APP_EXE);
    app_ = test::spawn(args, env(), (env_.root() / "app.out").string());
  }
  std::vector<std::string> logged(const std::string& prefix) const {
    std::vector<std::string> out;
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
  }
  bool wait_logged(const std::string& prefix, size_t count = 1, std::chrono::milliseconds t = 90s) const {
    return test::wait_for([&] { return logged(prefix).size() >= count; }, t, false);
  }
  std::string output() const {
    std::error_code ec;
    auto p = env_.root() / "app.out";
    return std::filesystem::exists(p, ec) ? test::read_file(p) : "";
  }
  std::string output_tail(size_t bytes = 6000) const {
    const std::string all = output();
    return all.size() > bytes ? "..." + all.substr(all.size() - bytes) : all;
  }
  // Starts the application with its main window shown and waits for its page.
  void start_shown() {
    start();
    ASSERT_TRUE(wait_logged("ready ")) << output();
    ASSERT_TRUE(wait_logged("probe ")) << output();
    std::istringstream in(logged("ready ").at(0).substr(6));
    std::string pid, bus;
    in >> base_ >> pid >> bus >> secret_;
    main_ = first_line(test::run_command("xdotool search --onlyvisible --name '^Quipstack$' 2>/dev/null"));
    ASSERT_FALSE(main_.empty());
    // Past the first-run welcome, which covers the window: the page is loaded again with it done.
    command("set_setting", {{"key", "onboarded"}, {"value", true}});
    page("setTimeout(() => location.reload(), 50); return 1;");
    // The welcome's page has a rail too: the reloaded page is the one without the welcome.
    ASSERT_TRUE(test::wait_for([&] {
      return page("return !!document.querySelector('.rail') && !document.querySelector('.welcome');") == json(true);
    }, 30s, false));
    test::run_command("xdotool windowactivate --sync " + main_ + " 2>/dev/null");
  }
  static std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

  json command(const std::string& name, const json& body) const {
    std::ofstream(env_.root() / "body.json") << body.dump();
    std::string out = test::run_command("curl -s -X POST -H 'content-type: application/json' -H 'x-quipstack-secret: " +
                                        secret_ + "' --data @" + (env_.root() / "body.json").string() + " " + base_ +
                                        "/cmd/" + name);
    json answer = json::parse(out, nullptr, false);
    if (answer.is_discarded()) ADD_FAILURE() << name << " answered: " << out;
    return answer;
  }
  json memes() const {
    json list = command("list_memes", json::object());
    return list.is_array() ? list : json::array();
  }

  // Runs an async function body in the page and answers its JSON value.
  json page(const std::string& body) {
    std::ofstream(script_) << body;
    size_t before = logged("script ").size();
    std::string why;
    if (!test::send_shell_command(control_, "script", &why)) {
      // The control pipe has no reader only once the application has gone: say so once, with
      // what it printed, rather than once a call of every wait that follows.
      if (!told_gone_) ADD_FAILURE() << why << "\nthe application's output:\n" << output_tail();
      told_gone_ = true;
      return nullptr;
    }
    if (!wait_logged("script ", before + 1, 20s)) return nullptr;
    return json::parse(logged("script ").at(before).substr(7), nullptr, false);
  }
  // The centre of the first element matching `selector`, on the screen; waits for it.
  Point on_screen(const std::string& selector) {
    json at;
    test::wait_for([&] {
      at = page("const el = document.querySelector(" + json(selector).dump() +
                "); if (!el) return null; const r = el.getBoundingClientRect();"
                " return {x: Math.round(r.x + r.width / 2), y: Math.round(r.y + Math.min(r.height / 2, 40))};");
      return at.is_object();
    }, 20s, false);
    if (!at.is_object()) {
      ADD_FAILURE() << "no " << selector << " in the page";
      return {};
    }
    Point origin = window_origin(main_);
    return {origin.x + at["x"].get<int>(), origin.y + at["y"].get<int>()};
  }
  struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
  };
  // A window's area on the screen: xwininfo's absolute corner (xdotool's geometry of a framed
  // window is off by the frame) and its size.
  static Rect window_rect(const std::string& id) {
    Rect r;
    std::istringstream in(test::run_command("xwininfo -id " + id));
    std::string line;
    auto value = [](const std::string& l) { return std::stoi(l.substr(l.find(':') + 1)); };
    while (std::getline(in, line)) {
      if (line.find("Absolute upper-left X:") != std::string::npos) r.x = value(line);
      if (line.find("Absolute upper-left Y:") != std::string::npos) r.y = value(line);
      if (line.find("  Width:") != std::string::npos) r.width = value(line);
      if (line.find("  Height:") != std::string::npos) r.height = value(line);
    }
    return r;
  }
  // Where the window's own area starts on the screen.
  static Point window_origin(const std::string& id) {
    const Rect r = window_rect(id);
    return {r.x, r.y};
  }
  // Presses at `from`, moves in small steps to `to` and lets go there, as a hand does.
  // Presses at `from`, moves to `to` in steps and lets go there. With `over` (a selector of the
  // page's rail binder), it lets go only once the page marks that binder as the drop's target, or
  // after 10 s: the drag source sends its next position only when the window has answered the
  // last, so on a loaded machine the pointer can reach the binder well before the drop does, and
  // a release then drops wherever the last answered position was.
  void drag(Point from, Point to, const std::string& over = "") {
    auto move = [](int x, int y) { test::run_command("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y)); };
    move(from.x, from.y);
    std::this_thread::sleep_for(150ms);
    test::run_command("xdotool mousedown 1");
    for (int i = 1; i <= 4; ++i) {
      move(from.x + 4 * i, from.y + 3 * i);
      std::this_thread::sleep_for(60ms);
    }
    std::this_thread::sleep_for(400ms);  // the page starts its drag-out through the shell
    for (int i = 1; i <= 10; ++i) {
      move(from.x + (to.x - from.x) * i / 10, from.y + (to.y - from.y) * i / 10);
      std::this_thread::sleep_for(60ms);
    }
    move(to.x + 1, to.y);
    std::this_thread::sleep_for(400ms);
    if (!over.empty()) {
      int nudge = 0;
      test::wait_for([&] {
        move(to.x + 1 - (++nudge % 2), to.y);  // a new position for the source to send
        return page("return !!document.querySelector(" + json(over + ".drop-target").dump() + ");") == true;
      }, 10s, false);
    }
    test::run_command("xdotool mouseup 1");
  }
  void screenshot(const std::string& name) const {
    test::run_command(std::string("import -window root ") + QUIP_ARTEFACT_DIR + "/" + name + ".png");
  }
  std::filesystem::path picture(const std::string& name, uint32_t rgba) const {
    auto p = env_.root() / name;
    std::ofstream(p, std::ios::binary) << test::make_png(64, 48, rgba);
    return p;
  }
  static size_t members(const json& list, const std::string& binder) {
    size_t n = 0;
    for (const auto& m : list) {
      for (const auto& b : m.value("binders", json::array())) n += b == binder;
    }
    return n;
  }

  test::XSession x_;
  test::IsolatedEnv env_;
  std::filesystem::path log_ = env_.root() / "shell.log";
  std::filesystem::path script_ = env_.root() / "page.js";
  std::filesystem::path control_ = env_.root() / "control";
  pid_t app_ = -1;
  std::vector<pid_t> helpers_;
  std::string base_, secret_, main_;
  bool told_gone_ = false;  // the application went away and a failure said so
};

TEST_F(DesktopRoad, FilesDroppedFromAnotherProgramLandInTheBinderUnderThePointer) {
  start_shown();
  json b = command("upsert_binder", {{"binder", {{"id", "b-cats"}, {"name", "Cats"}, {"emoji", "🐱"}, {"shared", false}}}});
  ASSERT_FALSE(b.is_discarded());
  Point binder = on_screen("[data-binder=\"b-cats\"]");
  auto one = picture("one cat.png", 0xff8800ff);
  auto two = picture("two cats.png", 0x0088ffff);
  helpers_.push_back(test::spawn({QUIP_DRAG_SOURCE_EXE, "1000", "700", one.string(), two.string()}, {"NO_AT_BRIDGE=1"},
                                 (env_.root() / "source.out").string()));
  std::string source;
  ASSERT_TRUE(test::wait_for([&] {
    source = first_line(test::run_command("xdotool search --onlyvisible --name '^drag-source$' 2>/dev/null"));
    return !source.empty();
  }, 20s, false));
  test::run_command("xdotool windowactivate --sync " + source + " 2>/dev/null");
  Point origin = window_origin(source);
  drag({origin.x + 80, origin.y + 80}, binder, "[data-binder=\"b-cats\"]");

  ASSERT_TRUE(test::wait_for([&] { return members(memes(), "b-cats") == 2; }, 30s, false))
      << "binder at " << binder.x << "," << binder.y << " window at " << window_origin(main_).x << ","
      << window_origin(main_).y << "\n" << test::read_file(log_).substr(0, 3000);
  json list = memes();
  EXPECT_EQ(list.size(), 2u);
  std::set<std::string> titles;
  for (const auto& m : list) titles.insert(m.value("title", ""));
  EXPECT_EQ(titles, (std::set<std::string>{"one cat", "two cats"}));
  auto drops = logged("event desktop-drop ");
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_NE(drops[0].find("\"own\":false"), std::string::npos) << drops[0];
  // The page told the person, once: its toast follows the answer of the save, which can come a
  // while after the rows are in on a busy machine.
  json toasts;
  (void)test::wait_for([&] {
    toasts = page("return Array.from(document.querySelectorAll('.toast')).map((t) => t.textContent);");
    return toasts.is_array() && !toasts.empty();
  }, 10s, false);
  screenshot("desktop-road-drop-from-another-program");
  ASSERT_TRUE(toasts.is_array()) << toasts.dump();
  EXPECT_EQ(toasts, json::array({"Saved 2 memes to Cats"}));
}

TEST_F(DesktopRoad, CardsDraggedOntoARailBinderJoinIt) {
  start_shown();
  command("upsert_binder", {{"binder", {{"id", "b-dogs"}, {"name", "Dogs"}, {"emoji", "🐶"}, {"shared", false}}}});
  json saved = command("ingest_paths", {{"paths", {picture("a.png", 0xff0000ff).string(), picture("b.png", 0x00ff00ff).string(),
                                                   picture("c.png", 0x0000ffff).string()}},
                                        {"binderId", nullptr}});
  ASSERT_TRUE(saved.is_array() && saved.size() == 3u) << saved.dump();
  Point binder = on_screen("[data-binder=\"b-dogs\"]");
  Point first = on_screen(".card");
  ASSERT_NE(first.x, 0);

  // Dropped back on the grid: nothing changes, nothing new is saved.
  Point grid_spot{first.x + 260, first.y + 200};
  drag(first, grid_spot);
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(members(memes(), "b-dogs"), 0u);
  EXPECT_EQ(memes().size(), 3u);

  // One card onto the binder joins it.
  drag(first, binder, "[data-binder=\"b-dogs\"]");
  ASSERT_TRUE(test::wait_for([&] { return members(memes(), "b-dogs") == 1; }, 20s, false)) << output();
  std::this_thread::sleep_for(400ms);
  screenshot("desktop-road-card-onto-binder");

  // Two selected cards dragged together both join (the one already there stays once).
  json ids = page("return Array.from(document.querySelectorAll('.card')).map((c) => c.dataset.id);");
  ASSERT_TRUE(ids.is_array() && ids.size() == 3u) << ids.dump();
  for (int i = 2; i <= 3; ++i) {
    Point p = on_screen(".card[data-id=\"" + ids[i - 1].get<std::string>() + "\"]");
    test::run_command("xdotool mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " keydown ctrl click 1 keyup ctrl");
    std::this_thread::sleep_for(200ms);
  }
  Point second = on_screen(".card[data-id=\"" + ids[1].get<std::string>() + "\"]");
  drag(second, binder, "[data-binder=\"b-dogs\"]");
  ASSERT_TRUE(test::wait_for([&] { return members(memes(), "b-dogs") == 3; }, 20s, false)) << memes().dump();
  EXPECT_EQ(memes().size(), 3u);
}

TEST_F(DesktopRoad, TriggerOpensThePickerAfterTheShortcutHoweverItsKeysAreLetGo) {
  // Another program to type into (a real client, which the window manager gives the focus).
  helpers_.push_back(test::spawn({"xmessage", "-geometry", "400x200+40+40", "-title", "helper", "the other program"}));
  std::string helper;
  ASSERT_TRUE(test::wait_for([&] {
    helper = first_line(test::run_command("xdotool search --onlyvisible --name '^helper$' 2>/dev/null"));
    return !helper.empty();
  }, 60s, false)) << "the helper program's window never showed";  // 20 s ran out once on two busy cores
  start({"--background"});
  ASSERT_TRUE(wait_logged("ready ")) << output();
  ASSERT_TRUE(wait_logged("probe ")) << output();
  std::this_thread::sleep_for(2s);  // the picker's page loads too
  struct Case {
    const char* name;
    const char* keys;
  };
  const Case cases[] = {
      {"modifiers released first", "xdotool keydown ctrl keydown shift keydown space keyup ctrl keyup shift keyup space"},
      {"key released first", "xdotool keydown ctrl keydown shift keydown space keyup space keyup shift keyup ctrl"},
      {"num lock on", "xdotool key Num_Lock keydown ctrl keydown shift keydown space keyup ctrl keyup shift keyup space"},
  };
  auto picker_shown = [] {
    return !test::run_command("xdotool search --onlyvisible --name 'Drop a meme' 2>/dev/null").empty();
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    test::run_command("xdotool windowactivate --sync " + helper + " 2>/dev/null");
    // The last case's picker, opened by the trigger word, may still have been coming up when its
    // Escape was pressed: it hides once the helper takes the focus from it, and that hide, asked
    // by its page, must land before this case's shortcut shows it again.
    ASSERT_TRUE(test::wait_for([&] { return !picker_shown(); }, 20s, false)) << output();
    std::this_thread::sleep_for(500ms);
    test::run_command(c.keys);
    ASSERT_TRUE(wait_logged("event picker-open all 0", n, 20s)) << output();
    ASSERT_TRUE(test::wait_for(picker_shown, 20s, false)) << output();
    std::string picker = first_line(test::run_command("xdotool search --onlyvisible --name 'Drop a meme' 2>/dev/null"));
    test::run_command("xdotool windowactivate --sync " + picker + " 2>/dev/null");
    std::this_thread::sleep_for(500ms);
    test::run_command("xdotool key Escape");
    EXPECT_TRUE(test::wait_for([&] { return !picker_shown(); }, 20s, false));
    test::run_command("xdotool windowactivate --sync " + helper + " 2>/dev/null");
    test::run_command("xdotool type --delay 30 Quipstack");
    EXPECT_TRUE(wait_logged("event picker-open all 9", n, 20s)) << test::read_file(log_);
    if (n == 1) screenshot("desktop-road-trigger-after-shortcut");
    test::run_command("xdotool key Escape");
    test::wait_for([&] { return !picker_shown(); }, 20s, false);
  }
  test::run_command("xdotool key Num_Lock");
}

TEST_F(DesktopRoad, MainWindowComesBackWhereItWas) {
  start_shown();
  test::run_command("xdotool windowmove --sync " + main_ + " 300 200");
  std::this_thread::sleep_for(300ms);
  Point before = window_origin(main_);
  // Closing hides it; the tray's or a second start's "show" brings it back at the same place.
  test::run_command("xdotool windowactivate --sync " + main_ + " key --clearmodifiers alt+F4");
  ASSERT_TRUE(test::wait_for([&] {
    return test::run_command("xdotool search --onlyvisible --name '^Quipstack$' 2>/dev/null").empty();
  }, 20s, false));
  pid_t second = test::spawn({QUIP_APP_EXE}, env(), (env_.root() / "second.out").string());
  EXPECT_EQ(test::wait_exit(second, 30s), 0);
  ASSERT_TRUE(test::wait_for([&] {
    return !test::run_command("xdotool search --onlyvisible --name '^Quipstack$' 2>/dev/null").empty();
  }, 20s, false));
  std::this_thread::sleep_for(500ms);
  Point after = window_origin(main_);
  EXPECT_NEAR(after.x, before.x, 2);
  EXPECT_NEAR(after.y, before.y, 2);
  screenshot("desktop-road-window-back-in-place");
}

// The file choosers of "Your library", as a person uses them: each opens in the Pictures folder
// the desktop names (not the program's working folder), a path typed into the Move chooser
// (Ctrl+L, then the path, then Enter) is the folder the page is handed, a name typed there is
// taken inside the folder shown, the backup's save chooser, offering its own name, saves into
// the folder shown, and an open chooser holds the library window (not the picker).
TEST_F(DesktopRoad, LibraryFileChoosersOpenInPicturesAndTakeATypedPath) {
  const std::filesystem::path home = env_.root() / "home";
  const std::filesystem::path pictures = home / "My Pictures";
  std::filesystem::create_directories(pictures / "Memes");
  std::filesystem::create_directories(env_.root() / "config");
  std::ofstream(env_.root() / "config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/My Pictures\"\n";
  const std::filesystem::path elsewhere = env_.root() / "Somewhere else" / "library";
  std::filesystem::create_directories(elsewhere);
  start_shown();

  // Waits for the button to be enabled first: the section holds its buttons until the flow before
  // has ended (its question answered, its promise settled), which on a busy machine comes a little
  // after the answer's click.
  auto click = [&](const std::string& selector, const std::string& text) {
    json clicked;
    (void)test::wait_for([&] {
      clicked = page("const b = [...document.querySelectorAll(" + json(selector).dump() + ")].find((e) => e.textContent.includes(" +
                     json(text).dump() + ") && !e.disabled); if (b) b.click(); return !!b;");
      return clicked == json(true);
    }, 20s, false);
    ASSERT_EQ(clicked, json(true)) << "no enabled " << selector << " with " << text;
  };
  // `title` is matched as xdotool's regular expression.
  auto chooser = [&](const std::string& title) {
    std::string id;
    EXPECT_TRUE(test::wait_for([&] {
      id = first_line(test::run_command("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null"));
      return !id.empty();
    }, 20s, false)) << "no chooser titled " << title;
    if (id.empty()) screenshot("desktop-road-no-chooser");
    if (!id.empty()) test::run_command("xdotool windowactivate --sync " + id + " 2>/dev/null");
    std::this_thread::sleep_for(700ms);  // the chooser lists its folder
    return id;
  };
  auto gone = [&](const std::string& title) {
    return test::wait_for([&] {
      return test::run_command("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null").empty();
    }, 20s, false);
  };
  // The page's question after the Move chooser names the folder it was handed; it is answered no.
  auto moved_to = [&] {
    json text;
    (void)test::wait_for([&] {
      text = page("const q = [...document.querySelectorAll('.dialog p')].find((p) => p.textContent.startsWith('Move your library to'));"
                  " return q ? q.textContent : null;");
      return text.is_string();
    }, 20s, false);
    page("document.querySelector('.confirm-yes')?.previousElementSibling?.click(); return 1;");
    if (!text.is_string()) return std::string("(no question)");
    std::string t = text.get<std::string>();
    size_t from = t.find('\n') + 1;
    return t.substr(from, t.find('\n', from) - from - 1);  // the path, without its "?"
  };

  click("button[title=\"Settings\"]", "");
  ASSERT_TRUE(test::wait_for([&] { return page("return !!document.querySelector('.library-section');") == json(true); }, 20s, false));
  const std::string move_title = "Where should your library live[?]";
  struct Case {
    const char* name;
    std::string typed;  // empty: Enter alone, which chooses the folder shown
    std::filesystem::path want;
  };
  const Case cases[] = {
      {"nothing typed: the folder it opened in", "", pictures},
      {"a path typed after Ctrl+L", elsewhere.string(), elsewhere},
      {"a name typed: inside the folder shown", "Memes", pictures / "Memes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    click(".library-section button", "Move");
    std::string id = chooser(move_title);
    ASSERT_FALSE(id.empty());
    if (!c.typed.empty()) {
      test::run_command("xdotool key --clearmodifiers ctrl+l");
      std::this_thread::sleep_for(300ms);
      test::run_command("xdotool type --delay 25 " + json(c.typed).dump());
      // xdotool returns once the keys are sent, not once GTK has taken them; on a busy machine
      // the entry is still filling in (and completing) for a while.
      std::this_thread::sleep_for(2s);
    }
    if (c.typed == elsewhere.string()) screenshot("desktop-road-move-chooser-typed-path");
    test::run_command("xdotool key Return");
    // On a busy machine a first Enter can land while the entry is still taking in and completing
    // what was typed, and choose nothing (seen once in a loaded run): a second one, as a person
    // would press it, chooses; the folder handed over is still checked below. It is pressed only
    // while the chooser is still shown and has the focus, checked just before: a first Enter
    // that was only slow closes the chooser meanwhile, and the page's question after it ("Move
    // your library to ...?") has its OK focused, so a stray Enter there moved the library and
    // restarted the program under the test (seen in a loaded CI run). GTK takes no key sent to
    // a window (xdotool's --window), only the pressed ones.
    if (!c.typed.empty() && !test::wait_for([&] {
          return test::run_command("xdotool search --onlyvisible --name '^" + move_title + "$' 2>/dev/null").empty();
        }, 5s, false)) {
      screenshot("desktop-road-move-chooser-after-first-enter");
      test::run_command("w=$(xdotool search --onlyvisible --name '^" + move_title + "$' 2>/dev/null | head -n 1);"
                        " [ -n \"$w\" ] && xdotool windowactivate --sync \"$w\" 2>/dev/null &&"
                        " [ \"$(xdotool getactivewindow)\" = \"$w\" ] && xdotool key Return");
    }
    ASSERT_TRUE(gone(move_title)) << "the chooser stayed open";
    EXPECT_EQ(moved_to(), c.want.string());
  }

  // The backup: its save chooser opens in Pictures with the backup's own name, for ZIP archives.
  click(".library-section button", "Back up");
  std::string id = chooser("Save");
  ASSERT_FALSE(id.empty());
  screenshot("desktop-road-backup-save-chooser");
  test::run_command("xdotool key Return");
  ASSERT_TRUE(gone("Save"));
  std::filesystem::path saved;
  ASSERT_TRUE(test::wait_for([&] {
    for (const auto& e : std::filesystem::directory_iterator(pictures)) {
      if (e.path().extension() == ".zip") saved = e.path();
    }
    return !saved.empty();
  }, 30s, false)) << "no backup in " << pictures;
  EXPECT_EQ(saved.filename().string().rfind("Quipstack backup ", 0), 0u) << saved;

  // While a chooser is open the window behind it takes no clicks: one on the settings' backdrop
  // beside the chooser leaves Settings open (else a second chooser could be opened meanwhile).
  ASSERT_TRUE(test::wait_for([&] {
    return page("return [...document.querySelectorAll('.library-section button')].every((b) => !b.disabled);") == json(true);
  }, 30s, false)) << "the backup never finished";
  click(".library-section button", "Move");
  id = chooser(move_title);
  ASSERT_FALSE(id.empty());
  const Rect window = window_rect(main_), over = window_rect(id);
  Point beside{window.x + window.width - 12, window.y + window.height / 2};
  if (over.x + over.width >= beside.x) beside.x = window.x + 12;
  ASSERT_TRUE(beside.x < over.x || beside.x > over.x + over.width) << "the chooser covers the whole window";
  test::run_command("xdotool mousemove " + std::to_string(beside.x) + " " + std::to_string(beside.y) + " click 1");
  std::this_thread::sleep_for(800ms);
  EXPECT_EQ(page("return !!document.querySelector('.library-section');"), json(true)) << "a click reached the window behind the chooser";
  // ... but the picker, summoned meanwhile, is not held by it: Escape there closes it.
  auto picker_shown = [] { return !test::run_command("xdotool search --onlyvisible --name 'Drop a meme' 2>/dev/null").empty(); };
  test::run_command("xdotool key --clearmodifiers ctrl+shift+space");
  ASSERT_TRUE(test::wait_for(picker_shown, 20s, false)) << "no picker";
  std::string picker = first_line(test::run_command("xdotool search --onlyvisible --name 'Drop a meme' 2>/dev/null"));
  test::run_command("xdotool windowactivate --sync " + picker + " 2>/dev/null");
  std::this_thread::sleep_for(500ms);
  test::run_command("xdotool key Escape");
  EXPECT_TRUE(test::wait_for([&] { return !picker_shown(); }, 10s, false)) << "the picker took no key while a chooser was open";
  test::run_command("xdotool windowactivate --sync " + id + " key Escape");
  ASSERT_TRUE(gone(move_title));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(page("return !!document.querySelector('.confirm-yes');"), json(false)) << "a cancelled chooser asked a question";
}

// A progressive photo of 22,500 × 33,300 pixels, more than the web view decodes: its card
// shows the thumbnail the core makes from its DC scans, loaded, in the photo's colours.
TEST_F(DesktopRoad, AProgressivePhotoTooLargeForTheWebViewShowsItsCardPicture) {
  const auto photo = env_.root() / "huge photo.jpg";
  std::ofstream(photo, std::ios::binary)
      << test::make_progressive_jpeg(22'500, 33'300, {test::pack_rgba(200, 40, 40), test::pack_rgba(40, 160, 60),
                                                      test::pack_rgba(40, 60, 200), test::pack_rgba(230, 230, 230)});
  start_shown();
  json saved = command("ingest_paths", {{"paths", {photo.string()}}, {"binderId", nullptr}});
  ASSERT_TRUE(saved.is_array() && saved.size() == 1u) << saved.dump();
  json card;
  ASSERT_TRUE(test::wait_for([&] {
    card = page("const img = document.querySelector('.card img'); if (!img || !img.complete) return null;"
                " return {src: img.getAttribute('src'), width: img.naturalWidth, height: img.naturalHeight};");
    return card.is_object() && card["width"] == 360;
  }, 60s, false)) << card.dump() << "\n" << output().substr(0, 3000);
  EXPECT_EQ(card["height"], 533);
  EXPECT_NE(card["src"].get<std::string>().find("thumbs"), std::string::npos) << card.dump();
  // The card's picture in its colours: a canvas reads back what the web view decoded.
  json colours = page(
      "const img = document.querySelector('.card img'); const c = document.createElement('canvas');"
      " c.width = img.naturalWidth; c.height = img.naturalHeight; const g = c.getContext('2d'); g.drawImage(img, 0, 0);"
      " return [[0.25, 0.25], [0.75, 0.25], [0.25, 0.75], [0.75, 0.75]].map(([x, y]) =>"
      " Array.from(g.getImageData(Math.round(x * c.width), Math.round(y * c.height), 1, 1).data.slice(0, 3)));");
  ASSERT_TRUE(colours.is_array() && colours.size() == 4u) << colours.dump();
  const int want[4][3] = {{200, 40, 40}, {40, 160, 60}, {40, 60, 200}, {230, 230, 230}};
  for (int q = 0; q < 4; ++q) {
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(colours[q][ch].get<int>(), want[q][ch], 10) << "quadrant " << q;
  }
  screenshot("desktop-road-huge-progressive-photo-card");
}

}  // namespace
}  // namespace quip::shell
