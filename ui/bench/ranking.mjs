// Ranking benchmark (not run in CI): node bench/ranking.mjs [sizes...]
// For 10,000 and 100,000 seeded memes, each query is typed one key at a time; every keystroke
// is one ranking with nothing remembered about earlier words. Prints the median and p95 per
// keystroke and their ratio against a bare lower-cased substring scan of the same texts in
// the same run (goal: at most 3x). Also index build, update after one change, and bootstrap
// decode.
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { build } from 'vite';

// The ranking code is bundled as it ships, then loaded natively.
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const out = mkdtempSync(path.join(tmpdir(), 'quipstack-bench-'));
await build({
  root, logLevel: 'error', configFile: false,
  build: { ssr: true, outDir: out, emptyOutDir: true, rollupOptions: { input: { search_index: 'src/search/search_index.ts', query: 'src/search/query.ts' } } },
});
const { SearchIndex } = await import(pathToFileURL(path.join(out, 'search_index.js')).href);
const { parse_search_query } = await import(pathToFileURL(path.join(out, 'query.js')).href);

function rng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const WORDS = ('cat dog monday friday mood reaction happy sad angry dinosaur pizza office boss meeting coffee sleep weekend party dance ' +
  'crying laughing screaming thinking smug surprised confused bored tired excited nervous awkward cringe wholesome cursed blessed ' +
  'drake distracted boyfriend stonks galaxy brain doge frog wojak chad pepe spongebob kermit yoda shrek morty homer').split(' ');

function library(n, seed) {
  const r = rng(seed);
  const pick = () => WORDS[Math.floor(r() * WORDS.length)] + (r() < 0.3 ? Math.floor(r() * 100) : '');
  const kinds = ['image', 'gif', 'video', 'sticker'];
  return Array.from({ length: n }, (_, i) => {
    const title = Array.from({ length: 1 + Math.floor(r() * 4) }, pick).join(' ');
    return {
      id: `m${i}`, sha256: '', kind: kinds[Math.floor(r() * 4)], mime: '', ext: 'png', bytes: 1000, width: 10, height: 10,
      title: title[0].toUpperCase() + title.slice(1), slug: r() < 0.5 ? title.replace(/ /g, '-') : '', sourceUrl: null,
      template: r() < 0.1 ? '{}' : null, parentId: null, favorite: r() < 0.1, useCount: Math.floor(r() * 5), lastUsedAt: null,
      ownerId: null, ownerName: r() < 0.1 ? 'Sam Person' : null, thumb: null, dirty: false, createdAt: i, updatedAt: i,
      foundText: r() < 0.5 ? Array.from({ length: 6 }, pick).join(' ') : null, suggestion: null, describedAt: null,
      tags: [...new Set(Array.from({ length: Math.floor(r() * 4) }, pick))].sort(), binders: [], path: `/m/${i}.png`,
    };
  });
}

const QUERIES = [
  ['1-letter prefix', 'c'],
  ['3-letter prefix', 'cat'],
  ['4 letters, no match', 'zqxw'],
  ['5 letters, no match', 'zqxwv'],
  ['8 letters, no match', 'zqxwvbnm'],
  ['8-letter typo', 'dinosuar'],
  ['two words', 'happy cat'],
  ['#ca', '#ca'],
  ['/g', '/g'],
];

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * 0.95))];
const time = (f) => { const t = performance.now(); f(); return performance.now() - t; };

const sizes = process.argv.slice(2).map(Number).filter(Boolean);
for (const n of sizes.length ? sizes : [10_000, 100_000]) {
  const memes = library(n, 42);
  const index = new SearchIndex();
  const buildMs = time(() => index.entries(memes));
  // The baseline: the same texts, lower-cased once, scanned for the typed words.
  const texts = memes.map((m) => [m.title, m.slug, m.tags.join(' '), m.foundText ?? '', m.ownerName ?? ''].join(' ').toLowerCase());
  const scan = (q) => {
    const words = parse_search_query(q).words;
    const w = words.length ? words : [q.replace(/^[#/]+/, '')];
    let hits = 0;
    for (const t of texts) if (w.every((x) => t.includes(x))) hits++;
    return hits;
  };
  console.log(`\n${n.toLocaleString('en')} memes: index build ${buildMs.toFixed(1)} ms`);
  const rounds = n >= 100_000 ? 5 : 20;
  for (const [label, q] of QUERIES) {
    const rankT = [], scanT = [];
    for (let r = 0; r < rounds; r++) {
      for (let k = 1; k <= q.length; k++) {
        const typed = q.slice(0, k);
        index.forgetWords();
        rankT.push(time(() => index.rank(memes, typed, null)));
        scanT.push(time(() => scan(typed)));
      }
    }
    const ratio = median(rankT) / Math.max(1e-3, median(scanT));
    console.log(`  ${label.padEnd(22)} rank median ${median(rankT).toFixed(2).padStart(7)} ms  p95 ${p95(rankT).toFixed(2).padStart(7)} ms | scan median ${median(scanT).toFixed(2).padStart(6)} ms | ratio ${ratio.toFixed(2)}${ratio <= 3 ? '' : '  (above 3x)'}`);
  }
  // A reload: every record is a new object, one of them changed.
  const reload = memes.map((m, i) => (i === 7 ? { ...m, title: 'Changed title', updatedAt: m.updatedAt + 1 } : { ...m }));
  const before = index.built;
  const updateMs = time(() => index.entries(reload));
  console.log(`  reload with one change: ${updateMs.toFixed(1)} ms, ${index.built - before} meme(s) re-indexed`);
  const json = JSON.stringify({ memes, binders: [], settings: {}, mediaDir: '/m', thumbsDir: '/t', platform: 'linux' });
  const decodeMs = time(() => JSON.parse(json));
  console.log(`  bootstrap decode: ${decodeMs.toFixed(1)} ms for ${(json.length / 1048576).toFixed(1)} MB`);
}
