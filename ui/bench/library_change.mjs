// What one meme's change costs the figures the windows keep over the library (not run in CI):
//   node bench/library_change.mjs [sizes...]   (default 10,000, 100,000 and 1,000,000; each in
//   its own process)
// A library as people hold one (5 tags a meme out of 5,000, one meme in twenty used or a
// favourite, newest first) is patched as a reload patches it: one meme's tags edited and one new
// meme in front, the change noted beside the new list. Timed, the sides alternating over the
// rounds (min and median):
// - the picker's order with nothing typed, against the stable sort of the whole list it replaces;
//   and that order kept over the list, moved by the change from the old list's, against ordering
//   the new list whole;
// - the tag counts as the window keeps them, moved by the change from the old list's (taking its
//   counts over), against counting the new list whole;
// - the picker's scope (the favourites, one binder of twenty; 1.5 memberships a meme), moved by
//   the change from the old list's, against filtering the new list whole: a change outside the
//   scope, and one inside it (a meme of the scope renamed and a new one in front).
// - one change as the library window takes a command's answer (a dropped picture's new meme and
//   an edited title, in turns), over the page's records of a whole answer (the bench fixture's
//   library): the answer laid on the held library, then every figure the window and the hidden
//   picker keep over the list (tag counts, the rail's counts, the view, the selected meme, the
//   viewer's list, the memes lacking a thumbnail or a name, the picker's scope and order),
//   against the one copy of the list that any patch of it makes (the floor of the change).
// Runs here (V8): the work is the same plain JavaScript the web view runs.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { build } from 'vite';
import { columns, library as fixture_library, MEDIA_DIR } from './library_fixture.mjs';

const sizes = process.argv.slice(2).map(Number).filter(Boolean);
if (sizes.length !== 1) {
  for (const n of sizes.length ? sizes : [10_000, 100_000, 1_000_000]) {
    const run = spawnSync(process.execPath, ['--max-old-space-size=8192', fileURLToPath(import.meta.url), String(n)], { stdio: 'inherit' });
    if (run.status !== 0) process.exit(run.status ?? 1);
  }
  process.exit(0);
}
const n = sizes[0];

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
// Built beside the sources, where the modules' own imports (React, for the window's hooks) resolve.
const out = mkdtempSync(path.join(root, '.bench-'));
let mods;
try {
  await build({
    root, logLevel: 'error', configFile: false,
    build: {
      ssr: true, outDir: out, emptyOutDir: true,
      rollupOptions: {
        input: {
          order: 'src/search/default_order.ts', tags: 'src/search/tag_counts.ts', changes: 'src/lib/list_changes.ts',
          scope: 'src/picker/scope.ts', answered: 'src/data/answered_memes.ts', apply: 'src/data/library_changes.ts',
          columns: 'src/bridge/meme_columns.ts', views: 'src/lib/views.ts', derived: 'src/lib/derived_lists.ts',
          viewer: 'src/library/viewer_keys.ts', background: 'src/library/background.ts',
        },
      },
    },
  });
  const load = (name) => import(pathToFileURL(path.join(out, `${name}.js`)).href);
  mods = {};
  for (const name of ['order', 'tags', 'changes', 'scope', 'answered', 'apply', 'columns', 'views', 'derived', 'viewer', 'background']) {
    mods[name] = await load(name);
  }
} finally {
  rmSync(out, { recursive: true, force: true });
}
const { default_order, default_compare, kept_default_order } = mods.order;
const { tag_counts } = mods.tags;
const { note_list_change } = mods.changes;
const { scoped_memes } = mods.scope;

