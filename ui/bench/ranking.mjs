// Ranking benchmark (not run in CI): node bench/ranking.mjs [sizes...] [--build [--webkit] | --numbered] (each size in its own process)
// For 10,000, 100,000 and 1,000,000 seeded memes (the last takes a few minutes), each query is typed one key at a time. Every keystroke is
// timed against a bare lower-cased substring scan of the same texts that gives the memes it
// finds (and, for reference, one that only counts them), several times, the sides
// alternating: "cold" ranks each keystroke with nothing remembered about earlier words, "typed"
// ranks the keystrokes in order as the windows do (a word may narrow its shorter form). Prints
// per query kind the median and p95 of each side and their ratios (goal: at most 3x, both), then
// a bare array of the largest answer's length against the same scan (the floor under it), the
// index's build time and memory, a whole reload with one change, the update after one change
// as a patch makes it (an edit, a use, an addition: the list made from the one before) against a
// fresh build, and the bootstrap decode; last, the words the shell benchmark types, keystroke by
// keystroke the same way, over a library numbered as its is. With --build, only the index's
// build: whole and in slices of 8 ms, over this library and the numbered one, against parsing
// the library's bootstrap text; with --build --webkit, the build over the page's records of the
// bench fixture's library in WebKitGTK's engine, step by step (page index_build/). With
// --numbered, only the numbered library's keystrokes.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import v8 from 'node:v8';
import vm from 'node:vm';
import { build } from 'vite';

const sizes = process.argv.slice(2).map(Number).filter(Boolean);
/** Only the index's build (`--build`): whole and in slices, for two shapes of library. */
const buildOnly = process.argv.includes('--build');
if (buildOnly && process.argv.includes('--webkit')) {
  const { print_webkit_sizes } = await import('./webkit_sizes.mjs');
  await print_webkit_sizes('bench/index_build', sizes);
  process.exit(0);
}
if (sizes.length !== 1) {
  // Each size in its own process: one size's garbage and compiled code do not weigh on the next.
  for (const n of sizes.length ? sizes : [10_000, 100_000, 1_000_000]) {
    // A million memes' bootstrap text alone is half a gigabyte: room beyond node's default heap.
    const args = ['--max-old-space-size=8192', fileURLToPath(import.meta.url), String(n), ...process.argv.slice(2).filter((a) => a.startsWith('--'))];
    const run = spawnSync(process.execPath, args, { stdio: 'inherit' });
    if (run.status !== 0) process.exit(run.status ?? 1);
  }
  process.exit(0);
}

v8.setFlagsFromString('--expose-gc');
const gc = vm.runInNewContext('gc');

// The ranking code is bundled as it ships, then loaded natively.
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const out = mkdtempSync(path.join(tmpdir(), 'quipstack-bench-'));
let SearchIndex, parse_search_query, note_list_change;
try {
  await build({
    root, logLevel: 'error', configFile: false,
    build: { ssr: true, outDir: out, emptyOutDir: true, rollupOptions: { input: { search_index: 'src/search/search_index.ts', query: 'src/search/query.ts', list_changes: 'src/lib/list_changes.ts' } } },
  });
  ({ SearchIndex } = await import(pathToFileURL(path.join(out, 'search_index.js')).href));
  ({ parse_search_query } = await import(pathToFileURL(path.join(out, 'query.js')).href));
  ({ note_list_change } = await import(pathToFileURL(path.join(out, 'list_changes.js')).href));
} finally {
  rmSync(out, { recursive: true, force: true });
}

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

// Newest first, as the core answers a library.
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
      ownerId: null, ownerName: r() < 0.1 ? 'Sam Person' : null, thumb: null, dirty: false, createdAt: n - i, updatedAt: n - i,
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

const sorted = (xs) => [...xs].sort((a, b) => a - b);
const median = (xs) => sorted(xs)[Math.floor(xs.length / 2)];
const p95 = (xs) => sorted(xs)[Math.min(xs.length - 1, Math.floor(xs.length * 0.95))];
const time = (f) => { const t = performance.now(); f(); return performance.now() - t; };
/** Where timed allocations are kept, so that none is optimised away. */
let sink = null;
const ms = (x) => x.toFixed(2).padStart(6);
// The JS heap and the typed arrays' buffers, which live outside it.
const heap = () => { gc(); gc(); const u = process.memoryUsage(); return u.heapUsed + u.arrayBuffers; };

