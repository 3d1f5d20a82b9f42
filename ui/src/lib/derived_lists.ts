// Lists and figures the screens keep over the library's list (a view's memes, the memes still
// without a thumbnail, the rail's counts), brought up to date from the list a patch made the new
// one from (lib/list_changes.ts) by what changed, instead of reading every meme again. Each answer
// is exactly what reading the whole list gives; where a change cannot be placed for certain, the
// list is read whole.
//
// A sublist is patched by the memes' `createdAt`: the library's list runs from the newest meme to
// the oldest, so a meme that came lands among a sublist's memes where its `createdAt` puts it,
// unless a meme of the sublist has the same `createdAt` (their order is then the core's own, not
// known here: the sublist is read whole). Whether a list runs newest first is checked once for a
// list read whole, and for a patched one at the memes that came, beside their neighbours: a patch
// keeps the order of the memes that stay.

import type { Meme } from '../bridge/types';
import { list_change, note_list_change, rebuilt_list, type ListChange } from './list_changes';
import { first_not } from './halving';
import { first_made_by, places_of } from './record_places';

/** Changes of more memes than this are read whole: a whole read is then no dearer. */
const MOST_PATCHED = 256;

/** A figure kept per list in `cache`: moved from the figure of the list a patch made `list` from,
 * when `patch` can (it answers null when it cannot), else computed whole. */
export function kept<T>(
  list: Meme[], cache: WeakMap<Meme[], T>, whole: (list: Meme[]) => T,
  patch: (before: T, change: ListChange, list: Meme[]) => T | null,
): T {
  let got = cache.get(list);
  if (got !== undefined) return got;
  const change = list_change(list);
  const before = change && change.gone.length + change.came.length <= MOST_PATCHED ? cache.get(change.from) : undefined;
  const moved = change && before !== undefined ? patch(before, change, list) : null;
  got = moved ?? whole(list);
  cache.set(list, got);
  return got;
}

const ordered = new WeakMap<Meme[], boolean>();

function whole_newest_first(list: Meme[]): boolean {
  for (let i = 1; i < list.length; i++) if (list[i - 1].createdAt < list[i].createdAt) return false;
  return true;
}

/** Whether `list` runs from the newest meme to the oldest (`createdAt` never rising). */
export function is_newest_first(list: Meme[]): boolean {
  return kept(list, ordered, whole_newest_first, (before, change) => {
    if (!before) return null;  // the meme out of order may have gone: read it whole
    for (const m of change.came) {
      // Found among the memes of its time when the list is in order; the neighbours then tell.
      const to = first_older(list, m.createdAt);
      let i = first_made_by(list, m.createdAt);
      while (i < to && list[i] !== m) i++;
      if (i === to) return null;  // out of order, or a note that does not fit the list: read it whole
      if (i > 0 && list[i - 1].createdAt < m.createdAt) return false;
      if (i + 1 < list.length && m.createdAt < list[i + 1].createdAt) return false;
    }
    return true;
  });
}

/** The first place in `list` (newest first) whose meme is older than `at`. */
function first_older(list: Meme[], at: number): number {
  return first_not(list, (m) => m.createdAt >= at);
}

/** `before` (the memes of `change.from` that `keep` holds) moved by the change, in one copy of
 * it; null when a meme that came cannot be placed for certain. Answers `before` itself when
 * nothing it holds changed. */
function patch_sublist(before: Meme[], change: ListChange, keep: (m: Meme) => boolean): Meme[] | null {
  const gone = change.gone.filter(keep);
  const came = change.came.filter(keep);
  if (gone.length === 0 && came.length === 0) return before;
  const leaving = new Set<Meme>();
  const drop: number[] = [];
  for (const m of gone) {
    const to = first_older(before, m.createdAt);
    let i = first_made_by(before, m.createdAt);
    while (i < to && before[i] !== m) i++;
    if (i === to) return null;
    drop.push(i);
    leaving.add(m);
  }
  // Each meme that came lands before the memes of its time that leave; one that stays, or
  // another that came, of the same time makes a tie: the core's order decides.
  const places: [number, Meme][] = [];
  for (const m of came) {
    const at = first_made_by(before, m.createdAt);
    const to = first_older(before, m.createdAt);
    for (let i = at; i < to; i++) if (!leaving.has(before[i])) return null;
    places.push([at, m]);
  }
  places.sort((a, b) => a[0] - b[0] || b[1].createdAt - a[1].createdAt);
  const lands: [number, Meme[]][] = [];
  for (let k = 0; k < places.length; k++) {
    const [at, m] = places[k];
    if (k > 0 && places[k - 1][1].createdAt === m.createdAt) return null;
    const last = lands[lands.length - 1];
    if (last && last[0] === at) last[1].push(m);
    else lands.push([at, [m]]);
  }
  drop.sort((a, b) => a - b);
  const out = rebuilt_list(before, drop, lands);
  note_list_change(out, { from: before, gone, came });
  return out;
}

const sublists = new WeakMap<Meme[], Map<unknown, Meme[]>>();

/** Up to this many ids are found by their places; more are read with the whole list. */
const FEW_IDS = 64;

