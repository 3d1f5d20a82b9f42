// Starting the real core behind its loopback server, and Chromium or WebKitGTK against it.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer as createHttpServer } from 'node:http';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const UI_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

// Ends the run as skipped, saying why: exit status 77, what CTest reads as a skip (a benchmark,
// which nothing reads so, passes 0).
function skip(why, status = 77) {
  console.log(`SKIP: ${why}`);
  process.exit(status);
}

// The test server named on the command line or by QUIPSTACK_TEST_SERVER, as an absolute path;
// the run is skipped when it is not built.
function test_server_bin() {
  const bin = process.argv[2] || process.env.QUIPSTACK_TEST_SERVER;
  if (!bin || !existsSync(bin)) skip(`quipstack-test-server is not built (looked for ${bin || 'QUIPSTACK_TEST_SERVER'})`);
  return path.resolve(bin);
}

// The run's artefacts folder (QUIPSTACK_E2E_ARTEFACTS, or one in the temporary folder), or
// `folder` below it, made if missing.
function artefacts_folder(folder = '') {
  const dir = path.resolve(process.env.QUIPSTACK_E2E_ARTEFACTS || path.join(tmpdir(), 'quipstack-ui-e2e'), folder);
  mkdirSync(dir, { recursive: true });
  return dir;
}

// Builds a page into `dist` (a folder of the run's own), so that a run never races another build
// of ui/dist: the application's page, or `entry` (a folder of ui/ holding an index.html of its
// own, such as a benchmark's) with addresses relative to the page.
function build_page(dist, entry = null) {
  const what = entry ? ['build', entry, '--base', './'] : ['build'];
  execFileSync(path.join(UI_ROOT, 'node_modules/.bin/vite'), [...what, '--bypass-lock', '--outDir', dist, '--emptyOutDir', '--logLevel', 'warn'], { cwd: UI_ROOT, stdio: 'inherit' });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `f` every `every` ms until it answers something true, and returns that; throws
// "timed out waiting for <what>" after `ms`.
export async function until(what, f, ms = 10000, every = 100) {
  const deadline = Date.now() + ms;
  for (;;) {
    const v = await f();
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(every);
  }
}

export const CHROMIUM = '/usr/lib/chromium/chromium';
export const CHROMIUM_FLAGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
];

// `welcome: true` leaves the first-run welcome up; otherwise the library is marked as onboarded
// before any window opens, so that runs about other screens never meet it.
// `env` adds to or overrides the server's environment, e.g. a stand-in service's address.
export async function start_server(bin, uiDir, { welcome = false, env: extra = {} } = {}) {
  const home = mkdtempSync(path.join(tmpdir(), 'quipstack-e2e-home-'));
  for (const d of ['data', 'config', 'cache', 'runtime']) mkdirSync(path.join(home, d), { recursive: true, mode: 0o700 });
  const data = path.join(home, 'library');
  mkdirSync(data);
  const env = {
    ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, 'data'), XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_CACHE_HOME: path.join(home, 'cache'), XDG_RUNTIME_DIR: path.join(home, 'runtime'), QUIP_TEST: '1',
    // The page names new memes through the maker's service by itself: point it at a closed local
    // port, so that no run waits on the network and every such call fails at once.
    QUIPSTACK_SERVICE_URL: 'http://127.0.0.1:9',
    ...extra,
  };
  const child = spawn(bin, ['--data', data, '--ui', uiDir], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const line = await new Promise((resolve, reject) => {
    const rl = createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error('the test server printed nothing within 20 s')), 20000);
    rl.once('line', (l) => { clearTimeout(timer); resolve(l); });
    child.once('exit', (code) => reject(new Error(`the test server ended with ${code}`)));
  });
  const [tag, base, secret, assetSecret] = line.trim().split(/\s+/);
  if (tag !== 'QUIPSTACK_SERVER') throw new Error(`unexpected first line: ${line}`);
  // Each call on a connection of its own: node keeps an answered connection for the next call and
  // closes it on a timer, which a run's synchronous work (ffmpeg making a fixture) holds back, so
  // the next call could go out on a connection the server had closed as idle meanwhile and fail
  // with "fetch failed" (seen in a loaded run). The page's own calls are not made here.
  const once = { connection: 'close' };
  const call = async (name, args = {}) => {
    const res = await fetch(`${base}/cmd/${name}`, { method: 'POST', headers: { 'content-type': 'application/json', 'x-quipstack-secret': secret, ...once }, body: JSON.stringify(args) });
    const text = await res.text();
    if (!res.ok) throw new Error(text);
    return text ? JSON.parse(text) : null;
  };
  const callRaw = async (name, body, headers = {}) => {
    const res = await fetch(`${base}/cmd/${name}`, { method: 'POST', headers: { 'content-type': 'application/octet-stream', 'x-quipstack-secret': secret, ...once, ...headers }, body });
    const text = await res.text();
    if (!res.ok) throw new Error(text);
    return text ? JSON.parse(text) : null;
  };
  if (!welcome) await call('set_setting', { key: 'onboarded', value: true });
  return { base, secret, assetSecret, data, call, callRaw, stop: () => { child.stdin.end(); child.kill('SIGTERM'); } };
}

