// A table from strings to whole numbers that keeps no strings: each value's string is asked of
// its owner (`keyOf`), which already holds it (a meme's id through its record, a token through
// the vocabulary). Open addressing over Int32Arrays with linear probing: a place holds a value
// and its key's hash, about 12 bytes an entry, where a Map of a million strings holds some 36.
// The hash beside the value spares a probe the owner's string unless the hashes agree (at a
// million entries each string read is a cache miss), and growing reads no key again.

const EMPTY = -1, DELETED = -2;

/** The hash of s[from .. to): the same for a whole string and for the same text inside another. */
export function hash_range(s: string, from: number, to: number): number {
  let h = 0x811c9dc5;
  for (let i = from; i < to; i++) h = Math.imul(h ^ s.charCodeAt(i), 0x01000193);
  return h ^ (h >>> 15);
}

function hash(s: string): number {
  return hash_range(s, 0, s.length);
}

export class StringTable {
  private table: Int32Array;
  private hashes: Int32Array;
  /** Places taken, by values and by deleted ones. */
  private taken = 0;
  size = 0;

  /** `keyOf(v)`: the string of value v while v is in the table. */
  constructor(private readonly keyOf: (v: number) => string | undefined, capacity = 1024) {
    this.table = new Int32Array(capacity).fill(EMPTY);
    this.hashes = new Int32Array(capacity);
  }

  get(s: string): number | undefined {
    const t = this.table, hs = this.hashes, mask = t.length - 1, h = hash(s);
    for (let i = h & mask; ; i = (i + 1) & mask) {
      const v = t[i];
      if (v === EMPTY) return undefined;
      if (v !== DELETED && hs[i] === h && this.keyOf(v) === s) return v;
    }
  }

  /**
   * The value of the text s[from .. to), or, if it has none, `fresh` set as its value (whose key
   * the owner must answer from the next call on): one probe where a get and a set take two, and
   * the text is not cut out of s to look it up.
   */
  valueOr(s: string, from: number, to: number, fresh: number): number {
    if ((this.taken + 1) * 10 > this.table.length * 7) this.rehash();
    const t = this.table, hs = this.hashes, mask = t.length - 1, h = hash_range(s, from, to), n = to - from;
    let free = -1;
    for (let i = h & mask; ; i = (i + 1) & mask) {
      const v = t[i];
      if (v === EMPTY) {
        if (free < 0) {
          free = i;
          this.taken++;
        }
        break;
      }
      if (v === DELETED) {
        if (free < 0) free = i;
      } else if (hs[i] === h) {
        const k = this.keyOf(v)!;
        if (k.length === n && s.startsWith(k, from)) return v;
      }
    }
    t[free] = fresh;
    hs[free] = h;
    this.size++;
    return fresh;
  }

  /** Sets s's value (keyOf(v) must be s), in place of the value it had. */
  set(s: string, v: number) {
    if ((this.taken + 1) * 10 > this.table.length * 7) this.rehash();
    const t = this.table, hs = this.hashes, mask = t.length - 1, h = hash(s);
    let free = -1;
    for (let i = h & mask; ; i = (i + 1) & mask) {
      const w = t[i];
      if (w === EMPTY) {
        if (free < 0) {
          free = i;
          this.taken++;
        }
        break;
      }
      if (w === DELETED) {
        if (free < 0) free = i;
      } else if (hs[i] === h && this.keyOf(w) === s) {
        t[i] = v;
        return;
      }
    }
    t[free] = v;
    hs[free] = h;
    this.size++;
  }

  /** Takes s out (while keyOf still answers s for its value). */
  delete(s: string) {
    const t = this.table, hs = this.hashes, mask = t.length - 1, h = hash(s);
    for (let i = h & mask; ; i = (i + 1) & mask) {
      const v = t[i];
      if (v === EMPTY) return;
      if (v !== DELETED && hs[i] === h && this.keyOf(v) === s) {
        t[i] = DELETED;
        this.size--;
        return;
      }
    }
  }

  /** Makes room for `count` values at once. */
  reserve(count: number) {
    if (count * 10 > this.table.length * 7) this.rehash(count);
  }

  /** Room for twice the values (or `count`), or the same room without the deleted places. */
  private rehash(count = 0) {
    const old = this.table, oldHashes = this.hashes;
    let cap = this.size * 10 > old.length * 4 ? old.length * 2 : old.length;
    while (count * 10 > cap * 7) cap *= 2;
    const t = new Int32Array(cap).fill(EMPTY);
    const hs = new Int32Array(cap);
    const mask = cap - 1;
    for (let j = 0; j < old.length; j++) {
      const v = old[j];
      if (v < 0) continue;
      const h = oldHashes[j];
      let i = h & mask;
      while (t[i] !== EMPTY) i = (i + 1) & mask;
      t[i] = v;
      hs[i] = h;
    }
    this.table = t;
    this.hashes = hs;
    this.taken = this.size;
  }
}
