// Tag counts of a patched list, brought up to date from the list it was made from, against the
// same list counted whole: random patches one after another (removals, edits of tags, new
// memes), with tags the collation orders strictly and tags it calls equal. Each failure names
// its seed and step.
import { describe, expect, it } from 'vitest';
import type { Meme } from '../src/bridge/types';
import { list_change, note_list_change } from '../src/lib/list_changes';
import { count_tags, tag_counts } from '../src/search/ranking';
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
      let shown = tag_counts(list);
      let seen = JSON.stringify(shown);
      for (let s = 0; s < 15; s++) {
        list = step(r, list, names);
        expect(count_tags(list), `seed ${seed}, step ${s}`).toEqual(count_tags([...list]));
        // The kept answer is the same for the same list, and one handed out before (a screen
        // may still hold it) stays as it was when the next list takes its counts over.
        expect(tag_counts(list), `seed ${seed}, step ${s}`).toBe(tag_counts(list));
        expect(JSON.stringify(shown), `seed ${seed}, step ${s}`).toBe(seen);
        shown = tag_counts(list);
        seen = JSON.stringify(shown);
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

  it('an edit that keeps its tags, or swaps one tag for another, moves only what changed', () => {
    const a = meme({ tags: ['a', 'b'] });
    const b = meme({ tags: ['a'] });
    const list = [a, b];
    const first = tag_counts(list);
    expect(first).toEqual([['a', 2], ['b', 1]]);
    const renamed = { ...a, title: 'renamed' };
    const next = [renamed, b];
    note_list_change(next, { from: list, gone: [a], came: [renamed] });
    expect(tag_counts(next)).toBe(first);
    const swapped = { ...renamed, tags: ['a', 'c'] };
    const third = [swapped, b];
    note_list_change(third, { from: next, gone: [renamed], came: [swapped] });
    expect(tag_counts(third)).toEqual([['a', 2], ['c', 1]]);
    expect(tag_counts(third)[0]).toBe(first[0]);
    expect(first).toEqual([['a', 2], ['b', 1]]);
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