export async function start_browser(profileRoot) {
  const profile = mkdtempSync(path.join(profileRoot, 'chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS, viewport: { width: 1240, height: 820 },
  });
  context.profileDir = profile;
  return context;
}

// The start every browser run shares: skipped (exit status 77) when the test server or one of
// `needs` ([what, present] pairs) is missing; the artefacts folder (or `folder` below it) and
// the page built into `dist` inside it. Answers the run: `bin`, `artefacts`, `dist`,
// `start_server(options)` against the built page, `check(name, f)` runs one named step and logs
// its time (`step` is the one running), `until` polls for at most `wait_ms` unless told
// otherwise, `log` writes an indented line. `finish(name, steps, { failure, cleanup })` runs the
// steps: a failure is printed with the step it came in and `failure()` may keep what shows it (a
// screenshot); `cleanup()` always runs; then it writes `<name>.result.txt`, prints how the run ended and
// exits 0 or 1.
function start_run({ folder = '', dist = 'dist', needs = [], wait_ms = 10000 }) {
  const bin = test_server_bin();
  for (const [what, present] of needs) if (!present) skip(`${what} is missing`);
  const artefacts = artefacts_folder(folder);
  const page = path.join(artefacts, dist);
  build_page(page);
  const run = {
    bin, artefacts, dist: page, step: 'start',
    log: (s) => console.log(`  ${s}`),
    check: async (name, f) => {
      run.step = name;
      const t0 = Date.now();
      await f();
      run.log(`ok  ${name} (${Date.now() - t0} ms)`);
    },
    until: (what, f, ms = wait_ms) => until(what, f, ms),
    start_server: (options) => start_server(bin, page, options),
    finish: async (name, steps, { failure, cleanup } = {}) => {
      let failed = false;
      try {
        await steps();
      } catch (e) {
        failed = true;
        console.log(`FAIL: ${run.step}: ${e.stack || e.message}`);
        if (failure) await failure().catch(() => {});
      } finally {
        if (cleanup) await cleanup();
      }
      // Runs may share the artefacts folder: each writes a result of its own.
      writeFileSync(path.join(artefacts, `${name.replace(/[^A-Za-z0-9]+/g, '-')}.result.txt`), failed ? `failed at: ${run.step}\n` : 'passed\n');
      console.log(failed ? `${name}: FAILED` : `${name}: passed (screenshots in ${artefacts})`);
      process.exit(failed ? 1 : 0);
    },
  };
  return run;
}

// A Chromium run (see start_run), which also needs Chromium; `start_browser()` starts it with a
// profile in the artefacts folder.
export function chromium_run({ needs = [], ...options } = {}) {
  const run = start_run({ ...options, needs: [[`Chromium at ${CHROMIUM}`, existsSync(CHROMIUM)], ...needs] });
  run.start_browser = () => start_browser(run.artefacts);
  return run;
}

export async function open_window(context, server, which) {
  const page = await context.newPage();
  await page.addInitScript((boot) => { window.__QUIPSTACK__ = boot; }, {
    secret: server.secret, assetSecret: server.assetSecret, base: server.base, window: which, platform: 'linux',
  });
  page.on('pageerror', (e) => console.log(`[${which}] page error: ${e.message}`));
  page.on('console', (m) => { if (m.type() === 'error') console.log(`[${which}] console: ${m.text()}`); });
  await page.goto(which === 'picker' ? `${server.base}/index.html?window=picker` : `${server.base}/`);
  return page;
}

