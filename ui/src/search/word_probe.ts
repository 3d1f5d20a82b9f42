// What one query word does to the tokens of the vocabulary: which start with it (one range of
// the sorted tokens), which contain it, which are near matches of it. Only the tokens it does
// something to are listed. A word typed one letter further is tested for containing only
// against the tokens that contained the shorter word, since a text that contains a word
// contains its prefixes.
// Near matches are not narrowed that way: a longer word may be near a text its prefix was not.

import { code_points, near_candidate } from './edit_distance';
import { IntList, mask_bit, popcount, type Vocabulary } from './vocabulary';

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

export class WordProber {
  private mark = new Uint8Array(1024);
  private readonly touched = new IntList(1024);
  private cache = new Map<string, WordProbe>();

  constructor(private readonly v: Vocabulary) {}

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

  private work(w: string, prev: WordProbe | null): WordProbe {
    const v = this.v;
    if (this.mark.length < v.size) this.mark = new Uint8Array(Math.max(v.size, this.mark.length * 2));
    const mark = this.mark;
    const touched = this.touched;
    touched.length = 0;
    const set = (id: number, f: number) => {
      if (mark[id] === 0) touched.push(id);
      mark[id] |= f;
    };
    const wlen = w.length;
    v.forPrefix(w, (id) => set(id, v.strs[id].length === wlen ? EQ | PREFIX | CONTAINS : PREFIX | CONTAINS));

    // A slug contains a word without "-" exactly when one of its parts does.
    const dash = w.includes('-');
    const strs = v.strs;
    const scan = (list: ArrayLike<number>, n: number) => {
      for (let i = 0; i < n; i++) {
        const id = list[i];
        const s = strs[id];
        if (s.length >= wlen && s.includes(w)) set(id, CONTAINS);
      }
    };
    if (prev && (prev.slugsLooked || !dash)) {
      // Every token that contains the word contains its shorter form, so is among these.
      for (let i = 0; i < prev.ids.length; i++) {
        if (!(prev.flags[i] & CONTAINS)) continue;
        const id = prev.ids[i];
        const s = strs[id];
        if (s.length >= wlen && s.includes(w)) set(id, CONTAINS);
      }
    } else {
      scan(v.containsIds.data, v.containsIds.length);
      if (dash) scan(v.slugIds.data, v.slugIds.length);
    }

    const cps = code_points(w);
    const wl = cps.length;
    if (wl >= 4) {
      v.ensureCodePoints();
      const k = wl >= 7 ? 2 : 1;
      const minLen = Math.max(4, wl - 1);
      let wmask = 0;
      for (const c of cps) wmask |= mask_bit(c);
      // A text within k edits lacks at most k of the word's letters (transposed ones stay).
      const near = v.nearIds.data, cpLen = v.cpLen;
      for (let i = 0, n = v.nearIds.length; i < n; i++) {
        const id = near[i];
        const cl = cpLen[id];
        if (cl < minLen) continue;
        // A prefix's letters are among the whole text's: one that lacks too many has no near start.
        const lacks = popcount(wmask & ~v.mask(id));
        if (lacks > k) continue;
        const whole = cl <= wl + k;
        const start = wl >= 6 && cl > wl && popcount(wmask & ~v.prefixMask(id, wl)) <= k;
        if ((whole || start) && near_candidate(cps, v.codePoints(id))) set(id, NEAR);
      }
    }

    const ids = touched.data.slice(0, touched.length);
    const flags = new Uint8Array(ids.length);
    for (let i = 0; i < ids.length; i++) {
      flags[i] = mark[ids[i]];
      mark[ids[i]] = 0;
    }
    return { word: w, version: v.version, ids, flags, slugsLooked: dash || (prev?.slugsLooked ?? false) };
  }
}
