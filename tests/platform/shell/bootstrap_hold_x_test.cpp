// The real application under Xvfb with a library of 100,000 memes (5 tags and 1.5 memberships
// a meme): the window draws its first screen before the rest of the library is in, a query
// typed meanwhile says that it searches only what has come and shows what matches there, and a whole
// `bootstrap` pushed to the page never holds the main loop longer than a bare idle callback
// holds it handing the page one piece's worth of script in the same run. The holds are the
// shell's own measure (main_loop_watch.h), in processor time, so that the comparison means the
// same under the sanitizers and on a loaded machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "linux/tools/x_session/x_session.h"
#include "store/db.h"
#include "store/library.h"
#include "support/shell_control.h"
#include "support/temp_dir.h"

namespace quip::shell {
namespace {

using namespace std::chrono_literals;

constexpr int kMemes = 100'000;

std::vector<std::string> lines_starting(const std::filesystem::path& p, const std::string& prefix) {
  std::vector<std::string> out;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) {
    if (in.eof()) break;  // a last line without its newline is still being written
    if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
  }
  return out;
}

// `count` picture memes, newest first by number, each with 5 of 5,000 tags and in 1 or 2 of
// 40 binders, written by SQL in one transaction.
void fill_library(const std::filesystem::path& app_data, int count) {
  auto state = quip::open_app_state(app_data);
  ASSERT_TRUE(state.ok()) << state.error();
  quip::Db& db = *(*state)->db;
  auto lock = db.lock();
  const std::string n = std::to_string(count);
  for (const std::string& sql : {
           std::string("BEGIN"),
           std::string("WITH RECURSIVE b(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM b WHERE i < 39) "
                       "INSERT INTO binders (id, name, position, created_at) SELECT 'binder-' || i, 'Binder ' || i, 0, 0 FROM b"),
           "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + n + " - 1) "
           "INSERT INTO memes (id, sha256, kind, mime, ext, bytes, title, created_at, updated_at) "
           "SELECT printf('meme-%07d', i), printf('%064x', i), 'image', 'image/png', 'png', 1000 + i, "
           "'Meme number ' || i, 1000 + i, 1000 + i FROM n",
           std::string("WITH RECURSIVE t(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM t WHERE k < 4) "
                       "INSERT INTO tags (meme_id, tag) SELECT m.id, 'tag' || (((m.bytes - 1000) * 7 + t.k * 131) % 5000) "
                       "FROM memes m, t"),
           std::string("INSERT INTO binder_memes (binder_id, meme_id, added_at) "
                       "SELECT 'binder-' || ((bytes - 1000) % 40), id, 1 FROM memes"),
           std::string("INSERT OR IGNORE INTO binder_memes (binder_id, meme_id, added_at) "
                       "SELECT 'binder-' || ((bytes - 1000 + 17) % 40), id, 1 FROM memes WHERE (bytes - 1000) % 2 = 0"),
           std::string("INSERT OR REPLACE INTO settings (key, value) VALUES ('onboarded', 'true')"),
           std::string("COMMIT")}) {
    auto st = db.exec(sql);
    ASSERT_TRUE(st.ok()) << st.error() << "\n" << sql;
  }
}

