// What a patch changed between two meme lists, noted beside the new list (by its identity) for
// whatever keeps figures over the list, so that each can bring its figures up to date from the
// old list's by what changed instead of reading every meme again. Nothing is noted for a list
// read whole; a reader without a note, or without figures for the old list, reads it whole.

import type { Meme } from '../bridge/types';

export interface ListChange {
  /** The list the new one was made from. */
  from: Meme[];
  /** Records of `from` that the new list no longer holds (removed, or replaced by a new record). */
  gone: Meme[];
  /** Records of the new list that `from` did not hold. */
  came: Meme[];
}

const notes = new WeakMap<Meme[], ListChange>();

export function note_list_change(next: Meme[], change: ListChange): void {
  notes.set(next, change);
  // The old list's own note goes: each list then holds at most the one before it, not every
  // list since the first answer.
  notes.delete(change.from);
}

export function list_change(next: Meme[]): ListChange | undefined {
  return notes.get(next);
}
