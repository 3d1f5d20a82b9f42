// The indexed ranker against the plain reference ranker: random libraries and random queries,
// both must rank every query identically. Each failure names its seed.
import { describe, expect, it } from 'vitest';
import type { Meme, MemeKind } from '../src/bridge/types';
import { reference_rank } from '../src/search/reference_ranker';
import { SearchIndex } from '../src/search/search_index';
import { meme, rng } from './memes';

const SYLLABLES = ['ca', 't', 'do', 'g', 'mon', 'day', 'fri', 'é', 'zz', 'ü', 'ti', 'me', 'o', 'templ', '😀', "'s", 'gif'];
const KINDS: MemeKind[] = ['image', 'gif', 'video', 'sticker'];

function library(r: () => number, size: number): Meme[] {
  const pick = <T,>(xs: T[]) => xs[Math.floor(r() * xs.length)];
  const word = () => Array.from({ length: 1 + Math.floor(r() * 4) }, () => pick(SYLLABLES)).join('');
  const words = (n: number, sep: string) => Array.from({ length: n }, word).join(sep);
  return Array.from({ length: size }, () =>
    meme({
      title: r() < 0.8 ? (r() < 0.2 ? ' ' : '') + words(Math.floor(r() * 4), ' ').replace(/^./, (c) => c.toUpperCase()) : '',
      slug: r() < 0.6 ? words(1 + Math.floor(r() * 3), '-') : '',
      tags: [...new Set(Array.from({ length: Math.floor(r() * 4) }, word))].sort(),
      kind: pick(KINDS),
      template: r() < 0.2 ? '{}' : null,
      favorite: r() < 0.3,
      useCount: Math.floor(r() * 3),
      lastUsedAt: r() < 0.5 ? Math.floor(r() * 3) : null,
      ownerName: r() < 0.2 ? words(2, ' ') : null,
      foundText: r() < 0.4 ? words(3, r() < 0.5 ? ', ' : ' — ') : null,
    }),
  );
}

function query(r: () => number, lib: Meme[]): string {
  const pick = <T,>(xs: T[]) => xs[Math.floor(r() * xs.length)];
  const pieces: string[] = [];
  const n = 1 + Math.floor(r() * 3);
  for (let i = 0; i < n; i++) {
    const m = pick(lib);
    const x = r();
    if (x < 0.1) pieces.push(pick(['/g', '/T', '/f', '/s', '/p', '/v', '/q', '//']));
    else if (x < 0.2 && m.tags.length) pieces.push('#' + pick(m.tags).slice(0, 1 + Math.floor(r() * 3)));
    else if (x < 0.3) pieces.push(pick(['gif', 'pic', 'templates', 'video']));
    else {
      const src = pick([m.title, m.slug, m.foundText ?? '', m.tags.join(' '), m.ownerName ?? '']).toLowerCase();
      const parts = src.split(/[\s-]+/).filter(Boolean);
      let w = parts.length ? pick(parts) : pick(SYLLABLES);
      w = w.slice(0, 1 + Math.floor(r() * w.length + 1));
      if (r() < 0.3 && w.length > 3) { // a typo: swap, drop or change a letter
        const i = Math.floor(r() * (w.length - 1));
        w = r() < 0.5 ? w.slice(0, i) + w[i + 1] + w[i] + w.slice(i + 2) : w.slice(0, i) + 'x' + w.slice(i + 1);
      }
      pieces.push(w);
    }
  }
  return pieces.join(' ');
}

describe('indexed ranker matches the reference', () => {
  const seeds = Array.from({ length: 40 }, (_, i) => 1000 + i);
  it.each(seeds)('seed %i', (seed) => {
    const r = rng(seed);
    const index = new SearchIndex();
    let lib = library(r, 60);
    for (let round = 0; round < 3; round++) {
      for (let i = 0; i < 40; i++) {
        const text = query(r, lib);
        const hits = r() < 0.3 ? new Map(lib.filter(() => r() < 0.3).map((m) => [m.id, r() * 2 - 0.5] as [string, number])) : null;
        const want = reference_rank(lib, text, hits).map((m) => m.id);
        const got = index.rank(lib, text, hits).map((m) => m.id);
        expect(got, `seed ${seed} round ${round} query ${JSON.stringify(text)}`).toEqual(want);
      }
      // A reload: new objects, some memes edited, some removed, some added.
      const fresh = library(r, 10);
      lib = lib
        .filter(() => r() > 0.1)
        .map((m) => (r() < 0.2 ? { ...m, title: fresh[0].title, tags: fresh[1].tags, updatedAt: m.updatedAt + 1 } : { ...m }))
        .concat(fresh.slice(2));
    }
  });

  it('keeps unchanged memes across a reload', () => {
    const index = new SearchIndex();
    const lib = library(rng(7), 50);
    index.rank(lib, 'cat', null);
    const built = index.built;
    index.rank(lib.map((m) => ({ ...m })), 'cat', null);
    expect(index.built).toBe(built);
    const edited = lib.map((m, i) => (i === 0 ? { ...m, title: 'changed', updatedAt: m.updatedAt + 1 } : m));
    index.rank(edited, 'cat', null);
    expect(index.built).toBe(built + 1);
  });
});
