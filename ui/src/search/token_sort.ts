// The vocabulary's tokens in the order of their strings (code unit by code unit, as `<` orders
// strings), sorted a little at a time: a large library's vocabulary runs to millions of tokens,
// and one sort of them holds the page for seconds. A three-way radix quicksort on the code unit
// at a depth: the ids are split into those whose unit there is below, equal to and above a
// pivot's, the equal ones going on at the next depth. It reads numbers, never compares whole
// strings but in short ranges, and every split can stop between two ids and go on later.

/** Ranges this short are sorted at once, by comparing their strings from the depth on. */
const SHORT = 12;
/** How many ids are moved between looks at the clock. */
const STRIDE = 4096;

/** The code unit of s at depth d, or -1 past its end (a string sorts before its extensions). */
function unit(s: string, d: number): number {
  return d < s.length ? s.charCodeAt(d) : -1;
}

export class TokenSort {
  readonly ids: Int32Array<ArrayBuffer>;
  /** Ranges still to sort: lo, hi, depth each. */
  private readonly todo: number[];
  /** The split in progress while `splitting` (one kept for all of them): its range, depth,
   * pivot and three fronts. */
  private readonly split = { lo: 0, hi: 0, d: 0, v: 0, lt: 0, i: 0, gt: 0 };
  private splitting = false;

  /** Sorts the tokens 0 .. strs.length - 1 as they are now. */
  constructor(private readonly strs: readonly string[]) {
    const n = strs.length;
    this.ids = new Int32Array(n);
    for (let i = 0; i < n; i++) this.ids[i] = i;
    this.todo = [0, n, 0];
  }

  /** Sorts on until done (true) or `performance.now()` passes `until` (false). */
  run(until = Infinity): boolean {
    const ids = this.ids, strs = this.strs, todo = this.todo;
    let moved = 0;
    const sp = this.split;
    for (;;) {
      if (!this.splitting) {
        if (todo.length === 0) return true;
        const d = todo.pop()!, hi = todo.pop()!, lo = todo.pop()!;
        if (hi - lo <= SHORT) {
          if (hi - lo > 1) short_sort(ids, strs, lo, hi);
          moved += hi - lo;
          continue;
        }
        // The pivot: the middle of three units.
        const a = unit(strs[ids[lo]], d), b = unit(strs[ids[(lo + hi) >>> 1]], d), c = unit(strs[ids[hi - 1]], d);
        sp.v = a < b ? (b < c ? b : a < c ? c : a) : a < c ? a : b < c ? c : b;
        sp.lo = sp.lt = sp.i = lo;
        sp.hi = hi;
        sp.gt = hi - 1;
        sp.d = d;
        this.splitting = true;
      }
      // [lo, lt) below the pivot, [lt, i) equal, (gt, hi) above, [i, gt] not looked at yet.
      const { d, v } = sp;
      let { lt, i, gt } = sp;
      const stop = i + STRIDE, from = i, top = gt;
      while (i <= gt && i < stop) {
        const x = ids[i];
        const u = unit(strs[x], d);
        if (u < v) {
          ids[i++] = ids[lt];
          ids[lt++] = x;
        } else if (u > v) {
          ids[i] = ids[gt];
          ids[gt--] = x;
        } else i++;
      }
      // The clock is read after about STRIDE units: the small splits near the leaves, many and
      // short, would otherwise read it once each.
      moved += i - from + top - gt + 1;
      if (i <= gt) {
        sp.lt = lt;
        sp.i = i;
        sp.gt = gt;
      } else {
        this.splitting = false;
        todo.push(sp.lo, lt, d, gt + 1, sp.hi, d);
        // Equal units that are not the end of their strings go on at the next depth (strings
        // that all end here are equal: one token at most).
        if (v >= 0) todo.push(lt, gt + 1, d + 1);
      }
      if (moved >= STRIDE) {
        moved = 0;
        if (performance.now() > until) return false;
      }
    }
  }
}

/** Sorts ids[lo .. hi) by insertion (their strings agree before the depth, so whole strings compare alike). */
function short_sort(ids: Int32Array, strs: readonly string[], lo: number, hi: number) {
  for (let i = lo + 1; i < hi; i++) {
    const x = ids[i];
    const s = strs[x];
    let j = i;
    while (j > lo) {
      const y = ids[j - 1];
      if (!(s < strs[y])) break;
      ids[j] = y;
      j--;
    }
    ids[j] = x;
  }
}
