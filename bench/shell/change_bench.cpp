// What one change costs in the real application's library window, with libraries of 10,000,
// 100,000 and 1,000,000 memes (5 tags and 1.5 memberships a meme), each against a baseline timed
// in the same page in the same round, the two alternating:
// - a dropped file (a picture dropped on the window, as the desktop shell hands it to the page)
//   until its card is drawn, against the ingest's own answer time plus two frames; goal 1.5×;
// - an edited title (typed into the card's details, update_meme) until the card shows it,
//   against the edit's own answer time plus two frames; goal 1.5×;
// - a keystroke in the search box until its results are drawn, against a bare pair of frames;
//   p95 at most 3× at 1,000,000.
// "Drawn" is the page having committed the change and the next frame after it having come: the
// change seen in the page (a MutationObserver), then two animation frames, as the start-up
// trace's "library drawn" is timed. Each round waits for the page to be idle first.
//
// Runs under its own Xvfb, openbox and D-Bus session (bench/shell/app_run.h):
//   bench_shell_change [rounds=12] [sizes=10000,100000,1000000] [keys]
// "keys" times only the keystrokes (the typing rounds are the slowest part to look into alone).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "linux/tools/x_session/x_session.h"
#include "shell/app_run.h"
#include "store/library.h"
#include "support/scratch.h"
#include "support/shell_control.h"
#include "support/timing.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// What every round's script starts with: frames, the page's idle, the core's commands, and the
// time until a change is seen in the page and drawn.
constexpr const char* kHelpers = R"JS(
const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Idle: ten timers in a row that came within 5 ms of when they were due.
async function settle() {
  const until = performance.now() + 120000;
  for (let calm = 0; calm < 10 && performance.now() < until;) {
    const t = performance.now();
    await sleep(20);
    calm = performance.now() - t < 25 ? calm + 1 : 0;
  }
  await frames();
}
const cfg = window.__QUIPSTACK__;
// The time at which `seen()` first holds after a change to the page, and two frames have come;
// the time it first held is left in `window.__benchSeen`.
function drawn_when(seen) {
  return new Promise((resolve) => {
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      window.__benchSeen = performance.now();
      watch.disconnect();
      frames().then(() => resolve(performance.now()));
    };
    const watch = new MutationObserver(() => { if (seen()) finish(); });
    watch.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    if (seen()) finish();
  });
}
// The page's own calls to the core, timed: `calls[name]` gets each one's start, answer and body,
// the body read before the page gets the answer, so that what the page does with it can be
// looked for from its first change on.
if (!window.__benchCalls) {
  window.__benchCalls = [];
  const plain = window.fetch.bind(window);
  window.fetch = async (url, init) => {
    const start = performance.now();
    const res = await plain(url, init);
    const end = performance.now();
    const name = String(url).split('/cmd/')[1] ?? '';
    if (name) window.__benchCalls.push({ name, start, end, body: await res.clone().text() });
    return res;
  };
}
// The call of `name` made since `since`, once answered.
const call_since = (name, since) => window.__benchCalls.find((x) => x.name === name && x.start >= since);
// The page's asks for the library (handed to the shell, the answer pushed back in scripts),
// timed from the ask to the answer's last piece.
if (!window.__benchAsks) {
  window.__benchAsks = [];
  // The page's transport holds a copy of the shell's function, which posts to this handler.
  const handler = window.webkit.messageHandlers.quipstackShell;
  const post = handler.postMessage.bind(handler);
  handler.postMessage = (m) => {
    if (m?.op === 'bootstrap') window.__benchAsks.push({ id: m.args.id, whole: m.args.since === undefined, start: performance.now(), end: null });
    return post(m);
  };
  const pushed = window.__quipstackBootstrap;
  window.__quipstackBootstrap = (m) => {
    const ask = window.__benchAsks.find((x) => x.id === m?.id);
    if (ask && typeof m.part !== 'string') ask.end = performance.now();
    return pushed(m);
  };
}
const timed_reload = async (since) => {
  for (const until = performance.now() + 60000; performance.now() < until;) {
    const a = window.__benchAsks.find((x) => x.start >= since && x.end !== null);
    if (a) return a;
    await sleep(1);
  }
  throw new Error('the page never asked for the library');
};
// How many asks for the library came after `since` by the time it is drawn, and how many of
// them asked for the whole library.
const asks_since = (since) => {
  const after = window.__benchAsks.filter((x) => x.start >= since);
  return [after.length, after.filter((x) => x.whole).length];
};
const timed_call = async (name, since) => {
  for (const until = performance.now() + 60000; performance.now() < until;) {
    const c = call_since(name, since);
    if (c) return c;
    await sleep(1);
  }
  throw new Error(`the page never called ${name}`);
};
)JS";