let made = 0;
function meme(i, tags) {
  made++;
  const used = i % 20 === 0;
  return {
    id: `m${made}`, sha256: '', kind: 'image', mime: 'image/png', ext: 'png', bytes: 1000, width: 10, height: 10,
    title: `Meme ${i}`, slug: '', sourceUrl: null, template: null, parentId: null, favorite: used && i % 40 === 0,
    useCount: used ? 1 + (i % 7) : 0, lastUsedAt: used ? 1_700_000_000_000 + i : null, ownerId: null, ownerName: null,
    thumb: null, dirty: false, createdAt: 1_600_000_000_000 + i, updatedAt: 1_600_000_000_000 + i, foundText: null,
    suggestion: null, describedAt: null, tags, binders: i % 2 ? [`b${i % 20}`] : [`b${i % 20}`, `b${(i + 7) % 20}`].sort(), path: '',
  };
}
const tags_of = (i) => [...new Set(Array.from({ length: 5 }, (_, t) => `tag${(i * 7 + t * 131) % 5000}`))].sort();
// Newest first, as the core sends the list.
const library = Array.from({ length: n }, (_, k) => meme(n - 1 - k, tags_of(n - 1 - k)));

// One reload's list made from `from`: the meme at `at` with other tags, and a new meme in front.
function patch(from, round) {
  const at = (round * 7919) % from.length;
  const edited = { ...from[at], tags: tags_of(at + 17), updatedAt: from[at].updatedAt + 1 };
  const added = meme(n + round, tags_of(n + round));
  const next = [added, ...from];
  next[at + 1] = edited;
  note_list_change(next, { from, gone: [from[at]], came: [added, edited] });
  return next;
}

const ROUNDS = n >= 1_000_000 ? 5 : 9;
const sorted = (xs) => [...xs].sort((a, b) => a - b);
const median = (xs) => sorted(xs)[Math.floor(xs.length / 2)];
const min = (xs) => Math.min(...xs);
const time = (f) => { const t = performance.now(); f(); return performance.now() - t; };
const ms = (x) => x.toFixed(2).padStart(8);

function compare(label, ours, baseline, baselineLabel) {
  const t = { ours: [], baseline: [] };
  // A first round of each is not counted; then the sides take turns going first.
  for (let r = -1; r < ROUNDS; r++) {
    const sides = [['ours', ours], ['baseline', baseline]];
    if (r % 2 !== 0) sides.reverse();
    for (const [name, side] of sides) {
      const run = side.prepare(r + 1);
      const dt = time(run);
      if (r >= 0) t[name].push(dt);
    }
  }
  const ratio = median(t.ours) / Math.max(1e-3, median(t.baseline));
  const ratioMin = min(t.ours) / Math.max(1e-3, min(t.baseline));
  console.log(`${label} (${n.toLocaleString('en')} memes): ${ms(min(t.ours))} min ${ms(median(t.ours))} median ms; ` +
    `${baselineLabel}: ${ms(min(t.baseline))} min ${ms(median(t.baseline))} median ms; ratio ${ratio.toFixed(3)} (min ${ratioMin.toFixed(3)})`);
}

let sink = null;
compare('picker order after one change', {
  prepare: (r) => { const next = patch(library, r); return () => { sink = default_order(next); }; },
}, {
  prepare: (r) => { const next = patch(library, r); return () => { sink = [...next].sort(default_compare); }; },
}, 'stable sort of the whole list');

compare('picker order kept over the list, one change', {
  prepare: (r) => { kept_default_order(library); const next = patch(library, r); return () => { sink = kept_default_order(next); }; },
}, {
  prepare: (r) => { const next = patch(library, r); return () => { sink = default_order(next); }; },
}, 'the new list ordered whole');

compare('tag counts after one change', {
  prepare: (r) => { tag_counts(library); const next = patch(library, r); return () => { sink = tag_counts(next); }; },
}, {
  prepare: (r) => { const next = [...patch(library, r)]; return () => { sink = tag_counts(next); }; },
}, 'the new list counted whole');
// One reload's list made from `from` where both memes are in the scope: a meme of the scope
// renamed, and a new meme of the scope in front.
function patch_in(from, round, test, join) {
  let at = (round * 7919) % from.length;
  while (!test(from[at])) at = (at + 1) % from.length;
  const edited = { ...from[at], title: `Renamed ${round}`, updatedAt: from[at].updatedAt + 1 };
  const added = join(meme(n + round, tags_of(n + round)));
  const next = [added, ...from];
  next[at + 1] = edited;
  note_list_change(next, { from, gone: [from[at]], came: [added, edited] });
  return next;
}

