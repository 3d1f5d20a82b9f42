// Every distinct text the search looks at (slugs, title words, tags, found words, owners), each
// kept once as a token with the roles it plays in some meme. Besides the strings it keeps what
// makes a query word cheap to test against all of them: the tokens in sorted order (a prefix is
// one range, found by binary search), the tokens each kind of test must look at, and for near
// matches the code points and a letter mask of every prefix, in flat pools.

/** Roles of a token inside a meme. The first title word stands for "the title starts with". */
export const SLUG = 0, TFIRST = 1, TWORD = 2, TAG = 3, FOUND = 4, SPART = 5, OWNER = 6;
export const ROLE_BITS = 3;

/** Roles whose rules ask whether the text contains the word (a slug only for words with "-"). */
export const CONTAINS_ROLES = (1 << SPART) | (1 << TWORD) | (1 << TAG);
/** Roles whose texts are near-match candidates. */
export const NEAR_ROLES = (1 << SLUG) | (1 << SPART) | (1 << TWORD) | (1 << TAG) | (1 << FOUND);

/**
 * The room to make for a growing array that has `have` and needs `need`: a quarter more, not
 * twice (the index's pools run to millions of entries at a large library, and doubling leaves a
 * third of them empty on average); still a fixed share, so each entry is copied a few times at
 * most.
 */
export function more_room(have: number, need: number): number {
  return Math.max(need, have + (have >> 2) + 16);
}

/** A growable list of ints. */
export class IntList {
  data: Int32Array;
  length = 0;
  constructor(capacity = 256) {
    this.data = new Int32Array(capacity);
  }
  push(v: number) {
    if (this.length === this.data.length) this.grow(this.length + 1);
    this.data[this.length++] = v;
  }
  grow(min: number) {
    if (min <= this.data.length) return;
    const d = new Int32Array(more_room(this.data.length, min));
    d.set(this.data.subarray(0, this.length));
    this.data = d;
  }
  view(): Int32Array {
    return this.data.subarray(0, this.length);
  }
}

function grown<T extends Uint8Array | Int32Array>(a: T, min: number, make: (n: number) => T): T {
  if (min <= a.length) return a;
  const b = make(more_room(a.length, min));
  b.set(a);
  return b;
}

/** The bit a code point sets in a letter mask (ASCII letters each get their own). */
export function mask_bit(cp: number): number {
  return 1 << ((cp < 128 ? cp : Math.imul(cp, 0x9e3779b1) >>> 7) & 31);
}

export function popcount(x: number): number {
  x -= (x >>> 1) & 0x55555555;
  x = (x & 0x33333333) + ((x >>> 2) & 0x33333333);
  return (Math.imul((x + (x >>> 4)) & 0x0f0f0f0f, 0x01010101) >>> 24);
}

export class Vocabulary {
  private readonly ids = new Map<string, number>();
  readonly strs: string[] = [];
  roles = new Uint8Array(1024);
  /** Changes whenever a token is added or gains a role: what was worked out for words is stale. */
  version = 0;
  /** Tokens the contains test looks at, and the slugs it adds for words with a "-". */
  readonly containsIds = new IntList();
  readonly slugIds = new IntList();
  /** Tokens that are near-match candidates. */
  readonly nearIds = new IntList();

  // The sorted order: the strings of `sortedIds` in order, and the tokens added since.
  private sortedStrs: string[] = [];
  private sortedIds = new Int32Array(0);
  private readonly tail = new IntList();

  // Code points of near candidates, made when a near match is first asked for: token t's are
  // pool[cpAt[t] .. cpAt[t] + cpLen[t]], and pmask at the same place holds the letter mask of
  // the token's prefix ending there.
  private cpAt = new Int32Array(1024);
  cpLen = new Int32Array(1024);
  private readonly pool = new IntList(4096);
  private readonly pmask = new IntList(4096);
  /** How many of `nearIds` have their code points made. */
  private cpDone = 0;

  get size() {
    return this.strs.length;
  }

