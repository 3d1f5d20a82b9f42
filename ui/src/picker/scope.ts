// The memes of the picker's scope (everything, the favourites, one binder's) in the list's order.
// Kept for the last list filtered: a list a patch made from it (lib/list_changes.ts) is filtered
// from that one's answer and what changed, so one meme's edit no longer reads every meme of a
// large library again. The answer is exactly the whole filter's.

import type { Meme } from '../bridge/types';
import { list_change, note_list_change, type ListChange } from '../lib/list_changes';

export type Scope = { kind: 'all' } | { kind: 'favorites' } | { kind: 'binder'; id: string };

const key_of = (s: Scope) => (s.kind === 'binder' ? `binder ${s.id}` : s.kind);

function test_of(s: Scope): (m: Meme) => boolean {
  if (s.kind === 'favorites') return (m) => m.favorite;
  if (s.kind === 'binder') return (m) => m.binders.includes(s.id);
  return () => true;
}

// Each change is placed by a search of the list (a native pass, no meme read); past this many
// changes one filter of the whole list is cheaper.
const MOST_PLACED = 64;

interface Filtered {
  key: string;
  memes: Meme[];
}

const filtered = new WeakMap<Meme[], Filtered>();

/** `before` (the scope of `change.from`) moved by what changed to the scope of `next`; null when
 * it is cheaper to filter `next` whole. Records that stay keep their order (as a patch keeps it). */
function patched(next: Meme[], before: Meme[], change: ListChange, inside: (m: Meme) => boolean): Meme[] | null {
  // A record is never edited in place, so one that left and was not in the scope then is not in
  // `before` now.
  const gone = change.gone.filter(inside);
  const came = change.came.filter(inside);
  if (gone.length + came.length > MOST_PLACED) return null;
  if (gone.length === 0 && came.length === 0) return before;  // nothing in the scope changed
  const out = before.slice();
  for (const m of gone) {
    const at = out.indexOf(m);
    if (at < 0) return null;  // a note that does not fit the lists: filter whole
    out.splice(at, 1);
  }
  // Each newcomer lands before the first meme after it in the new list that was in the scope
  // already (or at the end): the memes between are read, up to that one.
  const newcomers = new Set(change.came);
  const landing = new Map<Meme | null, { at: number; m: Meme }[]>();
  for (const m of came) {
    const at = next.indexOf(m);
    if (at < 0) return null;
    let anchor: Meme | null = null;
    for (let q = at + 1; q < next.length; q++) {
      const x = next[q];
      if (!newcomers.has(x) && inside(x)) { anchor = x; break; }
    }
    const group = landing.get(anchor);
    if (group) group.push({ at, m });
    else landing.set(anchor, [{ at, m }]);
  }
  for (const [anchor, group] of landing) {
    group.sort((a, b) => a.at - b.at);
    const at = anchor === null ? out.length : out.indexOf(anchor);
    if (at < 0) return null;
    out.splice(at, 0, ...group.map((g) => g.m));
  }
  note_list_change(out, { from: before, gone, came });
  return out;
}

/** The memes of `memes` in scope `s`, in the list's order (the list itself for everything). */
export function scoped_memes(memes: Meme[], s: Scope): Meme[] {
  if (s.kind === 'all') return memes;
  const key = key_of(s);
  const held = filtered.get(memes);
  if (held && held.key === key) return held.memes;
  const inside = test_of(s);
  const change = list_change(memes);
  const before = change && filtered.get(change.from);
  const out = (change && before && before.key === key && patched(memes, before.memes, change, inside)) || memes.filter(inside);
  filtered.set(memes, { key, memes: out });
  return out;
}