TEST(BootstrapHoldX, AHundredThousandMemesNeverHoldTheLoopLongerThanABareCallback) {
  ASSERT_TRUE(std::filesystem::exists(QUIP_APP_EXE)) << "build the quipstack target first";
  test::XSession x;
  ASSERT_TRUE(x.ok());
  test::IsolatedEnv env;
  ASSERT_NO_FATAL_FAILURE(fill_library(env.data_home() / quip::kAppIdentifier, kMemes));
  const auto log = env.root() / "shell.log", control = env.root() / "control", script = env.root() / "page.js";
  const auto out = env.root() / "app.out";
  const pid_t app = test::spawn({QUIP_APP_EXE},
                                {"QUIPSTACK_TEST_LOG=" + log.string(), "QUIPSTACK_TEST_CONTROL=" + control.string(),
                                 "QUIPSTACK_TEST_SCRIPT=" + script.string(), "QUIPSTACK_TRACE_STARTUP=1",
                                 "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1", "WEBKIT_DISABLE_COMPOSITING_MODE=1",
                                 "ASAN_OPTIONS=detect_leaks=0", "NO_AT_BRIDGE=1", "GDK_BACKEND=x11"},
                                out.string());
  struct Stop {
    pid_t pid;
    ~Stop() { test::stop_child(pid); }
  } stop{app};
  auto logged = [&](const std::string& prefix) { return lines_starting(log, prefix); };
  auto wait_logged = [&](const std::string& prefix, size_t count = 1) {
    return test::wait_for([&] { return logged(prefix).size() >= count; }, 100s, false);
  };
  auto output = [&] { return std::filesystem::exists(out) ? test::read_file(out) : std::string(); };

  // A query typed while the rest of the library comes says so and searches the first screen.
  // The pushes that arrive meanwhile are held back until the query has been answered and the
  // window's picture taken, so that the rest cannot land first on a fast machine, and are then
  // handed on in their order.
  ASSERT_TRUE(wait_logged("drawn main")) << output();
  std::ofstream(script) << R"(
    const held = [], pushed = window.__quipstackBootstrap;
    window.__quipstackBootstrap = (m) => void held.push(m);
    window.__testRelease = () => {
      window.__quipstackBootstrap = pushed;
      for (const m of held) pushed(m);
    };
    const box = document.querySelector('input[type=search]');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(box, 'number 99999');
    box.dispatchEvent(new Event('input', { bubbles: true }));
    for (let i = 0; i < 600 && !document.querySelector('.search-loading'); i++) await new Promise((r) => setTimeout(r, 50));
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return [document.querySelector('.search-loading')?.textContent ?? null, document.querySelectorAll('.card').length];
  )";
  ASSERT_TRUE(test::send_shell_command(control, "script"));
  ASSERT_TRUE(wait_logged("script ")) << output();
  const std::string typed = logged("script ").at(0);
  std::filesystem::create_directories(QUIP_ARTEFACT_DIR);
  test::run_command(std::string("import -window root ") + QUIP_ARTEFACT_DIR + "/shell-query-while-loading.png");

  // The picker summoned meanwhile is usable at once: it shows the first screen the library
  // window holds, and a query ranks it.
  ASSERT_TRUE(wait_logged("ready ")) << output();
  std::string bus;
  {
    std::istringstream in(logged("ready ").at(0).substr(6));
    std::string base, pid;
    in >> base >> pid >> bus;
  }
  test::run_command("gdbus call --session --dest " + bus +
                    " --object-path /MenuBar --method com.canonical.dbusmenu.Event 2 clicked '<0>' 0 2>&1");
  // A script sent before the picker's page has started would run in the blank page before it.
  ASSERT_TRUE(test::wait_for([&] { return output().find("picker: window code loaded") != std::string::npos; }, 60s, false))
      << output();
  std::ofstream(script) << R"(
    const until = Date.now() + 20000;
    while (Date.now() < until && !document.querySelector('.picker-cell .card')) await new Promise((r) => setTimeout(r, 50));
    const box = document.querySelector('.picker-head input');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(box, 'number 99999');
    box.dispatchEvent(new Event('input', { bubbles: true }));
    await new Promise((r) => setTimeout(r, 300));
    return [window.__QUIPSTACK__.window, document.querySelector('.picker-cell .card')?.textContent ?? null];
  )";
  ASSERT_TRUE(test::send_shell_command(control, "script picker"));
  ASSERT_TRUE(wait_logged("script ", 2)) << output();
  const std::string picked = logged("script ").at(1);
  test::run_command(std::string("import -window root ") + QUIP_ARTEFACT_DIR + "/shell-picker-while-loading.png");
  std::ofstream(script) << R"(
    window.__testRelease();
    const box = document.querySelector('input[type=search]');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(box, '');
    box.dispatchEvent(new Event('input', { bubbles: true }));
    return 1;
  )";
  ASSERT_TRUE(test::send_shell_command(control, "script"));
  ASSERT_TRUE(wait_logged("script ", 3)) << output();
  if (!logged("complete main").empty() && typed.find("Still loading") == std::string::npos) {
    GTEST_SKIP() << "the whole library was in before the query could be typed: " << typed;
  }
  const std::string line = "[\"Still loading your library — searching the 600 of 100,000 memes in so far\",";
  ASSERT_EQ(typed.substr(0, line.size()), line) << output();
  EXPECT_GT(std::atoi(typed.c_str() + line.size()), 0) << "the first screen's match is shown: " << typed;
  // The first screen's newest meme is number 99999; the picker found it among what it was lent.
  EXPECT_EQ(picked.rfind("[\"picker\",", 0), 0u) << picked << "\n" << output();
  EXPECT_NE(picked.find("99999"), std::string::npos) << picked << "\n" << output();
  EXPECT_EQ(output().find("picker: bootstrap asked"), std::string::npos) << output();

  // The first screen is drawn before the whole library is in.
  ASSERT_TRUE(wait_logged("complete main")) << output();
  ASSERT_FALSE(logged("drawn main").empty()) << output();
  const std::string trace = output();
  ASSERT_NE(trace.find("main: library drawn"), std::string::npos) << trace;
  ASSERT_NE(trace.find("main: library complete"), std::string::npos) << trace;
  EXPECT_LT(trace.find("main: library drawn"), trace.find("main: library complete")) << trace;

  // Rounds in turn: the bare callbacks' measure, then the holds of a whole bootstrap pushed to
  // the page; each side's least longest hold over the rounds, so that one round the machine
  // disturbed (a collection in the web view, a page fault storm) decides nothing.
  std::ofstream(script) << R"(
    const id = 1000000001 + Math.floor(Math.random() * 1e6), pieces = [];
    const pushed = window.__quipstackBootstrap;
    const answer = new Promise((done) => {
      window.__quipstackBootstrap = (m) => {
        if (!m || m.id !== id) return pushed(m);
        if (typeof m.part === 'string') return void pieces.push(m.part);
        done(typeof m.last === 'string' ? JSON.parse(pieces.join('') + m.last) : m.answer ?? m.error);
      };
    });
    await window.__QUIPSTACK__.shell('bootstrap', { id, form: 'columns' });
    const a = await answer;
    window.__quipstackBootstrap = pushed;
    return [pieces.length + 1, a.memes.blocks.reduce((n, b) => n + b.count, 0)];
  )";
  constexpr int kRounds = 3;
  long long bare = -1, held = -1;
  int pieces = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(test::send_shell_command(control, "bare-holds"));
    ASSERT_TRUE(wait_logged("bare ", round + 1)) << output();
    const long long b = std::stoll(logged("bare ").at(round));
    ASSERT_GT(b, 0);
    ASSERT_TRUE(test::send_shell_command(control, "holds"));  // what came before is not counted
    ASSERT_TRUE(wait_logged("holds ", 2 * round + 1)) << output();
    ASSERT_TRUE(test::send_shell_command(control, "script"));
    ASSERT_TRUE(wait_logged("script ", round + 4)) << output();
    const std::string answered = logged("script ").at(round + 3);
    ASSERT_EQ(answered.front(), '[') << answered;
    pieces = std::stoi(answered.substr(1));
    EXPECT_EQ(answered.substr(answered.find(',') + 1), std::to_string(kMemes) + "]");
    EXPECT_GT(pieces, 4) << "the answer should come in pieces";
    ASSERT_TRUE(test::send_shell_command(control, "holds"));
    ASSERT_TRUE(wait_logged("holds ", 2 * round + 2)) << output();
    const long long h = std::stoll(logged("holds ").at(2 * round + 1));
    std::printf("round %d: longest hold of a bootstrap of %d memes in %d pieces %lld us, of a bare callback %lld us\n",
                round, kMemes, pieces, h / 1000, b / 1000);
    bare = bare < 0 ? b : std::min(bare, b);
    held = held < 0 ? h : std::min(held, h);
  }
  std::printf("least longest holds: bootstrap %lld us, bare callback %lld us (%.2fx)\n", held / 1000, bare / 1000,
              double(held) / double(bare));
  // Five times the bare measure leaves room for a piece's escapes and for what the worker that
  // builds the answer meanwhile costs the main thread (under the sanitizers their allocators
  // share locks); a push of the answer in one script would hold the loop as many times longer
  // as the answer has pieces (16 here), and a library twice the size twice as long again.
  EXPECT_LE(held, 5 * bare) << "held " << held << " ns, a bare callback " << bare << " ns\n" << output();
}

}  // namespace
}  // namespace quip::shell
