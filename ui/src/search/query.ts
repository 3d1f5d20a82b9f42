// The search language shared by both windows: words, #tags, "/x" filters and, in queries of
// more than one word, kind words.

import type { MemeKind } from '../bridge/types';

export type KindFilter = MemeKind | 'template';

export interface ParsedQuery {
  words: string[];
  tags: string[];
  kinds: KindFilter[];
  favorite: boolean;
}

export interface FilterLetter {
  letter: string;
  kind: KindFilter | 'favorite';
  label: string;
}

export const FILTER_LETTERS: FilterLetter[] = [
  { letter: 't', kind: 'template', label: 'Templates' },
  { letter: 's', kind: 'sticker', label: 'Stickers' },
  { letter: 'g', kind: 'gif', label: 'GIFs' },
  { letter: 'v', kind: 'video', label: 'Videos' },
  { letter: 'p', kind: 'image', label: 'Pictures' },
  { letter: 'f', kind: 'favorite', label: 'Favourites' },
];

const KIND_WORDS: Record<string, KindFilter> = {
  gif: 'gif', gifs: 'gif',
  video: 'video', videos: 'video',
  sticker: 'sticker', stickers: 'sticker',
  image: 'image', images: 'image', pic: 'image',
  template: 'template', templates: 'template',
};

export function filter_for_piece(piece: string): FilterLetter | null {
  const p = piece.toLowerCase();
  if (p.length !== 2 || p[0] !== '/') return null;
  return FILTER_LETTERS.find((f) => f.letter === p[1]) ?? null;
}

export function split_query(text: string): string[] {
  return text.toLowerCase().trim().split(/\s+/).filter((p) => p !== '');
}

export function parse_search_query(text: string): ParsedQuery {
  const q: ParsedQuery = { words: [], tags: [], kinds: [], favorite: false };
  const pieces = split_query(text);
  for (const piece of pieces) {
    const filter = filter_for_piece(piece);
    if (filter) {
      if (filter.kind === 'favorite') q.favorite = true;
      else q.kinds.push(filter.kind);
      continue;
    }
    const rest = piece.replace(/^\/+/, '');
    if (rest === '') continue;
    if (rest.startsWith('#') && [...rest].length > 1) {
      q.tags.push(rest.slice(1));
    } else if (pieces.length > 1 && rest in KIND_WORDS) {
      q.kinds.push(KIND_WORDS[rest]);
    } else {
      q.words.push(rest);
    }
  }
  return q;
}

export function query_is_empty(q: ParsedQuery): boolean {
  return q.words.length === 0 && q.tags.length === 0 && q.kinds.length === 0 && !q.favorite;
}
