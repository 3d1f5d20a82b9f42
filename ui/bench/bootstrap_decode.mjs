// Bootstrap decode benchmark (not run in CI): node bench/bootstrap_decode.mjs [small] [large]
// The library window's answer to `bootstrap` for 10,000 and 100,000 memes (5 tags each, one and a
// half binder memberships each), as bytes the way the bridge sends them: decoded as the page
// decodes a response (UTF-8 to text, then JSON), and turned into what the window draws first
// (tag counts, the rail's counts, the current view, the default order, the selection's ids).
// Each step is timed several times (min and median) at both sizes and printed with its growth
// for ten times the library (linear = 10).
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { build } from 'vite';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const out = mkdtempSync(path.join(tmpdir(), 'quipstack-bench-'));
let mods;
try {
  await build({
    root, logLevel: 'error', configFile: false,
    build: { ssr: true, outDir: out, emptyOutDir: true, rollupOptions: { input: { ranking: 'src/search/ranking.ts', views: 'src/lib/views.ts' } } },
  });
  mods = {
    ranking: await import(pathToFileURL(path.join(out, 'ranking.js')).href),
    views: await import(pathToFileURL(path.join(out, 'views.js')).href),
  };
} finally {
  rmSync(out, { recursive: true, force: true });
}
const { count_tags, rank_memes } = mods.ranking;
const { filter_view } = mods.views;

// The answer's text as the bridge writes it: every key of every meme, in its order.
function answer(n) {
  const binders = Array.from({ length: 40 }, (_, b) => ({
    id: `binder-${b}`, name: `Binder ${b}`, emoji: '', shared: false, ownerId: null, inviteCode: null, members: [],
    cursor: 0, position: b, createdAt: 0, count: 0,
  }));
  const memes = [];
  for (let i = n - 1; i >= 0; i--) {
    const tags = [...new Set(Array.from({ length: 5 }, (_, t) => `tag${(i * 7 + t * 131) % 5000}`))].sort();
    const inb = i % 2 === 0 ? [`binder-${i % 40}`, `binder-${(i + 17) % 40}`] : [`binder-${i % 40}`];
    const sha = i.toString(16).padStart(64, '0');
    memes.push({
      id: `00000000-0000-4000-8000-${i.toString(16).padStart(12, '0')}`, sha256: sha, kind: 'image', mime: 'image/png',
      ext: 'png', bytes: 50000 + i, width: 640, height: 480, title: `Meme number ${i}`, slug: `meme-number-${i}`,
      sourceUrl: `https://example.com/m/${i}`, template: null, parentId: null, favorite: false, useCount: 0,
      lastUsedAt: null, ownerId: null, ownerName: null, thumb: null, dirty: false, createdAt: 1700000000000 + i,
      updatedAt: 1700000000000 + i, foundText: null, suggestion: null, describedAt: null, tags, binders: inb,
      path: `/home/someone/.local/share/app.quipstack/media/${sha.slice(0, 2)}/${sha}.png`,
    });
  }
  const text = JSON.stringify({ memes, binders, settings: { theme: 'system' }, mediaDir: '/m', thumbsDir: '/t', platform: 'linux' });
  return new TextEncoder().encode(text);
}

const time = (f) => { const t = performance.now(); const v = f(); return [performance.now() - t, v]; };
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const min = (xs) => Math.min(...xs);

const STEPS = [
  ['decode (UTF-8 text, JSON)', (bytes) => JSON.parse(new TextDecoder().decode(bytes))],
  ['tag counts', (d) => count_tags(d.memes)],
  ['current view (everything)', (d) => filter_view(d.memes, { kind: 'all' })],
  ['default order (no query)', (d) => rank_memes(d.memes, '', null)],
  ['selection ids', (d) => new Set(d.memes.map((m) => m.id))],
];

const args = process.argv.slice(2).map(Number).filter(Boolean);
const sizes = [args[0] ?? 10_000, args[1] ?? 100_000];
const results = [];
for (const n of sizes) {
  const bytes = answer(n);
  const rounds = 7;
  const t = STEPS.map(() => []);
  const all = [];
  for (let r = 0; r < rounds; r++) {
    let data = bytes;
    let whole = 0;
    STEPS.forEach(([, f], k) => {
      const input = k === 0 ? bytes : data;
      const [ms, v] = time(() => f(input));
      if (k === 0) data = v;
      t[k].push(ms);
      whole += ms;
    });
    all.push(whole);
  }
  console.log(`\n${n.toLocaleString('en')} memes, ${(bytes.length / 1e6).toFixed(1)} MB, ${rounds} rounds:`);
  STEPS.forEach(([label], k) => console.log(`  ${label.padEnd(30)} min ${min(t[k]).toFixed(1).padStart(8)} ms  median ${median(t[k]).toFixed(1).padStart(8)} ms`));
  console.log(`  ${'all of it'.padEnd(30)} min ${min(all).toFixed(1).padStart(8)} ms  median ${median(all).toFixed(1).padStart(8)} ms`);
  results.push({ t, all });
}
const scale = sizes[1] / sizes[0];
console.log(`\ngrowth for ${scale}x the memes (linear = ${scale}):`);
STEPS.forEach(([label], k) => console.log(`  ${label.padEnd(30)} median ratio ${(median(results[1].t[k]) / median(results[0].t[k])).toFixed(1)}`));
console.log(`  ${'all of it'.padEnd(30)} median ratio ${(median(results[1].all) / median(results[0].all)).toFixed(1)}`);