for (const [label, scope, test, join] of [
  ['favourites', { kind: 'favorites' }, (m) => m.favorite, (m) => ({ ...m, favorite: true })],
  ['one binder', { kind: 'binder', id: 'b3' }, (m) => m.binders.includes('b3'), (m) => ({ ...m, binders: ['b3'] })],
]) {
  for (const [which, make] of [['outside', patch], ['inside', (from, r) => patch_in(from, r, test, join)]]) {
    compare(`picker scope (${label}), one change ${which} it`, {
      prepare: (r) => { scoped_memes(library, scope); const next = make(library, r); return () => { sink = scoped_memes(next, scope); }; },
    }, {
      prepare: (r) => { const next = make(library, r); return () => { sink = next.filter(test); }; },
    }, 'the new list filtered whole');
  }
}

// The window's change, over a whole answer's records (records over one table, as the page reads
// a bootstrap), each round from the library the round before left.
{
  const { answered_changes } = mods.answered;
  const { apply_library_changes } = mods.apply;
  const { memes_from_columns } = mods.columns;
  const { view_counts, filter_view } = mods.views;
  const { sublist } = mods.derived;
  const { viewer_list } = mods.viewer;
  const { thumbnails_to_make, next_to_describe } = mods.background;
  const { rebuilt_list } = mods.changes;
  const whole = fixture_library(n);
  let held = { ...whole, memes: memes_from_columns(JSON.parse(JSON.stringify(columns(whole.memes, MEDIA_DIR))), MEDIA_DIR), version: 1 };
  const keys = Object.keys(whole.memes[0]);
  const plain = (m) => Object.fromEntries(keys.map((k) => [k, m[k]]));
  const template = plain(held.memes[0]);
  whole.memes = null;
  // What the window and the picker read over a list once it is shown, `selected` the meme the
  // change selects.
  const figures = (list, selected) => {
    sink = tag_counts(list);
    sink = view_counts(list);
    sink = filter_view(list, { kind: 'all' });
    sink = sublist(list, `selected ${selected}`, (m) => m.id === selected, new Set([selected]));
    sink = viewer_list(list, list, null);
    sink = thumbnails_to_make(list);
    sink = next_to_describe(list, 0, new Set());
    sink = kept_default_order(scoped_memes(list, { kind: 'all' }));
  };
  figures(held.memes, held.memes[0].id);
  compare('one change through the windows (a drop and an edit in turns)', {
    prepare: (r) => {
      const answer = r % 2 === 0
        ? { ...template, id: `new-${r}`, sha256: r.toString(16).padStart(64, 'f'), title: `Dropped ${r}`, createdAt: 1_800_000_000_000 + r, updatedAt: 1_800_000_000_000 + r }
        : { ...plain(held.memes[(r * 7919) % held.memes.length]), title: `Renamed ${r}`, updatedAt: 1_800_000_000_000 + r };
      answer.path = `${MEDIA_DIR}/${answer.sha256.slice(0, 2)}/${answer.sha256}.png`;
      // A title is edited in the details of the selected meme: selected before the change.
      if (r % 2 === 1) figures(held.memes, answer.id);
      return () => {
        const d = apply_library_changes(held, answered_changes(held, [answer]));
        figures(d.memes, answer.id);
        held = d;
      };
    },
  }, {
    prepare: (r) => { const list = held.memes; return () => { sink = rebuilt_list(list, [], [[0, [template]]]); }; },
  }, 'one copy of the list');
}
if (sink === null) process.exit(1);
