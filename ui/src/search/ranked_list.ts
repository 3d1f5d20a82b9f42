// A list of memes as the ranking reads it: its memes in tie order (tie_order.ts), each rank with
// its meme's slot in the index, kind code and favourite mark, in typed arrays. A list a patch
// made from one already read (lib/list_changes.ts) is made from that one: the memes that stayed
// keep their ranks' order, the few that came are placed by binary search, so one meme's change
// costs a few passes over typed arrays instead of reading every record again and sorting.

import type { Meme } from '../bridge/types';
import type { ListChange } from '../lib/list_changes';
import { tie_before, tie_countable, tie_order } from './tie_order';
import type { VisualHits } from './reference_ranker';

export interface RankedList {
  memes: Meme[];
  /** Rank -> place in `memes`; null when the tie order is the list's own. */
  order: Int32Array | null;
  /** Per rank: the meme's slot, its kind's number times two plus one for a template, favourite. */
  slots: Int32Array;
  kind: Uint16Array;
  fav: Uint8Array;
  /** Whether every meme's uses order it plainly (tie_countable), so single memes can be placed. */
  placeable: boolean;
  /** For the postings of generation `gen`: the list's slots they do not cover, read directly. */
  gen: number;
  direct: Int32Array;
  /** Whether the list is small enough that all its slots are read directly, the postings not at all. */
  allDirect?: boolean;
  /** Visual points per rank for the last hits asked with; wild if some are too large to count. */
  hits?: VisualHits;
  visual?: Float64Array;
  visualWild?: boolean;
}

/** What a list's memes are to the index: a slot (for the meme at a place) and a kind code. */
export interface MemeCodes {
  slot(place: number, m: Meme): number;
  kind(m: Meme): number;
}

/** The meme at rank r. */
export function meme_at(list: RankedList, r: number): Meme {
  return list.memes[list.order ? list.order[r] : r];
}

function identity(order: Int32Array): boolean {
  for (let r = 0; r < order.length; r++) if (order[r] !== r) return false;
  return true;
}

/** A list read whole. */
export function whole_list(memes: Meme[], codes: MemeCodes): RankedList {
  const n = memes.length;
  const at = new Int32Array(n);
  let placeable = true;
  for (let i = 0; i < n; i++) {
    at[i] = codes.slot(i, memes[i]);
    if (placeable && !tie_countable(memes[i])) placeable = false;
  }
  const byTie = tie_order(memes);
  const slots = new Int32Array(n);
  const kind = new Uint16Array(n);
  const fav = new Uint8Array(n);
  for (let r = 0; r < n; r++) {
    const i = byTie[r];
    const m = memes[i];
    slots[r] = at[i];
    kind[r] = codes.kind(m);
    fav[r] = m.favorite ? 1 : 0;
  }
  const order = identity(byTie) ? null : byTie;
  return { memes, order, slots, kind, fav, placeable, gen: -1, direct: new Int32Array(0) };
}

/** Patches larger than this share of a list are read whole. */
const MOST_CHANGED = 1 / 64;

export interface Patched {
  list: RankedList;
  /** The slots of the ranks that left, and of those that came. */
  goneSlots: number[];
  cameSlots: number[];
}

/**
 * `memes`, which a patch made from `old.memes` by `change`, made from `old`; null when it cannot
 * be (too much changed, a use count the tie order sorts rather than counts, or the lists do not
 * match the note): the caller then reads it whole.
 */
export function patched_list(old: RankedList, memes: Meme[], change: ListChange, codes: MemeCodes): Patched | null {
  const from = old.memes;
  const n0 = from.length, n = memes.length;
  if (change.gone.length + change.came.length > 16 + n * MOST_CHANGED) return null;
  if (!old.placeable || !change.came.every(tie_countable)) return null;
  // Old place -> new place (-1: gone), and the places of the memes that came, in one walk of both.
  const gone = new Set(change.gone), came = new Set(change.came);
  const newOf = new Int32Array(n0);
  const camePlaces: number[] = [];
  let i = 0, j = 0;
  while (i < n0 || j < n) {
    if (i < n0 && j < n && from[i] === memes[j]) newOf[i++] = j++;
    else if (j < n && came.has(memes[j])) camePlaces.push(j++);
    else if (i < n0 && gone.has(from[i])) newOf[i++] = -1;
    else return null;
  }
  // The ranks that stayed, in their order, with their new places.
  const order = new Int32Array(n);
  const slots = new Int32Array(n);
  const kind = new Uint16Array(n);
  const fav = new Uint8Array(n);
  const oo = old.order, os = old.slots, ok = old.kind, of = old.fav;
  const goneSlots: number[] = [];
  let k = 0;
  for (let r = 0; r < n0; r++) {
    const q = newOf[oo ? oo[r] : r];
    if (q < 0) {
      goneSlots.push(os[r]);
      continue;
    }
    order[k] = q;
    slots[k] = os[r];
    kind[k] = ok[r];
    fav[k] = of[r];
    k++;
  }
  // Each meme that came goes before the first rank that stays and comes after it.
  const entries = camePlaces.map((q) => {
    const m = memes[q];
    let lo = 0, hi = k;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      const p = order[mid];
      if (tie_before(memes[p], p, m, q)) lo = mid + 1;
      else hi = mid;
    }
    return { at: lo, q };
  });
  entries.sort((a, b) => a.at - b.at || (tie_before(memes[a.q], a.q, memes[b.q], b.q) ? -1 : 1));
  // From the last: the ranks from its place on move up past it and the ones after it.
  const cameSlots: number[] = [];
  let end = k;
  for (let e = entries.length - 1; e >= 0; e--) {
    const { at, q } = entries[e];
    for (const a of [order, slots, kind, fav]) a.copyWithin(at + e + 1, at, end);
    const m = memes[q];
    const dst = at + e;
    order[dst] = q;
    slots[dst] = codes.slot(q, m);
    kind[dst] = codes.kind(m);
    fav[dst] = m.favorite ? 1 : 0;
    cameSlots.push(slots[dst]);
    end = at;
  }
  const list: RankedList = {
    memes, order: identity(order) ? null : order, slots, kind, fav, placeable: true, gen: -1, direct: new Int32Array(0),
  };
  return { list, goneSlots, cameSlots };
}
