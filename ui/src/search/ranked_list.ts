// A list of memes as the ranking reads it: its memes in tie order (tie_order.ts), each rank with
// its meme's slot in the index, kind code and favourite mark, in typed arrays. A list a patch
// made from one already read (lib/list_changes.ts) is made from that one: the memes that stayed
// keep their ranks' order and the few that came are placed by binary search.
//
// A list that runs newest first (as the library and its views do) is patched by what changed
// alone: a meme's place in the list is found by halving on its `createdAt`, so the ranks that
// leave and those that come are found in about log n steps each, and the new list is the old
// one's runs of ranks copied whole. Another list is patched by one walk of both lists.

import type { Meme } from '../bridge/types';
import type { ListChange } from '../lib/list_changes';
import { tie_before, tie_countable, tie_order, TieKeys } from './tie_order';
import type { VisualHits } from './reference_ranker';
import { more_room } from './vocabulary';

export interface RankedList {
  memes: Meme[];
  /** The memes by rank (the list itself when its order is the tie order). */
  tied: Meme[];
  /**
   * Rank -> place in `memes`: null when the tie order is the list's own; undefined for a list
   * patched by its memes' times, which keeps no places (a walk of the lists needs them).
   */
  order: Int32Array | null | undefined;
  /** Per rank: the meme's slot, its kind's number times two plus one for a template, favourite. */
  slots: Int32Array;
  kind: Uint16Array;
  fav: Uint8Array;
  /** Whether every meme's uses order it plainly (tie_countable), so single memes can be placed. */
  placeable: boolean;
  /**
   * Whether the list runs newest first, each meme once, with at most RUN memes of one time in a
   * row: a meme's place is then found by halving on its time.
   */
  timed: boolean;
  /** For the postings of generation `gen`: the list's slots they do not cover, read directly. */
  gen: number;
  direct: Int32Array;
  /**
   * Whether `tied` was given out as an answer (search_index.ts): its readers keep it, so a patch
   * never moves ranks in it.
   */
  lent?: boolean;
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
  /** Whether `slot` is the slot of this very record still. */
  holds(slot: number, m: Meme): boolean;
}

/** The meme at rank r. */
export function meme_at(list: RankedList, r: number): Meme {
  return list.tied[r];
}

function identity(order: Int32Array): boolean {
  for (let r = 0; r < order.length; r++) if (order[r] !== r) return false;
  return true;
}

/**
 * Memes of one time in a row beyond this make a list untimed: the order among them is the
 * core's, so a place among them is found by looking along them.
 */
const RUN = 64;

/** Whether `memes` runs newest first, each meme once, with runs of one time of at most RUN. */
function runs_newest_first(memes: Meme[], times: Float64Array): boolean {
  let runFrom = 0;
  for (let i = 1; i < memes.length; i++) {
    const t = times[i], p = times[i - 1];
    if (t > p) return false;
    if (t < p) {
      runFrom = i;
      continue;
    }
    if (i - runFrom >= RUN) return false;
    for (let k = runFrom; k < i; k++) if (memes[k] === memes[i]) return false;
  }
  return true;
}

