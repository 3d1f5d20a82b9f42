// Runs the words-on-media benchmarks (bench/words/) in Chromium and prints each ratio against
// its baseline measured in the same run. Usage: node bench/words.mjs
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { CHROMIUM, CHROMIUM_FLAGS } from '../e2e/harness.mjs';

const uiRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
if (!existsSync(CHROMIUM)) {
  console.log('SKIP: Chromium is not installed');
  process.exit(0);
}
const out = mkdtempSync(path.join(tmpdir(), 'quipstack-words-bench-'));
execFileSync(path.join(uiRoot, 'node_modules/.bin/vite'), ['build', 'bench/words', '--outDir', out, '--emptyOutDir', '--base', './', '--logLevel', 'warn'], { cwd: uiRoot, stdio: 'inherit' });
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.woff': 'font/woff' };
const server = createServer((req, res) => {
  const p = path.join(out, decodeURIComponent(new URL(req.url, 'http://x').pathname));
  if (!p.startsWith(out) || !existsSync(p) || p === out) { res.writeHead(404); res.end(); return; }
  res.writeHead(200, { 'content-type': types[path.extname(p)] ?? 'application/octet-stream' });
  res.end(readFileSync(p));
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS, timeout: 60000 });
try {
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  page.on('console', (m) => { if (m.type() === 'error' || m.text().startsWith('bench:')) console.log(`console: ${m.text()}`); });
  page.on('requestfailed', (q) => console.log(`request failed: ${q.url()}`));
  // The run starts as the page loads and keeps its main thread busy: wait for the result only.
  await page.goto(`http://127.0.0.1:${server.address().port}/index.html`, { waitUntil: 'commit' });
  await page.waitForFunction(() => window.benchResult !== undefined, null, { timeout: 300000, polling: 500 });
  const r = await page.evaluate(() => window.benchResult);
  for (const name of ['ImageDecoder', 'fallback']) {
    if (!r[name]) continue;
    const x = r[name];
    console.log(`words on a 100-frame 480x270 GIF (${name}): ${x.wordsMs} ms vs bare decode+encode ${x.bareMs} ms, ratio ${x.ratio} (goal <= 1.5)`);
  }
  const p = r.preview;
  console.log(`preview redraw per keystroke (900 px, ratio 2): median ${p.medianMs} ms, p95 ${p.p95Ms} ms; laying out afresh ${p.afreshMedianMs} ms, ratio ${p.ratio} (goal median <= 16 ms)`);
} finally {
  await browser.close();
  server.close();
  rmSync(out, { recursive: true, force: true });
}
