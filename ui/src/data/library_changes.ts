// A held library brought up to date by what changed since: the memes the core sent replace
// their old records or join the list where the core's order puts them, the removed ones leave,
// and binders and settings are replaced when the core sent them. Records that did not change
// keep their identity, so their cards are not drawn again; what changed is noted beside the new
// list (lib/list_changes.ts) for the figures kept over it.
//
// Plain data in, plain data out; no React. The result is exactly what a whole answer would hold
// when `held` was (the library model test holds it to that after every random step).

import type { BootstrapData, LibraryChanges, Meme } from '../bridge/types';
import { note_list_change } from '../lib/list_changes';

/** Whether a bootstrap answer is only what changed. */
export const is_changes = (a: BootstrapData | LibraryChanges): a is LibraryChanges => 'since' in a;

/** `held` with `changes` applied, or null when they do not fit it (another version, or a meme
 * the core placed next to one the page does not hold): the page then asks for the whole. */
export function apply_library_changes(held: BootstrapData, changes: LibraryChanges): BootstrapData | null {
  if (held.version === undefined || held.version !== changes.since) return null;
  const { memes: changed, next } = changes;
  if (next.length !== changed.length) return null;
  const { binders, settings, mediaDir, thumbsDir, platform, version } = changes;
  const rest = {
    binders: binders ?? held.binders, settings: settings ?? held.settings, mediaDir, thumbsDir, platform, version,
  };
  if (changed.length === 0 && changes.removed.length === 0) return { ...held, ...rest };

  // Every meme the core sent lands before the nearest meme after it that stays as it is (or at
  // the end): the changed memes come in the list's order, and each one's `next` is older, so
  // walking them from the oldest finds each one's landing place already known.
  const place = new Map<string, number>();
  changed.forEach((m, i) => place.set(m.id, i));
  const END = '';
  const lands = new Array<string>(changed.length);
  const groups = new Map<string, Meme[]>();
  for (let i = changed.length - 1; i >= 0; i--) {
    const after = next[i];
    let at: string;
    if (after === null) at = END;
    else {
      const j = place.get(after);
      if (j !== undefined && j <= i) return null;  // not in the list's order
      at = j === undefined ? after : lands[j];
    }
    lands[i] = at;
    const group = groups.get(at);
    if (group) group.push(changed[i]);
    else groups.set(at, [changed[i]]);
  }
  const gone = new Set(changes.removed);
  const out: Meme[] = [];
  let placed = 0;
  const land = (at: string) => {
    const group = groups.get(at);
    if (!group) return;
    for (let k = group.length - 1; k >= 0; k--) out.push(group[k]);
    placed += group.length;
  };
  const left: Meme[] = [];
  for (const m of held.memes) {
    if (gone.has(m.id) || place.has(m.id)) {
      left.push(m);
      continue;
    }
    land(m.id);
    out.push(m);
  }
  land(END);
  // A meme placed before one the page does not hold: the held list is not the core's.
  if (placed !== changed.length) return null;
  note_list_change(out, { from: held.memes, gone: left, came: changed });
  return { ...held, memes: out, ...rest };
}
