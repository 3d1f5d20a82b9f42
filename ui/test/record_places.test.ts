// Places of memes found by their ids in the record tables' id columns (with each table's bit
// filter telling most misses), against a walk of the list.
import { describe, expect, it } from 'vitest';
import type { Meme } from '../src/bridge/types';
import { memes_from_columns } from '../src/bridge/meme_columns';
import { columns_from_memes } from '../src/bridge/meme_table';
import { places_of } from '../src/lib/record_places';
import { meme, rng } from './memes';

const DIR = '/m';
const table = (memes: Meme[]) => memes_from_columns(columns_from_memes(memes, DIR), DIR);
const hex = (r: () => number, n: number) => Array.from({ length: n }, () => Math.floor(r() * 16).toString(16)).join('');

describe('places_of', () => {
  it.each([1, 2, 3])('finds every held id and no other, seed %i', (seed) => {
    const r = rng(seed);
    // Tables of several sizes (a whole answer's blocks, a changes answer's few), ids random and
    // counted, several memes to a time; newest first.
    const sizes = [700, 65, 3, 1200, 40];
    const ids = (i: number) => (i % 3 === 0 ? `${hex(r, 8)}-${hex(r, 4)}-${hex(r, 4)}-${hex(r, 12)}` : `m-${seed}-${i}`);
    let n = 0;
    const list: Meme[] = [];
    for (const size of sizes) {
      const plain = Array.from({ length: size }, () => {
        const i = n++;
        return meme({ id: ids(i), createdAt: 1_000_000 - Math.floor(i / 3), path: `${DIR}/aa/${'a'.repeat(64)}.png` });
      });
      list.push(...table(plain));
    }
    const held = new Set(list.map((m) => m.id));
    const asked = new Set<string>();
    for (let k = 0; k < 300; k++) asked.add(list[Math.floor(r() * list.length)].id);
    for (let k = 0; k < 3000; k++) asked.add(k % 2 ? `m-${seed}-${n + k}` : `${hex(r, 8)}-${hex(r, 4)}-${hex(r, 4)}-${hex(r, 12)}`);
    const want = list.flatMap((m, p) => (asked.has(m.id) ? [p] : []));
    expect(places_of(list, asked)).toEqual(want);
    expect(want.length).toBe([...asked].filter((id) => held.has(id)).length);
  });
});