// WebKitGTK, the engine of the application's windows, is driven through WebKitWebDriver and its
// MiniBrowser under an Xvfb of the run's own.
export const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
export const WEBKIT_TOOLS = ['/usr/bin/Xvfb', '/usr/bin/WebKitWebDriver', MINIBROWSER];

// A WebKitGTK run (see start_run), which also needs Xvfb, WebKitWebDriver, the MiniBrowser and
// `tools`; webkit_session() starts the browser.
export function webkit_run({ tools = [], ...options } = {}) {
  return start_run({ ...options, needs: [...WEBKIT_TOOLS, ...tools].map((tool) => [tool, existsSync(tool)]) });
}

const free_port = () => new Promise((resolve) => {
  const s = createServer();
  s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
});

// Xvfb on a display it picks itself (so parallel runs never meet), answered once it accepts
// clients.
function start_xvfb() {
  const xvfb = spawn('/usr/bin/Xvfb', ['-displayfd', '1', '-screen', '0', '1280x900x24', '-nolisten', 'tcp'], { stdio: ['ignore', 'pipe', 'ignore'] });
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => { xvfb.kill('SIGTERM'); reject(new Error('Xvfb gave no display within 10 s')); }, 10000);
    xvfb.stdout.on('data', (d) => {
      out += d;
      if (!out.includes('\n')) return;
      clearTimeout(timer);
      resolve({ xvfb, display: `:${out.trim()}` });
    });
    xvfb.once('exit', (code) => { clearTimeout(timer); reject(new Error(`Xvfb ended with ${code}`)); });
  });
}

