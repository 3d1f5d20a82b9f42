// The order of memes whose scores are equal: more uses first, then the latest use, then the
// list's own order (the reference ranker's stable sort). Use counts are small whole numbers, so
// the places are counted into one bucket per use count; only memes sharing a count and differing
// in their last use are sorted, and those are few (a meme used once has a last use).

import type { Meme } from '../bridge/types';

const MAX_COUNTED = 1 << 16;

/** Whether a use count and last use are plain numbers (see tie_countable). */
function countable(u: number, l: number | null | undefined): boolean {
  return Number.isInteger(u) && u >= 0 && u <= MAX_COUNTED && (l == null || Number.isFinite(l));
}

/**
 * Whether a meme's uses are plain numbers (a whole use count that is counted, a finite last use):
 * among such memes the order is (more uses, later use, earlier place), which tie_before
 * answers for any two.
 */
export function tie_countable(m: Meme): boolean {
  return countable(m.useCount, m.lastUsedAt);
}

/** Whether `a` at place pa comes before `b` at place pb (both tie_countable). */
export function tie_before(a: Meme, pa: number, b: Meme, pb: number): boolean {
  if (a.useCount !== b.useCount) return a.useCount > b.useCount;
  const la = a.lastUsedAt ?? 0, lb = b.lastUsedAt ?? 0;
  if (la !== lb) return la > lb;
  return pa < pb;
}

/**
 * What the tie order reads of each meme of a list, by place: read one meme at a time (a large
 * list is read a slice at a time, ranked_list.ts), then ordered by `tie_order`.
 */
export class TieKeys {
  readonly uses: Int32Array;
  readonly last: Float64Array;
  /** The largest use count, whether every count is counted, and whether none is used at all. */
  top = 0;
  counted = true;
  plain = true;
  /** Whether every meme read is tie_countable. */
  countable = true;

  constructor(n: number) {
    this.uses = new Int32Array(n);
    this.last = new Float64Array(n);
  }

  /** Reads the meme at place i. */
  read(i: number, m: Meme): void {
    const u = m.useCount;
    const used = m.lastUsedAt;
    const l = used ?? 0;
    this.last[i] = l;
    if (u !== 0 || l !== 0) this.plain = false;
    if (Number.isInteger(u) && u >= 0 && u <= MAX_COUNTED) {
      this.uses[i] = u;
      if (u > this.top) this.top = u;
    } else this.counted = false;
    if (this.countable && !countable(u, used)) this.countable = false;
  }
}

/**
 * The list's places in tie order, from the keys read of every meme of `memes`; null when no meme
 * was ever used (the order is then the list's own).
 */
export function tie_order(memes: Meme[], keys: TieKeys): Int32Array | null {
  if (keys.plain) return null;
  const n = memes.length;
  const order = new Int32Array(n);
  const { uses, last, top } = keys;
  const by = (x: number, y: number) => {
    const a = memes[x], c = memes[y];
    return c.useCount - a.useCount || (c.lastUsedAt ?? 0) - (a.lastUsedAt ?? 0) || x - y;
  };
  if (!keys.counted) {
    const all = Array.from({ length: n }, (_, i) => i).sort(by);
    order.set(all);
    return order;
  }
  // Bucket b holds use count top - b; a stable pass keeps the list's order inside each.
  const first = new Int32Array(top + 2);
  for (let i = 0; i < n; i++) first[top - uses[i] + 1]++;
  for (let b = 1; b <= top + 1; b++) first[b] += first[b - 1];
  const start = first.slice();
  for (let i = 0; i < n; i++) order[first[top - uses[i]]++] = i;
  for (let b = 0; b <= top; b++) {
    const from = start[b], to = start[b + 1];
    let same = true;
    for (let k = from + 1; k < to && same; k++) if (last[order[k]] !== last[order[from]]) same = false;
    if (same) continue;
    const part = Array.from(order.subarray(from, to)).sort((x, y) => last[y] - last[x] || x - y);
    order.set(part, from);
  }
  return order;
}
