// The memes a command answered (an ingest answers the memes it stored, an edit the meme as
// stored) as a patch of what changed, for the held library to take at once: the card of a
// dropped file or an edited title is then drawn an answer after the command, instead of after
// the reload that `library-changed` brings 60 ms later. The patch goes the one way every patch
// goes (library_changes.ts) and keeps the held version, so the reload still asks for everything
// since that version and then finds the same records (which keep their identity) or newer ones.
//
// A meme the list holds stays at its place (no command here moves one: the list's order is by
// `createdAt`, which no edit changes). A new one goes where its time puts it, before the memes of
// the same time, as the core's list has a new row (its rowid the highest) before older rows of
// its time; several new ones of one time in the reverse order of the answer, which is the order
// they were stored in. Anything else (a list not newest first, a meme held elsewhere than its time
// says) gives no patch, and the reload alone brings the change.

import type { BootstrapData, LibraryChanges, Meme } from '../bridge/types';
import { columns_from_memes } from '../bridge/meme_table';
import { memes_from_columns } from '../bridge/meme_columns';
import { is_newest_first } from '../lib/derived_lists';
import { first_made_by, places_of } from '../lib/record_places';

/** The patch that lays `answered` onto `held`, or null when it cannot be placed surely. */
export function answered_changes(held: BootstrapData, answered: readonly Meme[]): LibraryChanges | null {
  const { version, memes: list, mediaDir, thumbsDir, platform } = held;
  if (version === undefined || answered.length === 0 || !is_newest_first(list)) return null;
  // The last answer of a meme given twice is its stored state; records over a table of their
  // own, as a changes answer's are, so the patched library reads like a reloaded one.
  const last = new Map<string, Meme>();
  for (const m of answered) last.set(m.id, m);
  const records = memes_from_columns(columns_from_memes([...last.values()], mediaDir), mediaDir);

  // Each record's place in the held list: held ones at their own, new ones before the first meme
  // made at their time or earlier (`fresh`, in the order they land).
  const kept: { at: number; m: Meme }[] = [];
  const fresh: { at: number; order: number; m: Meme }[] = [];
  const unknown = new Set<string>();
  records.forEach((m, order) => {
    const c = m.createdAt;
    const first = first_made_by(list, c);
    let p = first;
    while (p < list.length && list[p].createdAt === c && list[p].id !== m.id) p++;
    if (p < list.length && list[p].id === m.id) kept.push({ at: p, m });
    else {
      unknown.add(m.id);
      fresh.push({ at: first, order, m });
    }
  });
  // A meme held at a place its time does not give: not a change this patch can place.
  if (unknown.size > 0) {
    // By the tables' id columns; a list of plain records (tests) is read whole.
    const found = places_of(list, unknown) ?? list.flatMap((m, p) => (unknown.has(m.id) ? [p] : []));
    if (found.length > 0) return null;
  }

  // In the new list's order: at a place, the new memes (the last stored first), then the held
  // one there.
  type Entry = { at: number; fresh: boolean; order: number; m: Meme };
  const entries: Entry[] = [
    ...fresh.map((f) => ({ ...f, fresh: true })),
    ...kept.map((k) => ({ ...k, fresh: false, order: 0 })),
  ];
  entries.sort((a, b) => a.at - b.at || (a.fresh === b.fresh ? b.order - a.order : a.fresh ? -1 : 1));
  const next = entries.map((e, i): string | null => {
    const after = entries[i + 1];
    if (e.fresh) {
      // The next new meme of its place, else the held meme at the place.
      if (after && after.fresh && after.at === e.at) return after.m.id;
      return list[e.at]?.id ?? null;
    }
    // The first new meme landing right after it, else the held meme after it.
    if (after && after.fresh && after.at === e.at + 1) return after.m.id;
    return list[e.at + 1]?.id ?? null;
  });
  return { since: version, memes: entries.map((e) => e.m), next, removed: [], mediaDir, thumbsDir, platform, version };
}
