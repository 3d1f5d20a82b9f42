// A one-letter word touches most of a large library, so walking postings for it costs more than
// looking at each meme once. For the letters a-z and digits, each meme's texts are summed up
// when it is indexed (which letters they start with, equal or contain, role by role) into the
// first rule each letter meets; ranking a one-letter word then reads half a byte per meme (two
// letters share a byte: a rule number fits in four bits, and a library of a million memes would
// otherwise hold 36 MB of them). Exact:
// the rules for a word of one character only ask these things (no near matches below four
// letters); other characters go through the postings.

import { cut, more_room } from './vocabulary';

/** A meme's summary: for letters 0..31 and for 32..35, one mask per rule. */
const LETTER_FIELDS = 20;
const LETTERS = 36;

// Per rule, in rule order, the mask of letters for which it holds: the slug is that letter, the
// slug, the title starts with it, a title word starts with it, a tag is it, a tag starts with it,
// the slug or title has it, a tag has it, a found word starts with it, the owner starts with it.
const SLUG_EQ = 0, SLUG_FIRST = 1, TITLE_FIRST = 2, WORD_START = 3, TAG_EQ = 4, TAG_START = 5;
const SLUG_TITLE_HAS = 6, TAG_HAS = 7, FOUND_START = 8, OWNER_FIRST = 9;
const RULES = 10;

/** The number of a letter a-z (0..25) or digit (26..35), or -1. */
export function letter_index(code: number): number {
  if (code >= 97 && code <= 122) return code - 97;
  if (code >= 48 && code <= 57) return code - 48 + 26;
  return -1;
}

function mark(d: Int32Array, at: number, rule: number, code: number) {
  const i = letter_index(code);
  if (i >= 0) d[at + (i >> 5) * RULES + rule] |= 1 << (i & 31);
}

/** Per ASCII code unit, its letter's number plus one (0 for the others). */
const LETTER_OF = Uint8Array.from({ length: 128 }, (_, c) => letter_index(c) + 1);

/** Marks every letter of s for a rule, its masks gathered first and written once. */
function mark_all(d: Int32Array, at: number, rule: number, s: string) {
  let lo = 0, hi = 0;
  for (let i = 0, n = s.length; i < n; i++) {
    const c = s.charCodeAt(i);
    if (c >= 128) continue;
    const l = LETTER_OF[c];
    if (l === 0) continue;
    if (l <= 32) lo |= 1 << (l - 1);
    else hi |= 1 << (l - 33);
  }
  d[at + rule] |= lo;
  d[at + RULES + rule] |= hi;
}

/**
 * For each letter, the first rule a one-letter word of it meets in each meme (by slot), or
 * `none` (below 16): letter-major, so ranking a letter reads its memes front to back. Letters
 * 2k and 2k + 1 share row k, the even one in the low four bits.
 */
export class LetterRules {
  private rows: Uint8Array[];
  private readonly d = new Int32Array(LETTER_FIELDS);
  private readonly fill: number;

  constructor(private readonly none: number) {
    this.fill = none | (none << 4);
    this.rows = Array.from({ length: LETTERS / 2 }, () => new Uint8Array(1024).fill(this.fill));
  }

  /** The row holding a letter's rules, and the shift that brings its four bits down. */
  row(letter: number): Uint8Array {
    return this.rows[letter >> 1];
  }

  static shift(letter: number): number {
    return (letter & 1) << 2;
  }

  /** Gives back the room beyond `slots` that `fitted` does not keep (once the index is built). */
  fit(slots: number) {
    this.rows = this.rows.map((r) => cut(r, slots));
  }

  /**
   * Sets slot's rules from its texts (lower-cased as the rules read them; tags as they are); the
   * title's words are given by their places in it (title_word_places).
   */
  set(
    slot: number, slug: string, title: string, wordAt: readonly number[], tags: readonly string[],
    foundWords: readonly string[], owner: string,
  ) {
    const d = this.d;
    d.fill(0);
    if (slug.length === 1) mark(d, 0, SLUG_EQ, slug.charCodeAt(0));
    if (slug !== '') mark(d, 0, SLUG_FIRST, slug.charCodeAt(0));
    if (title !== '') mark(d, 0, TITLE_FIRST, title.charCodeAt(0));
    for (let k = 0; k < wordAt.length; k += 2) mark(d, 0, WORD_START, title.charCodeAt(wordAt[k]));
    for (const t of tags) {
      if (t === '') continue;
      if (t.length === 1) mark(d, 0, TAG_EQ, t.charCodeAt(0));
      mark(d, 0, TAG_START, t.charCodeAt(0));
      mark_all(d, 0, TAG_HAS, t);
    }
    mark_all(d, 0, SLUG_TITLE_HAS, slug);
    mark_all(d, 0, SLUG_TITLE_HAS, title);
    for (const w of foundWords) mark(d, 0, FOUND_START, w.charCodeAt(0));
    if (owner !== '') mark(d, 0, OWNER_FIRST, owner.charCodeAt(0));
    const rows = this.rows;
    if (slot >= rows[0].length) {
      for (let k = 0; k < rows.length; k++) {
        const g = new Uint8Array(more_room(rows[k].length, slot + 1)).fill(this.fill);
        g.set(rows[k]);
        rows[k] = g;
      }
    }
    // A new slot's rows hold `none`: only letters some text has can meet a rule.
    for (let w = 0; w < 2; w++) {
      let any = 0;
      for (let k = 0; k < RULES; k++) any |= d[w * RULES + k];
      while (any !== 0) {
        const bit = any & -any;
        any ^= bit;
        const li = w * 32 + 31 - Math.clz32(bit);
        const sh = LetterRules.shift(li);
        const row = rows[li >> 1];
        row[slot] = (row[slot] & ~(15 << sh)) | (letter_rule(d, 0, li, this.none) << sh);
      }
    }
  }
}

/** The first rule (by number, `none` if no text rule holds) for letter `li` in a summary. */
function letter_rule(d: Int32Array, at: number, li: number, none: number): number {
  const b = at + (li >> 5) * RULES;
  const sh = li & 31;
  for (let k = 0; k < RULES; k++) if ((d[b + k] >>> sh) & 1) return k;
  return none;
}
