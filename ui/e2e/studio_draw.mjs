// Drawing checks of the Studio renderer in Chromium: builds the test-only page e2e/studio_draw/
// and reports each check. Needs no core. Usage: node e2e/studio_draw.mjs. Exit 77 = skipped.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { CHROMIUM, CHROMIUM_FLAGS } from './harness.mjs';

const uiRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
if (!existsSync(CHROMIUM)) { console.log('SKIP: Chromium is not installed'); process.exit(77); }
const out = mkdtempSync(path.join(tmpdir(), 'quipstack-studio-draw-'));
execFileSync(path.join(uiRoot, 'node_modules/.bin/vite'), ['build', 'e2e/studio_draw', '--outDir', out, '--emptyOutDir', '--base', './', '--logLevel', 'warn'], { cwd: uiRoot, stdio: 'inherit' });
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.woff': 'font/woff', '.wasm': 'application/wasm' };
const server = createServer((req, res) => {
  const p = path.join(out, decodeURIComponent(new URL(req.url, 'http://x').pathname));
  if (!p.startsWith(out) || !existsSync(p) || p === out) { res.writeHead(404); res.end(); return; }
  res.writeHead(200, { 'content-type': types[path.extname(p)] ?? 'application/octet-stream' });
  res.end(readFileSync(p));
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS });
let failed = 0;
try {
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
  await page.waitForFunction(() => window.checkResults, null, { timeout: 60000 });
  const results = await page.evaluate(() => window.checkResults);
  for (const r of results) {
    console.log(`${r.ok ? 'ok  ' : 'FAIL'} ${r.name}${r.ok ? '' : ` — ${r.detail}`}`);
    if (!r.ok) failed++;
  }
  console.log(`${results.length - failed}/${results.length} drawing checks passed`);
} finally {
  await browser.close();
  server.close();
  rmSync(out, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
