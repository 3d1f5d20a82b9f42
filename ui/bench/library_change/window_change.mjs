// The parts of bench/library_change.mjs that also run in the web view's own engine (its
// --webkit page, page.ts): the alternating comparison, and one change as the library window
// takes a command's answer. `mods` are the page's modules by name (as library_change.mjs loads
// them); plain JavaScript, so that node and the page run the same steps.

const sorted = (xs) => [...xs].sort((a, b) => a - b);
const median = (xs) => sorted(xs)[Math.floor(xs.length / 2)];
const min = (xs) => Math.min(...xs);
const time = (f) => { const t = performance.now(); f(); return performance.now() - t; };
const ms = (x) => x.toFixed(2).padStart(8);

/** `compare(label, ours, baseline, baselineLabel)`: each side's `prepare(round)` answers the work
 * to time; `rounds` rounds of each (a first one not counted), the sides taking turns going first,
 * and one line printed with `print`: min and median of each, and their ratios. */
export function make_compare(n, rounds, print) {
  return function compare(label, ours, baseline, baselineLabel) {
    const t = { ours: [], baseline: [] };
    for (let r = -1; r < rounds; r++) {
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
    print(`${label} (${n.toLocaleString('en')} memes): ${ms(min(t.ours))} min ${ms(median(t.ours))} median ms; ` +
      `${baselineLabel}: ${ms(min(t.baseline))} min ${ms(median(t.baseline))} median ms; ratio ${ratio.toFixed(3)} (min ${ratioMin.toFixed(3)})`);
  };
}

/**
 * One change as the library window takes a command's answer, over a whole answer's records
 * (records over one table, as the page reads a bootstrap), each round from the library the
 * round before left, against one copy of the list; then the picker's order over such records,
 * moved by a change against ordering the new list whole (what the hidden picker did on every
 * change). `fixture` is library_fixture.mjs. Answers the last thing made (for the caller's sink).
 */
export function window_change(mods, n, compare, fixture) {
  const { answered_changes } = mods.answered;
  const { apply_library_changes } = mods.apply;
  const { memes_from_columns } = mods.columns;
  const { view_counts, filter_view } = mods.views;
  const { sublist } = mods.derived;
  const { viewer_list } = mods.viewer;
  const { thumbnails_to_make, next_to_describe } = mods.background;
  const { rebuilt_list } = mods.changes;
  const { tag_counts } = mods.tags;
  const { scoped_memes } = mods.scope;
  const { kept_default_order, default_order } = mods.order;
  const { columns, library, MEDIA_DIR } = fixture;
  let sink = null;
  const whole = library(n);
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
  const answer_of = (r) => {
    const a = r % 2 === 0
      ? { ...template, id: `new-${r}`, sha256: r.toString(16).padStart(64, 'f'), title: `Dropped ${r}`, createdAt: 1_800_000_000_000 + r, updatedAt: 1_800_000_000_000 + r }
      : { ...plain(held.memes[(r * 7919) % held.memes.length]), title: `Renamed ${r}`, updatedAt: 1_800_000_000_000 + r };
    a.path = `${MEDIA_DIR}/${a.sha256.slice(0, 2)}/${a.sha256}.png`;
    return a;
  };
  figures(held.memes, held.memes[0].id);
  compare('one change through the windows (a drop and an edit in turns)', {
    prepare: (r) => {
      const answer = answer_of(r);
      // A title is edited in the details of the selected meme: selected before the change.
      if (r % 2 === 1) figures(held.memes, answer.id);
      return () => {
        const d = apply_library_changes(held, answered_changes(held, [answer]));
        figures(d.memes, answer.id);
        held = d;
      };
    },
  }, {
    prepare: () => { const list = held.memes; return () => { sink = rebuilt_list(list, [], [[0, [template]]]); }; },
  }, 'one copy of the list');

  // The picker's order: each round's change made from the same library, untimed (with memes of
  // its own: the rounds above already dropped theirs).
  const base = held;
  const changed = (r) => apply_library_changes(base, answered_changes(base, [answer_of(1000 + r)])).memes;
  compare('picker order over the records, one change', {
    prepare: (r) => { kept_default_order(base.memes); const next = changed(r); return () => { sink = kept_default_order(next); }; },
  }, {
    prepare: (r) => { const next = changed(r); return () => { sink = default_order(next); }; },
  }, 'the new list ordered whole');
  return sink;
}
