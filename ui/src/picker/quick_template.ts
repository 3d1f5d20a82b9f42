// Typing a template's slug, a blank and some words goes straight to that template.
import type { Meme } from '../bridge/types';
import { filter_for_piece } from '../search/query';
import { has_template } from '../search/meme_text';

export interface QuickTemplate {
  meme: Meme;
  words: string;
}

export function quick_template(query: string, scoped: Meme[]): QuickTemplate | null {
  const m = /^(\S+)\s+(\S[\s\S]*)$/.exec(query.trim());
  if (!m) return null;
  if (filter_for_piece(m[1])) return null;
  const first = m[1].replace(/^\//, '').toLowerCase();
  if (first === '') return null;
  const meme = scoped.find((x) => has_template(x) && x.slug === first);
  return meme ? { meme, words: m[2] } : null;
}

/** The new highlight for a key, kept within the results; null when the key does not move it. */
export function move_highlight(key: string, at: number, count: number, cursorAtStart: boolean): number | null {
  if (count === 0) return null;
  const clamp = (i: number) => Math.max(0, Math.min(count - 1, i));
  switch (key) {
    case 'ArrowRight': return clamp(at + 1);
    case 'ArrowLeft': return cursorAtStart ? clamp(at - 1) : null;
    case 'ArrowDown': return clamp(at + 4);
    case 'ArrowUp': return clamp(at - 4);
    default: return null;
  }
}
