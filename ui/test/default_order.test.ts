// The default order (nothing typed) against the plain stable sort it replaces: random lists
// whose memes are mostly plain (never used, not favourites) and in the core's newest-first
// order, as large libraries are, and lists that break that order. Each failure names its seed.
import { describe, expect, it } from 'vitest';
import type { Meme } from '../src/bridge/types';
import { default_compare, default_order } from '../src/search/default_order';
import { meme, rng } from './memes';

function list(r: () => number, size: number, plainShare: number, newestFirst: boolean, odd: boolean): Meme[] {
  let made = 5000;
  const out = Array.from({ length: size }, () => {
    // Few distinct times, so that ties between plain and other memes are common.
    made -= Math.floor(r() * 3);
    const createdAt = newestFirst ? made : Math.floor(r() * 40);
    if (r() < plainShare) return meme({ createdAt });
    // Odd values (a negative count or time, as a bad sync could store) sort after the plain memes.
    const less = odd && r() < 0.3 ? -1 : 0;
    return meme({
      createdAt,
      favorite: r() < 0.3,
      useCount: Math.floor(r() * 3) + less,
      lastUsedAt: r() < 0.5 ? Math.floor(r() * 3) + less : r() < 0.5 ? 0 : null,
    });
  });
  return out;
}

describe('default order', () => {
  const cases: [string, number, boolean, boolean][] = [
    ['every meme plain, newest first', 1, true, false],
    ['mostly plain, newest first', 0.9, true, false],
    ['half plain, newest first', 0.5, true, false],
    ['nothing plain', 0, true, false],
    ['mostly plain, in no order', 0.9, false, false],
    ['half plain, some counts and times below zero', 0.5, true, true],
  ];
  it.each(cases)('%s: exactly the stable sort', (_label, plainShare, newestFirst, odd) => {
    for (let seed = 1; seed <= 60; seed++) {
      const r = rng(seed);
      const memes = list(r, Math.floor(r() * 300), plainShare, newestFirst, odd);
      const expected = [...memes].sort(default_compare).map((m) => m.id);
      expect(default_order(memes).map((m) => m.id), `seed ${seed}`).toEqual(expected);
    }
  });

  it('answers a new array and leaves the list as it was', () => {
    const memes = [meme({ createdAt: 3 }), meme({ createdAt: 2, favorite: true }), meme({ createdAt: 1 })];
    const before = [...memes];
    const out = default_order(memes);
    expect(out).not.toBe(memes);
    expect(memes).toEqual(before);
    expect(out.map((m) => m.createdAt)).toEqual([2, 3, 1]);
    expect(default_order([])).toEqual([]);
  });
});
