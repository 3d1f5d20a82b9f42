// A one-letter word touches most of a large library, so walking postings for it costs more than
// looking at each meme once. For the letters a-z and digits, each meme keeps a summary of which
// letters its texts start with, equal or contain, role by role; a one-letter word's rule is then
// a few bit tests per meme. Exact: the rules for a word of one character only ask these things
// (no near matches below four letters), and other characters go through the postings.

import type { IntList } from './vocabulary';

/** Ints per meme. */
export const LETTER_FIELDS = 16;

// Fields: a letter's number + 1 (0: none) for the slug being that one letter, the first letter of
// the slug, of the title and of the owner; then two-int masks (letters 0..31, 32..35) of the
// first letters of title words, one-letter tags, first letters of tags, letters in the slug or
// the title, letters in tags, first letters of found words.
const SLUG_EQ = 0, SLUG_FIRST = 1, TITLE_FIRST = 2, OWNER_FIRST = 3;
const WORD_START = 4, TAG_EQ = 6, TAG_START = 8, SLUG_TITLE_HAS = 10, TAG_HAS = 12, FOUND_START = 14;

/** The number of a letter a-z (0..25) or digit (26..35), or -1. */
export function letter_index(code: number): number {
  if (code >= 97 && code <= 122) return code - 97;
  if (code >= 48 && code <= 57) return code - 48 + 26;
  return -1;
}

function first(s: string): number {
  return s === '' ? 0 : letter_index(s.charCodeAt(0)) + 1;
}

function mark(d: Int32Array, at: number, code: number) {
  const i = letter_index(code);
  if (i >= 0) d[at + (i >> 5)] |= 1 << (i & 31);
}

function mark_all(d: Int32Array, at: number, s: string) {
  for (let i = 0; i < s.length; i++) mark(d, at, s.charCodeAt(i));
}

/** Appends one meme's summary (texts lower-cased as the rules read them; tags as they are). */
export function summarise(
  out: IntList, slug: string, title: string, titleWords: readonly string[], tags: readonly string[],
  foundWords: readonly string[], owner: string,
) {
  const at = out.length;
  out.grow(at + LETTER_FIELDS);
  out.length = at + LETTER_FIELDS;
  const d = out.data;
  d.fill(0, at, at + LETTER_FIELDS);
  d[at + SLUG_EQ] = slug.length === 1 ? first(slug) : 0;
  d[at + SLUG_FIRST] = first(slug);
  d[at + TITLE_FIRST] = first(title);
  d[at + OWNER_FIRST] = first(owner);
  for (const w of titleWords) mark(d, at + WORD_START, w.charCodeAt(0));
  for (const t of tags) {
    if (t === '') continue;
    if (t.length === 1) mark(d, at + TAG_EQ, t.charCodeAt(0));
    mark(d, at + TAG_START, t.charCodeAt(0));
    mark_all(d, at + TAG_HAS, t);
  }
  mark_all(d, at + SLUG_TITLE_HAS, slug);
  mark_all(d, at + SLUG_TITLE_HAS, title);
  for (const w of foundWords) mark(d, at + FOUND_START, w.charCodeAt(0));
}

/**
 * The first rule (by number, `none` if no text rule holds) a one-letter word of letter number
 * `li` meets in the meme summarised at `at`.
 */
export function letter_rule(d: Int32Array, at: number, li: number, none: number): number {
  const n = li + 1;
  const w = li >> 5;
  const bit = 1 << (li & 31);
  if (d[at + SLUG_EQ] === n) return 0;
  if (d[at + SLUG_FIRST] === n) return 1;
  if (d[at + TITLE_FIRST] === n) return 2;
  if (d[at + WORD_START + w] & bit) return 3;
  if (d[at + TAG_EQ + w] & bit) return 4;
  if (d[at + TAG_START + w] & bit) return 5;
  if (d[at + SLUG_TITLE_HAS + w] & bit) return 6;
  if (d[at + TAG_HAS + w] & bit) return 7;
  if (d[at + FOUND_START + w] & bit) return 8;
  if (d[at + OWNER_FIRST] === n) return 9;
  return none;
}
