// Every distinct text the search looks at (slugs, title words, tags, found words, owners), each
// kept once as a token with the roles it plays in some meme. Besides the strings it keeps what
// makes a query word cheap to test against all of them: the tokens in sorted order (a prefix is
// one range, found by binary search), the tokens each kind of test must look at, and for near
// matches their code points and letter masks, in flat pools.

import { StringTable } from './string_table';
import { TokenSort } from './token_sort';

/** Roles of a token inside a meme. The first title word stands for "the title starts with". */
export const SLUG = 0, TFIRST = 1, TWORD = 2, TAG = 3, FOUND = 4, SPART = 5, OWNER = 6;
export const ROLE_BITS = 3;

/** Tags beyond this many distinct ones are looked up in the table alone. */
const TAGS_REMEMBERED = 1 << 16;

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

/** The room to keep for `length` entries once built: a little for the changes that follow. */
export function fitted(length: number): number {
  return length + (length >> 6) + 1024;
}

type Packed = Uint8Array | Int32Array;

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
  /** Gives back the room beyond what `fitted` keeps (once the index is built). */
  fit() {
    this.data = cut(this.data, this.length);
  }
}

function grown<T extends Packed>(a: T, min: number, make: (n: number) => T): T {
  if (min <= a.length) return a;
  const b = make(more_room(a.length, min));
  b.set(a);
  return b;
}