/** The first place in newest-first `memes` whose meme was made at `c` or before. */
function first_made_by(memes: Meme[], c: number): number {
  let lo = 0, hi = memes.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (memes[mid].createdAt > c) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** The place of `m` in timed `memes`, or -1 when it is not where its time puts it. */
function place_of(memes: Meme[], m: Meme): number {
  const c = m.createdAt;
  for (let p = first_made_by(memes, c); p < memes.length && memes[p].createdAt === c; p++) if (memes[p] === m) return p;
  return -1;
}

/** Whether `x` comes before `m` (at place q) in the tie order of timed `memes`, which holds both. */
function tied_before(memes: Meme[], x: Meme, m: Meme, q: number): boolean {
  if (x.useCount !== m.useCount) return x.useCount > m.useCount;
  const lx = x.lastUsedAt ?? 0, lm = m.lastUsedAt ?? 0;
  if (lx !== lm) return lx > lm;
  if (x === m) return false;
  const cx = x.createdAt, cm = m.createdAt;
  if (cx !== cm) return cx > cm;
  return place_of(memes, x) < q;
}

/**
 * A list read whole, a slice at a time: each meme's slot, time, uses, kind and mark by place (a
 * million records take over a hundred milliseconds to read), then put in tie order.
 */
export class ListRead {
  private at = 0;
  /** Whether the reading went over more than one call, when the index may have changed between. */
  private sliced = false;
  private readonly slots: Int32Array;
  private readonly times: Float64Array;
  private readonly kinds: Uint16Array;
  private readonly favs: Uint8Array;
  private readonly ties: TieKeys;

  constructor(readonly memes: Meme[], private readonly codes: MemeCodes) {
    const n = memes.length;
    this.slots = new Int32Array(n);
    this.times = new Float64Array(n);
    this.kinds = new Uint16Array(n);
    this.favs = new Uint8Array(n);
    this.ties = new TieKeys(n);
  }

  /** Reads on until `performance.now()` passes `until` (some memes at every call); true once all are read. */
  read(until = Infinity): boolean {
    const { memes, codes, slots, times, kinds, favs, ties } = this;
    let i = this.at;
    while (i < memes.length) {
      const m = memes[i];
      slots[i] = codes.slot(i, m);
      times[i] = m.createdAt;
      kinds[i] = codes.kind(m);
      favs[i] = m.favorite ? 1 : 0;
      ties.read(i, m);
      i++;
      if ((i & 1023) === 0 && performance.now() > until) break;
    }
    this.at = i;
    if (i < memes.length) this.sliced = true;
    return i === memes.length;
  }

  /** The list, once every meme is read (once: it takes over what was read). */
  list(): RankedList {
    const { memes, codes, slots: at, kinds, favs, ties } = this;
    const n = memes.length;
    // A slot read in an earlier slice may be another meme's now (the index may have been set
    // anew between): each is its meme's while it holds that very record.
    if (this.sliced) for (let i = 0; i < n; i++) if (!codes.holds(at[i], memes[i])) at[i] = codes.slot(i, memes[i]);
    const byTie = tie_order(memes, ties);
    const order = byTie === null || identity(byTie) ? null : byTie;
    const timed = runs_newest_first(memes, this.times);
    const placeable = ties.countable;
    // In the list's own order the ranks are the places: what was read by place is the list's.
    if (order === null) return { memes, tied: memes, order, slots: at, kind: kinds, fav: favs, placeable, timed, gen: -1, direct: new Int32Array(0) };
    const slots = new Int32Array(n);
    const kind = new Uint16Array(n);
    const fav = new Uint8Array(n);
    const tied = new Array<Meme>(n);
    for (let r = 0; r < n; r++) {
      const i = order[r];
      tied[r] = memes[i];
      slots[r] = at[i];
      kind[r] = kinds[i];
      fav[r] = favs[i];
    }
    return { memes, tied, order, slots, kind, fav, placeable, timed, gen: -1, direct: new Int32Array(0) };
  }
}

/** Patches larger than this share of a list are read whole. */
const MOST_CHANGED = 1 / 64;

export interface Patched {
  /** The new list; `old` itself when it was moved in place, which then no longer holds the old memes. */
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
  if (change.gone.length + change.came.length > 16 + memes.length * MOST_CHANGED) return null;
  if (!old.placeable || !change.came.every(tie_countable)) return null;
  const timed = old.timed ? by_times(old, memes, change, codes) : null;
  if (timed) list_patches.byTimes++;
  return timed ?? walked(old, memes, change, codes);
}

/** How many lists were patched by their memes' times (for tests). */
export const list_patches = { byTimes: 0 };

/**
 * The patch of a timed list by the places of what changed: each meme that left is found at its
 * rank by halving the tie order (a place, where the tie order reaches it, by halving on times),
 * each that came at the rank it goes to likewise, and the new list is the old ranks' runs
 * between them copied whole. Null when a meme is not where its time puts it, or one that came
 * breaks the order of times.
 */
function by_times(old: RankedList, memes: Meme[], change: ListChange, codes: MemeCodes): Patched | null {
  const from = old.memes, tied = old.tied;
  const n0 = from.length, n = memes.length;
  if (n !== n0 - change.gone.length + change.came.length) return null;
  const lower = (list: Meme[], m: Meme, q: number, skip: (r: number) => boolean) => {
    // The first rank whose meme (the next one that stays, past any that skip) is not before m.
    let lo = 0, hi = n0;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      let r = mid;
      while (r < n0 && skip(r)) r++;
      if (r < n0 && tied_before(list, tied[r], m, q)) lo = r + 1;
      else hi = mid;
    }
    return lo;
  };
  // The ranks that leave.
  const goneRanks: number[] = [];
  for (const g of change.gone) {
    const p = place_of(from, g);
    if (p < 0) return null;
    const r = lower(from, g, p, () => false);
    if (r >= n0 || tied[r] !== g) return null;
    goneRanks.push(r);
  }
  goneRanks.sort((a, b) => a - b);
  const leaves = new Set(goneRanks);
  if (leaves.size !== goneRanks.length) return null;
  // The memes that came, each where its time puts it in the new list and before the first old
  // rank that stays and comes after it.
  const entries: Entry[] = [];
  for (const m of change.came) {
    const q = place_of(memes, m);
    if (q < 0) return null;
    const c = m.createdAt;
    let runFrom = q, runTo = q + 1;
    while (runFrom > 0 && memes[runFrom - 1].createdAt === c) runFrom--;
    while (runTo < n && memes[runTo].createdAt === c) runTo++;
    if ((runFrom > 0 && memes[runFrom - 1].createdAt < c) || (runTo < n && memes[runTo].createdAt > c) || runTo - runFrom > RUN) return null;
    for (let p = runFrom; p < runTo; p++) if (p !== q && memes[p] === m) return null;
    entries.push({ at: lower(memes, m, q, (r) => leaves.has(r)), q, m });
  }
  entries.sort((a, b) => a.at - b.at || (tie_before(a.m, a.q, b.m, b.q) ? -1 : 1));
  return goneRanks.length + entries.length <= IN_PLACE ? in_place(old, memes, goneRanks, entries, codes) : merged(old, memes, goneRanks, entries, codes);
}

