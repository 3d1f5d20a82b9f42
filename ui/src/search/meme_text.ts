// How a meme's texts are lower-cased and split for searching; one definition shared by the
// reference ranker and the indexed one.

/** Found text splits at every run of characters that are not letters, digits or apostrophes. */
const FOUND_SPLIT = /[^\p{L}\p{M}\p{Nd}']+/u;

export function title_words(titleLower: string): string[] {
  // trim() drops exactly the characters \s stands for, so only the ends could have split empty.
  const t = titleLower.trim();
  return t === '' ? [] : t.split(/\s+/);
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
