// The order a list is shown in with nothing typed: favourites first, then the latest use, then
// more uses, then the newest; equal memes keep the list's order. In a large library most memes
// are none of these (not a favourite, never used) and the list already holds them newest first,
// so those are taken in one pass and only the others are sorted, then the two runs are merged:
// a change of one meme no longer sorts the whole library again. The answer is exactly the
// stable sort's (a list whose plain memes are out of order gets that sort).

import type { Meme } from '../bridge/types';

/** Before (< 0) or after (> 0) in the default order; 0 when equal (the list's order decides). */
export function default_compare(a: Meme, b: Meme): number {
  if (a.favorite !== b.favorite) return a.favorite ? -1 : 1;
  const lu = (b.lastUsedAt ?? 0) - (a.lastUsedAt ?? 0);
  if (lu !== 0) return lu;
  if (a.useCount !== b.useCount) return b.useCount - a.useCount;
  return b.createdAt - a.createdAt;
}

const plain = (m: Meme) => !m.favorite && !m.lastUsedAt && m.useCount === 0;
/** Whether `m` (not plain) comes before every plain meme: a favourite, used lately, or used. */
const leads = (m: Meme) => m.favorite || (m.lastUsedAt ?? 0) > 0 || (!m.lastUsedAt && m.useCount > 0);

/** A new array of `memes` in the default order. */
export function default_order(memes: Meme[]): Meme[] {
  const n = memes.length;
  const rest: number[] = [];
  // The plain memes' places, in a typed array made once (a growing array of a million numbers
  // costs more than the pass itself).
  const runs = new Int32Array(n);
  let plains = 0;
  let last: Meme | null = null;
  for (let i = 0; i < n; i++) {
    const m = memes[i];
    if (!plain(m)) {
      rest.push(i);
      continue;
    }
    // Plain memes differ only in when they were made: newest first, the list's order on ties.
    if (last !== null && last.createdAt < m.createdAt) return [...memes].sort(default_compare);
    last = m;
    runs[plains++] = i;
  }
  if (rest.length === 0) return memes.slice();
  rest.sort((x, y) => default_compare(memes[x], memes[y]) || x - y);
  const out = new Array<Meme>(n);
  let k = 0;
  if (rest.every((i) => leads(memes[i]))) {
    // The usual case: the used and favourite memes first, then the plain ones as they are.
    for (const i of rest) out[k++] = memes[i];
    for (let j = 0; j < plains; j++) out[k++] = memes[runs[j]];
    return out;
  }
  // A stable merge: on a tie the one earlier in the list goes first, as in the stable sort.
  let a = 0, b = 0;
  while (a < rest.length && b < plains) {
    const x = rest[a], y = runs[b];
    const c = default_compare(memes[x], memes[y]) || x - y;
    if (c < 0) { out[k++] = memes[x]; a++; } else { out[k++] = memes[y]; b++; }
  }
  while (a < rest.length) out[k++] = memes[rest[a++]];
  while (b < plains) out[k++] = memes[runs[b++]];
  return out;
}
