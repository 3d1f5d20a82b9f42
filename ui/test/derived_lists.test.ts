// The lists and figures the library window keeps over the library's list (each view's memes, the
// rail's counts, the memes to give thumbnails, the next to name, the selected and picked ones),
// moved by what each patch changed, against the same read whole from a copy of the list: random
// patches one after another (removals, edits, new memes, memes sharing a createdAt, now and then
// a meme out of the list's order and a change too large to patch), over plain records and over
// records of tables as the page's answers make them (whose memes are found by their ids'
// places). Each failure names its seed and step.
import { describe, expect, it } from 'vitest';
import type { Meme, MemeKind } from '../src/bridge/types';
import { is_newest_first, oldest_first, sublist } from '../src/lib/derived_lists';
import { note_list_change } from '../src/lib/list_changes';
import { columns_from_memes, meme_record } from '../src/bridge/meme_table';
import { memes_from_columns } from '../src/bridge/meme_columns';
import { filter_view, view_counts, type View } from '../src/lib/views';
import { next_to_describe, thumbnails_to_make } from '../src/library/background';
import { meme, rng } from './memes';

const KINDS: MemeKind[] = ['image', 'gif', 'video', 'sticker'];
const TAGS = ['cat', 'dog', 'monday'];
const BINDERS = ['b1', 'b2'];
const VIEWS: View[] = [
  { kind: 'all' }, { kind: 'favorites' }, { kind: 'templates' }, ...KINDS.map((type): View => ({ kind: 'type', type })),
  ...BINDERS.map((id): View => ({ kind: 'binder', id })), ...TAGS.map((tag): View => ({ kind: 'tag', tag })),
];

type Rand = () => number;
const pick = <T,>(r: Rand, xs: T[]) => xs[Math.floor(r() * xs.length)];
const some = <T,>(r: Rand, xs: T[]) => xs.filter(() => r() < 0.3);

function fields(r: Rand): Partial<Meme> {
  return {
    kind: pick(r, KINDS), favorite: r() < 0.3, template: r() < 0.2 ? 'top text' : r() < 0.1 ? '' : null,
    tags: some(r, TAGS), binders: some(r, BINDERS), thumb: r() < 0.5 ? 'thumb.webp' : null,
    bytes: r() < 0.2 ? 700_000 : 100, title: r() < 0.3 ? '' : 'named', describedAt: r() < 0.2 ? 5 : null,
  };
}

/** Where a meme of `createdAt` goes in the newest-first `list`: among memes of the same time, at a
 * place of the core's choosing. */
function landing(r: Rand, list: Meme[], createdAt: number): number {
  let from = 0;
  while (from < list.length && list[from].createdAt > createdAt) from++;
  let to = from;
  while (to < list.length && list[to].createdAt === createdAt) to++;
  return from + Math.floor(r() * (to - from + 1));
}

/** `memes` as the page's records over one table of theirs, or as they are. */
const as_records = (memes: Meme[], tables: boolean): Meme[] => (tables && memes.length ? memes_from_columns(columns_from_memes(memes, '/m'), '/m') : memes);

/** A random patch of `list`, noted beside the new list as the library's patches are. */
function step(r: Rand, list: Meme[], clock: { at: number }, tables = false): Meme[] {
  const gone: Meme[] = [];
  const came: Meme[] = [];
  const next: Meme[] = [];
  const big = r() < 0.05;  // more changes than are worth patching
  for (const m of list) {
    const x = r();
    if (x < (big ? 0.5 : 0.03)) gone.push(m);
    else if (x < (big ? 0.9 : 0.08)) {
      const edited = meme({ ...meme_record(m), ...fields(r), id: m.id, createdAt: m.createdAt });
      gone.push(m);
      came.push(edited);
      next.push(edited);
    } else next.push(m);
  }
  for (let k = Math.floor(r() * (big ? 300 : 3)); k > 0; k--) {
    // Mostly newer than all, sometimes of a time the list holds already, now and then out of order.
    const createdAt = r() < 0.6 ? ++clock.at : r() < 0.5 && next.length ? pick(r, next).createdAt : Math.floor(r() * clock.at);
    const m = meme({ ...fields(r), createdAt });
    came.push(m);
    next.splice(r() < 0.03 ? Math.floor(r() * (next.length + 1)) : landing(r, next, createdAt), 0, m);
  }
  // The memes that came are records of one table of their own, as a changes answer's are.
  const made = as_records(came, tables);
  const as_made = new Map(came.map((m, i) => [m, made[i]]));
  const out = next.map((m) => as_made.get(m) ?? m);
  note_list_change(out, { from: list, gone, came: made });
  return out;
}

function start(r: Rand, clock: { at: number }, tables = false): Meme[] {
  const list: Meme[] = [];
  for (let k = Math.floor(r() * 80); k > 0; k--) {
    // Times that repeat, as memes saved together have.
    clock.at += r() < 0.3 ? 0 : 1 + Math.floor(r() * 3);
    list.unshift(meme({ ...fields(r), createdAt: clock.at }));
  }
  return as_records(list, tables);
}

