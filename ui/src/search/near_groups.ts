// The near-match candidates grouped by their letter mask and length. Whether a candidate can be
// within reach of a word is first asked of its mask and length alone, so it is asked once per
// group instead of once per candidate: a large library holds millions of candidates (every slug,
// every number) but far fewer kinds of them. Only the members of groups that pass are read.
// A group also shares the mask of its candidates' first few code points, which is what a near
// start of a short word is asked of (a slug's letters are all there, its first few rarely).

import { IntList, more_room, type Vocabulary } from './vocabulary';

/**
 * The bit of a code point in a group's masks: each of a-z its own, the digits six more (0 and 6
 * share one, and so on), any other hashed to one of the 32. Unlike the vocabulary's masks, a
 * number's digits share no bit with letters, so a word of letters passes over the groups of
 * numbers.
 */
export function letter_bit(cp: number): number {
  if (cp >= 97 && cp <= 122) return 1 << (cp - 97);
  if (cp >= 48 && cp <= 57) return 1 << (26 + ((cp - 48) % 6));
  return 1 << (Math.imul(cp, 0x9e3779b1) >>> 27);
}

/** How many first code points a group's start mask covers. */
export const HEAD = 8;

export class NearGroups {
  /** Group by length and mask (length * 2^32 + mask as unsigned), then by the mask of the first HEAD. */
  private readonly groupOf = new Map<number, number | Map<number, number>>();
  readonly masks = new IntList(1024);
  /** The letter mask of the first HEAD code points (of all of them when there are no more). */
  readonly starts = new IntList(1024);
  readonly lens = new IntList(1024);
  /** Per group its first candidate, and per candidate (by token) the next one of its group or -1. */
  readonly firsts = new IntList(1024);
  next = new Int32Array(1024);
  /** How many of the vocabulary's near candidates are grouped. */
  private done = 0;

  constructor(private readonly v: Vocabulary) {}

  /**
   * Groups the candidates added since the last call (their code points must be made:
   * `Vocabulary.ensureCodePoints`), stopping once `performance.now()` passes `until`; true when
   * all are grouped.
   */
  ensure(until = Infinity): boolean {
    const v = this.v;
    const near = v.nearIds.data, n = v.nearIds.length;
    if (this.next.length < v.size) {
      const g = new Int32Array(more_room(this.next.length, v.size));
      g.set(this.next);
      this.next = g;
    }
    const next = this.next, cpLen = v.cpLen;
    let i = this.done;
    for (; i < n; i++) {
      if ((i & 1023) === 0 && i > this.done && performance.now() > until) break;
      const id = near[i];
      const len = cpLen[id];
      const cps = v.codePoints(id);
      let head = 0;
      for (let c = 0; c < len && c < HEAD; c++) head |= letter_bit(cps[c]);
      let mask = head;
      for (let c = HEAD; c < len; c++) mask |= letter_bit(cps[c]);
      const key = len * 4294967296 + (mask >>> 0);
      // Most groups have one start mask: a map of them is made only for the second.
      const at = this.groupOf.get(key);
      let g: number;
      if (at === undefined) {
        g = this.make(mask, len, head);
        this.groupOf.set(key, g);
      } else if (typeof at === 'number') {
        if (this.starts.data[at] === head) g = at;
        else {
          g = this.make(mask, len, head);
          this.groupOf.set(key, new Map([[this.starts.data[at], at], [head, g]]));
        }
      } else {
        const found = at.get(head);
        if (found === undefined) at.set(head, (g = this.make(mask, len, head)));
        else g = found;
      }
      next[id] = this.firsts.data[g];
      this.firsts.data[g] = id;
    }
    this.done = i;
    return i === n;
  }

  private make(mask: number, len: number, head: number): number {
    const g = this.firsts.length;
    this.masks.push(mask);
    this.lens.push(len);
    this.starts.push(head);
    this.firsts.push(-1);
    return g;
  }
}
