// The default order (nothing typed) against the plain stable sort it replaces: random lists
// whose memes are mostly plain (never used, not favourites) and in the core's newest-first
// order, as large libraries are, and lists that break that order; and the order kept per list,
// moved by random patches one after another, against the same list ordered whole. Each failure
// names its seed (and step).
import { describe, expect, it } from 'vitest';
import type { Meme } from '../src/bridge/types';
import { note_list_change } from '../src/lib/list_changes';
import { default_compare, default_order, kept_default_order } from '../src/search/default_order';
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

// One patch of `list` as a reload makes one: memes leave, some are edited (a new record in the
// old one's place: used, made a favourite or not, or only renamed) and new ones come in front;
// the memes that stay keep their order. `at` gives each new meme's time.
function patched(r: () => number, list: Meme[], at: () => number, many: boolean): Meme[] {
  const gone: Meme[] = [];
  const came: Meme[] = [];
  const next: Meme[] = [];
  for (const m of list) {
    const x = r();
    if (x < 0.04) gone.push(m);
    else if (x < 0.1) {
      const y = r();
      const edited = y < 0.3 ? { ...m, title: 'renamed' }
        : y < 0.6 ? { ...m, favorite: !m.favorite }
        : { ...m, useCount: m.useCount + 1, lastUsedAt: Math.floor(r() * 4) };
      gone.push(m);
      came.push(edited);
      next.push(edited);
    } else next.push(m);
  }
  const fresh: Meme[] = [];
  for (let k = Math.floor(r() * (many ? 300 : 3)); k > 0; k--) fresh.push(meme({ createdAt: at(), favorite: r() < 0.1 }));
  came.push(...fresh);
  note_list_change(next, { from: list, gone, came: came.sort(() => r() - 0.5) });
  next.unshift(...fresh);
  return next;
}

describe('the default order kept per list', () => {
  const cases: [string, number, boolean][] = [
    ['distinct times, a few changes a step', 1, false],
    ['few distinct times (ties), a few changes a step', 3, false],
    ['distinct times, many new memes a step', 1, true],
  ];
  it.each(cases)('%s: exactly the stable sort after every patch', (_label, spread, many) => {
    for (let seed = 1; seed <= 40; seed++) {
      const r = rng(seed);
      let time = 100_000;
      // Newest first; with a spread above one, several memes share a time.
      const at = () => (time += Math.floor(r() * spread) === 0 ? 1 : 0);
      let list = list_of(r, Math.floor(r() * 200), at);
      kept_default_order(list);
      for (let s = 0; s < 15; s++) {
        list = patched(r, list, at, many);
        const expected = [...list].sort(default_compare);
        const got = kept_default_order(list);
        expect(got.map((m) => m.id), `seed ${seed}, step ${s}`).toEqual(expected.map((m) => m.id));
        expect(got.every((m, i) => m === expected[i]), `seed ${seed}, step ${s}`).toBe(true);
        expect(kept_default_order(list), 'the same answer for the same list').toBe(got);
      }
    }
  });

  it('reads only the memes a change moved, and those it halves past', () => {
    let reads = 0;
    const held = (over: Partial<Meme>): Meme => {
      const m = meme(over);
      const favorite = m.favorite;
      Object.defineProperty(m, 'favorite', { get: () => { reads++; return favorite; } });
      return m;
    };
    const list = Array.from({ length: 4096 }, (_, i) => held({ createdAt: 10_000 - i, favorite: i % 50 === 0 }));
    const before = kept_default_order(list);
    expect(before.slice(0, 3)).toEqual([list[0], list[50], list[100]]);
    reads = 0;
    const added = meme({ createdAt: 20_000 });
    const used = { ...list[7], useCount: 1, lastUsedAt: 5 };
    const next = [added, ...list];
    next[8] = used;
    note_list_change(next, { from: list, gone: [list[7]], came: [added, used] });
    const got = kept_default_order(next);
    expect(reads).toBeLessThan(200);
    expect(got).toEqual([...next].sort(default_compare));
  });
});

function list_of(r: () => number, size: number, at: () => number): Meme[] {
  const out = Array.from({ length: size }, () => {
    const createdAt = at();
    if (r() < 0.8) return meme({ createdAt });
    return meme({ createdAt, favorite: r() < 0.3, useCount: Math.floor(r() * 3), lastUsedAt: r() < 0.5 ? Math.floor(r() * 4) : null });
  });
  return out.reverse();
}
