// Bootstrap decode benchmark (not run in CI):
//   node bench/bootstrap_decode.mjs [small] [large] [--webkit] [--rounds=N]
// The library window's answer to `bootstrap` for 10,000 and 100,000 memes (5 tags each, one and a
// half binder memberships each) in both of its forms: the meme list as records ("list", what the
// command answers without `form`) and in columns ("columns", what the page asks for; see
// src/bridge/meme_columns.ts). Each is decoded as the page decodes it: the bytes to text, JSON,
// and the columns read back into records; then the window's first derivations (tag counts, the
// current view, the default order, the selection's ids) run over the records.
//
// Without --webkit everything runs here (V8). With --webkit the same answer bytes are served to
// a page in WebKitGTK's MiniBrowser under a private Xvfb, which fetches them as the window does
// (POST, `response.json()`) and reads them into records: the time from the answer's headers to
// the records, which is what the start-up trace shows as "bootstrap answer arriving" to
// "bootstrap decoded". The forms alternate within each round; min and median are printed with
// the growth for ten times the library (linear = 10).
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { build } from 'vite';
import { columns, library } from './library_fixture.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const argv = process.argv.slice(2);
const webkit = argv.includes('--webkit');
const rounds = Number((argv.find((a) => a.startsWith('--rounds=')) ?? '').slice(9)) || (webkit ? 5 : 7);
const args = argv.filter((a) => !a.startsWith('--')).map(Number).filter(Boolean);
const sizes = [args[0] ?? 10_000, args[1] ?? 100_000];

const out = mkdtempSync(path.join(tmpdir(), 'quipstack-bench-'));
let mods;
let columnsSource;
try {
  await build({
    root, logLevel: 'error', configFile: false,
    build: {
      ssr: true, outDir: out, emptyOutDir: true,
      rollupOptions: { input: { ranking: 'src/search/ranking.ts', views: 'src/lib/views.ts', columns: 'src/bridge/meme_columns.ts' } },
    },
  });
  const load = (name) => import(pathToFileURL(path.join(out, `${name}.js`)).href);
  mods = { ranking: await load('ranking'), views: await load('views'), columns: await load('columns') };
  columnsSource = readFileSync(path.join(out, 'columns.js'), 'utf8');
} finally {
  rmSync(out, { recursive: true, force: true });
}
const { count_tags, rank_memes } = mods.ranking;
const { filter_view } = mods.views;
const { read_bootstrap } = mods.columns;

