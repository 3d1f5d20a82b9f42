// The vocabulary's sort against the engine's own sort of the same strings: texts that are
// prefixes of each other, share long beginnings, are empty or hold code units above the ASCII
// range and surrogate pairs; sorted at once and a stride at a time with the clock always past.
import { describe, expect, it } from 'vitest';
import { TokenSort } from '../src/search/token_sort';
import { rng } from './memes';

function texts(seed: number, n: number): string[] {
  const r = rng(seed);
  const units = ['a', 'b', 'z', '-', '0', '9', 'é', 'ß', '\u0000', '\uffff', '😀', '\ud800'];
  const seen = new Set<string>();
  const out: string[] = [];
  while (out.length < n) {
    const base = r() < 0.3 ? 'meme-number-' : r() < 0.5 ? 'tag' : '';
    let s = base;
    const len = Math.floor(r() * 7);
    for (let k = 0; k < len; k++) s += r() < 0.6 ? String(Math.floor(r() * 10)) : units[Math.floor(r() * units.length)];
    if (seen.has(s)) continue;
    seen.add(s);
    out.push(s);
  }
  return out;
}

describe('token sort', () => {
  it.each([
    [1, 0, Infinity],
    [2, 1, Infinity],
    [3, 13, Infinity],
    [4, 2000, Infinity],
    [5, 30_000, Infinity],
    [6, 30_000, 0],
  ])('seed %i, %i tokens, until %s', (seed, n, until) => {
    const strs = texts(seed, n);
    const sort = new TokenSort(strs);
    let calls = 1;
    while (!sort.run(until)) calls++;
    const want = strs.map((_, i) => i).sort((a, b) => (strs[a] < strs[b] ? -1 : strs[a] > strs[b] ? 1 : 0));
    expect(Array.from(sort.ids)).toEqual(want);
    if (until === 0) expect(calls).toBeGreaterThan(10);
  });
});