// A picture dropped on the grid as the desktop shell hands it over, until its card is drawn:
// [drawn ms, the ingest's answer ms, two frames ms, the reload asked at ms, its answer ms, asks
// for the library by then, whole asks among them, the ingest answered at ms, the card in the
// page at ms].
constexpr const char* kDrop = R"JS(
await settle();
const canvas = Object.assign(document.createElement('canvas'), { width: 16, height: 16 });
const g = canvas.getContext('2d');
const k = Date.now() + Math.random();
g.fillStyle = `hsl(${k % 360}, 70%, 50%)`;
g.fillRect(0, 0, 16, 16);
g.fillStyle = '#000';
g.fillText(String(k), 0, 12);
const base64 = canvas.toDataURL('image/png').split(',')[1];
const grid = document.querySelector('.grid-scroll').getBoundingClientRect();
const t0 = performance.now();
const ingested = () => {
  const c = call_since('ingest_bytes', t0);
  return c ? JSON.parse(c.body).id : null;
};
const drawn = drawn_when(() => { const id = ingested(); return id !== null && document.querySelector(`.card[data-id="${id}"]`) !== null; });
window.__quipstackEvent('desktop-drop', { x: grid.left + grid.width / 2, y: grid.top + grid.height / 2, image: { type: 'image/png', base64 } });
const call = await timed_call('ingest_bytes', t0);
const reload = await timed_reload(t0);
const t1 = await drawn;
const asks = asks_since(t0);
await settle();
const f0 = performance.now();
await frames();
return [t1 - t0, call.end - call.start, performance.now() - f0, reload.start - t0, reload.end - reload.start, ...asks, call.end - t0, window.__benchSeen - t0];
)JS";

// A new title for the second card shown, typed into its details (the card selected, untimed)
// and left with the field, until the card shows it: [drawn ms, the edit's answer ms, two frames
// ms, the reload asked at ms, its answer ms, asks for the library by then, whole asks among them,
// the edit answered at ms, the title in the page at ms].
constexpr const char* kEdit = R"JS(
await settle();
const card = document.querySelectorAll('.card[data-id]')[1];
const id = card.getAttribute('data-id');
const shown = card.querySelector('.title')?.textContent ?? '';
// Details open for another meme (a dropped one is selected) are closed first, so that the
// field found is this card's.
document.querySelector('.detail button[aria-label="Close"]')?.click();
for (const until = performance.now() + 30000; document.querySelector('.detail') && performance.now() < until;) await sleep(5);
card.click();
let field = null;
for (const until = performance.now() + 30000; !field && performance.now() < until;) {
  const f = document.querySelector('.detail .title-field');
  if (f && f.value === shown) field = f;
  else await sleep(5);
}
if (!field) throw new Error('the details of the card never opened');
field.focus();
const title = `Edited ${Date.now()} ${Math.random().toString(36).slice(2, 8)}`;
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, title);
field.dispatchEvent(new Event('input', { bubbles: true }));
await settle();
const t0 = performance.now();
const drawn = drawn_when(() => document.querySelector(`.card[data-id="${id}"] .title`)?.textContent === title);
// Leaving the field saves it. A window without the focus (as under the benchmark's own X
// server) gets no blur event from blur(), so the event the field would get is sent instead.
let left = false;
field.addEventListener('focusout', () => { left = true; }, { once: true });
field.blur();
if (!left) field.dispatchEvent(new FocusEvent('focusout', { bubbles: true }));
const call = await timed_call('update_meme', t0);
const reload = await timed_reload(t0);
const t2 = await drawn;
const asks = asks_since(t0);
await settle();
const f0 = performance.now();
await frames();
return [t2 - t0, call.end - call.start, performance.now() - f0, reload.start - t0, reload.end - reload.start, ...asks, call.end - t0, window.__benchSeen - t0];
)JS";

