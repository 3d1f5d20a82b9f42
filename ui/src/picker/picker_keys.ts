// The picker's keys, pressed in its search field. The highlight moves across with the arrows
// (left only with the caret at the start of the field, where it cannot move) and by rows of
// four with up and down; Enter drops the highlighted meme in, or opens a template for words.
// The actions with `keys` make the hint row at the foot of the picker, in this order.
import type { Meme } from '../bridge/types';
import type { KeyAction, KeyInfo } from '../lib/keys/actions';
import { has_template } from '../search/meme_text';
import { move_highlight } from './quick_template';

export interface PickerKeyContext {
  /** The results the grid shows, and the index of the highlighted one. */
  results: Meme[];
  highlight: number;
  /** Whether the caret stands at the start of the field, with nothing selected. */
  atStart: boolean;
  /** Whether a drop is still being sent (a second one would paste twice). */
  sending: boolean;
  moveTo(i: number): void;
  compose(m: Meme): void;
  drop(m: Meme): void;
  dismiss(): void;
}

type C = PickerKeyContext;
const current = (c: C): Meme | undefined => c.results[c.highlight];
const moved = (k: KeyInfo, c: C) => move_highlight(k.key, c.highlight, c.results.length, c.atStart);
const enter = (k: KeyInfo, shift: boolean) => k.key === 'Enter' && k.shift === shift;

export const PICKER_KEYS: readonly KeyAction<C>[] = [
  {
    id: 'drop', label: () => 'drop it in', keys: '↵', key: (k) => enter(k, false),
    perform: (c) => {
      const m = current(c);
      if (!m || c.sending) return;
      if (has_template(m)) c.compose(m);
      else c.drop(m);
    },
  },
  { id: 'words', label: () => 'add words', keys: 'Tab', key: (k) => k.key === 'Tab', perform: (c) => { const m = current(c); if (m) c.compose(m); } },
  {
    id: 'drop-plain', label: () => 'template without words', keys: '⇧↵', key: (k) => enter(k, true),
    perform: (c) => { const m = current(c); if (m && !c.sending) c.drop(m); },
  },
  { id: 'dismiss', label: () => 'close', keys: 'Esc', key: (k) => k.key === 'Escape', perform: (c) => c.dismiss() },
  {
    id: 'step-across', label: () => 'Next or previous', keepDefault: true,
    key: (k, c) => (k.key === 'ArrowRight' || k.key === 'ArrowLeft') && moved(k, c) !== null,
    perform: (c, k) => c.moveTo(moved(k, c)!),
  },
  {
    // Up and down never reach the field (they would move its caret to an end).
    id: 'step-rows', label: () => 'Row up or down', key: (k) => k.key === 'ArrowDown' || k.key === 'ArrowUp',
    perform: (c, k) => { const i = moved(k, c); if (i !== null) c.moveTo(i); },
  },
];

/** The actions listed in the hint row. */
export const PICKER_HINTS = PICKER_KEYS.filter((a): a is KeyAction<C> & { keys: string } => !!a.keys);
