// What one query word does to the tokens of the vocabulary: which start with it (one range of
// the sorted tokens), which contain it, which are near matches of it. Only the tokens it does
// something to are listed. A word typed one letter further is tested for containing only
// against the tokens that contained the shorter word, since a text that contains a word
// contains its prefixes.
// Near matches are not narrowed that way: a longer word may be near a text its prefix was not.

import { code_points, near_candidate, near_plain_text } from './edit_distance';
import { HEAD, letter_bit, NearGroups } from './near_groups';
import { IntList, mask_bit, more_room, NEAR_ROLES, popcount, type Vocabulary } from './vocabulary';

/** What a word does to a token. */
export const EQ = 1, PREFIX = 2, CONTAINS = 4, NEAR = 8;

export interface WordProbe {
  readonly word: string;
  /** The vocabulary version it was worked out for. */
  readonly version: number;
  /** The tokens the word does something to, and what (a mix of the flags above). */
  readonly ids: Int32Array;
  readonly flags: Uint8Array;
  /** Whether the contains test also looked at whole slugs (it does for words with a "-"). */
  readonly slugsLooked: boolean;
}

const CACHE = 32;

const SURROGATE = /[\ud800-\udfff]/;

/** The bits of the pairs of code units next to each other in s, each pair hashed to one of 32. */
export function pair_bits(s: string): number {
  let m = 0;
  for (let k = 1; k < s.length; k++) m |= 1 << (Math.imul((s.charCodeAt(k - 1) << 16) | s.charCodeAt(k), 0x9e3779b1) >>> 27);
  return m;
}

export class WordProber {
  private mark = new Uint8Array(1024);
  private readonly touched = new IntList(1024);
  private cache = new Map<string, WordProbe>();

  private readonly groups: NearGroups;

  constructor(private readonly v: Vocabulary) {
    this.groups = new NearGroups(v);
  }

  /**
   * Makes what the probes read besides the vocabulary (the pair masks, the near groups), about
   * until `performance.now()` passes `until`; true when all is made. The vocabulary's own code
   * points and masks must be made first.
   */
  prepare(until = Infinity): boolean {
    return this.ensurePairs(until) && this.groups.ensure(until);
  }

  forget() {
    this.cache = new Map();
  }

  probe(word: string): WordProbe {
    const v = this.v;
    const hit = this.cache.get(word);
    if (hit && hit.version === v.version) {
      this.cache.delete(word);
      this.cache.set(word, hit);
      return hit;
    }
    const p = this.work(word, this.shorter(word));
    if (hit) this.cache.delete(word);
    else if (this.cache.size >= CACHE) this.cache.delete(this.cache.keys().next().value!);
    this.cache.set(word, p);
    return p;
  }

  /** The probe of the longest shorter form of the word still valid, if one is remembered. */
  private shorter(word: string): WordProbe | null {
    for (let n = word.length - 1; n > 0; n--) {
      const p = this.cache.get(word.slice(0, n));
      if (p && p.version === this.v.version) return p;
    }
    return null;
  }

  /** Per token, the pairs of code units next to each other in it, hashed to a bit each (see `pair_bits`). */
  private pairs = new Int32Array(1024);
  private pairsDone = 0;

  /**
   * Makes the pair masks of the tokens that lack them, stopping once `performance.now()` passes
   * `until`; true when all are made. A contains test reads them instead of the token's string:
   * at a large library most tokens fail on their masks alone, and reading a million strings
   * costs far more than a million numbers.
   */
  private ensurePairs(until: number): boolean {
    const v = this.v, strs = v.strs, n = v.size;
    if (this.pairs.length < n) {
      const p = new Int32Array(more_room(this.pairs.length, n));
      p.set(this.pairs.subarray(0, this.pairsDone));
      this.pairs = p;
    }
    const pairs = this.pairs;
    let i = this.pairsDone;
    for (; i < n; i++) {
      if ((i & 1023) === 0 && i > this.pairsDone && performance.now() > until) break;
      pairs[i] = pair_bits(strs[i]);
    }
    this.pairsDone = i;
    return i === n;
  }