// One word typed into the search box a letter at a time: per keystroke [results drawn ms, a bare
// pair of frames ms, results in the page ms (ranked and rendered, before the frames that draw
// them)], the drawn and bare sides alternating; the box is emptied after, untimed.
std::string typing_script(const std::string& word) {
  return std::string(R"JS(
const box = document.querySelector('.toolbar input[type=search]');
const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
const type = (text) => { set.call(box, text); box.dispatchEvent(new Event('input', { bubbles: true })); };
const word = )JS") + "'" + word + "'" + R"JS(;
box.focus();
await settle();
const out = [];
for (let n = 1; n <= word.length; n++) {
  const text = word.slice(0, n);
  const t0 = performance.now();
  let inPage = 0;
  const drawn = drawn_when(() => {
    const seen = document.querySelector('.view-head')?.getAttribute('data-results-for') === text;
    if (seen && inPage === 0) inPage = performance.now() - t0;
    return seen;
  });
  type(text);
  out.push((await drawn) - t0);
  await sleep(30);
  const f0 = performance.now();
  await frames();
  out.push(performance.now() - f0, inPage);
  await sleep(30);
}
type('');
await settle();
return out;
)JS";
}

// The application running on one library, driven through its test control channel.
class App {
 public:
  App(const fs::path& root, std::vector<std::string> env) : root_(root) {
    env.push_back("QUIPSTACK_TEST_LOG=" + log_.string());
    env.push_back("QUIPSTACK_TEST_CONTROL=" + control_.string());
    env.push_back("QUIPSTACK_TEST_SCRIPT=" + script_.string());
    env.push_back("NO_AT_BRIDGE=1");
    env.push_back("GDK_BACKEND=x11");
    pid_ = quip::test::spawn({QUIP_APP_EXE}, env, (root_ / "app.out").string());
  }
  ~App() {
    quip::bench::end_app(pid_);
  }
  // Whether the library window holds the whole library.
  bool wait_complete() {
    return quip::test::wait_for([&] { return !quip::bench::lines_with(log_.string(), "complete main").empty(); }, 300s, false);
  }
  // The script's answer as numbers; empty (with the reason on standard error) when it failed.
  std::vector<double> run(const std::string& body) {
    const size_t before = quip::bench::lines_with(log_.string(), "script ").size();
    std::ofstream(script_) << kHelpers << body;
    std::string why;
    if (!quip::test::send_shell_command(control_, "script", &why)) {
      std::fprintf(stderr, "%s\n", why.c_str());
      return {};
    }
    std::string answer;
    quip::test::wait_for([&] {
      const auto lines = quip::bench::lines_with(log_.string(), "script ");
      if (lines.size() <= before) return false;
      answer = lines[before];
      return true;
    }, 600s, false);
    std::vector<double> out;
    const size_t open = answer.find("script [");
    if (open == std::string::npos) {
      std::fprintf(stderr, "the page's script failed: %s\n", answer.empty() ? "no answer" : answer.c_str());
      return {};
    }
    for (const char* p = answer.c_str() + open + 8; *p && *p != ']';) {
      char* end = nullptr;
      out.push_back(std::strtod(p, &end));
      if (end == p) break;
      p = *end == ',' ? end + 1 : end;
    }
    return out;
  }

 private:
  fs::path root_;
  fs::path log_ = root_ / "shell.log";
  fs::path control_ = root_ / "control";
  fs::path script_ = root_ / "page.js";
  pid_t pid_ = -1;
};

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// `rounds` rounds of `script` ([ours ms, answer ms, frames ms, reload asked ms, reload answer
// ms, asks, whole asks, answered at ms, seen at ms] each) reported against the answer plus two
// frames, held to 1.5 of it, and where the time went: until the command's answer was in, from
// then until the change was in the page, from then until it was drawn (the two frames), and the
// reload that follows (asked 60 ms after the last `library-changed`) and the core's answer to it.
bool change_rounds(App& app, const std::string& label, const char* script, int rounds, const std::string& baseline) {
  quip::bench::Compared c;
  std::vector<double> in, page, drawn, asked, answered;
  double asks = 0, whole = 0;
  for (int i = -1; i < rounds; ++i) {
    const auto r = app.run(script);
    if (r.size() != 9) return false;
    if (i < 0) continue;  // the first warms the page's paths
    c.ours.seconds.push_back(r[0] / 1e3);
    c.baseline.seconds.push_back((r[1] + r[2]) / 1e3);
    in.push_back(r[7]);
    page.push_back(r[8] - r[7]);
    drawn.push_back(r[0] - r[8]);
    asked.push_back(r[3]);
    answered.push_back(r[4]);
    asks += r[5];
    whole += r[6];
  }
  quip::bench::report(label, c, baseline, quip::bench::Goal::time_at_most(1.5));
  std::printf("  its steps, median (min): the command answered at %.1f ms (%.1f), in the page %.1f ms (%.1f) after that, "
              "drawn %.1f ms (%.1f) after that (two frames); the reload asked at %.1f ms (%.1f), the core's answer "
              "to it %.1f ms (%.1f); %.0f asks for the library in %d rounds, %.0f of them whole\n",
              percentile(in, 0.5), percentile(in, 0), percentile(page, 0.5), percentile(page, 0),
              percentile(drawn, 0.5), percentile(drawn, 0),
              percentile(asked, 0.5), percentile(asked, 0), percentile(answered, 0.5), percentile(answered, 0),
              asks, rounds, whole);
  std::fflush(stdout);
  return true;
}