// The shell benchmarks' library: every meme's title and slug numbered (a million distinct slugs and
// numbers in the vocabulary), five of 5,000 tags each.
function numbered(n) {
  return Array.from({ length: n }, (_, i) => {
    const j = n - 1 - i;
    return {
      id: `n${j}-${(Math.imul(j + 1, 0x9e3779b1) >>> 0).toString(16)}`, sha256: '', kind: 'image', mime: 'image/png', ext: 'png', bytes: 50000 + j,
      width: 640, height: 480, title: `Meme number ${j}`, slug: `meme-number-${j}`, sourceUrl: null, template: null, parentId: null,
      favorite: false, useCount: 0, lastUsedAt: null, ownerId: null, ownerName: null, thumb: null, dirty: false,
      createdAt: 1700000000000 + j, updatedAt: 1700000000000 + j, foundText: null, suggestion: null, describedAt: null,
      tags: Array.from({ length: 5 }, (_, t) => `tag${(j * 7 + t * 131) % 5000}`), binders: [], path: `/m/${j}.png`,
    };
  });
}

// The build alone: a fresh index over each library whole, and in slices of 8 ms as the windows make
// it (their count and the longest), against parsing the library's bootstrap text, alternating.
if (buildOnly) {
  for (const [shape, make] of [['words', (n) => library(n, 42)], ['numbered', numbered]]) {
    for (const n of sizes) {
      const memes = make(n);
      const text = JSON.stringify({ memes });
      const t = { whole: [], sliced: [], parse: [] };
      let slices = 0, longest = 0;
      const sides = [
        ['whole', () => new SearchIndex().entries(memes)],
        ['sliced', () => {
          const index = new SearchIndex();
          slices = 0;
          longest = 0;
          for (let done = false; !done; slices++) {
            const t0 = performance.now();
            done = index.prepare(memes, 8);
            longest = Math.max(longest, performance.now() - t0);
          }
        }],
        ['parse', () => { sink = JSON.parse(text); }],
      ];
      const rounds = n >= 1_000_000 ? 3 : 5;
      for (let r = 0; r < rounds; r++) {
        for (let k = 0; k < sides.length; k++) {
          const [name, f] = sides[(k + r) % sides.length];
          gc();
          t[name].push(time(f));
          sink = null;
        }
      }
      const line = (name) => `${name} median ${median(t[name]).toFixed(0)} ms (min ${Math.min(...t[name]).toFixed(0)}), ${(median(t[name]) / median(t.parse)).toFixed(2)}x the parse`;
      console.log(`index build, ${shape} (${n / 1000}k): ${line('whole')}; ${line('sliced')}, ${slices} slices, the longest ${longest.toFixed(1)} ms; parse median ${median(t.parse).toFixed(0)} ms`);
    }
  }
  process.exit(0);
}

/**
 * Each query typed one key at a time over `memes`, every keystroke timed against the scans,
 * printed per query kind; gives each keystroke's answer length. `tag` names the library on the
 * lines (empty for the words library, whose lines bench/run_all.sh reads).
 */