/** The memes of `list` that `keep` holds, in the list's order. `key` names `keep` (one key, one
 * rule, for the list's whole life): the sublist of the same key of the list a patch made `list`
 * from is moved by what changed. A sublist that nothing changed in is the same array as before,
 * and a patched one carries its own change note, for what is kept over it in turn. `ids`, when
 * given, are the only memes `keep` may hold: a sublist that must be read whole is then found by
 * their places (record_places.ts) instead of by reading every meme, when they are few. */
export function sublist(list: Meme[], key: unknown, keep: (m: Meme) => boolean, ids?: ReadonlySet<string>): Meme[] {
  let mine = sublists.get(list);
  if (!mine) sublists.set(list, (mine = new Map()));
  let got = mine.get(key);
  if (got) return got;
  const change = list_change(list);
  const before = change && change.gone.length + change.came.length <= MOST_PATCHED ? sublists.get(change.from)?.get(key) : undefined;
  const moved = change && before && is_newest_first(change.from) && is_newest_first(list) ? patch_sublist(before, change, keep) : null;
  if (!moved && ids && ids.size <= FEW_IDS) {
    const places = is_newest_first(list) ? places_of(list, ids) : null;
    if (places) got = places.map((p) => list[p]).filter(keep);
  }
  got ??= moved ?? list.filter(keep);
  mine.set(key, got);
  return got;
}

const owned = new WeakMap<Meme[], Map<unknown, Meme[]>>();

/** The first place in `memes` (oldest first) whose meme was made at `at` or later. */
function first_made_from(memes: readonly Meme[], at: number): number {
  return first_not(memes, (m) => m.createdAt < at);
}

/** `before` (the memes of `change.from` that `keep` holds, oldest first) moved by the change, in
 * place where every meme that came replaces one that left at its place or comes last, else in
 * one copy; null when a meme that came cannot be placed for certain. */
function move_oldest_first(before: Meme[], change: ListChange, keep: (m: Meme) => boolean): Meme[] | null {
  const gone = change.gone.filter(keep);
  const came = change.came.filter(keep);
  if (gone.length === 0 && came.length === 0) return before;
  const leaving = new Set<Meme>();
  const drop: number[] = [];
  for (const m of gone) {
    let i = first_made_from(before, m.createdAt);
    while (i < before.length && before[i].createdAt === m.createdAt && before[i] !== m) i++;
    if (before[i] !== m) return null;
    drop.push(i);
    leaving.add(m);
  }
  // Each meme that came lands after the memes older than it, before those of its time that
  // leave; one that stays, or another that came, of the same time makes a tie: the core's order
  // decides.
  const places: [number, Meme][] = [];
  for (const m of came) {
    const at = first_made_from(before, m.createdAt);
    for (let i = at; i < before.length && before[i].createdAt === m.createdAt; i++) if (!leaving.has(before[i])) return null;
    places.push([at, m]);
  }
  places.sort((a, b) => a[0] - b[0] || a[1].createdAt - b[1].createdAt);
  const lands: [number, Meme[]][] = [];
  for (let k = 0; k < places.length; k++) {
    const [at, m] = places[k];
    if (k > 0 && places[k - 1][1].createdAt === m.createdAt) return null;
    const last = lands[lands.length - 1];
    if (last && last[0] === at) last[1].push(m);
    else lands.push([at, [m]]);
  }
  drop.sort((a, b) => a - b);
  const inside = lands.filter(([at]) => at < before.length);
  const in_place = inside.length === drop.length && inside.every(([at, group], k) => group.length === 1 && at === drop[k]);
  if (!in_place) return rebuilt_list(before, drop, lands);
  for (let k = 0; k < drop.length; k++) before[drop[k]] = inside[k][1][0];
  const end = lands[lands.length - 1];
  if (end && end[0] === before.length) for (const m of end[1]) before.push(m);
  return before;
}

/**
 * The memes of `list` that `keep` holds, oldest first (the list's order turned round), for a
 * reader that reads them at once and keeps nothing of them (the window's thumbnails and naming,
 * which walk them from the end). The array of the list a patch made `list` from is taken over
 * and moved in place by what changed: a new meme, the newest, goes on its end and an edited one
 * where its old record was, so one change of a large sublist copies nothing (a sublist handed to
 * the screens, `sublist`, is copied: a screen may still hold the old one). The old list's array
 * is then its no more, and is read whole if asked for again. `key` names `keep`, as for `sublist`.
 */
export function oldest_first(list: Meme[], key: unknown, keep: (m: Meme) => boolean): readonly Meme[] {
  let mine = owned.get(list);
  if (!mine) owned.set(list, (mine = new Map()));
  let got = mine.get(key);
  if (got) return got;
  const change = list_change(list);
  const theirs = change && change.gone.length + change.came.length <= MOST_PATCHED ? owned.get(change.from) : undefined;
  const before = theirs?.get(key);
  const moved = change && before && is_newest_first(change.from) && is_newest_first(list) ? move_oldest_first(before, change, keep) : null;
  if (moved) theirs!.delete(key);
  got = moved ?? list.filter(keep).reverse();
  mine.set(key, got);
  return got;
}