  /** The token of a text in a role (added or given the role if new). */
  id(s: string, role: number): number {
    let id = this.ids.get(s);
    if (id === undefined) {
      id = this.strs.length;
      this.strs.push(s);
      this.ids.set(s, id);
      if (id >= this.roles.length) {
        const n = more_room(this.roles.length, id + 1);
        this.roles = grown(this.roles, n, (k) => new Uint8Array(k));
        this.cpLen = grown(this.cpLen, n, (k) => new Int32Array(k));
        this.cpAt = grown(this.cpAt, n, (k) => new Int32Array(k));
      }
      this.tail.push(id);
      this.version++;
    }
    const old = this.roles[id];
    const bit = 1 << role;
    if (!(old & bit)) {
      const now = old | bit;
      this.roles[id] = now;
      if (!(old & CONTAINS_ROLES) && now & CONTAINS_ROLES) this.containsIds.push(id);
      if (!(old & NEAR_ROLES) && now & NEAR_ROLES) this.nearIds.push(id);
      if (role === SLUG) this.slugIds.push(id);
      this.version++;
    }
    return id;
  }

  /** Sorts the tokens added since the last sort in, once there are enough of them to matter. */
  sortIfNeeded() {
    if (this.tail.length <= 64 + (this.sortedIds.length >> 6)) return;
    const strs = this.strs;
    const all = strs.slice();
    all.sort();
    const ids = new Int32Array(all.length);
    for (let i = 0; i < all.length; i++) ids[i] = this.ids.get(all[i])!;
    this.sortedStrs = all;
    this.sortedIds = ids;
    this.tail.length = 0;
  }

  /** Calls f with every token that starts with w (the one equal to w, if any, among them). */
  forPrefix(w: string, f: (id: number) => void) {
    this.sortIfNeeded();
    const s = this.sortedStrs;
    let lo = 0, hi = s.length;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (s[mid] < w) lo = mid + 1;
      else hi = mid;
    }
    // Strings that start with w follow w directly in sorted order.
    let end = s.length;
    let a = lo;
    while (a < end) {
      const mid = (a + end) >>> 1;
      if (s[mid].startsWith(w)) a = mid + 1;
      else end = mid;
    }
    const ids = this.sortedIds;
    for (let i = lo; i < end; i++) f(ids[i]);
    const tail = this.tail.data;
    for (let i = 0, n = this.tail.length; i < n; i++) if (this.strs[tail[i]].startsWith(w)) f(tail[i]);
  }

  /**
   * Makes the code points and prefix masks of every near candidate that lacks them, stopping
   * once `performance.now()` passes `until`; true when all are made.
   */
  ensureCodePoints(until = Infinity): boolean {
    const near = this.nearIds.data, strs = this.strs;
    const n = this.nearIds.length;
    let i = this.cpDone;
    for (; i < n; i++) {
      if ((i & 255) === 0 && i > this.cpDone && performance.now() > until) break;
      const id = near[i];
      const s = strs[id];
      // At most one code point per code unit: room for all of them, written in place.
      this.pool.grow(this.pool.length + s.length);
      this.pmask.grow(this.pmask.length + s.length);
      const cps = this.pool.data, masks = this.pmask.data;
      let at = this.pool.length;
      this.cpAt[id] = at;
      let mask = 0;
      for (let k = 0; k < s.length; k++) {
        let cp = s.charCodeAt(k);
        if (cp >= 0xd800 && cp < 0xdc00 && k + 1 < s.length) {
          const lo = s.charCodeAt(k + 1);
          if (lo >= 0xdc00 && lo < 0xe000) {
            cp = ((cp - 0xd800) << 10) + (lo - 0xdc00) + 0x10000;
            k++;
          }
        }
        mask |= mask_bit(cp);
        cps[at] = cp;
        masks[at] = mask;
        at++;
      }
      this.cpLen[id] = at - this.pool.length;
      this.pool.length = at;
      this.pmask.length = at;
    }
    this.cpDone = i;
    return i === n;
  }

  /** Token t's code points (ensureCodePoints must have run since t became a candidate). */
  codePoints(id: number): Int32Array {
    const at = this.cpAt[id];
    return this.pool.data.subarray(at, at + this.cpLen[id]);
  }

  /** The letter mask of token t's first `len` code points (1 ≤ len ≤ its length). */
  prefixMask(id: number, len: number): number {
    return this.pmask.data[this.cpAt[id] + len - 1];
  }
}