function keystrokes(memes, queries, tag, index = new SearchIndex()) {
  const n = memes.length;
  index.entries(memes);
  const cold = new SearchIndex();
  cold.entries(memes);
  // The baseline: the same texts, lower-cased once, scanned for the typed words; like the
  // ranking, it gives the memes it found.
  const texts = memes.map((m) => [m.title, m.slug, m.tags.join(' '), m.foundText ?? '', m.ownerName ?? ''].join(' ').toLowerCase());
  const scanned_words = (q) => {
    const words = parse_search_query(q).words;
    return words.length ? words : [q.replace(/^[#/]+/, '') || q];
  };
  const scan = (q) => {
    const w = scanned_words(q);
    const found = [];
    for (let i = 0; i < texts.length; i++) if (w.every((x) => texts[i].includes(x))) found.push(memes[i]);
    return found;
  };
  // For reference, the same scan counting what it finds: it builds no answer at all.
  const count = (q) => {
    const w = scanned_words(q);
    let hits = 0;
    for (const t of texts) if (w.every((x) => t.includes(x))) hits++;
    return hits;
  };
  // Enough samples per query kind for a p95 that is not just the slowest one or two.
  const samples = n >= 100_000 ? 80 : 200;
  // Every side runs every keystroke a few times first, so what is timed is compiled code.
  for (let w = 0; w < 3; w++) {
    for (const [, q] of queries) {
      index.forgetWords();
      for (let k = 1; k <= q.length; k++) {
        scan(q.slice(0, k));
        cold.forgetWords();
        cold.rank(memes, q.slice(0, k), null);
        index.rank(memes, q.slice(0, k), null);
      }
    }
  }
  const lengths = new Map();
  for (const [label, q] of queries) {
    // Each query kind starts from a collected heap, whatever the kinds before it left.
    gc();
    const t = { scan: [], count: [], cold: [], typed: [] };
    const results = [];
    const rounds = Math.ceil(samples / q.length);
    for (let r = -1; r < rounds; r++) {
      index.forgetWords();
      for (let k = 1; k <= q.length; k++) {
        const typed = q.slice(0, k);
        const found = lengths.get(typed) ?? lengths.set(typed, cold.rank(memes, typed, null).length).get(typed);
        results.push(found);
        // The order of the sides turns each round, so none always runs first.
        const sides = [
          ['scan', () => scan(typed)],
          ['count', () => count(typed)],
          ['cold', () => { cold.forgetWords(); cold.rank(memes, typed, null); }],
          ['typed', () => index.rank(memes, typed, null)],
        ];
        for (let s = 0; s < sides.length; s++) {
          const [name, f] = sides[(s + r + sides.length) % sides.length];
          const dt = time(f);
          if (r >= 0) t[name].push(dt);
        }
      }
    }
    const line = (name) => {
      const rm = median(t[name]) / Math.max(1e-3, median(t.scan));
      const rp = p95(t[name]) / Math.max(1e-3, p95(t.scan));
      const over = rm > 3 || rp > 3 ? '  (above 3x)' : '';
      return `${name.padEnd(5)} median ${ms(median(t[name]))} ms p95 ${ms(p95(t[name]))} ms, ratio median ${rm.toFixed(2)} p95 ${rp.toFixed(2)}${over}`;
    };
    // The size goes on the ratio lines too: bench/run_all.sh shows them without their heading.
    const name = `${tag}${label} (${n / 1000}k)`.padEnd(26 + tag.length);
    console.log(`  ${name} scan median ${ms(median(t.scan))} ms p95 ${ms(p95(t.scan))} ms; results up to ${Math.max(...results).toLocaleString('en')}`);
    console.log(`  ${name} ${line('cold')}`);
    console.log(`  ${name} ${line('typed')}`);
    const against = (side) => `${(median(t[side]) / Math.max(1e-3, median(t.count))).toFixed(2)} p95 ${(p95(t[side]) / Math.max(1e-3, p95(t.count))).toFixed(2)}`;
    console.log(`  ${name} counting scan median ${ms(median(t.count))} ms p95 ${ms(p95(t.count))} ms; cold against it median ${against('cold')}, typed median ${against('typed')}`);
  }
  return { lengths, count };
}

// The words the shell benchmark types into its numbered library (a million distinct slugs and
// numbers): words its titles and tags hold, and one they do not.
const NUMBERED_QUERIES = ['number 4217', 'tag1234', 'meme num 99', 'zebra crossing'].map((q) => [q, q]);

/** Only the keystrokes over the numbered library (`--numbered`). */
const numberedOnly = process.argv.includes('--numbered');
if (numberedOnly) {
  for (const n of sizes) {
    console.log(`\n${n.toLocaleString('en')} memes, numbered:`);
    keystrokes(numbered(n), NUMBERED_QUERIES, 'numbered ');
  }
  process.exit(0);
}

for (const n of sizes) {
  const memes = library(n, 42);
  const before = heap();
  const index = new SearchIndex();
  const buildMs = time(() => index.entries(memes));
  const indexMb = (heap() - before) / 1048576;
  console.log(`\n${n.toLocaleString('en')} memes: index build ${buildMs.toFixed(1)} ms, ${indexMb.toFixed(1)} MB of memory`);
  const { lengths, count } = keystrokes(memes, QUERIES, '', index);
  const samples = n >= 100_000 ? 80 : 200;
  // What the largest answer costs before any ranking: a fresh array of its length and nothing
  // else, timed against the 1-letter counting scan the same way. V8 gives an array this long
  // pages of its own, new to the process each time, so this is what the system charges for
  // fresh memory.
  {
    const [, q] = QUERIES[0];
    const size = lengths.get(q);
    const t = { count: [], array: [] };
    gc();
    for (let r = -1; r < samples; r++) {
      const sides = [['count', () => count(q)], ['array', () => { sink = new Array(size); }]];
      for (let s = 0; s < sides.length; s++) {
        const [name, f] = sides[(s + r + sides.length) % sides.length];
        const dt = time(f);
        if (r >= 0) t[name].push(dt);
      }
    }
    sink = null;
    const x = (f) => (f(t.array) / Math.max(1e-3, f(t.count))).toFixed(2);
    console.log(`  answer array alone: new Array(${size.toLocaleString('en')}) median ${ms(median(t.array))} ms p95 ${ms(p95(t.array))} ms; against the "${q}" counting scan: median ${x(median)}x, p95 ${x(p95)}x`);
  }
  // A reload: every record is a new object, one of them changed.
  const reload = memes.map((m, i) => (i === 7 ? { ...m, title: 'Changed title', updatedAt: m.updatedAt + 1 } : { ...m }));
  const builtBefore = index.built;
  const updateMs = time(() => index.entries(reload));
  const firstMs = time(() => index.rank(reload, 'cat', null));
  console.log(`  reload with one change: ${updateMs.toFixed(1)} ms, ${index.built - builtBefore} meme(s) re-indexed; first keystroke after it ${firstMs.toFixed(1)} ms`);
  // One change as a patch makes it: the same records but the changed one, what changed noted
  // beside the new list. Each kind a few times, each from the list before; the list's update and
  // the first keystroke after it, against the fresh build above.
  {
    let list = memes;
    const kinds = [
      ['edit', (l, at) => { const m = l[at]; const c = { ...m, title: `${m.title} again`, updatedAt: m.updatedAt + 1 }; return [l.map((x, i) => (i === at ? c : x)), [m], [c]]; }],
      ['use', (l, at) => { const m = l[at]; const c = { ...m, useCount: m.useCount + 1, lastUsedAt: 1e12 + at }; return [l.map((x, i) => (i === at ? c : x)), [m], [c]]; }],
      ['add', (l) => { const c = { ...library(1, n)[0], id: `new${l.length}`, createdAt: n + l.length }; return [[c, ...l], [], [c]]; }],
    ];
    const rounds = 5;
    const t = Object.fromEntries(kinds.map(([k]) => [k, { update: [], first: [] }]));
    const made = index.patchedLists;
    for (let r = 0; r < rounds; r++) {
      for (const [k, change] of kinds) {
        const [next, gone, came] = change(list, 1000 + r * 7);
        note_list_change(next, { from: list, gone, came });
        t[k].update.push(time(() => index.entries(next)));
        t[k].first.push(time(() => index.rank(next, 'cat', null)));
        list = next;
      }
    }
    const derived = index.patchedLists - made;
    for (const [k] of kinds) {
      const u = median(t[k].update), f = median(t[k].first);
      console.log(`  patched ${k.padEnd(4)} (${n / 1000}k): update median ${ms(u)} ms (min ${ms(Math.min(...t[k].update))}), first keystroke ${ms(f)} ms; update against a fresh build ${(u / buildMs).toFixed(4)}x`);
    }
    console.log(`  patched lists made from the one before: ${derived} of ${rounds * kinds.length}`);
  }
  const json = JSON.stringify({ memes, binders: [], settings: {}, mediaDir: '/m', thumbsDir: '/t', platform: 'linux' });
  const decodeMs = time(() => JSON.parse(json));
  console.log(`  bootstrap decode: ${decodeMs.toFixed(1)} ms for ${(json.length / 1048576).toFixed(1)} MB (index build is ${(buildMs / decodeMs).toFixed(2)}x of it)`);
}
// Last, the shell benchmark's words over its numbered library.
for (const n of sizes) {
  console.log(`\n${n.toLocaleString('en')} memes, numbered:`);
  keystrokes(numbered(n), NUMBERED_QUERIES, 'numbered ');
}