async function answers(n) {
  const lib = library(n);
  const list = new TextEncoder().encode(JSON.stringify(lib));
  const cols = new TextEncoder().encode(JSON.stringify({ ...lib, memes: columns(lib.memes, lib.mediaDir) }));
  // The decoded columns must give the very records of the list.
  if (JSON.stringify(await read_bootstrap(JSON.parse(new TextDecoder().decode(cols)))) !== JSON.stringify(lib)) {
    throw new Error('the columns do not read back into the same records');
  }
  return { list, columns: cols };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const min = (xs) => Math.min(...xs);
const ms = (v) => v.toFixed(1).padStart(8);
const FORMS = ['list', 'columns'];

// ---- here (V8) ----

async function run_here() {
  const time = async (f) => { const t = performance.now(); const v = await f(); return [performance.now() - t, v]; };
  const STEPS = [
    ['decode', (bytes) => read_bootstrap(JSON.parse(new TextDecoder().decode(bytes)))],
    ['tag counts', (d) => count_tags(d.memes)],
    ['current view (everything)', (d) => filter_view(d.memes, { kind: 'all' })],
    ['default order (no query)', (d) => rank_memes(d.memes, '', null)],
    ['selection ids', (d) => new Set(d.memes.map((m) => m.id))],
  ];
  const results = [];
  for (const n of sizes) {
    const bytes = await answers(n);
    const t = Object.fromEntries(FORMS.map((f) => [f, STEPS.map(() => [])]));
    for (let r = 0; r < rounds; r++) {
      for (const form of FORMS) {
        let data = null;
        for (const [k, [, f]] of STEPS.entries()) {
          const [took, v] = await time(() => f(k === 0 ? bytes[form] : data));
          if (k === 0) data = v;
          t[form][k].push(took);
        }
      }
    }
    console.log(`\n${n.toLocaleString('en')} memes, ${rounds} rounds (V8):`);
    for (const form of FORMS) {
      console.log(`  ${form}: ${(bytes[form].length / 1e6).toFixed(1)} MB`);
      STEPS.forEach(([label], k) => console.log(`    ${label.padEnd(28)} min ${ms(min(t[form][k]))} ms  median ${ms(median(t[form][k]))} ms`));
    }
    results.push(t);
  }
  const scale = sizes[1] / sizes[0];
  console.log(`\ngrowth for ${scale}x the memes (linear = ${scale}), median (min):`);
  for (const form of FORMS) {
    STEPS.forEach(([label], k) => {
      const [a, b] = [results[0][form][k], results[1][form][k]];
      console.log(`  ${form.padEnd(8)} ${label.padEnd(28)} ${(median(b) / median(a)).toFixed(1).padStart(5)} (${(min(b) / min(a)).toFixed(1)})`);
    });
  }
}

// ---- WebKitGTK ----

const PAGE = `<!doctype html><meta charset="utf-8"><title>bootstrap decode</title><body><script type="module">
import { read_bootstrap } from '/columns.js';
window.decode = async (n, form) => {
  const res = await fetch('/answer/' + form + '/' + n, { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{}' });
  const t = performance.now();
  const data = await read_bootstrap(await res.json());
  const took = performance.now() - t;
  if (data.memes.length !== n) throw new Error('short answer');
  return took;
};
window.ready = true;
</script>`;

async function run_webkit() {
  const { webkit_session, sleep } = await import('../e2e/harness.mjs');
  const bodies = new Map();
  const server = http.createServer((req, res) => {
    const m = req.url.match(/^\/answer\/(\w+)\/(\d+)$/);
    if (m) {
      const body = bodies.get(Number(m[2]))[m[1]];
      res.writeHead(200, { 'content-type': 'application/json', 'content-length': body.length });
      res.end(body);
    } else if (req.url === '/columns.js') {
      res.writeHead(200, { 'content-type': 'text/javascript' });
      res.end(columnsSource);
    } else {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end(PAGE);
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const s = await webkit_session();
  const results = [];
  try {
    await s.goto(`http://127.0.0.1:${server.address().port}/`);
    await s.until('the page', () => s.js('return window.ready === true'));
    for (const n of sizes) {
      const bytes = await answers(n);
      bodies.set(n, bytes);
      const t = { list: [], columns: [] };
      for (let r = 0; r < rounds; r++) {
        for (const form of FORMS) {
          await s.js('window.took = null; window.decode(arguments[0], arguments[1]).then((v) => { window.took = v; }, (e) => { window.took = String(e); }); return 1;', [n, form]);
          const took = await s.until('the decode', () => s.js('return window.took'), 600000);
          if (typeof took !== 'number') throw new Error(took);
          t[form].push(took);
          await sleep(300);  // lets the engine collect the last answer before the next one
        }
      }
      console.log(`\n${n.toLocaleString('en')} memes, ${rounds} rounds (WebKitGTK, answer's headers to records):`);
      for (const form of FORMS) {
        console.log(`  ${form.padEnd(8)} ${(bytes[form].length / 1e6).toFixed(1).padStart(5)} MB  min ${ms(min(t[form]))} ms  median ${ms(median(t[form]))} ms`);
      }
      results.push(t);
    }
  } finally {
    await s.stop();
    server.close();
  }
  const scale = sizes[1] / sizes[0];
  console.log(`\ngrowth for ${scale}x the memes (linear = ${scale}), median (min):`);
  for (const form of FORMS) {
    const [a, b] = [results[0][form], results[1][form]];
    console.log(`  ${form.padEnd(8)} ${(median(b) / median(a)).toFixed(1).padStart(5)} (${(min(b) / min(a)).toFixed(1)})`);
  }
  console.log(`columns against list, median: ${sizes.map((n, i) => `${n.toLocaleString('en')}: ${(median(results[i].columns) / median(results[i].list)).toFixed(2)}`).join(', ')}`);
}

if (webkit) await run_webkit();
else await run_here();
