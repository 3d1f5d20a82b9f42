// The library's records in memory, and the patch after one change (not run in CI):
//   node bench/library_memory.mjs [sizes=10000,100000,1000000] [--rounds=N]
// For each size, the bench fixture's library (5 tags and 1.5 memberships a meme) in the column
// form, decoded two ways, each in a process of its own (node --expose-gc), the two alternating:
//   plain   one plain object a meme, as the page read the columns before (the baseline)
//   table   the page's records over one table (src/bridge/meme_table.ts)
// and per way: the heap a meme holds (heap used plus array buffers after a full collection,
// less the same before the answer), the decode time (columns to records), and two walks every
// screen makes over the records: the tag counts and the search index's build.
// Then, on the table's records, the patch after one change (an edit, an ingest, a removal) by
// the page's patch against the whole pass it replaced, alternating, min and median.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { columns, library, MEDIA_DIR } from './library_fixture.mjs';

const here = fileURLToPath(import.meta.url);
const root = path.resolve(path.dirname(here), '..');
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const min = (xs) => Math.min(...xs);
const f1 = (v) => v.toFixed(1);

// ---- one way at one size, in its own process ----

async function child(dir, way, n) {
  const load = (name) => import(pathToFileURL(path.join(dir, `${name}.js`)).href);
  const { memes_from_columns } = await load('columns');
  const { count_tags } = await load('tags');
  const { SearchIndex } = await load('index');
  const { apply_library_changes } = await load('changes');
  const decode = way === 'plain' ? plain_records : memes_from_columns;
  const used = () => {
    globalThis.gc();
    globalThis.gc();
    const u = process.memoryUsage();
    return u.heapUsed + u.arrayBuffers;
  };
  const base = used();
  const { memes, decodeMs } = decoded(n, decode);
  const bytes = used() - base;
  const t1 = performance.now();
  count_tags(memes);
  const tagsMs = performance.now() - t1;
  const t2 = performance.now();
  new SearchIndex().rank(memes, 'meme', null);
  const indexMs = performance.now() - t2;
  const out = { bytes: bytes / n, decodeMs, tagsMs, indexMs };
  if (way === 'table') out.patch = patches(memes, memes_from_columns, apply_library_changes);
  process.stdout.write(JSON.stringify(out));
}

// The answer is made, parsed and decoded in frames of their own, which end before the heap is
// measured: an async function's frame keeps what its expressions held until they are overwritten.
function decoded(n, decode) {
  const cols = JSON.parse(JSON.stringify(columns(library(n).memes, MEDIA_DIR)));
  const t0 = performance.now();
  const memes = decode(cols, MEDIA_DIR);
  return { memes, decodeMs: performance.now() - t0 };
}

/** The records as the page made them before: one object a meme with every key, paths built. */
function plain_records(c, mediaDir) {
  const n = c.count;
  const base = mediaDir.endsWith('/') ? mediaDir : `${mediaDir}/`;
  const col = (k, dflt) => {
    const v = c[k];
    if (Array.isArray(v)) return v;
    const all = new Array(n).fill(dflt);
    v.at.forEach((r, j) => { all[r] = v.v[j]; });
    return all;
  };
  const lists = (l) => {
    const out = new Array(n);
    let p = 0;
    for (let i = 0; i < n; i++) {
      const list = new Array(l.counts[i]);
      for (let j = 0; j < list.length; j++) list[j] = l.values[l.of[p++]];
      out[i] = list;
    }
    return out;
  };
  const [tags, binders] = [lists(c.tags), lists(c.binders)];
  const d = Object.fromEntries(['width', 'height', 'sourceUrl', 'template', 'parentId', 'lastUsedAt', 'ownerId',
    'ownerName', 'thumb', 'foundText', 'suggestion', 'describedAt'].map((k) => [k, col(k, null)]));
  const favorite = col('favorite', false), dirty = col('dirty', false), useCount = col('useCount', 0);
  const folders = new Map();
  const out = new Array(n);
  for (let i = 0; i < n; i++) {
    const sha = c.sha256[i], e = c.ext.values[c.ext.of[i]];
    let folder = folders.get(sha.slice(0, 2));
    if (folder === undefined) folders.set(sha.slice(0, 2), (folder = `${base}${sha.slice(0, 2)}/`));
    out[i] = {
      id: c.id[i], sha256: sha, kind: c.kind.values[c.kind.of[i]], mime: c.mime.values[c.mime.of[i]], ext: e,
      bytes: c.bytes[i], width: d.width[i], height: d.height[i], title: c.title[i], slug: c.slug[i],
      sourceUrl: d.sourceUrl[i], template: d.template[i], parentId: d.parentId[i], favorite: favorite[i],
      useCount: useCount[i], lastUsedAt: d.lastUsedAt[i], ownerId: d.ownerId[i], ownerName: d.ownerName[i],
      thumb: d.thumb[i], dirty: dirty[i], createdAt: c.createdAt[i], updatedAt: c.updatedAt[i],
      foundText: d.foundText[i], suggestion: d.suggestion[i], describedAt: d.describedAt[i], tags: tags[i],
      binders: binders[i], path: `${folder}${sha}.${e}`,
    };
  }
  return out;
}

