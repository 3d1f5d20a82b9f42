// The memes a command answered laid on the held library at once: where they land, what gives no
// patch, and the reload that follows finding the same records (list and records kept as they are).
import { describe, expect, it } from 'vitest';
import type { BootstrapData, LibraryChanges, Meme } from '../src/bridge/types';
import { memes_from_columns } from '../src/bridge/meme_columns';
import { columns_from_memes } from '../src/bridge/meme_table';
import { answered_changes } from '../src/data/answered_memes';
import { apply_library_changes } from '../src/data/library_changes';
import { meme } from './memes';

const DIR = '/m';
const table = (memes: Meme[]) => memes_from_columns(columns_from_memes(memes, DIR), DIR);
// A library of memes given as [id, createdAt], newest first as the core lists it.
const library = (memes: [string, number][], plain = false): BootstrapData => {
  const list = memes.map(([id, createdAt]) => meme({ id, createdAt, path: `${DIR}/aa/${'a'.repeat(64)}.png` }));
  return { memes: plain ? list : table(list), binders: [], settings: {}, mediaDir: DIR, thumbsDir: '/t', platform: 'linux', version: 'v1' };
};
const ids = (d: BootstrapData | null | undefined) => d?.memes.map((m) => m.id);
const laid = (held: BootstrapData, answered: Meme[]) => {
  const ch = answered_changes(held, answered);
  return ch && apply_library_changes(held, ch);
};
const made = (id: string, createdAt: number, over: Partial<Meme> = {}) =>
  meme({ id, createdAt, path: `${DIR}/aa/${'a'.repeat(64)}.png`, ...over });

describe('answered_changes', () => {
  const base: [string, number][] = [['a', 30], ['b', 20], ['c', 20], ['d', 10]];
  const cases: [string, [string, number][], Meme[], string[] | null][] = [
    ['a new meme first', base, [made('n', 40)], ['n', 'a', 'b', 'c', 'd']],
    ['a new meme before the others of its time', base, [made('n', 20)], ['a', 'n', 'b', 'c', 'd']],
    ['a new meme older than all', base, [made('n', 5)], ['a', 'b', 'c', 'd', 'n']],
    ['several new memes of one time, the last stored first', base, [made('x', 40), made('y', 40), made('z', 40)], ['z', 'y', 'x', 'a', 'b', 'c', 'd']],
    ['an edit stays in place', base, [made('c', 20, { title: 'C' })], ['a', 'b', 'c', 'd']],
    ['an edit and a new meme right after it', base, [made('b', 20, { title: 'B' }), made('n', 10)], ['a', 'b', 'c', 'n', 'd']],
    ['a new meme right before an edited one', base, [made('d', 10, { title: 'D' }), made('n', 10)], ['a', 'b', 'c', 'n', 'd']],
    ['the same meme twice: its last answer', base, [made('n', 40, { title: '1' }), made('n', 40, { title: '2' })], ['n', 'a', 'b', 'c', 'd']],
    ['into an empty library', [], [made('n', 40)], ['n']],
    ['a list not newest first', [['a', 10], ['b', 20]], [made('n', 40)], null],
    ['a held meme away from its time', base, [made('b', 35)], null],
    ['nothing answered', base, [], null],
  ];
  it.each(cases)('%s', (_, before, answered, after) => {
    for (const plain of [false, true]) {
      const held = library(before, plain);
      const got = laid(held, answered);
      expect(ids(got), plain ? 'plain records' : 'records over tables').toEqual(after ?? undefined);
      if (!got) continue;
      // The held version stays: the reload still asks for everything since it.
      expect(got.version).toBe('v1');
      const last = new Map(answered.map((m) => [m.id, m]));
      for (const m of got.memes) {
        const a = last.get(m.id);
        if (a) expect(m.title).toBe(a.title);
        else expect(m).toBe(held.memes.find((o) => o.id === m.id));
      }
    }
  });

  it('lets the reload that follows keep the list and its records when it brings the same', () => {
    const held = library(base);
    const answer = made('n', 20, { title: 'new', tags: ['cat'], binders: ['b1'] });
    const early = laid(held, [answer])!;
    // The core's changes since v1: the same meme, the binders (a membership came with it).
    const reload: LibraryChanges = {
      since: 'v1', memes: table([answer]), next: ['b'], removed: [], binders: [], mediaDir: DIR, thumbsDir: '/t',
      platform: 'linux', version: 'v2',
    };
    const after = apply_library_changes(early, reload)!;
    expect(after.memes).toBe(early.memes);
    expect(after.version).toBe('v2');
    expect(after.binders).toBe(reload.binders);
    // A reload that brings a newer state of it replaces the record.
    const newer = apply_library_changes(early, { ...reload, memes: table([{ ...answer, thumb: '/t/x.webp' }]) })!;
    expect(newer.memes).not.toBe(early.memes);
    expect(ids(newer)).toEqual(['a', 'n', 'b', 'c', 'd']);
    expect(newer.memes[1].thumb).toBe('/t/x.webp');
    // The same record placed elsewhere by the core is moved, not confirmed.
    const moved = apply_library_changes(early, { ...reload, next: ['c'] })!;
    expect(ids(moved)).toEqual(['a', 'b', 'n', 'c', 'd']);
  });
});
