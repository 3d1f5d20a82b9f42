// The viewer's keys, its list and its step through the list (wrapping around at both ends):
// Escape and Space close it, the arrows step. They leave text fields alone.
import type { Meme } from '../bridge/types';
import type { KeyAction } from '../lib/keys/actions';
import { sublist } from '../lib/derived_lists';

const NONE: Meme[] = [];

/** What the viewer of meme `viewed` steps through: the shown memes when they hold it, else that
 * meme alone (kept over the library's list by its id's place, as the selected meme is). Nothing
 * is read while no meme is viewed: a change of a large library then costs the viewer nothing. */
export function viewer_list(memes: Meme[], shown: Meme[], viewed: string | null): Meme[] {
  if (viewed === null) return NONE;
  if (shown.some((m) => m.id === viewed)) return shown;
  return sublist(memes, `selected ${viewed}`, (m) => m.id === viewed, new Set([viewed]));
}

export function step(list: Meme[], currentId: string, delta: number): string {
  const i = Math.max(0, list.findIndex((m) => m.id === currentId));
  return list[(i + delta + list.length) % list.length].id;
}

export interface ViewerKeyContext {
  list: Meme[];
  /** The meme shown, if any. */
  id: string | undefined;
  change(id: string): void;
  close(): void;
}

type C = ViewerKeyContext;
const shown = (c: C) => !!c.id;

export const VIEWER_KEYS: readonly KeyAction<C>[] = [
  { id: 'close', label: () => 'Close (Esc)', key: (k) => !k.typing && (k.key === 'Escape' || k.key === ' '), enabled: shown, perform: (c) => c.close() },
  { id: 'next', label: () => 'Next (→)', key: (k) => !k.typing && (k.key === 'ArrowRight' || k.key === 'ArrowDown'), enabled: shown, perform: (c) => c.change(step(c.list, c.id!, 1)) },
  { id: 'previous', label: () => 'Previous (←)', key: (k) => !k.typing && (k.key === 'ArrowLeft' || k.key === 'ArrowUp'), enabled: shown, perform: (c) => c.change(step(c.list, c.id!, -1)) },
];