/** The patch the page made before: one pass over the whole list with a set and a map. */
function whole_patch(held, changes) {
  const { memes: changed, next } = changes;
  const place = new Map();
  changed.forEach((m, i) => place.set(m.id, i));
  const lands = new Array(changed.length);
  const groups = new Map();
  for (let i = changed.length - 1; i >= 0; i--) {
    const after = next[i];
    const j = after === null ? undefined : place.get(after);
    const at = after === null ? '' : j === undefined ? after : lands[j];
    lands[i] = at;
    if (groups.has(at)) groups.get(at).push(changed[i]);
    else groups.set(at, [changed[i]]);
  }
  const gone = new Set(changes.removed);
  const out = [];
  const land = (at) => {
    const g = groups.get(at);
    if (g) for (let k = g.length - 1; k >= 0; k--) out.push(g[k]);
  };
  for (const m of held.memes) {
    if (gone.has(m.id) || place.has(m.id)) continue;
    land(m.id);
    out.push(m);
  }
  land('');
  return { ...held, memes: out, version: changes.version };
}

function patches(memes, memes_from_columns, apply) {
  const n = memes.length;
  const held = { memes, binders: [], settings: {}, mediaDir: MEDIA_DIR, thumbsDir: '/t', platform: 'linux', version: 'v1' };
  const one = (m) => memes_from_columns(columns([m], MEDIA_DIR), MEDIA_DIR);
  const mid = memes[n >> 1];
  const plain = (m) => JSON.parse(JSON.stringify(m));
  const edited = { ...plain(mid), title: 'edited', updatedAt: mid.updatedAt + 1 };
  const fresh = { ...plain(memes[0]), id: 'new-meme', createdAt: memes[0].createdAt + 1, updatedAt: memes[0].createdAt + 1 };
  const base = { since: 'v1', mediaDir: MEDIA_DIR, thumbsDir: '/t', platform: 'linux', version: 'v2' };
  const kinds = {
    edit: { ...base, memes: one(edited), next: [memes[(n >> 1) + 1]?.id ?? null], removed: [] },
    ingest: { ...base, memes: one(fresh), next: [memes[0].id], removed: [] },
    removal: { ...base, memes: [], next: [], removed: [mid.id] },
  };
  const out = {};
  const ROUNDS = 9;
  for (const [kind, ch] of Object.entries(kinds)) {
    const t = { page: [], whole: [] };
    for (let r = 0; r < ROUNDS; r++) {
      for (const way of r % 2 ? ['whole', 'page'] : ['page', 'whole']) {
        const t0 = performance.now();
        const got = way === 'page' ? apply(held, ch) : whole_patch(held, ch);
        t[way].push(performance.now() - t0);
        if (got.memes.length !== n + (kind === 'ingest' ? 1 : kind === 'removal' ? -1 : 0)) throw new Error(`${kind}: wrong length`);
      }
    }
    out[kind] = t;
  }
  return out;
}

// ---- the runs ----

async function main() {
  const argv = process.argv.slice(2);
  const rounds = Number((argv.find((a) => a.startsWith('--rounds=')) ?? '').slice(9)) || 3;
  const sizes = (argv.find((a) => !a.startsWith('--')) ?? '10000,100000,1000000').split(',').map(Number);
  const { build } = await import('vite');
  const dir = mkdtempSync(path.join(tmpdir(), 'quipstack-bench-'));
  try {
    await build({
      root, logLevel: 'error', configFile: false,
      build: {
        ssr: true, outDir: dir, emptyOutDir: true,
        rollupOptions: {
          input: { columns: 'src/bridge/meme_columns.ts', tags: 'src/search/tag_counts.ts', index: 'src/search/search_index.ts', changes: 'src/data/library_changes.ts' },
        },
      },
    });
    for (const n of sizes) {
      const runs = { plain: [], table: [] };
      for (let r = 0; r < rounds; r++) {
        for (const way of r % 2 ? ['table', 'plain'] : ['plain', 'table']) {
          const text = execFileSync(process.execPath, ['--expose-gc', '--max-old-space-size=12000', here, '--child', dir, way, String(n)],
            { maxBuffer: 1 << 26, encoding: 'utf8' });
          runs[way].push(JSON.parse(text));
        }
      }
      console.log(`\n${n.toLocaleString('en')} memes, ${rounds} rounds, median (min):`);
      const row = (label, key, unit, digits = 1) => {
        const [p, t] = ['plain', 'table'].map((w) => runs[w].map((x) => x[key]));
        console.log(`  ${label.padEnd(22)} plain ${median(p).toFixed(digits).padStart(8)} (${min(p).toFixed(digits)}) ${unit}  table ${median(t).toFixed(digits).padStart(8)} (${min(t).toFixed(digits)}) ${unit}  ratio ${(median(t) / median(p)).toFixed(2)} (${(min(t) / min(p)).toFixed(2)})`);
      };
      row('heap a meme', 'bytes', 'B', 0);
      row('decode', 'decodeMs', 'ms');
      row('tag counts', 'tagsMs', 'ms');
      row('search index build', 'indexMs', 'ms');
      for (const kind of ['edit', 'ingest', 'removal']) {
        const page = runs.table.flatMap((x) => x.patch[kind].page), whole = runs.table.flatMap((x) => x.patch[kind].whole);
        console.log(`  patch after one ${kind.padEnd(8)} page ${median(page).toFixed(3).padStart(6)} (${min(page).toFixed(3)}) ms  whole pass ${median(whole).toFixed(3).padStart(6)} (${min(whole).toFixed(3)}) ms  ratio ${(median(page) / median(whole)).toFixed(3)} (${(min(page) / min(whole)).toFixed(3)})`);
      }
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

if (process.argv[2] === '--child') await child(process.argv[3], process.argv[4], Number(process.argv[5]));
else await main();
