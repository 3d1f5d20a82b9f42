// How a meme's texts are lower-cased and split for searching; one definition shared by the
// reference ranker and the indexed one.

/** Found text splits at every run of characters that are not letters, digits or apostrophes. */
const FOUND_SPLIT = /[^\p{L}\p{M}\p{Nd}']+/u;

/** Whether a code unit is one that \s stands for (white space and line ends; trim drops the same). */
function is_space(c: number): boolean {
  if (c <= 32) return c === 32 || (c >= 9 && c <= 13);
  if (c < 0xa0) return false;
  return c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) || c === 0x2028 || c === 0x2029 ||
    c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff;
}

/**
 * The title's words as places, the title trimmed and split at runs of white space: word k is
 * titleLower.slice(at[2k], at[2k + 1]). Fills `at` (emptied first) and gives the number of words.
 * The index reads words in place, so a large library's build cuts no string for a word it knows.
 */
export function title_word_places(titleLower: string, at: number[]): number {
  at.length = 0;
  const n = titleLower.length;
  for (let i = 0; i < n; ) {
    while (i < n && is_space(titleLower.charCodeAt(i))) i++;
    if (i === n) break;
    const from = i;
    while (i < n && !is_space(titleLower.charCodeAt(i))) i++;
    at.push(from, i);
  }
  return at.length >> 1;
}

export function title_words(titleLower: string): string[] {
  const at: number[] = [];
  const n = title_word_places(titleLower, at);
  const out = new Array<string>(n);
  for (let k = 0; k < n; k++) out[k] = titleLower.slice(at[2 * k], at[2 * k + 1]);
  return out;
}

export function slug_parts(slugLower: string): string[] {
  return slugLower.split('-');
}

export function found_words(foundLower: string): string[] {
  return foundLower.split(FOUND_SPLIT).filter((w) => w !== '');
}

export function has_template(m: { template: string | null }): boolean {
  return m.template !== null && m.template !== '';
}

/** A word that no rule matched: the visual score (times ten) decides, or the meme drops. */
export function visual_points(visual: number | undefined): number {
  if (visual === undefined || Number.isNaN(visual)) return -1;
  if (visual < 0) return -1;
  return Math.round(visual * 10);
}

export function compare_rank(
  a: { score: number; useCount: number; lastUsedAt: number | null },
  b: { score: number; useCount: number; lastUsedAt: number | null },
): number {
  if (a.score !== b.score) return b.score - a.score;
  if (a.useCount !== b.useCount) return b.useCount - a.useCount;
  return (b.lastUsedAt ?? 0) - (a.lastUsedAt ?? 0);
}
