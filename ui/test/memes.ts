// Builders for meme and binder records in tests.
import type { Binder, Meme } from '../src/bridge/types';

let n = 0;
export function meme(over: Partial<Meme> = {}): Meme {
  n++;
  return {
    id: `m${n}`, sha256: 'a'.repeat(64), kind: 'image', mime: 'image/png', ext: 'png', bytes: 100,
    width: 10, height: 10, title: '', slug: '', sourceUrl: null, template: null, parentId: null,
    favorite: false, useCount: 0, lastUsedAt: null, ownerId: null, ownerName: null, thumb: null,
    dirty: false, createdAt: 1000 + n, updatedAt: 1000 + n, foundText: null, suggestion: null,
    describedAt: null, tags: [], binders: [], path: `/media/aa/m${n}.png`, ...over,
  };
}

export function binder(over: Partial<Binder> = {}): Binder {
  n++;
  return {
    id: `b${n}`, name: `Binder ${n}`, emoji: '', shared: false, ownerId: null, inviteCode: null,
    members: [], cursor: 0, position: n, createdAt: n, count: 0, ...over,
  };
}

/** A small seeded generator (mulberry32) so failures can be replayed by seed. */
export function rng(seed: number) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
