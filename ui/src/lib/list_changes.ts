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

/**
 * A new list made from `list` in one pass: the places in `drop` (rising; a place given twice is
 * dropped once) leave, and each group of `lands` (by rising place) goes in before the meme at
 * its place (`list.length`: at the end). Made into an array of its final length by a plain loop:
 * WebKit's engine copies a large array that way several times faster than by `slice`, `concat`
 * or `splice` (about 5 ms against 30 to 90 ms for a million memes), and one meme's change copies
 * the list once rather than piece by piece and then again whole.
 */
export function rebuilt_list<T>(list: readonly T[], drop: readonly number[], lands: readonly (readonly [number, readonly T[]])[]): T[] {
  let dropped = 0;
  for (let d = 0; d < drop.length; d++) if (d === 0 || drop[d] !== drop[d - 1]) dropped++;
  let landed = 0;
  for (const [, group] of lands) landed += group.length;
  const out = new Array<T>(list.length - dropped + landed);
  let o = 0, from = 0, d = 0;
  const copy_to = (to: number) => {
    for (; d < drop.length && drop[d] < to; d++) {
      const p = drop[d];
      if (p < from) continue;  // the same place given twice
      for (let i = from; i < p; i++) out[o++] = list[i];
      from = p + 1;
    }
    for (let i = from; i < to; i++) out[o++] = list[i];
    from = Math.max(from, to);
  };
  for (const [at, group] of lands) {
    copy_to(at);
    for (const m of group) out[o++] = m;
  }
  copy_to(list.length);
  return out;
}
