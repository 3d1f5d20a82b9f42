// A held library brought up to date by what changed since: the memes the core sent replace
// their old records or join the list where the core's order puts them, the removed ones leave,
// and binders and settings are replaced when the core sent them. Records that did not change
// keep their identity, so their cards are not drawn again; what changed is noted beside the new
// list (lib/list_changes.ts) for the figures kept over it.
//
// A change costs what changed where it can: the list is newest first, so the old records and the
// landing places are found by halving, and the new list is the old one copied once with the
// change made on the way (lib/list_changes.ts); new and removed memes are looked for in the
// tables' id columns (record_places.ts). Records over tables (bridge/meme_table.ts) whose
// tables are mostly dead are moved into a new table now and then, keeping their identity.
//
// Plain data in, plain data out; no React. The result is exactly what a whole answer would hold
// when `held` was (the library model test holds it to that after every random step).

import type { BootstrapData, LibraryChanges, Meme } from '../bridge/types';
import { compact_records, is_table_record } from '../bridge/meme_table';
import { note_list_change, rebuilt_list } from '../lib/list_changes';
import { is_newest_first } from '../lib/derived_lists';
import { first_made_by, places_of, records_moved } from '../lib/record_places';

/** Whether a bootstrap answer is only what changed. */
export const is_changes = (a: BootstrapData | LibraryChanges): a is LibraryChanges => 'since' in a;

/** `held` with `changes` applied, or null when they do not fit it (another version, or a meme
 * the core placed next to one the page does not hold): the page then asks for the whole. */
export function apply_library_changes(held: BootstrapData, changes: LibraryChanges): BootstrapData | null {
  if (held.version === undefined || held.version !== changes.since) return null;
  if (changes.next.length !== changes.memes.length) return null;
  const { memes: changed, next } = unconfirmed(held.memes, changes.memes, changes.next);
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
  // Each group was gathered from its oldest meme: put it in the list's order.
  for (const group of groups.values()) group.reverse();
  const gone = new Set(changes.removed);
  let patched = by_places(held.memes, changed, groups, gone);
  if (patched) patch_ways.places++;
  else if ((patched = whole_pass(held.memes, place, groups, gone))) patch_ways.whole++;
  if (!patched) return null;
  const { out, left } = patched;
  note_list_change(out, { from: held.memes, gone: left, came: changed });
  keep_tables_lean(held.memes, out, left);
  return { ...held, memes: out, ...rest };
}

/**
 * The changed memes without those the list already holds as sent, at the place sent (the same
 * values, followed by the same meme): a command's own answer laid on the list before the reload
 * (answered_memes.ts) is then confirmed by it, and its record, and the list, stay as they are.
 */
function unconfirmed(list: Meme[], memes: Meme[], next: (string | null)[]): { memes: Meme[]; next: (string | null)[] } {
  if (!is_newest_first(list)) return { memes, next };
  const kept: Meme[] = [];
  const after: (string | null)[] = [];
  for (let i = 0; i < memes.length; i++) {
    const m = memes[i];
    const c = m.createdAt;
    let p = first_made_by(list, c);
    while (p < list.length && list[p].createdAt === c && list[p].id !== m.id) p++;
    if (p < list.length && list[p].id === m.id && (list[p + 1]?.id ?? null) === next[i] && same_meme(list[p], m)) continue;
    kept.push(m);
    after.push(next[i]);
  }
  return kept.length === memes.length ? { memes, next } : { memes: kept, next: after };
}

const MEME_KEYS: readonly (keyof Meme)[] = [
  'id', 'sha256', 'kind', 'mime', 'ext', 'bytes', 'width', 'height', 'title', 'slug', 'sourceUrl', 'template',
  'parentId', 'favorite', 'useCount', 'lastUsedAt', 'ownerId', 'ownerName', 'thumb', 'dirty', 'createdAt',
  'updatedAt', 'foundText', 'suggestion', 'describedAt', 'tags', 'binders', 'path',
];

/** Whether two records hold the same values in every key. */
export function same_meme(a: Meme, b: Meme): boolean {
  for (const k of MEME_KEYS) {
    const x = a[k], y = b[k];
    if (Array.isArray(x) && Array.isArray(y)) {
      if (x.length !== y.length || x.some((v, i) => v !== y[i])) return false;
    } else if (x !== y) return false;
  }
  return true;
}

