// The screens' lists are made ready in idle slices, each in its turn: a list asked for while
// another is half made (the picker's beside the library window's, in one page) does not set
// that one aside for good.
import { describe, expect, it, vi } from 'vitest';
import type { Meme } from '../src/bridge/types';
import { meme } from './memes';

const calls = vi.hoisted(() => new Map<unknown, number>());
vi.mock('../src/search/search_index', () => ({
  // Each list takes three slices.
  SearchIndex: class {
    prepare(memes: Meme[]) {
      const n = (calls.get(memes) ?? 0) + 1;
      calls.set(memes, n);
      return n >= 3;
    }
    rank(memes: Meme[]) {
      return memes;
    }
  },
}));

const { order_memes_default, rank_memes } = await import('../src/search/ranking');

const turns = async (n: number) => {
  for (let i = 0; i < n; i++) await new Promise((r) => setTimeout(r, 0));
};

describe('lists made ready in idle slices', () => {
  it('finishes a list asked for before another, then the other', async () => {
    const library = Array.from({ length: 2500 }, () => meme({}));
    const picker = library.slice(0, 2400);
    rank_memes(library, '', null);
    await turns(1);
    order_memes_default(picker);
    rank_memes(library, '', null);
    await turns(20);
    expect(calls.get(library)).toBe(3);
    expect(calls.get(picker)).toBe(3);
  });
});
