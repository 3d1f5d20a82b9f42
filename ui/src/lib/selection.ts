// Selection of the library window as a reducer: the one selected meme, the picks for bulk
// actions, and the anchor of Shift ranges.

import type { Meme } from '../bridge/types';

export interface Selection {
  selected: string | null;
  picks: string[];
  anchor: string | null;
}

export const NO_SELECTION: Selection = { selected: null, picks: [], anchor: null };

export type SelectionAction =
  | { type: 'click'; id: string; shift: boolean; toggle: boolean; visible: string[] }
  | { type: 'clear' }
  | { type: 'view-changed' }
  // The ids the library holds; asked only about picked ones.
  | { type: 'library'; ids: { has(id: string): boolean } }
  | { type: 'pick-all'; visible: string[] }
  | { type: 'select'; id: string | null }
  | { type: 'clear-picks' };

const single = (picks: string[]) => (picks.length === 1 ? picks[0] : null);

export function selection_reducer(s: Selection, a: SelectionAction): Selection {
  switch (a.type) {
    case 'click': {
      const current = s.picks.length ? s.picks : s.selected ? [s.selected] : [];
      if (a.shift && s.anchor !== null) {
        const from = a.visible.indexOf(s.anchor);
        const to = a.visible.indexOf(a.id);
        if (from >= 0 && to >= 0) {
          const range = from <= to ? a.visible.slice(from, to + 1) : a.visible.slice(to, from + 1);
          const picks = [...current];
          for (const id of range) if (!picks.includes(id)) picks.push(id);
          return { ...s, picks, selected: single(picks) };
        }
      }
      if (a.toggle || s.picks.length > 1) {
        const picks = current.includes(a.id) ? current.filter((x) => x !== a.id) : [...current, a.id];
        return { picks, anchor: a.id, selected: single(picks) };
      }
      return { anchor: a.id, picks: [], selected: s.selected === a.id ? null : a.id };
    }
    case 'clear':
      return NO_SELECTION;
    case 'clear-picks':
      return { ...s, picks: [] };
    case 'view-changed':
      return s.picks.length || s.anchor ? { ...s, picks: [], anchor: null } : s;
    case 'library': {
      const picks = s.picks.filter((id) => a.ids.has(id));
      return picks.length === s.picks.length ? s : { ...s, picks };
    }
    case 'pick-all':
      return { ...s, picks: [...a.visible], selected: null };
    case 'select':
      return s.selected === a.id ? s : { ...s, selected: a.id };
  }
}

/**
 * The ids `memes` holds, as the selection asks after a change (the `library` action): a pick is
 * answered by `picked` (the memes of `picks` that the list holds, kept over it as a view is),
 * so a change with memes picked reads no other meme; any other id, which the reducer does not
 * ask about, reads the list's ids whole, once.
 */
export function library_ids(memes: readonly Meme[], picks: readonly string[], picked: readonly Meme[]): { has(id: string): boolean } {
  let asked: Set<string> | null = null;
  let found: Set<string> | null = null;
  let all: Set<string> | null = null;
  return {
    has(id) {
      if ((asked ??= new Set(picks)).has(id)) return (found ??= new Set(picked.map((m) => m.id))).has(id);
      return (all ??= new Set(memes.map((m) => m.id))).has(id);
    },
  };
}
