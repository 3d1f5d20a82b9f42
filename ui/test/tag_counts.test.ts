// Tag counts of a patched list, brought up to date from the list it was made from, against the
// same list counted whole: random patches one after another (removals, edits of tags, new
// memes), with tags the collation orders strictly and tags it calls equal. Each failure names
// its seed and step.
import { describe, expect, it } from 'vitest';
import type { Meme } from '../src/bridge/types';
import { list_change, note_list_change } from '../src/lib/list_changes';
import { count_tags } from '../src/search/ranking';
import { meme, rng } from './memes';

const PLAIN = ['cat', 'dog', 'monday', 'b', 'a', 'zz', 'Cat', 'é', 'e'];
// "café" written with one accented letter and with an accent that combines: the collation
// calls them equal.
const TIED = [...PLAIN, 'caf\u00e9', 'cafe\u0301'];

function step(r: () => number, list: Meme[], names: string[]): Meme[] {
  const pick = <T,>(xs: T[]) => xs[Math.floor(r() * xs.length)];
  const tags = () => [...new Set(Array.from({ length: Math.floor(r() * 4) }, () => pick(names)))].sort();
  const gone: Meme[] = [];
  const came: Meme[] = [];
  const next: Meme[] = [];
  for (const m of list) {
    const x = r();
    if (x < 0.05) gone.push(m);
    else if (x < 0.1) {
      const edited = { ...m, tags: tags() };
      gone.push(m);
      came.push(edited);
      next.push(edited);
    } else next.push(m);
  }
  for (let k = Math.floor(r() * 3); k > 0; k--) {
    const m = meme({ tags: tags() });
    came.push(m);
    next.splice(Math.floor(r() * (next.length + 1)), 0, m);
  }
  note_list_change(next, { from: list, gone, came });
  return next;
}

describe('tag counts of patched lists', () => {
  it.each([['strictly ordered tags', PLAIN], ['tags the collation calls equal', TIED]])('%s: as counted whole', (_label, names) => {
    for (let seed = 1; seed <= 40; seed++) {
      const r = rng(seed);
      let list = Array.from({ length: Math.floor(r() * 60) }, () =>
        meme({ tags: [...new Set(Array.from({ length: Math.floor(r() * 4) }, () => names[Math.floor(r() * names.length)]))].sort() }));
      count_tags(list);
      for (let s = 0; s < 15; s++) {
        list = step(r, list, names);
        expect(count_tags(list), `seed ${seed}, step ${s}`).toEqual(count_tags([...list]));
      }
    }
  });

  it('reads the tags of the changed memes only', () => {
    let readable = true;
    const held = (tags: string[]): Meme => {
      const m = meme();
      Object.defineProperty(m, 'tags', { get: () => { if (!readable) throw new Error('an unchanged meme was read'); return tags; } });
      return m;
    };
    const left = meme({ tags: ['c'] });
    const list = [held(['a', 'b']), held(['b']), left];
    expect(count_tags(list)).toEqual([['b', 2], ['a', 1], ['c', 1]]);
    readable = false;
    const added = meme({ tags: ['c', 'd'] });
    const next = [added, list[0], list[1]];
    note_list_change(next, { from: list, gone: [left], came: [added] });
    expect(count_tags(next)).toEqual([['b', 2], ['a', 1], ['c', 1], ['d', 1]]);
  });

  it('a list holds only the one it was made from', () => {
    const first = [meme({ tags: ['a'] })];
    const second = [...first, meme({ tags: ['b'] })];
    const third = [...second, meme({ tags: ['c'] })];
    note_list_change(second, { from: first, gone: [], came: [second[1]] });
    note_list_change(third, { from: second, gone: [], came: [third[2]] });
    expect(list_change(third)?.from).toBe(second);
    expect(list_change(second)).toBeUndefined();
  });

  it('answers a copy the caller may change', () => {
    const list = [meme({ tags: ['a', 'b'] }), meme({ tags: ['a'] })];
    const first = count_tags(list);
    first[0][1] = 99;
    first.pop();
    expect(count_tags(list)).toEqual([['a', 2], ['b', 1]]);
  });
});