/** How many patches were made by the places of what changed and how many by a whole pass (for tests). */
export const patch_ways = { places: 0, whole: 0 };

/** Where a group lands that goes at the end of the list. */
const END = '';

interface Patched { out: Meme[]; left: Meme[] }

/**
 * The patch by the places of what changed, in time of the order of what changed and one copy of
 * the list: the list is newest first (by `createdAt`), so a changed meme's old record and the
 * meme a group lands before are found by halving and a look along memes made at the same time.
 * Removed memes, and changed ones not found where their time puts them (new ones), are looked
 * for in the tables' id columns (one pass over the ids for a list of plain records). Null when a
 * place is not where the order says (a list not in that order): the whole pass then patches it.
 */
function by_places(list: Meme[], changed: Meme[], groups: Map<string, Meme[]>, gone: Set<string>): Patched | null {
  const leaving = new Set<string>(gone);
  for (const m of changed) leaving.add(m.id);
  const drop: number[] = [];
  const unknown = new Set<string>(gone);
  for (const m of changed) {
    const c = m.createdAt;
    let p = first_made_by(list, c);
    while (p < list.length && list[p].createdAt === c && list[p].id !== m.id) p++;
    if (p < list.length && list[p].id === m.id) drop.push(p);
    else unknown.add(m.id);
  }
  if (unknown.size > 0) {
    // By the tables' id columns where the list is in order, else one pass over the ids.
    const found = is_newest_first(list) ? places_of(list, unknown) : null;
    if (found) drop.push(...found);
    else for (let p = 0; p < list.length; p++) if (unknown.has(list[p].id)) drop.push(p);
  }
  // Each group lands before its meme, which stays: past any leaving meme and any made at the
  // same time as the group's last (the order among those is the core's), and no further.
  const lands: [number, Meme[]][] = [];
  for (const [at, group] of groups) {
    if (at === END) {
      lands.push([list.length, group]);
      continue;
    }
    const c = group[group.length - 1].createdAt;
    let p = first_made_by(list, c);
    for (; p < list.length; p++) {
      const m = list[p];
      if (m.id === at) break;
      if (!leaving.has(m.id) && m.createdAt !== c) return null;
    }
    if (p === list.length || leaving.has(at)) return null;
    lands.push([p, group]);
  }
  drop.sort((a, b) => a - b);
  lands.sort((a, b) => a[0] - b[0]);
  const left: Meme[] = [];
  for (let d = 0; d < drop.length; d++) if (d === 0 || drop[d] !== drop[d - 1]) left.push(list[drop[d]]);
  return { out: rebuilt_list(list, drop, lands), left };
}

/** The patch in one pass over the whole list, whatever its order; null when a meme lands before one it does not hold. */
function whole_pass(list: Meme[], place: Map<string, number>, groups: Map<string, Meme[]>, gone: Set<string>): Patched | null {
  const out: Meme[] = [];
  const left: Meme[] = [];
  let placed = 0;
  const land = (at: string) => {
    const group = groups.get(at);
    if (!group) return;
    for (const m of group) out.push(m);
    placed += group.length;
  };
  for (const m of list) {
    if (gone.has(m.id) || place.has(m.id)) {
      left.push(m);
      continue;
    }
    land(m.id);
    out.push(m);
  }
  land(END);
  let sent = 0;
  for (const g of groups.values()) sent += g.length;
  // A meme placed before one the page does not hold: the held list is not the core's.
  return placed === sent ? { out, left } : null;
}

// Rows of tables that no record of the list reads any more, counted since the tables were last
// compacted: once they outnumber the list, the mostly dead tables are compacted (one pass, so a
// change costs a constant share of it), which keeps the dead rows below twice the live ones.
const deadRows = new WeakMap<Meme[], number>();

function keep_tables_lean(from: Meme[], out: Meme[], left: Meme[]) {
  let dead = deadRows.get(from) ?? 0;
  for (const m of left) if (is_table_record(m)) dead++;
  if (dead > out.length) {
    if (compact_records(out) > 0) records_moved();
    dead = 0;
  }
  deadRows.set(out, dead);
}
