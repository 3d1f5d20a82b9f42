// The tags of a list with how many memes hold each, most first, then by the tag's name in the
// user's collation. Kept for the last lists counted: a list a patch made from one of them
// (lib/list_changes.ts) is counted from that one's figures and what changed, and only the tags
// whose counts moved change places, so one meme's edit no longer reads every meme's tags and
// sorts every tag again. The answer is exactly the whole count's; where the collation calls two
// different tags equal (their place would then depend on where each first appears) the list
// is counted whole.

import type { Meme } from '../bridge/types';
import { list_change } from '../lib/list_changes';

// Made on first use: making it costs ~10 ms in the web view (its locales are looked up), and a
// library whose tags never tie in count needs none for its first frame.
let collator: Intl.Collator | null = null;
const by_count = (a: [string, number], b: [string, number]) =>
  b[1] - a[1] || (collator ??= new Intl.Collator()).compare(a[0], b[0]);

interface Counted {
  counts: Map<string, number>;
  sorted: [string, number][];
  /** Whether no two neighbours compare equal: only then may a change move single tags. */
  strict: boolean;
}

const counted = new WeakMap<Meme[], Counted>();

function strict(sorted: [string, number][]): boolean {
  for (let i = 1; i < sorted.length; i++) if (by_count(sorted[i - 1], sorted[i]) === 0) return false;
  return true;
}

function whole(memes: Meme[]): Counted {
  const counts = new Map<string, number>();
  for (const m of memes) for (const t of m.tags) counts.set(t, (counts.get(t) ?? 0) + 1);
  const sorted = [...counts.entries()].sort(by_count);
  return { counts, sorted, strict: strict(sorted) };
}

/** `before`'s figures moved by the records that left and came; null when a tag would tie. */
function patched(before: Counted, gone: Meme[], came: Meme[]): Counted | null {
  const counts = new Map(before.counts);
  const moved = new Set<string>();
  for (const m of gone) for (const t of m.tags) { counts.set(t, (counts.get(t) ?? 0) - 1); moved.add(t); }
  for (const m of came) for (const t of m.tags) { counts.set(t, (counts.get(t) ?? 0) + 1); moved.add(t); }
  const sorted = before.sorted.filter(([t]) => !moved.has(t));
  for (const t of moved) {
    const n = counts.get(t)!;
    if (n <= 0) {
      counts.delete(t);
      continue;
    }
    const entry: [string, number] = [t, n];
    let lo = 0, hi = sorted.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      const c = by_count(sorted[mid], entry);
      if (c === 0) return null;
      if (c < 0) lo = mid + 1;
      else hi = mid;
    }
    sorted.splice(lo, 0, entry);
  }
  return { counts, sorted, strict: true };
}

export function count_tags(memes: Meme[]): [string, number][] {
  let c = counted.get(memes);
  if (!c) {
    const change = list_change(memes);
    const before = change && counted.get(change.from);
    c = (change && before?.strict && patched(before, change.gone, change.came)) || whole(memes);
    counted.set(memes, c);
  }
  // A copy: callers own their answer, as they did when every call counted afresh.
  return c.sorted.map(([t, n]) => [t, n]);
}