/** `a` cut down to the room `fitted` keeps for `length` entries, if it holds much more. */
export function cut<T extends Packed>(a: T, length: number): T {
  const size = fitted(length);
  return a.length > size + (size >> 3) ? (a.slice(0, size) as T) : a;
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
  readonly strs: string[] = [];
  private readonly ids = new StringTable((id) => this.strs[id]);
  roles = new Uint8Array(1024);
  /** Changes whenever a token is added or gains a role: what was worked out for words is stale. */
  version = 0;
  /** Tokens the contains test looks at, and the slugs it adds for words with a "-". */
  readonly containsIds = new IntList();
  readonly slugIds = new IntList();
  /** Tokens that are near-match candidates. */
  readonly nearIds = new IntList();

  // The sorted order: the tokens sorted by their strings, and the tokens added since.
  private sortedIds = new Int32Array(0);
  private readonly tail = new IntList();

  // What near matches read of each candidate, made when a near match is first asked for: its
  // length in code points and the letter mask of all of them. A text whose code points all fit
  // in 16 bits (nearly every one) is read from its string; the others keep their code points in
  // wide[cpAt[t] .. cpAt[t] + cpLen[t]] (cpAt is -1 for the first kind). Masks of shorter
  // prefixes are worked out when asked.
  private cpAt = new Int32Array(1024);
  cpLen = new Int32Array(1024);
  private cpMask = new Int32Array(1024);
  private readonly wide = new IntList(64);
  /** Where a text read from its string is handed out as code points. */
  private points = new Int32Array(64);
  /** How many of `nearIds` have their code points made. */
  private cpDone = 0;

  get size() {
    return this.strs.length;
  }

  /** The token of a text in a role (added or given the role if new). */
  id(s: string, role: number): number {
    return this.idIn(s, 0, s.length, role);
  }

  /**
   * The token of the text src[from .. to) in a role (added or given the role if new). The text
   * is cut out of src only when it is a new token: most texts of a large library are tokens
   * already, and the strings cut for them would be garbage at once.
   */
  idIn(src: string, from: number, to: number, role: number): number {
    const fresh = this.strs.length;
    const id = this.ids.valueOr(src, from, to, fresh);
    if (id === fresh) this.added(from === 0 && to === src.length ? src : src.slice(from, to));
    return this.withRole(id, role);
  }

  /**
   * The token of a tag. The tags of a library are few and the same strings come again and again,
   * so they are remembered by their text in a Map, whose engine keeps each string's hash: most
   * tags of a large library are found without hashing them or reading the table.
   */
  tagId(t: string): number {
    let id = this.tagIds.get(t);
    if (id === undefined) {
      id = this.id(t, TAG);
      if (this.tagIds.size < TAGS_REMEMBERED) this.tagIds.set(t, id);
    }
    return id;
  }

  private readonly tagIds = new Map<string, number>();

  /** A new token's room and its place among the tokens not sorted yet. */
  private added(s: string) {
    const id = this.strs.length;
    this.strs.push(s);
    if (id >= this.roles.length) {
      const n = more_room(this.roles.length, id + 1);
      this.roles = grown(this.roles, n, (k) => new Uint8Array(k));
      this.cpLen = grown(this.cpLen, n, (k) => new Int32Array(k));
      this.cpAt = grown(this.cpAt, n, (k) => new Int32Array(k));
      this.cpMask = grown(this.cpMask, n, (k) => new Int32Array(k));
    }
    this.tail.push(id);
    this.version++;
  }

  /** Gives token `id` a role it may not have had yet; returns the token. */
  withRole(id: number, role: number): number {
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

  /** The sort under way, a step at a time, of the tokens there were when it began. */
  private sorting: TokenSort | null = null;

  /** Sorts the tokens added since the last sort in, once there are enough of them to matter. */
  sortIfNeeded() {
    this.sortSome();
  }

  /**
   * Goes on sorting the tokens in, if enough were added since the last sort, until done (true) or
   * `performance.now()` passes `until` (false: the order before still answers meanwhile).
   */
  sortSome(until = Infinity): boolean {
    if (!this.sorting) {
      if (this.tail.length <= 64 + (this.sortedIds.length >> 6)) return true;
      this.sorting = new TokenSort(this.strs);
    }
    if (!this.sorting.run(until)) return false;
    const ids = this.sorting.ids;
    this.sorting = null;
    this.sortedIds = ids;
    // Tokens added while the sort went on (they are numbered in the order they came) stay after it.
    const tail = this.tail.data;
    let kept = 0;
    for (let i = 0; i < this.tail.length; i++) if (tail[i] >= ids.length) tail[kept++] = tail[i];
    this.tail.length = kept;
    return true;
  }

  /** Calls f with every token that starts with w (the one equal to w, if any, among them). */
  forPrefix(w: string, f: (id: number) => void) {
    const { sorted, lo, end, tail } = this.prefixRange(w);
    for (let i = lo; i < end; i++) f(sorted[i]);
    for (let i = 0; i < tail.length; i++) if (this.strs[tail[i]].startsWith(w)) f(tail[i]);
  }

  /**
   * The tokens that start with w: sorted[lo .. end] (the one equal to w, if any, first among
   * them), and those of `tail` (added since the last sort, not in sorted order) that do.
   */
  prefixRange(w: string): { sorted: Int32Array; lo: number; end: number; tail: Int32Array } {
    this.sortIfNeeded();
    const ids = this.sortedIds, s = this.strs;
    let lo = 0, hi = ids.length;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (s[ids[mid]] < w) lo = mid + 1;
      else hi = mid;
    }
    // Strings that start with w follow w directly in sorted order.
    let end = ids.length;
    let a = lo;
    while (a < end) {
      const mid = (a + end) >>> 1;
      if (s[ids[mid]].startsWith(w)) a = mid + 1;
      else end = mid;
    }
    return { sorted: ids, lo, end, tail: this.tail.view() };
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
      let mask = 0;
      if (!has_pair(s)) {
        for (let k = 0; k < s.length; k++) mask |= mask_bit(s.charCodeAt(k));
        this.cpAt[id] = -1;
        this.cpLen[id] = s.length;
        this.cpMask[id] = mask;
        continue;
      }
      // At most one code point per code unit: room for all of them, written in place.
      const wide = this.wide;
      wide.grow(wide.length + s.length);
      const cps = wide.data;
      const from = wide.length;
      let at = from;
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
        cps[at++] = cp;
      }
      this.cpAt[id] = from;
      this.cpLen[id] = at - from;
      this.cpMask[id] = mask;
      wide.length = at;
    }
    this.cpDone = i;
    return i === n;
  }

  /** Gives back the room its growing arrays kept beyond what `fitted` keeps. */
  fit() {
    const n = this.strs.length;
    this.roles = cut(this.roles, n);
    this.cpLen = cut(this.cpLen, n);
    this.cpAt = cut(this.cpAt, n);
    this.cpMask = cut(this.cpMask, n);
    for (const l of [this.containsIds, this.slugIds, this.nearIds, this.wide]) l.fit();
  }

  /**
   * Token t's code points (ensureCodePoints must have run since t became a candidate); valid
   * until the next call, which may reuse their room.
   */
  codePoints(id: number): Int32Array {
    const at = this.cpAt[id], len = this.cpLen[id];
    if (at >= 0) return this.wide.data.subarray(at, at + len);
    if (this.points.length < len) this.points = new Int32Array(len * 2);
    const s = this.strs[id], p = this.points;
    for (let k = 0; k < len; k++) p[k] = s.charCodeAt(k);
    return p.subarray(0, len);
  }

  /** Whether token t's code points are its string's code units (it holds no surrogate pair). */
  plain(id: number): boolean {
    return this.cpAt[id] < 0;
  }

  /** The letter mask of all of token t's code points. */
  mask(id: number): number {
    return this.cpMask[id];
  }

  /** The letter mask of token t's first `len` code points (1 ≤ len ≤ its length). */
  prefixMask(id: number, len: number): number {
    if (len === this.cpLen[id]) return this.cpMask[id];
    const at = this.cpAt[id];
    let mask = 0;
    if (at < 0) {
      const s = this.strs[id];
      for (let k = 0; k < len; k++) mask |= mask_bit(s.charCodeAt(k));
    } else {
      const d = this.wide.data;
      for (let x = at, end = at + len; x < end; x++) mask |= mask_bit(d[x]);
    }
    return mask;
  }
}

/** Whether s holds a surrogate pair (a code point beyond 16 bits). */
function has_pair(s: string): boolean {
  for (let k = 0; k + 1 < s.length; k++) {
    const c = s.charCodeAt(k);
    if (c >= 0xd800 && c < 0xdc00) {
      const lo = s.charCodeAt(k + 1);
      if (lo >= 0xdc00 && lo < 0xe000) return true;
    }
  }
  return false;
}
