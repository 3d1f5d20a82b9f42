// A table from strings to whole numbers that keeps no strings: each value's string is asked of
// its owner (`keyOf`), which already holds it (a meme's id through its record, a token through
// the vocabulary). Open addressing over one Int32Array with linear probing: about 8 bytes an
// entry, where a Map of a million strings holds some 36.

const EMPTY = -1, DELETED = -2;

function hash(s: string): number {
  let h = 0x811c9dc5;
  for (let i = 0; i < s.length; i++) h = Math.imul(h ^ s.charCodeAt(i), 0x01000193);
  return h ^ (h >>> 15);
}

export class StringTable {
  private table: Int32Array;
  /** Places taken, by values and by deleted ones. */
  private taken = 0;
  size = 0;

  /** `keyOf(v)`: the string of value v while v is in the table. */
  constructor(private readonly keyOf: (v: number) => string | undefined, capacity = 1024) {
    this.table = new Int32Array(capacity).fill(EMPTY);
  }

  get(s: string): number | undefined {
    const t = this.table, mask = t.length - 1;
    for (let i = hash(s) & mask; ; i = (i + 1) & mask) {
      const v = t[i];
      if (v === EMPTY) return undefined;
      if (v !== DELETED && this.keyOf(v) === s) return v;
    }
  }

  /** Sets s's value (keyOf(v) must be s), in place of the value it had. */
  set(s: string, v: number) {
    if ((this.taken + 1) * 10 > this.table.length * 7) this.rehash();
    const t = this.table, mask = t.length - 1;
    let free = -1;
    for (let i = hash(s) & mask; ; i = (i + 1) & mask) {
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
      } else if (this.keyOf(w) === s) {
        t[i] = v;
        return;
      }
    }
    t[free] = v;
    this.size++;
  }

  /** Takes s out (while keyOf still answers s for its value). */
  delete(s: string) {
    const t = this.table, mask = t.length - 1;
    for (let i = hash(s) & mask; ; i = (i + 1) & mask) {
      const v = t[i];
      if (v === EMPTY) return;
      if (v !== DELETED && this.keyOf(v) === s) {
        t[i] = DELETED;
        this.size--;
        return;
      }
    }
  }

  /** Makes room for `count` values at once (each growth reads every key again). */
  reserve(count: number) {
    if (count * 10 > this.table.length * 7) this.rehash(count);
  }

  /** Room for twice the values (or `count`), or the same room without the deleted places. */
  private rehash(count = 0) {
    const old = this.table;
    let cap = this.size * 10 > old.length * 4 ? old.length * 2 : old.length;
    while (count * 10 > cap * 7) cap *= 2;
    const t = new Int32Array(cap).fill(EMPTY);
    const mask = cap - 1;
    for (const v of old) {
      if (v < 0) continue;
      let i = hash(this.keyOf(v)!) & mask;
      while (t[i] !== EMPTY) i = (i + 1) & mask;
      t[i] = v;
    }
    this.table = t;
    this.taken = this.size;
  }
}