/** Everything the window keeps over `list`, read through the kept lists and figures. */
function kept_figures(list: Meme[], picks: string[]) {
  const set = new Set(picks);
  return {
    // Ids and plain records: records of tables have no keys of their own to compare.
    views: VIEWS.map((v) => filter_view(list, v).map((m) => m.id)),
    records: filter_view(list, { kind: 'favorites' }).map(meme_record),
    counts: view_counts(list),
    thumbnails: thumbnails_to_make(list).map((m) => m.id),
    named: next_to_describe(list, 0, new Set())?.id ?? null,
    picked: sublist(list, picks, (m) => set.has(m.id), set).map((m) => m.id),
    selected: sublist(list, `selected ${picks[0]}`, (m) => m.id === picks[0], new Set(picks.slice(0, 1))).map((m) => m.id),
    newest_first: is_newest_first(list),
  };
}

describe('lists kept over the library', () => {
  it.each([['plain records', false], ['records of tables', true]])('after each random patch, hold what reading the whole list gives (%s)', (_, tables) => {
    for (let seed = 1; seed <= 60; seed++) {
      const r = rng(seed);
      const clock = { at: 1000 };
      let list = start(r, clock, tables);
      // Picks of memes held, and now and then of one not (yet) in the list.
      const picks = [...some(r, list).map((m) => m.id), ...(r() < 0.3 ? ['not held'] : [])];
      if (r() < 0.3) picks.unshift('not held');
      kept_figures(list, picks);
      for (let s = 0; s < 20; s++) {
        list = step(r, list, clock, tables);
        const got = kept_figures(list, picks);
        // The copy carries no note: everything is read whole from it.
        const whole = kept_figures([...list], picks);
        expect(got, `seed ${seed}, step ${s}`).toEqual(whole);
      }
    }
  }, 60_000);

  it('reads only the memes that changed', () => {
    let readable = true;
    const held = (favorite: boolean, createdAt: number): Meme => {
      const m = meme({ createdAt });
      Object.defineProperty(m, 'favorite', { get: () => { if (!readable) throw new Error('an unchanged meme was read'); return favorite; } });
      Object.defineProperty(m, 'kind', { get: () => { if (!readable) throw new Error('an unchanged meme was read'); return 'image'; } });
      return m;
    };
    // The two memes the patch changes are plain records; every other one may not be read.
    const list = Array.from({ length: 50 }, (_, i) => (i === 10 || i === 49 ? meme({ createdAt: 100 - i }) : held(i % 3 === 0, 100 - i)));
    const favourites = filter_view(list, { kind: 'favorites' });
    const gifs = filter_view(list, { kind: 'type', type: 'gif' });
    expect(view_counts(list).favorites).toBe(17);
    const added = meme({ createdAt: 200, favorite: true });
    const edited = meme({ ...list[10], favorite: true });
    const next = [added, ...list.slice(0, 10), edited, ...list.slice(11, 49)];
    note_list_change(next, { from: list, gone: [list[10], list[49]], came: [added, edited] });
    readable = false;
    expect(filter_view(next, { kind: 'favorites' })).toEqual([added, ...favourites.slice(0, 4), edited, ...favourites.slice(4)]);
    expect(view_counts(next)).toMatchObject({ all: 50, favorites: 19, image: 50 });
    // A view the patch did not touch is the very list it was.
    expect(filter_view(next, { kind: 'type', type: 'gif' })).toBe(gifs);
  });

  it("moves a reader's own oldest-first list in place for a new meme and an edit, reading only what changed", () => {
    let readable = true;
    const held = (title: string, createdAt: number): Meme => {
      const m = meme({ createdAt });
      Object.defineProperty(m, 'title', { get: () => { if (!readable) throw new Error('an unchanged meme was read'); return title; } });
      return m;
    };
    const untitled = (m: Meme) => m.title === '';
    const list = Array.from({ length: 40 }, (_, i) => (i === 7 ? meme({ createdAt: 100 - i }) : held(i % 2 ? '' : 'named', 100 - i)));
    const first = oldest_first(list, 'untitled', untitled);
    const want = (l: Meme[]) => l.filter(untitled).reverse();
    expect(first).toEqual(want(list));
    readable = false;
    // A new meme in front, and list[7] (untitled) given a title then back again.
    const added = meme({ createdAt: 200 });
    const next = [added, ...list];
    note_list_change(next, { from: list, gone: [], came: [added] });
    expect(oldest_first(next, 'untitled', untitled)).toBe(first);
    const edited = meme({ ...list[7], title: '' });
    const third = [...next];
    third[8] = edited;
    note_list_change(third, { from: next, gone: [list[7]], came: [edited] });
    const got = oldest_first(third, 'untitled', untitled);
    expect(got).toBe(first);
    readable = true;
    expect(got).toEqual(want(third));
    // The old lists' own are gone: read again whole, as they were.
    expect(oldest_first(list, 'untitled', untitled)).toEqual(want(list));
  });
});
