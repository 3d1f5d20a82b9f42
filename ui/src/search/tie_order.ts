// The order of memes whose scores are equal: more uses first, then the latest use, then the
// list's own order (the reference ranker's stable sort). Use counts are small whole numbers, so
// the places are counted into one bucket per use count; only memes sharing a count and differing
// in their last use are sorted, and those are few (a meme used once has a last use).

import type { Meme } from '../bridge/types';

const MAX_COUNTED = 1 << 16;

/**
 * Whether a meme's uses are plain numbers (a whole use count that is counted, a finite last use):
 * among such memes the order is (more uses, later use, earlier place), which tie_before
 * answers for any two.
 */
export function tie_countable(m: Meme): boolean {
  const u = m.useCount, l = m.lastUsedAt;
  return Number.isInteger(u) && u >= 0 && u <= MAX_COUNTED && (l == null || Number.isFinite(l));
}

/** Whether `a` at place pa comes before `b` at place pb (both tie_countable). */
export function tie_before(a: Meme, pa: number, b: Meme, pb: number): boolean {
  if (a.useCount !== b.useCount) return a.useCount > b.useCount;
  const la = a.lastUsedAt ?? 0, lb = b.lastUsedAt ?? 0;
  if (la !== lb) return la > lb;
  return pa < pb;
}

/** The list's places in tie order. */
export function tie_order(memes: Meme[]): Int32Array {
  const n = memes.length;
  const order = new Int32Array(n);
  const uses = new Int32Array(n);
  const last = new Float64Array(n);
  let top = 0, counted = true, plain = true;
  for (let i = 0; i < n; i++) {
    const m = memes[i];
    const u = m.useCount;
    const l = m.lastUsedAt ?? 0;
    last[i] = l;
    if (u !== 0 || l !== 0) plain = false;
    if (Number.isInteger(u) && u >= 0 && u <= MAX_COUNTED) {
      uses[i] = u;
      if (u > top) top = u;
    } else counted = false;
  }
  if (plain) {
    for (let i = 0; i < n; i++) order[i] = i;
    return order;
  }
  const by = (x: number, y: number) => {
    const a = memes[x], c = memes[y];
    return c.useCount - a.useCount || (c.lastUsedAt ?? 0) - (a.lastUsedAt ?? 0) || x - y;
  };
  if (!counted) {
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