// Whether only the keystrokes are timed (the third argument "keys").
bool g_keys_only = false;

bool measure(int memes, int rounds) {
  quip::bench::ScratchDir scratch;
  const fs::path root = scratch.path();
  std::vector<std::string> env = quip::bench::isolated_env(root);
  if (!quip::bench::fill_library(root / "data" / quip::kAppIdentifier, memes)) return false;
  App app(root, env);
  if (!app.wait_complete()) {
    std::fprintf(stderr, "%d memes: the library window never held the whole library\n", memes);
    return false;
  }
  const std::string n = quip::bench::grouped(memes);
  if (!g_keys_only &&
      (!change_rounds(app, "dropped picture to its card drawn (" + n + " memes)", kDrop, rounds,
                      "the ingest's answer + two frames") ||
       !change_rounds(app, "edited title to the card showing it (" + n + " memes)", kEdit, rounds,
                      "the edit's answer + two frames"))) {
    return false;
  }
  // Words the library's titles and tags hold, and one it does not.
  std::vector<double> keys, bare, in_page;
  // Each keystroke's text, for the slowest ones' lines.
  struct Key { std::string text; double drawn, in_page; };
  std::vector<Key> each;
  const char* words[] = {"number 4217", "tag1234", "meme num 99", "zebra crossing"};
  app.run(typing_script("warm"));  // the index is built and the box's paths are warm
  for (int i = 0; i < std::max(1, rounds / 3); ++i) {
    for (const char* w : words) {
      const auto r = app.run(typing_script(w));
      if (r.empty() || r.size() % 3) return false;
      for (size_t k = 0; k < r.size(); k += 3) {
        keys.push_back(r[k]);
        bare.push_back(r[k + 1]);
        in_page.push_back(r[k + 2]);
        each.push_back({std::string(w, k / 3 + 1), r[k], r[k + 2]});
      }
    }
  }
  const double p95 = percentile(keys, 0.95), bare95 = percentile(bare, 0.95);
  const double med = percentile(keys, 0.5), bare_med = percentile(bare, 0.5);
  const double ratio = bare95 > 0 ? p95 / bare95 : 0;
  std::printf("keystroke to results drawn (%s memes, %zu keystrokes): p95 %.1f ms, median %.1f ms, min %.1f ms; "
              "bare pair of frames: p95 %.1f ms, median %.1f ms; ratio %.2f at the p95 (%.2f at the median), goal <= 3 at 1,000,000%s\n",
              n.c_str(), keys.size(), p95, med, percentile(keys, 0), bare95, bare_med, ratio,
              bare_med > 0 ? med / bare_med : 0, memes < 1000000 ? "" : ratio <= 3 ? ": met" : ": MISSED");
  std::printf("  its steps: results in the page (ranked and rendered) p95 %.1f ms, median %.1f ms; the frames that draw them the rest\n",
              percentile(in_page, 0.95), percentile(in_page, 0.5));
  std::sort(each.begin(), each.end(), [](const Key& a, const Key& b) { return a.drawn > b.drawn; });
  std::printf("  the slowest keystrokes (drawn / in the page):");
  for (size_t k = 0; k < std::min<size_t>(12, each.size()); ++k) {
    std::printf(" \"%s\" %.0f/%.0f", each[k].text.c_str(), each[k].drawn, each[k].in_page);
  }
  std::printf("\n");
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  g_keys_only = argc > 3 && std::string(argv[3]) == "keys";
  return quip::bench::run_sizes(argc, argv, 12, measure);
}
