// A held library patched with what changed: where changed and new memes land, what is kept,
// and the changes that do not fit the held library (the page then asks for the whole).
import { describe, expect, it } from 'vitest';
import type { BootstrapData, LibraryChanges, Meme } from '../src/bridge/types';
import { apply_library_changes } from '../src/data/library_changes';
import { meme } from './memes';

const held = (ids: string[]): BootstrapData => ({
  memes: ids.map((id) => meme({ id })), binders: [], settings: { theme: 'dark' }, mediaDir: '/m', thumbsDir: '/t',
  platform: 'linux', version: 'v1',
});
const changes = (memes: Meme[], next: (string | null)[], removed: string[] = [], extra: Partial<LibraryChanges> = {}): LibraryChanges => ({
  since: 'v1', memes, next, removed, mediaDir: '/m', thumbsDir: '/t', platform: 'linux', version: 'v2', ...extra,
});
const ids = (d: BootstrapData | null) => d?.memes.map((m) => m.id);

describe('apply_library_changes', () => {
  const cases: [string, string[], LibraryChanges, string[] | null][] = [
    ['nothing changed', ['a', 'b'], changes([], []), ['a', 'b']],
    ['an edit stays in place', ['a', 'b', 'c'], changes([meme({ id: 'b', title: 'B' })], ['c']), ['a', 'b', 'c']],
    ['a new meme first', ['a', 'b'], changes([meme({ id: 'n' })], ['a']), ['n', 'a', 'b']],
    ['a new meme last', ['a', 'b'], changes([meme({ id: 'n' })], [null]), ['a', 'b', 'n']],
    ['new memes chained before one kept', ['a', 'b'], changes([meme({ id: 'x' }), meme({ id: 'y' })], ['y', 'b']), ['a', 'x', 'y', 'b']],
    ['a moved meme and a removed one', ['a', 'b', 'c', 'd'], changes([meme({ id: 'a' })], ['d'], ['b']), ['c', 'a', 'd']],
    ['every meme removed', ['a', 'b'], changes([], [], ['a', 'b']), []],
    ['another version', ['a'], { ...changes([], []), since: 'v0' }, null],
    ['placed before a meme not held', ['a'], changes([meme({ id: 'n' })], ['zz']), null],
    ['not in the list order', ['a'], changes([meme({ id: 'x' }), meme({ id: 'y' })], ['a', 'x']), null],
  ];
  it.each(cases)('%s', (_, before, ch, after) => {
    const start = held(before);
    const got = apply_library_changes(start, ch);
    expect(ids(got)).toEqual(after ?? undefined);
    if (!got) return;
    expect(got.version).toBe('v2');
    // Records that did not change are the same objects.
    for (const m of got.memes) {
      const old = start.memes.find((o) => o.id === m.id);
      if (old && !ch.memes.some((c) => c.id === m.id)) expect(m).toBe(old);
    }
  });

  it('replaces binders and settings only when sent', () => {
    const start = held(['a']);
    expect(apply_library_changes(start, changes([], []))!.settings).toBe(start.settings);
    const got = apply_library_changes(start, changes([], [], [], { settings: { theme: 'light' }, binders: [] }))!;
    expect(got.settings).toEqual({ theme: 'light' });
  });
});
