// Studio tools benchmark (not run in CI): node bench/studio_tools.mjs
// In Chromium, each against a baseline measured in the same run:
// - encode_gif of 240 frames at 400 × 400 with top and bottom words, against a bare
//   quantise-and-write of the same frames (goal ≤ 1.3×);
// - video assembly per frame, against a bare seek-and-draw loop on the same file (goal ≤ 1.2×);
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
import { CHROMIUM, CHROMIUM_FLAGS, open_window, start_browser, start_server } from '../e2e/harness.mjs';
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
    res.writeHead(200, { 'content-type': types[path.extname(file)] ?? 'application/octet-stream' });
    res.end(body);
  } catch { res.writeHead(404); res.end(); }
});
await new Promise((r) => http.listen(0, '127.0.0.1', r));
const base = `http://127.0.0.1:${http.address().port}`;
const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS });
try {
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  await page.goto(`${base}/index.html`);
  await page.waitForFunction(() => !!window.bench);
  const gif = await page.evaluate(() => window.bench.gif_bench());
  console.log(`encode_gif 240 × 400² with words: ${gif.ours.toFixed(0)} ms; bare quantise-and-write ${gif.bare.toFixed(0)} ms; ratio ${(gif.ours / gif.bare).toFixed(2)}× (goal ≤ 1.3×)`);
  const video = await page.evaluate((u) => window.bench.video_bench(u), `${base}/clip.mp4`);
  console.log(`video assembly: ${video.ours.toFixed(1)} ms a frame; bare seek-and-draw ${video.bare.toFixed(1)} ms; ratio ${(video.ours / video.bare).toFixed(2)}× (goal ≤ 1.2×)`);
  const brush = await page.evaluate(() => window.bench.brush_bench());
  console.log(`brush stamp on 2048²: median ${brush.median.toFixed(2)} ms, p95 ${brush.p95.toFixed(2)} ms; one full putImageData ${brush.base.toFixed(2)} ms (goal: below it)`);
} finally {
  await browser.close();
  http.close();
}

const bin = process.argv[2] || process.env.QUIPSTACK_TEST_SERVER;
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
