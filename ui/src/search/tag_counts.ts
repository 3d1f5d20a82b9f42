// The tags of a list with how many memes hold each, most first, then by the tag's name in the
// user's collation. Kept for the last lists counted: a list a patch made from one of them
// (lib/list_changes.ts) is counted from that one's figures and what changed, and only the tags
// whose counts moved change places, so one meme's edit no longer reads every meme's tags and
// sorts every tag again. The answer is exactly the whole count's; where the collation calls two
// different tags equal (their place would then depend on where each first appears) the list
// is counted whole.
//
// A patch takes the old list's counts over (the old list's figures go: only the newest list's
// are asked for), and its order is made in one copy with the moved tags dropped and placed by
// halving; a tag whose count the change did not move (an edit that kept its tags) stays as it is.

import type { Meme } from '../bridge/types';
import { collation } from '../lib/collation';
import { first_not } from '../lib/halving';
import { list_change, rebuilt_list } from '../lib/list_changes';

/** A tag and how many memes of the list hold it. */
export type TagCount = readonly [string, number];

const by_count = (a: TagCount, b: TagCount) => b[1] - a[1] || collation().compare(a[0], b[0]);

interface Counted {
  counts: Map<string, number>;
  sorted: readonly TagCount[];
  /** Whether no two neighbours compare equal: only then may a change move single tags. */
  strict: boolean;
}

const counted = new WeakMap<Meme[], Counted>();

function strict(sorted: readonly TagCount[]): boolean {
  for (let i = 1; i < sorted.length; i++) if (by_count(sorted[i - 1], sorted[i]) === 0) return false;
  return true;
}

function whole(memes: Meme[]): Counted {
  const counts = new Map<string, number>();
  for (const m of memes) for (const t of m.tags) counts.set(t, (counts.get(t) ?? 0) + 1);
  const sorted: TagCount[] = [...counts.entries()].sort(by_count);
  return { counts, sorted, strict: strict(sorted) };
}

/** The first place in `sorted` whose entry is not before `e`. */
function first_not_before(sorted: readonly TagCount[], e: TagCount): number {
  return first_not(sorted, (s) => by_count(s, e) < 0);
}

/** `before`'s figures (strictly ordered) moved by the records that left and came, its counts
 * taken over; null, with `before` left as it was, when a tag would tie. */
function patched(before: Counted, gone: Meme[], came: Meme[]): Counted | null {
  const { counts, sorted } = before;
  const moves = new Map<string, number>();
  for (const m of gone) for (const t of m.tags) moves.set(t, (moves.get(t) ?? 0) - 1);
  for (const m of came) for (const t of m.tags) moves.set(t, (moves.get(t) ?? 0) + 1);
  // Where each moved tag stood (strictly ordered: its own entry is the one it ties with) and
  // the entries they take now, before anything is changed.
  const drop: number[] = [];
  const dropped = new Set<number>();
  const fresh: TagCount[] = [];
  for (const [t, by] of moves) {
    if (by === 0) continue;
    const had = counts.get(t) ?? 0;
    if (had > 0) {
      const at = first_not_before(sorted, [t, had]);
      if (at === sorted.length || sorted[at][0] !== t) return null;  // figures that do not fit
      drop.push(at);
      dropped.add(at);
    }
    if (had + by > 0) fresh.push([t, had + by]);
  }
  if (drop.length === 0 && fresh.length === 0) return before;
  fresh.sort(by_count);
  const lands: [number, TagCount[]][] = [];
  for (let k = 0; k < fresh.length; k++) {
    const e = fresh[k];
    if (k > 0 && by_count(fresh[k - 1], e) === 0) return null;
    const at = first_not_before(sorted, e);
    if (at < sorted.length && !dropped.has(at) && by_count(sorted[at], e) === 0) return null;
    const last = lands[lands.length - 1];
    if (last && last[0] === at) last[1].push(e);
    else lands.push([at, [e]]);
  }
  for (const [t, by] of moves) {
    const n = (counts.get(t) ?? 0) + by;
    if (n > 0) counts.set(t, n);
    else counts.delete(t);
  }
  drop.sort((a, b) => a - b);
  return { counts, sorted: rebuilt_list(sorted, drop, lands), strict: true };
}

/** The tag counts of `memes`, kept for the list: the same array for the same list, which callers
 * must not change (a new list has a new one). */
export function tag_counts(memes: Meme[]): readonly TagCount[] {
  let c = counted.get(memes);
  if (!c) {
    const change = list_change(memes);
    const before = change && counted.get(change.from);
    const moved = change && before?.strict ? patched(before, change.gone, change.came) : null;
    // The old list's counts are now the new list's (and an old list is not counted again).
    if (moved && change) counted.delete(change.from);
    c = moved ?? whole(memes);
    counted.set(memes, c);
  }
  return c.sorted;
}

export function count_tags(memes: Meme[]): [string, number][] {
  // A copy: callers own their answer, as they did when every call counted afresh.
  return tag_counts(memes).map(([t, n]) => [t, n]);
}