  private work(w: string, prev: WordProbe | null): WordProbe {
    const v = this.v;
    // The masks the tests below read first.
    v.ensureCodePoints();
    this.prepare();
    if (this.mark.length < v.size) this.mark = new Uint8Array(Math.max(v.size, this.mark.length * 2));
    const mark = this.mark;
    const touched = this.touched;
    touched.length = 0;
    const set = (id: number, f: number) => {
      if (mark[id] === 0) touched.push(id);
      mark[id] |= f;
    };
    const wlen = w.length;
    const strs = v.strs;
    // The tokens that start with the word are one range of the sorted ones, taken without
    // reading their strings; of them only the first can equal it (it sorts before the others).
    const range = v.prefixRange(w);
    const sorted = range.sorted;
    touched.grow(range.end - range.lo + range.tail.length);
    const out = touched.data;
    for (let i = range.lo; i < range.end; i++) {
      const id = sorted[i];
      out[touched.length++] = id;
      mark[id] = PREFIX | CONTAINS;
    }
    if (range.lo < range.end && strs[sorted[range.lo]] === w) mark[sorted[range.lo]] |= EQ;
    const tail = range.tail;
    for (let i = 0; i < tail.length; i++) {
      const s = strs[tail[i]];
      if (s.startsWith(w)) set(tail[i], s.length === wlen ? EQ | PREFIX | CONTAINS : PREFIX | CONTAINS);
    }

    // A token contains the word only if it holds every pair of code units the word holds, and
    // (for a near candidate, whose letter mask is made) every letter. A word with a surrogate
    // is not tested by letters: a lone half of a pair in the word is a half of a whole code
    // point in the token, which the masks count as another letter.
    const wp = pair_bits(w);
    const byLetters = !SURROGATE.test(w);
    let wm = 0;
    if (byLetters) for (let k = 0; k < wlen; k++) wm |= mask_bit(w.charCodeAt(k));
    const pairs = this.pairs, roles = v.roles;
    const may = (id: number) =>
      (wp & ~pairs[id]) === 0 && (!byLetters || !(roles[id] & NEAR_ROLES) || (wm & ~v.mask(id)) === 0);
    // A slug contains a word without "-" exactly when one of its parts does.
    const dash = w.includes('-');
    const scan = (list: ArrayLike<number>, n: number) => {
      for (let i = 0; i < n; i++) {
        const id = list[i];
        if (mark[id] !== 0 || !may(id)) continue;
        const s = strs[id];
        if (s.length >= wlen && s.includes(w)) set(id, CONTAINS);
      }
    };
    if (prev && (prev.slugsLooked || !dash)) {
      // Every token that contains the word contains its shorter form, so is among these.
      for (let i = 0; i < prev.ids.length; i++) {
        if (!(prev.flags[i] & CONTAINS)) continue;
        const id = prev.ids[i];
        // One that starts with the word is marked already.
        if (mark[id] !== 0 || !may(id)) continue;
        const s = strs[id];
        if (s.length >= wlen && s.includes(w)) set(id, CONTAINS);
      }
    } else {
      scan(v.containsIds.data, v.containsIds.length);
      if (dash) scan(v.slugIds.data, v.slugIds.length);
    }

    near_tokens(v, this.groups, w, mark, touched);

    const ids = touched.data.slice(0, touched.length);
    const flags = new Uint8Array(ids.length);
    for (let i = 0; i < ids.length; i++) {
      flags[i] = mark[ids[i]];
      mark[ids[i]] = 0;
    }
    return { word: w, version: v.version, ids, flags, slugsLooked: dash || (prev?.slugsLooked ?? false) };
  }
}

/**
 * Marks NEAR on the near candidates within reach of the word, asking each group of candidates
 * of one mask and length first.
 */
function near_tokens(v: Vocabulary, groups: NearGroups, w: string, mark: Uint8Array, touched: IntList) {
  const cps = code_points(w);
  const wl = cps.length;
  if (wl < 4) return;
  const k = wl >= 7 ? 2 : 1;
  const minLen = Math.max(4, wl - 1);
  // The word's letters by the vocabulary's bits (for a candidate's own prefix) and by the groups'.
  let wmask = 0, gmask = 0;
  for (const c of cps) {
    wmask |= mask_bit(c);
    gmask |= letter_bit(c);
  }
  const masks = groups.masks.data, starts = groups.starts.data, lens = groups.lens.data, firsts = groups.firsts.data, next = groups.next;
  for (let g = 0, n = groups.firsts.length; g < n; g++) {
    const cl = lens[g];
    if (cl < minLen) continue;
    // Near as a whole, or (for a longer text) near at its start.
    const whole = cl <= wl + k;
    const startable = wl >= 6 && cl > wl;
    if (!whole && !startable) continue;
    // A text within k edits lacks at most k of the word's letters (transposed ones stay); a
    // prefix's letters are among the whole text's, so one that lacks too many has no near start.
    if (popcount(gmask & ~masks[g]) > k) continue;
    // A near start of a word no longer than HEAD has its letters among the first HEAD.
    if (!whole && wl <= HEAD && popcount(gmask & ~starts[g]) > k) continue;
    for (let id = firsts[g]; id >= 0; id = next[id]) {
      if (!whole && popcount(wmask & ~v.prefixMask(id, wl)) > k) continue;
      if (k === 1 && v.plain(id) ? near_plain_text(cps, v.strs[id]) : near_candidate(cps, v.codePoints(id))) {
        if (mark[id] === 0) touched.push(id);
        mark[id] |= NEAR;
      }
    }
  }
}
