// The ranking written plainly, rule by rule, with no caching. It is the yardstick the indexed
// ranker is tested against; the windows use the indexed one.

import type { Meme } from '../bridge/types';
import { near_match } from './edit_distance';
import { compare_rank, found_words, has_template, slug_parts, title_words, visual_points } from './meme_text';
import { parse_search_query, query_is_empty, type ParsedQuery } from './query';

export type VisualHits = Map<string, number>;

export function passes_filters(m: Meme, q: ParsedQuery): boolean {
  if (q.favorite && !m.favorite) return false;
  if (q.kinds.length > 0 && !q.kinds.some((k) => (k === 'template' ? has_template(m) : m.kind === k))) return false;
  for (const t of q.tags) if (!m.tags.some((mt) => mt.startsWith(t))) return false;
  return true;
}

export function score_word(m: Meme, w: string): number {
  const title = m.title.toLowerCase();
  const slug = m.slug.toLowerCase();
  const owner = (m.ownerName ?? '').toLowerCase();
  const found = (m.foundText ?? '').toLowerCase();
  const tw = title_words(title);
  const fw = found_words(found);
  if (slug === w) return 100;
  if (slug.startsWith(w)) return 60;
  if (title.startsWith(w)) return 55;
  if (tw.some((x) => x.startsWith(w))) return 40;
  if (m.tags.some((t) => t === w)) return 45;
  if (m.tags.some((t) => t.startsWith(w))) return 30;
  if (slug.includes(w) || title.includes(w)) return 20;
  if (m.tags.some((t) => t.includes(w))) return 15;
  if (found !== '' && fw.some((x) => x.startsWith(w))) return 12;
  if (owner.startsWith(w)) return 10;
  if (m.kind.startsWith(w) || (w.startsWith('templ') && has_template(m))) return 8;
  if (near_match(w, [slug, ...slug_parts(slug), ...tw, ...m.tags, ...fw])) return 6;
  return -1;
}

export function reference_score(m: Meme, q: ParsedQuery, visual: number | undefined): number {
  if (!passes_filters(m, q)) return -1;
  let total = 0;
  for (const w of q.words) {
    const s = score_word(m, w);
    if (s < 0) return visual_points(visual);
    total += s;
  }
  return total;
}

export function reference_rank(memes: Meme[], text: string, hits: VisualHits | null): Meme[] {
  const q = parse_search_query(text);
  if (query_is_empty(q)) return memes;
  const scored = memes
    .map((m) => ({ m, score: reference_score(m, q, hits?.get(m.id)), useCount: m.useCount, lastUsedAt: m.lastUsedAt }))
    .filter((x) => x.score >= 0);
  scored.sort(compare_rank);
  return scored.map((x) => x.m);
}