/** Where a meme that came goes: before old rank `at` (past those that leave), at place q of the new list. */
interface Entry { at: number; q: number; m: Meme }

/** Changes of at most this many memes move the old list's ranks in place; more are merged into new arrays. */
const IN_PLACE = 4;

/**
 * The old list moved in place into the new one (it is the caller's to drop): each change moves
 * the ranks after it by one, which costs less than copying every rank into new arrays, the
 * memes' array most of all. Changes are made from the last rank back, so the ranks before each
 * are still the old ones.
 */
function in_place(old: RankedList, memes: Meme[], goneRanks: number[], entries: Entry[], codes: MemeCodes): Patched {
  let n = old.slots.length;
  // The typed arrays keep room beyond their length (views of longer buffers), so most
  // additions move ranks within them.
  const most = n + entries.length;
  const slots = room(old.slots, most), kind = room(old.kind, most), fav = room(old.fav, most);
  // The memes' array and an answer given out are others' to keep: the ranks move in a copy.
  const tied = old.tied === old.memes || old.lent ? old.tied.slice() : old.tied;
  const goneSlots: number[] = [], cameSlots: number[] = [];
  for (let g = goneRanks.length - 1, e = entries.length - 1; g >= 0 || e >= 0;) {
    if (g >= 0 && (e < 0 || goneRanks[g] >= entries[e].at)) {
      const r = goneRanks[g--];
      goneSlots.push(slots[r]);
      for (const a of [slots, kind, fav]) a.copyWithin(r, r + 1, n);
      tied.splice(r, 1);
      n--;
    } else {
      const { at, q, m } = entries[e--];
      for (const a of [slots, kind, fav]) a.copyWithin(at + 1, at, n);
      slots[at] = codes.slot(q, m);
      kind[at] = codes.kind(m);
      fav[at] = m.favorite ? 1 : 0;
      cameSlots.push(slots[at]);
      tied.splice(at, 0, m);
      n++;
    }
  }
  Object.assign(old, {
    memes, tied, order: undefined, slots: slots.subarray(0, n), kind: kind.subarray(0, n), fav: fav.subarray(0, n),
    placeable: true, timed: true, gen: -1, direct: new Int32Array(0), allDirect: undefined, hits: undefined, visual: undefined, lent: false,
  });
  return { list: old, goneSlots, cameSlots };
}

