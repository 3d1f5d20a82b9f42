// The index's string table against a Map: random sets, look-ups that add, replacements, deletions
// and reserved room over keys that collide often (a small table, short keys), every key's value compared.
import { describe, expect, it } from 'vitest';
import { StringTable } from '../src/search/string_table';
import { rng } from './memes';

// A seed takes about 3 s alone, and well over the default 5 s beside the other test files on a
// loaded machine: each gets a minute.
const SEED_TIME_LIMIT_MS = 60_000;

describe('string table', () => {
  it.each([1, 2, 3, 4])('answers as a Map does, seed %i', (seed) => {
    const r = rng(seed);
    // Values are places in `keys`, as slots are for records: the table asks each value's key there.
    const keys: string[] = [];
    const table = new StringTable((v) => keys[v], 8);
    const want = new Map<string, number>();
    const steps: string[] = [];
    for (let step = 0; step < 3000; step++) {
      const key = 'k' + Math.floor(r() * 300).toString(36);
      if (r() < 0.01) {
        const room = Math.floor(r() * 600);
        table.reserve(room);
        steps.push(`reserve ${room}`);
      } else if (r() < 0.3) {
        // The key looked up inside a longer text, as the index looks up words in a title.
        const text = `${'x'.repeat(Math.floor(r() * 3))}${key}${r() < 0.5 ? ' y' : ''}`;
        const from = text.indexOf('k');
        const fresh = keys.length;
        const got = table.valueOr(text, from, from + key.length, fresh);
        if (got === fresh) keys.push(key);
        const had = want.get(key);
        expect(got, `seed ${seed} after ${steps.slice(-20).join(', ')}: valueOr ${key}`).toBe(had ?? fresh);
        if (had === undefined) want.set(key, fresh);
        steps.push(`valueOr ${key}`);
      } else if (r() < 0.7) {
        keys.push(key);
        table.set(key, keys.length - 1);
        want.set(key, keys.length - 1);
        steps.push(`set ${key}`);
      } else {
        table.delete(key);
        want.delete(key);
        steps.push(`delete ${key}`);
      }
      if (step % 50 === 0 || step > 2900) {
        for (let k = 0; k < 300; k++) {
          const key = 'k' + k.toString(36);
          expect(table.get(key), `seed ${seed} after ${steps.slice(-20).join(', ')}: ${key}`).toBe(want.get(key));
        }
        expect(table.size).toBe(want.size);
      }
    }
  }, SEED_TIME_LIMIT_MS);
});
