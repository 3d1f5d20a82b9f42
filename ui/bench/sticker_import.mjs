// Sticker import benchmark (not run in CI): node bench/sticker_import.mjs <quipstack-test-server> [stickers]
// The import of 200 stickers (half templates with outline and shadow, half with words) from a
// local Zephora stand-in into the real core, against a bare fetch, decode, PNG encode and ingest
// of the same pictures in the same run (goal: at most 3x).
import { mkdtempSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { open_window, start_browser, start_server } from '../e2e/harness.mjs';
import { png } from '../e2e/fixtures.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const bin = process.argv[2] || process.env.QUIPSTACK_TEST_SERVER;
const count = Number(process.argv[3] || 200);
if (!bin) {
  console.log('usage: node bench/sticker_import.mjs <quipstack-test-server> [stickers]');
  process.exit(2);
}
const out = mkdtempSync(path.join(tmpdir(), 'quipstack-bench-stickers-'));
await build({
  root, logLevel: 'error', configFile: false,
  build: { outDir: out, emptyOutDir: true, lib: { entry: 'bench/sticker_import_entry.ts', formats: ['es'], fileName: () => 'bench.js' } },
});
writeFileSync(path.join(out, 'index.html'), '<!doctype html><meta charset="utf-8"><script type="module" src="bench.js"></script>');

const pictures = Array.from({ length: count }, (_, i) => png(256, 256, [(i * 37) % 256, (i * 91) % 256, (i * 53) % 256]));
const stickers = pictures.map((_, i) => (i % 2 === 0
  ? { id: `t${i}`, name: `Template ${i}`, src: `/p/${i}.png`, tags: ['bench'], template: { artwork: { x: 0.5, y: 0.5, scale: 1 },
      effects: [{ kind: 'outline', width: 8, color: '#ffffff' }, { kind: 'shadow', dx: 0, dy: 5, blur: 10, color: 'rgba(0,0,0,.35)' }],
      blurbs: [{ id: 'b', shape: 'none', x: 0.5, y: 0.85, w: 0.8 }] } }
  : { id: `w${i}`, name: `Worded ${i}`, src: `/p/${i}.png`, tags: [], text: `words ${i}`, template: { artwork: { x: 0.5, y: 0.45, scale: 0.8 },
      effects: [{ kind: 'outline', width: 6, color: '#ffffff' }], blurbs: [{ id: 'b', shape: 'rounded', x: 0.5, y: 0.85, w: 0.7 }] } }));
const zephora = createServer((req, res) => {
  const url = new URL(req.url, 'http://x');
  const send = (body, headers = {}) => {
    const bytes = Buffer.isBuffer(body) ? body : Buffer.from(JSON.stringify(body));
    res.writeHead(200, { 'content-length': bytes.length, ...headers });
    res.end(bytes);
  };
  if (url.pathname === '/api/auth/verify') return send({}, { 'set-cookie': 'zephora_session=b; Path=/' });
  if (url.pathname === '/api/auth/request') return send({});
  if (url.pathname === '/api/collections') return send({ collections: [] });
  if (url.pathname === '/api/stickers') return send({ stickers });
  const m = /^\/p\/(\d+)\.png$/.exec(url.pathname);
  if (m) return send(pictures[Number(m[1])]);
  res.writeHead(404);
  res.end();
});
await new Promise((r) => zephora.listen(0, '127.0.0.1', r));

const server = await start_server(path.resolve(bin), out);
const context = await start_browser(out);
try {
  const page = await open_window(context, server, 'main');
  await page.waitForFunction(() => !!window.bench);
  const r = await page.evaluate((z) => window.bench.sticker_bench(window.__QUIPSTACK__, z), `http://127.0.0.1:${zephora.address().port}`);
  console.log(`import of ${r.stickers} stickers: ${r.ours.toFixed(0)} ms; bare fetch, decode, encode and ingest ${r.bare.toFixed(0)} ms; ratio ${(r.ours / r.bare).toFixed(2)}× (goal ≤ 3×)`);
} finally {
  await context.close();
  server.stop();
  zephora.close();
}
