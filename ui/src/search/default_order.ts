// The order a list is shown in with nothing typed: favourites first, then the latest use, then
// more uses, then the newest; equal memes keep the list's order. In a large library most memes
// are none of these (not a favourite, never used) and the list already holds them newest first,
// so those are taken in one pass and only the others are sorted, then the two runs are merged:
// a change of one meme no longer sorts the whole library again. The answer is exactly the
// stable sort's (a list whose plain memes are out of order gets that sort).
//
// The order is also kept per list (`kept_default_order`): a list a patch made from one whose order
// is known (lib/list_changes.ts) has that order moved by what changed, each meme that left or came
// found by halving, so one meme's change costs one copy of the order, not a pass over every meme
// and a sort of the used ones. Where a meme that came ties with one that stays (the list's order
// would then decide between them), the list is ordered whole.

import type { Meme } from '../bridge/types';
import { first_not } from '../lib/halving';
import { list_change, rebuilt_list, type ListChange } from '../lib/list_changes';

/** Before (< 0) or after (> 0) in the default order; 0 when equal (the list's order decides). */
export function default_compare(a: Meme, b: Meme): number {
  if (a.favorite !== b.favorite) return a.favorite ? -1 : 1;
  const lu = (b.lastUsedAt ?? 0) - (a.lastUsedAt ?? 0);
  if (lu !== 0) return lu;
  if (a.useCount !== b.useCount) return b.useCount - a.useCount;
  return b.createdAt - a.createdAt;
}

const plain = (m: Meme) => !m.favorite && !m.lastUsedAt && m.useCount === 0;
/** Whether `m` (not plain) comes before every plain meme: a favourite, used lately, or used. */
const leads = (m: Meme) => m.favorite || (m.lastUsedAt ?? 0) > 0 || (!m.lastUsedAt && m.useCount > 0);

/** A new array of `memes` in the default order. */
export function default_order(memes: Meme[]): Meme[] {
  const n = memes.length;
  const rest: number[] = [];
  // The plain memes' places, in a typed array made once (a growing array of a million numbers
  // costs more than the pass itself).
  const runs = new Int32Array(n);
  let plains = 0;
  let last: Meme | null = null;
  for (let i = 0; i < n; i++) {
    const m = memes[i];
    if (!plain(m)) {
      rest.push(i);
      continue;
    }
    // Plain memes differ only in when they were made: newest first, the list's order on ties.
    if (last !== null && last.createdAt < m.createdAt) return [...memes].sort(default_compare);
    last = m;
    runs[plains++] = i;
  }
  if (rest.length === 0) return memes.slice();
  rest.sort((x, y) => default_compare(memes[x], memes[y]) || x - y);
  const out = new Array<Meme>(n);
  let k = 0;
  if (rest.every((i) => leads(memes[i]))) {
    // The usual case: the used and favourite memes first, then the plain ones as they are.
    for (const i of rest) out[k++] = memes[i];
    for (let j = 0; j < plains; j++) out[k++] = memes[runs[j]];
    return out;
  }
  // A stable merge: on a tie the one earlier in the list goes first, as in the stable sort.
  let a = 0, b = 0;
  while (a < rest.length && b < plains) {
    const x = rest[a], y = runs[b];
    const c = default_compare(memes[x], memes[y]) || x - y;
    if (c < 0) { out[k++] = memes[x]; a++; } else { out[k++] = memes[y]; b++; }
  }
  while (a < rest.length) out[k++] = memes[rest[a++]];
  while (b < plains) out[k++] = memes[runs[b++]];
  return out;
}

/** Changes of more memes than this are ordered whole: halving for each is then no cheaper. */
const MOST_MOVED = 256;

const kept = new WeakMap<Meme[], Meme[]>();

/** The first place in `order` (in the default order) whose meme is not before `m`. */
function first_not_before(order: readonly Meme[], m: Meme): number {
  return first_not(order, (o) => default_compare(o, m) < 0);
}

/** `before` (the default order of `change.from`) moved by what changed; null where it cannot be
 * placed for certain (a meme that came ties with another, or a note that does not fit). */
function moved(before: Meme[], change: ListChange): Meme[] | null {
  const leaving = new Set<Meme>(change.gone);
  const drop: number[] = [];
  for (const m of change.gone) {
    let i = first_not_before(before, m);
    while (i < before.length && before[i] !== m && default_compare(before[i], m) === 0) i++;
    if (before[i] !== m) return null;
    drop.push(i);
  }
  // Each meme that came lands before the first meme not before it; every meme it ties with must
  // be leaving, as no two that came may tie (the list's places would decide).
  const came = [...change.came].sort(default_compare);
  const lands: [number, Meme[]][] = [];
  for (let k = 0; k < came.length; k++) {
    const m = came[k];
    if (k > 0 && default_compare(came[k - 1], m) === 0) return null;
    const at = first_not_before(before, m);
    for (let i = at; i < before.length && default_compare(before[i], m) === 0; i++) if (!leaving.has(before[i])) return null;
    const last = lands[lands.length - 1];
    if (last && last[0] === at) last[1].push(m);
    else lands.push([at, [m]]);
  }
  drop.sort((a, b) => a - b);
  return rebuilt_list(before, drop, lands);
}

/**
 * `memes` in the default order, kept for the list: the same array for the same list (callers
 * must not change it), moved from the order of the list a patch made `memes` from when that one
 * was ordered. The old list's order is let go once moved: only the newest list's is asked for.
 */
export function kept_default_order(memes: Meme[]): Meme[] {
  let got = kept.get(memes);
  if (got) return got;
  const change = list_change(memes);
  const before = change && change.gone.length + change.came.length <= MOST_MOVED ? kept.get(change.from) : undefined;
  const patched = change && before ? moved(before, change) : null;
  if (patched && change) kept.delete(change.from);
  got = patched ?? default_order(memes);
  kept.set(memes, got);
  return got;
}
