import { build } from 'vite';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { columns, library as fixture, MEDIA_DIR } from './library_fixture.mjs';
const out = '/work/wt-change/ui/.zz-out';
await build({ root: '/work/wt-change/ui', logLevel: 'error', configFile: false, build: { ssr: true, outDir: out, emptyOutDir: true,
  rollupOptions: { input: {
    answered: 'src/data/answered_memes.ts', changes: 'src/data/library_changes.ts', tags: 'src/search/tag_counts.ts',
    ranking: 'src/search/ranking.ts', views: 'src/lib/views.ts', derived: 'src/lib/derived_lists.ts', background: 'src/library/background.ts',
    scope: 'src/picker/scope.ts', columns: 'src/bridge/meme_columns.ts', viewer: 'src/library/viewer_keys.ts', index: 'src/search/search_index.ts', lc: 'src/lib/list_changes.ts',
  } } } });
const load = (name) => import(pathToFileURL(path.join(out, `${name}.js`)).href);
const { answered_changes } = await load('answered');
const { apply_library_changes } = await load('changes');
const { tag_counts } = await load('tags');
const { order_memes_default, rank_memes } = await load('ranking');
const { view_counts, filter_view } = await load('views');
const { sublist } = await load('derived');
const { thumbnails_to_make, next_to_describe } = await load('background');
const { scoped_memes } = await load('scope');
const { memes_from_columns } = await load('columns');
const { viewer_list } = await load('viewer');
const { SearchIndex } = await load('index');
const idx = new SearchIndex();
const n = Number(process.argv[2] ?? 100000);
const f = fixture(n);
const memes = memes_from_columns(JSON.parse(JSON.stringify(columns(f.memes, MEDIA_DIR))), MEDIA_DIR);
let held = { ...f, memes, version: 1 };
const steps = {};
let line = [];
const timed = (name, fn) => { const t = performance.now(); const r = fn(); const dt = performance.now() - t; steps[name] = (steps[name] ?? 0) + dt; line.push(`${name} ${dt.toFixed(1)}`); return r; };
function window_figures(list, sel) {
  timed('tag_counts', () => tag_counts(list));
  timed('view_counts', () => view_counts(list));
  timed('filter_view', () => rank_memes(filter_view(list, { kind: 'all' }), '', null));
  timed('selected', () => sel && sublist(list, `selected ${sel}`, (m) => m.id === sel, new Set([sel])));
  timed('viewer', () => viewer_list(list, list, null));
  timed('thumbs', () => thumbnails_to_make(list));
  timed('naming', () => next_to_describe(list, 0, new Set()));
  timed('picker scope', () => scoped_memes(list, { kind: 'all' }));
  timed('index prepare', () => { let k = 0; while (!idx.prepare(list, 8)) k++; return k; });
  timed('picker order', () => order_memes_default(scoped_memes(list, { kind: 'all' })));
}
window_figures(held.memes, null);
const R = 10;
const proto = f.memes[0];
for (let r = 0; r < R; r++) {
  const t0 = performance.now();
  const added = { ...proto, id: `new-${r}`, createdAt: 1800000000000 + r, title: `New ${r}`, sha256: String(r).padStart(64, '0') };
  const edit = r % 2 === 1;
  const plain = (m) => { const o = {}; for (const k of Object.keys(proto)) o[k] = m[k]; return o; };
  const plainAnswer = edit ? [{ ...plain(held.memes[(r * 7919) % n]), title: `Renamed ${r}` }] : [added];
  const ch = timed('answered_changes', () => answered_changes(held, plainAnswer));
  const d = timed('apply', () => apply_library_changes(held, ch));
  window_figures(d.memes, plainAnswer[0].id);
  held = d;
  console.log(`round ${r} (${edit ? 'edit' : 'drop'}): ${(performance.now() - t0).toFixed(1)} ms: ${line.join(', ')}`); line = [];
}
for (const [k, v] of Object.entries(steps)) console.log(k.padEnd(20), (v / R).toFixed(2));
