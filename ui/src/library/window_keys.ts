// The library window's own keys (dialogs and the viewer take theirs first). Only the search
// key works over a dialog and in a text field; Escape works in a field too, undoing one thing
// at a time: the picks, then the query, then the selection.
import type { Meme } from '../bridge/types';
import type { KeyAction, KeyInfo } from '../lib/keys/actions';

export interface WindowKeyContext {
  selected: Meme | null;
  picked: Meme[];
  visible: Meme[];
  query: string;
  /** Whether a dialog is open over the window. */
  dialog: boolean;
  focusSearch(selectAll: boolean): void;
  clearPicks(): void;
  clearQuery(): void;
  deselect(): void;
  copy(m: Meme): void;
  pickAll(ids: string[]): void;
  view(id: string): void;
}

type C = WindowKeyContext;
const ctrl = (k: KeyInfo, key: string) => k.ctrl && k.key.toLowerCase() === key;
/** Keys for the grid: neither over a dialog nor in a text field. */
const on_grid = (k: KeyInfo, c: C) => !c.dialog && !k.typing;

export const WINDOW_KEYS: readonly KeyAction<C>[] = [
  { id: 'search', label: (mod) => `Search (${mod} F)`, key: (k) => ctrl(k, 'f'), perform: (c) => c.focusSearch(true) },
  {
    id: 'escape', label: () => 'Clear (Esc)', key: (k, c) => !c.dialog && k.key === 'Escape',
    enabled: (c) => c.picked.length > 0 || c.query !== '' || !!c.selected,
    perform: (c) => {
      if (c.picked.length) c.clearPicks();
      else if (c.query !== '') c.clearQuery();
      else c.deselect();
    },
  },
  { id: 'copy', label: (mod) => `Copy (${mod} C)`, key: (k, c) => on_grid(k, c) && ctrl(k, 'c'), enabled: (c) => !!c.selected, perform: (c) => c.selected && c.copy(c.selected) },
  {
    id: 'pick-all', label: (mod) => `Select all (${mod} A)`, key: (k, c) => on_grid(k, c) && ctrl(k, 'a'), enabled: (c) => c.visible.length > 0,
    perform: (c) => c.pickAll(c.visible.map((m) => m.id)),
  },
  {
    id: 'view', label: () => 'Full size (Space)', key: (k, c) => on_grid(k, c) && k.key === ' ', enabled: (c) => !!c.selected || c.picked.length > 0,
    perform: (c) => c.view((c.selected ?? c.picked[0]).id),
  },
  { id: 'find', label: () => 'Search (/)', key: (k, c) => on_grid(k, c) && k.key === '/' && !k.ctrl, perform: (c) => c.focusSearch(false) },
];