/** The whole buffer under `a` (a view of its start), made longer when it has no room for `n`. */
function room<T extends Int32Array | Uint16Array | Uint8Array>(a: T, n: number): T {
  const all = new (a.constructor as { new (b: ArrayBufferLike): T })(a.buffer);
  if (a.byteOffset === 0 && all.length >= n) return all;
  const more = new (a.constructor as { new (length: number): T })(more_room(a.length, n));
  more.set(a);
  return more;
}

/** The new list's ranks as the old ones' runs between the changes, copied whole into new arrays, and the memes that came. */
function merged(old: RankedList, memes: Meme[], goneRanks: number[], entries: Entry[], codes: MemeCodes): Patched {
  const tied = old.tied, n0 = old.slots.length, n = memes.length;
  const slots = new Int32Array(n), kind = new Uint16Array(n), fav = new Uint8Array(n);
  const parts: Meme[][] = [];
  const goneSlots: number[] = [], cameSlots: number[] = [];
  let r = 0, k = 0, g = 0;
  const copy = (to: number) => {
    if (to <= r) return;
    slots.set(old.slots.subarray(r, to), k);
    kind.set(old.kind.subarray(r, to), k);
    fav.set(old.fav.subarray(r, to), k);
    parts.push(tied.slice(r, to));
    k += to - r;
    r = to;
  };
  for (let e = 0; e <= entries.length; e++) {
    const at = e < entries.length ? entries[e].at : n0;
    for (; g < goneRanks.length && goneRanks[g] < at; g++) {
      copy(goneRanks[g]);
      goneSlots.push(old.slots[r]);
      r++;
    }
    copy(at);
    if (e === entries.length) break;
    const { q, m } = entries[e];
    slots[k] = codes.slot(q, m);
    kind[k] = codes.kind(m);
    fav[k] = m.favorite ? 1 : 0;
    cameSlots.push(slots[k]);
    parts.push([m]);
    k++;
  }
  const list: RankedList = {
    memes, tied: joined(parts, n), order: undefined, slots, kind, fav, placeable: true, timed: true,
    gen: -1, direct: new Int32Array(0),
  };
  return { list, goneSlots, cameSlots };
}

/** The pieces as one array (concat copies them natively; too many pieces for its arguments are copied one by one). */
function joined(parts: Meme[][], n: number): Meme[] {
  if (parts.length <= 4096) return ([] as Meme[]).concat(...parts);
  const out = new Array<Meme>(n);
  let k = 0;
  for (const part of parts) for (const m of part) out[k++] = m;
  return out;
}

/** The memes at the places `order` gives, by rank. */
function by_rank(memes: Meme[], order: Int32Array): Meme[] {
  const out = new Array<Meme>(order.length);
  for (let r = 0; r < order.length; r++) out[r] = memes[order[r]];
  return out;
}

/** The patch by one walk of both lists, for a list that keeps its places. */
function walked(old: RankedList, memes: Meme[], change: ListChange, codes: MemeCodes): Patched | null {
  if (old.order === undefined) return null;
  const from = old.memes;
  const n0 = from.length, n = memes.length;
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
    memes, tied: by_rank(memes, order), order: identity(order) ? null : order, slots, kind, fav,
    placeable: true, timed: false, gen: -1, direct: new Int32Array(0),
  };
  return { list, goneSlots, cameSlots };
}
