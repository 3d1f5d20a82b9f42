// What one meme's change costs the figures the windows keep over the library (not run in CI):
//   node bench/library_change.mjs [sizes...] [--webkit]   (default 10,000, 100,000 and
//   1,000,000; each in its own process)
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
// Runs here (V8): the work is the same plain JavaScript the web view runs. With --webkit, the
// last two (library_change/window_change.mjs) run in WebKitGTK's engine under Xvfb instead, a
// page (library_change/) for each size.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { build } from 'vite';
import { columns, library as fixture_library, MEDIA_DIR } from './library_fixture.mjs';
import { make_compare, window_change } from './library_change/window_change.mjs';

const sizes = process.argv.slice(2).map(Number).filter(Boolean);
if (process.argv.includes('--webkit')) {
  const { print_webkit_sizes } = await import('./webkit_sizes.mjs');
  await print_webkit_sizes('bench/library_change', sizes);
  process.exit(0);
}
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
const compare = make_compare(n, ROUNDS, console.log);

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

sink = window_change(mods, n, compare, { columns, library: fixture_library, MEDIA_DIR });
if (sink === null) process.exit(1);
