// Runs the Studio benchmarks (bench/studio/) in Chromium and prints each ratio against its
// baseline measured in the same run. Usage: node bench/studio.mjs
import { execFileSync } from 'node:child_process';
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
execFileSync(path.join(uiRoot, 'node_modules/.bin/vite'), ['build', 'bench/studio', '--outDir', out, '--emptyOutDir', '--base', './', '--logLevel', 'warn'], { cwd: uiRoot, stdio: 'inherit' });
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.woff': 'font/woff', '.wasm': 'application/wasm' };
const server = createServer((req, res) => {
  const p = path.join(out, decodeURIComponent(new URL(req.url, 'http://x').pathname));
  if (!p.startsWith(out) || !existsSync(p) || p === out) { res.writeHead(404); res.end(); return; }
  res.writeHead(200, { 'content-type': types[path.extname(p)] ?? 'application/octet-stream' });
  res.end(readFileSync(p));
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: [...CHROMIUM_FLAGS, '--enable-precise-memory-info', '--js-flags=--expose-gc'] });
try {
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  page.on('console', (m) => { if (process.env.BENCH_VERBOSE) console.log(`page: ${m.text()}`); });
  await page.goto(`http://127.0.0.1:${server.address().port}/index.html`, { waitUntil: 'commit' });
  await page.waitForFunction(() => window.benchResult, null, { timeout: 300000 });
  const r = await page.evaluate(() => window.benchResult);
  const e = r.export, d = r.drag, h = r.heap;
  console.log(`animated export of a busy page (100-frame GIF, two texts with effects, a shape, an edged sticker): ${e.exportMs} ms vs bare decode+write ${e.bareMs} ms, ratio ${e.ratio} (goal <= 1.5)`);
  console.log(`redraw per pointer move on a 1080x1080 page of 20 layers: median ${d.medianMs} ms (p95 ${d.p95Ms}) vs plain compositing ${d.plainMedianMs} ms (p95 ${d.plainP95Ms}), ratio ${d.ratio} (p95 ${d.p95Ratio}) (goal <= 2)`);
  console.log(`memory kept by 151 moves on a 50-layer page with two 2048² drawings: ${(h.afterMovesBytes / 1e6).toFixed(1)} MB vs the page alone ${(h.pageBytes / 1e6).toFixed(1)} MB, ratio ${h.ratio} (goal <= 2)`);
  console.log(`300 strokes: ${h.strokesKept} kept, ${(h.strokeBytes / 1e6).toFixed(1)} MB of drawings held by the history alone (bound ${(h.bound / 1e6).toFixed(1)} MB): ${h.withinBound ? 'within' : 'OVER'}`);
} finally {
  await browser.close();
  server.close();
  rmSync(out, { recursive: true, force: true });
}
