// The kind filters typed into a query, as the chip row shows and edits them.

import { FILTER_LETTERS, filter_for_piece, type FilterLetter } from './query';

const TYPING = /(^|\s)\/([a-z]?)$/i;

/** The letter being typed ("" for a lone "/"), or null when no filter is being typed. */
export function typing_filter(query: string): string | null {
  const m = TYPING.exec(query);
  return m ? m[2].toLowerCase() : null;
}

function settled_part(query: string): string {
  return typing_filter(query) === null ? query : query.replace(TYPING, '$1');
}

export function active_filters(query: string): FilterLetter[] {
  // In the order they were typed, each once.
  const out: FilterLetter[] = [];
  for (const piece of settled_part(query).split(/\s+/)) {
    const f = filter_for_piece(piece);
    if (f && !out.includes(f)) out.push(f);
  }
  return out;
}

export function offered_filters(query: string): FilterLetter[] {
  if (typing_filter(query) === null) return [];
  const active = new Set(active_filters(query).map((f) => f.letter));
  return FILTER_LETTERS.filter((f) => !active.has(f.letter));
}

export function remove_filter(query: string, letter: string): string {
  const rest = query.split(/\s+/).filter((p) => p !== '' && filter_for_piece(p)?.letter !== letter);
  return rest.length ? rest.join(' ') + ' ' : '';
}

export function choose_filter(query: string, letter: string): string {
  return query.replace(TYPING, `$1/${letter} `);
}