// A MiniBrowser session under a private Xvfb: `wd(method, path, body)` speaks WebDriver,
// `session` is the session's id, `goto(url)` loads a page, `open(server)` the page booted against
// a test server, `js(script, args)` runs a script in it, `until(what, f, ms)` polls `f` until it
// answers something true (and returns that), `result(name, ms)` waits until the page has set
// window[name] and answers it (awaited when it is a promise), `screenshot(file)` writes a PNG,
// `stop()` ends it all.
export async function webkit_session() {
  const { xvfb, display } = await start_xvfb();
  const env = { ...process.env, DISPLAY: display, WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: '1', WEBKIT_DISABLE_COMPOSITING_MODE: '1' };
  const port = await free_port();
  const driver = spawn('/usr/bin/WebKitWebDriver', [`--port=${port}`], { env, stdio: 'ignore' });
  // A call the driver never answers fails after two minutes, so that a run stuck on one ends
  // with its step named instead of running into the suite's time limit.
  const wd = async (method, url, body) => {
    const res = await fetch(`http://127.0.0.1:${port}${url}`, {
      method, headers: { 'content-type': 'application/json' }, body: body ? JSON.stringify(body) : undefined, signal: AbortSignal.timeout(120000),
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${url}: ${JSON.stringify(json.value ?? json)}`);
    return json.value;
  };
  const end = () => { driver.kill('SIGTERM'); xvfb.kill('SIGTERM'); };
  let session = null;
  // The driver takes a moment to listen.
  for (let i = 0; ; i++) {
    try {
      session = (await wd('POST', '/session', { capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] } } } })).sessionId;
      break;
    } catch (e) {
      if (i > 40) { end(); throw e; }
      await sleep(250);
    }
  }
  const js = (script, args = []) => wd('POST', `/session/${session}/execute/sync`, { script, args });
  const goto = (url) => wd('POST', `/session/${session}/url`, { url });
  // A script that runs longer than the driver's limit fails the call: ask again until the answer
  // is there.
  const result_script = `const done = arguments[arguments.length - 1];
    const r = window[arguments[0]];
    if (r === undefined) done(null);
    else Promise.resolve(r).then((value) => done({ value }), (e) => done({ error: String(e) }));`;
  const result = async (name, ms) => {
    const r = await until(`the page's ${name}`, () => wd('POST', `/session/${session}/execute/async`, { script: result_script, args: [name] }).catch(() => null), ms, 1000);
    if ('error' in r) throw new Error(r.error);
    return r.value;
  };
  return {
    session, display, wd, js, goto,
    open: (server) => {
      const boot = encodeURIComponent(JSON.stringify({ secret: server.secret, assetSecret: server.assetSecret, platform: 'linux' }));
      return goto(`${server.base}/#quipstack-boot=${boot}`);
    },
    until: (what, f, ms = 30000) => until(what, f, ms, 200),
    result,
    screenshot: async (file) => writeFileSync(file, Buffer.from(await wd('GET', `/session/${session}/screenshot`), 'base64')),
    stop: async () => {
      await wd('DELETE', `/session/${session}`).catch(() => {});
      end();
    },
  };
}

const CONTENT_TYPES = {
  '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.woff': 'font/woff', '.wasm': 'application/wasm',
};

// Serves the files of `dir` (nothing outside it, no folder) on 127.0.0.1; answers the server,
// listening.
async function serve_folder(dir) {
  const server = createHttpServer((req, res) => {
    const p = path.join(dir, decodeURIComponent(new URL(req.url, 'http://x').pathname));
    if (!p.startsWith(dir + path.sep) || !existsSync(p) || !statSync(p).isFile()) { res.writeHead(404); res.end(); return; }
    res.writeHead(200, { 'content-type': CONTENT_TYPES[path.extname(p)] ?? 'application/octet-stream' });
    res.end(readFileSync(p));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return server;
}

// Opens `url` in a headless Chromium (`args` beside the usual flags), waits at most `ms` until the
// page has set window[name] and answers it (awaited when it is a promise). Page errors are
// printed, failed requests too, and console lines `show_console(type, text)` picks.
async function chromium_result(url, name, ms, { args = [], show_console = () => false } = {}) {
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: [...CHROMIUM_FLAGS, ...args], timeout: 60000 });
  try {
    const page = await browser.newPage();
    page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
    page.on('console', (m) => { if (show_console(m.type(), m.text())) console.log(`console: ${m.text()}`); });
    page.on('requestfailed', (q) => console.log(`request failed: ${q.url()}`));
    // A page that starts its work as it loads may keep its main thread busy for long: wait for
    // the answer only, asking seldom.
    await page.goto(url, { waitUntil: 'commit' });
    await page.waitForFunction((n) => window[n] !== undefined, name, { timeout: ms, polling: 500 });
    return await page.evaluate((n) => window[n], name);
  } finally {
    await browser.close();
  }
}

// A run of a page that needs no core: `entry` (a folder of ui/ holding an index.html, such as
// e2e/studio_draw or bench/words) built into a temporary folder and served on 127.0.0.1. Skipped
// with exit status `skip_status` when the browser is missing. Answers `url`, `result(name, ms)`
// (the page opened in Chromium, or with `webkit` in a MiniBrowser under its own Xvfb; what it
// sets as window[name], waited for at most `ms`; `chromium` holds Chromium's `args` and
// `show_console`, see chromium_result) and `stop()`, which ends the server and removes the build.
export async function page_run(entry, { webkit = false, skip_status = 77, chromium: chromium_options = {} } = {}) {
  const needs = webkit ? WEBKIT_TOOLS.map((tool) => [tool, tool]) : [[`Chromium at ${CHROMIUM}`, CHROMIUM]];
  for (const [what, file] of needs) if (!existsSync(file)) skip(`${what} is missing`, skip_status);
  const dist = mkdtempSync(path.join(tmpdir(), `quipstack-${path.basename(entry)}-`));
  build_page(dist, entry);
  const server = await serve_folder(dist);
  const url = `http://127.0.0.1:${server.address().port}/index.html`;
  const in_webkit = async (name, ms) => {
    const s = await webkit_session();
    try {
      await s.goto(url);
      return await s.result(name, ms);
    } finally {
      await s.stop();
    }
  };
  return {
    url,
    result: (name, ms) => (webkit ? in_webkit(name, ms) : chromium_result(url, name, ms, chromium_options)),
    stop: () => { server.close(); rmSync(dist, { recursive: true, force: true }); },
  };
}
