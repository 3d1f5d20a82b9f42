// Keys as data. A window keeps its keys in a table of actions: a name, the test of the key
// that runs it, what it does, and its label (with the keys as the window shows them beside it,
// for hint rows). One dispatcher finds the action a key runs, so the rules of each window read
// as a list and can be tested without a page.
import type { KeyboardEvent as ReactKeyboardEvent } from 'react';

/** What an action's key test sees of a key press. `ctrl` is Ctrl or Command. */
export interface KeyInfo { key: string; ctrl: boolean; shift: boolean; alt: boolean; typing: boolean }

export interface KeyAction<C> {
  id: string;
  /** Its name on menus, buttons and hints, given how the window names Ctrl ("Ctrl", "⌘"). */
  label: (mod: string) => string;
  /** The keys as a hint row shows them ("Esc", "⇧↵"), for actions listed on the window. */
  keys?: string;
  /** Whether a key press runs it; without a test the action runs only from buttons. */
  key?: (k: KeyInfo, c: C) => boolean;
  /** A key that matches a disabled action goes on to the next one, and else unused. */
  enabled?: (c: C) => boolean;
  perform: (c: C, k: KeyInfo) => void;
  /** The key also does what it does by default (the caret moves on in a text field). */
  keepDefault?: boolean;
}

/** A key press read for the key tests; `typing` says whether it comes from a text field. */
export function key_info(e: KeyboardEvent | ReactKeyboardEvent, typing: boolean): KeyInfo {
  return { key: e.key, ctrl: e.ctrlKey || e.metaKey, shift: e.shiftKey, alt: e.altKey, typing };
}

/** The first action of the table that the key runs, if any. */
export function action_for_key<C>(table: readonly KeyAction<C>[], k: KeyInfo, c: C): KeyAction<C> | null {
  for (const a of table) {
    if (a.key && a.key(k, c) && (!a.enabled || a.enabled(c))) return a;
  }
  return null;
}

/** Runs the action the key asks for and returns it (null when the key is not the table's). */
export function run_key<C>(table: readonly KeyAction<C>[], k: KeyInfo, c: C): KeyAction<C> | null {
  const a = action_for_key(table, k, c);
  a?.perform(c, k);
  return a;
}
