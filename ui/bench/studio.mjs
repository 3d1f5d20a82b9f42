// Runs the Studio benchmarks (bench/studio/) in Chromium, or with --webkit in WebKitGTK under
// Xvfb (through WebKitWebDriver), and prints each ratio against its baseline measured in the
// same run. Usage: node bench/studio.mjs [--webkit]
import { execFileSync, spawn } from 'node:child_process';
import { createServer as createNetServer } from 'node:net';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { CHROMIUM, CHROMIUM_FLAGS } from '../e2e/harness.mjs';

const uiRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
if (!existsSync(CHROMIUM)) { console.log('SKIP: Chromium is not installed'); process.exit(0); }
const out = mkdtempSync(path.join(tmpdir(), 'quipstack-studio-bench-'));
execFileSync(path.join(uiRoot, 'node_modules/.bin/vite'), ['build', 'bench/studio', '--bypass-lock', '--outDir', out, '--emptyOutDir', '--base', './', '--logLevel', 'warn'], { cwd: uiRoot, stdio: 'inherit' });
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.woff': 'font/woff', '.wasm': 'application/wasm' };
const server = createServer((req, res) => {
  const p = path.join(out, decodeURIComponent(new URL(req.url, 'http://x').pathname));
  if (!p.startsWith(out) || !existsSync(p) || p === out) { res.writeHead(404); res.end(); return; }
  res.writeHead(200, { 'content-type': types[path.extname(p)] ?? 'application/octet-stream' });
  res.end(readFileSync(p));
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const url = `http://127.0.0.1:${server.address().port}/index.html`;
const webkit = process.argv.includes('--webkit');

async function in_chromium() {
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: [...CHROMIUM_FLAGS, '--enable-precise-memory-info', '--js-flags=--expose-gc'] });
  try {
    const page = await browser.newPage();
    page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
    page.on('console', (m) => { if (process.env.BENCH_VERBOSE) console.log(`page: ${m.text()}`); });
    await page.goto(url, { waitUntil: 'commit' });
    await page.waitForFunction(() => window.benchResult, null, { timeout: 300000 });
    return await page.evaluate(() => window.benchResult);
  } finally {
    await browser.close();
  }
}

async function in_webkit() {
  const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
  const port = await new Promise((resolve) => { const s = createNetServer(); s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); }); });
  const display = `:${200 + Math.floor(Math.random() * 500)}`;
  const xvfb = spawn('/usr/bin/Xvfb', [display, '-screen', '0', '1280x900x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
  const env = { ...process.env, DISPLAY: display, WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: '1', WEBKIT_DISABLE_COMPOSITING_MODE: '1' };
  const driver = spawn('/usr/bin/WebKitWebDriver', [`--port=${port}`], { env, stdio: 'ignore' });
  const wd = async (method, path_, body) => {
    const res = await fetch(`http://127.0.0.1:${port}${path_}`, { method, headers: { 'content-type': 'application/json' }, body: body ? JSON.stringify(body) : undefined });
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${path_}: ${JSON.stringify(json.value ?? json)}`);
    return json.value;
  };
  let session = null;
  try {
    for (let i = 0; ; i++) {
      try {
        session = (await wd('POST', '/session', { capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] } } } })).sessionId;
        break;
      } catch (e) {
        if (i > 40) throw e;
        await new Promise((r) => setTimeout(r, 250));
      }
    }
    await wd('POST', `/session/${session}/url`, { url });
    const end = Date.now() + 600000;
    for (;;) {
      const r = await wd('POST', `/session/${session}/execute/async`, { script: 'const done = arguments[arguments.length - 1]; Promise.resolve(window.benchResult).then((r) => done(r ?? null), (e) => done({ error: String(e) }));', args: [] }).catch(() => null);
      if (r) return r;
      if (Date.now() > end) throw new Error('the benchmark did not finish');
      await new Promise((res) => setTimeout(res, 1000));
    }
  } finally {
    if (session) await wd('DELETE', `/session/${session}`).catch(() => {});
    driver.kill('SIGTERM');
    xvfb.kill('SIGTERM');
  }
}

try {
  const r = webkit ? await in_webkit() : await in_chromium();
  if (r.error) throw new Error(r.error);
  console.log(`engine: ${webkit ? 'WebKitGTK' : 'Chromium'}`);
  const e = r.export, d = r.drag, h = r.heap;
  console.log(`animated export of a busy page (100-frame GIF, two texts with effects, a shape, an edged sticker): ${e.exportMs} ms vs bare decode+write ${e.bareMs} ms, ratio ${e.ratio} (goal <= 1.5)`);
  console.log(`redraw per pointer move on a 1080x1080 page of 20 layers (one dragged): min ${d.minMs}, median ${d.medianMs} ms (p95 ${d.p95Ms}) vs plain compositing of the same layers' cached surfaces min ${d.plainMinMs}, median ${d.plainMedianMs} ms (p95 ${d.plainP95Ms}); ratio of mins ${d.minRatio}, of medians ${d.ratio} (p95 ${d.p95Ratio}) (goal <= 2; 40 alternating samples of 8 moves)`);
  console.log(`memory kept by 151 moves on a 50-layer page with two 2048² drawings: ${(h.afterMovesBytes / 1e6).toFixed(1)} MB vs the page alone ${(h.pageBytes / 1e6).toFixed(1)} MB, ratio ${h.ratio} (goal <= 2)`);
  console.log(`300 strokes: ${h.strokesKept} kept, ${(h.strokeBytes / 1e6).toFixed(1)} MB of drawings held by the history alone (bound ${(h.bound / 1e6).toFixed(1)} MB): ${h.withinBound ? 'within' : 'OVER'}`);
} finally {
  server.close();
  rmSync(out, { recursive: true, force: true });
}
