// What the screens call: ranking through one shared index, the order without a query, and tag
// counts.

import type { Meme } from '../bridge/types';
import type { VisualHits } from './reference_ranker';
import { SearchIndex } from './search_index';

const shared = new SearchIndex();

export function rank_memes(memes: Meme[], text: string, hits: VisualHits | null): Meme[] {
  return shared.rank(memes, text, hits);
}

export function order_memes_default(memes: Meme[]): Meme[] {
  return [...memes].sort((a, b) => {
    if (a.favorite !== b.favorite) return a.favorite ? -1 : 1;
    const lu = (b.lastUsedAt ?? 0) - (a.lastUsedAt ?? 0);
    if (lu !== 0) return lu;
    if (a.useCount !== b.useCount) return b.useCount - a.useCount;
    return b.createdAt - a.createdAt;
  });
}

const collator = new Intl.Collator();

export function count_tags(memes: Meme[]): [string, number][] {
  const counts = new Map<string, number>();
  for (const m of memes) for (const t of m.tags) counts.set(t, (counts.get(t) ?? 0) + 1);
  return [...counts.entries()].sort((a, b) => b[1] - a[1] || collator.compare(a[0], b[0]));
}
