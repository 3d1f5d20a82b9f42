// Studio tools benchmark (not run in CI): node bench/studio_tools.mjs [--webkit] [test-server]
// In Chromium (or with --webkit in WebKitGTK under Xvfb), each against a baseline measured in
// the same run, 7 alternating rounds of each, min and median:
// - encode_gif of 120 frames at 400 × 400 with top and bottom words, against a bare
//   quantise-and-write of the same finished frames' pixels (the words drawn on them, in memory)
//   (goal ≤ 1.3×);
// - video assembly per frame (36 frames of a 640 × 360 MP4 at 400 × 226), against a bare loop
//   seeking its own video element and drawing each frame onto a kept surface of the same size
//   (goal ≤ 1.2×);
// - a brush stamp on a 2048 × 2048 still (edit, final plane, stage), median and p95, against one
//   full-frame putImageData of it (goal: below it);
// - with the test server (argument or QUIPSTACK_TEST_SERVER): steal_quickly on a 100-frame GIF,
//   against the time spent inside its core calls (goal ≤ 1.3×).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { build } from 'vite';
import { CHROMIUM, CHROMIUM_FLAGS, open_window, start_browser, start_server, webkit_session } from '../e2e/harness.mjs';
import { make_stealer_models } from '../e2e/stealer_models.mjs';
import { existsSync } from 'node:fs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const out = mkdtempSync(path.join(tmpdir(), 'quipstack-bench-studio-'));
await build({
  root, logLevel: 'error', configFile: false,
  build: { outDir: out, emptyOutDir: true, lib: { entry: 'bench/studio_tools_entry.ts', formats: ['es'], fileName: () => 'bench.js' } },
});
writeFileSync(path.join(out, 'index.html'), '<!doctype html><meta charset="utf-8"><script type="module" src="bench.js"></script>');
const mp4 = path.join(out, 'clip.mp4');
execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=640x360:rate=30', '-t', '4', '-pix_fmt', 'yuv420p', '-c:v', 'libx264', mp4]);
const types = { '.html': 'text/html', '.js': 'text/javascript', '.mp4': 'video/mp4' };
const http = createServer((req, res) => {
  const file = path.join(out, path.basename(new URL(req.url, 'http://x').pathname) || 'index.html');
  try {
    const body = readFileSync(file);
    const type = types[path.extname(file)] ?? 'application/octet-stream';
    // WebKitGTK's media player reads a video in ranges and gives up on a server without them.
    const range = /^bytes=(\d+)-(\d*)$/.exec(req.headers.range ?? '');
    if (range) {
      const a = Number(range[1]), b = range[2] ? Math.min(Number(range[2]), body.length - 1) : body.length - 1;
      res.writeHead(206, { 'content-type': type, 'accept-ranges': 'bytes', 'content-range': `bytes ${a}-${b}/${body.length}`, 'content-length': b - a + 1 });
      res.end(body.subarray(a, b + 1));
      return;
    }
    res.writeHead(200, { 'content-type': type, 'accept-ranges': 'bytes', 'content-length': body.length });
    res.end(body);
  } catch { res.writeHead(404); res.end(); }
});
await new Promise((r) => http.listen(0, '127.0.0.1', r));
const base = `http://127.0.0.1:${http.address().port}`;
const webkit = process.argv.includes('--webkit');
const sorted = (a) => [...a].sort((x, y) => x - y);
const median = (a) => sorted(a)[Math.floor(a.length / 2)];
const min = (a) => sorted(a)[0];
const report = (what, baseline, r, unit, goal) => {
  const f = (x) => x.toFixed(unit === 'ms a frame' ? 2 : 0);
  console.log(`${what}: min ${f(min(r.ours))}, median ${f(median(r.ours))} ${unit}; baseline (${baseline}) min ${f(min(r.bare))}, median ${f(median(r.bare))}; ratio of mins ${(min(r.ours) / min(r.bare)).toFixed(2)}×, of medians ${(median(r.ours) / median(r.bare)).toFixed(2)}× (goal ≤ ${goal}×; ${r.ours.length} alternating rounds)`);
};

// Runs `name` of window.bench with `arg` in the engine and answers its result.
async function in_chromium(calls) {
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS });
  try {
    const page = await browser.newPage();
    page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
    await page.goto(`${base}/index.html`);
    await page.waitForFunction(() => !!window.bench);
    const out = {};
    for (const [name, arg] of calls) out[name] = await page.evaluate(([n, a]) => window.bench[n](a), [name, arg]);
    return out;
  } finally {
    await browser.close();
  }
}
async function in_webkit(calls) {
  const b = await webkit_session();
  try {
    await b.goto(`${base}/index.html`);
    await b.until('the benchmark page', () => b.js('return !!window.bench'), 30000);
    const out = {};
    for (const [name, arg] of calls) {
      await b.js('const [n, a] = arguments; window.__r = null; Promise.resolve().then(() => window.bench[n](a)).then((r) => { window.__r = { r }; }, (e) => { window.__r = { e: String(e) }; }); return 1;', [name, arg ?? null]);
      const r = await b.until(name, () => b.js('return window.__r'), 900000);
      if (r.e) throw new Error(`${name}: ${r.e}`);
      out[name] = r.r;
    }
    return out;
  } finally {
    await b.stop();
  }
}
try {
  const calls = [['gif_bench'], ['video_bench', `${base}/clip.mp4`], ['brush_bench']];
  const r = webkit ? await in_webkit(calls) : await in_chromium(calls);
  console.log(`engine: ${webkit ? 'WebKitGTK' : 'Chromium'}`);
  report(`encode_gif of ${r.gif_bench.frames} frames at 400² with words`, 'the finished frames\' pixels in memory, quantised and written', r.gif_bench, 'ms', 1.3);
  report(`video assembly of ${r.video_bench.frames} frames`, 'seek its own video and draw each frame onto a kept surface', r.video_bench, 'ms a frame', 1.2);
  const brush = r.brush_bench;
  console.log(`brush stamp on 2048²: median ${brush.median.toFixed(2)} ms, p95 ${brush.p95.toFixed(2)} ms; one full putImageData ${brush.base.toFixed(2)} ms (goal: below it)`);
} finally {
  http.close();
}

const bin = process.argv.slice(2).find((a) => !a.startsWith('--')) || process.env.QUIPSTACK_TEST_SERVER;
if (bin && existsSync(bin)) {
  const server = await start_server(path.resolve(bin), out);
  make_stealer_models(path.join(server.data, 'models'));
  const context = await start_browser(out);
  try {
    const page = await open_window(context, server, 'main');
    await page.waitForFunction(() => !!window.bench);
    const r = await page.evaluate(() => window.bench.steal_bench(window.__QUIPSTACK__));
    console.log(`steal_quickly on a 100-frame GIF (${r.kind}): ${r.total.toFixed(0)} ms; its core calls ${r.core.toFixed(0)} ms; ratio ${(r.total / r.core).toFixed(2)}× (goal ≤ 1.3×)`);
  } finally {
    await context.close();
    server.stop();
  }
} else {
  console.log('steal_quickly: skipped (give the test server binary to run it)');
}
