// A held library patched with what changed: where changed and new memes land, what is kept,
// and the changes that do not fit the held library (the page then asks for the whole).
import { describe, expect, it } from 'vitest';
import type { BootstrapData, LibraryChanges, Meme } from '../src/bridge/types';
import { memes_from_columns } from '../src/bridge/meme_columns';
import { columns_from_memes, table_rows } from '../src/bridge/meme_table';
import { apply_library_changes, patch_ways } from '../src/data/library_changes';
import { meme, rng } from './memes';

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

// A small stand-in of the core's list: newest first, memes made at the same time newest added
// first; each step ingests, edits and removes a few memes, and the page's patched list of records
// over tables must be the whole list after every step.
describe('patching records over tables', () => {
  const DIR = '/m';
  const table = (memes: Meme[]) => memes_from_columns(columns_from_memes(memes, DIR), DIR);
  const TAGS = ['cat', 'dog', 'fail', 'win', 'mood'];

  it.each([1, 2, 3])('seed %i: the whole list after every step, unchanged records kept, dead rows bounded', (seed) => {
    const random = rng(seed);
    const pick = <T,>(xs: T[]): T => xs[Math.floor(random() * xs.length)];
    let clock = 1_700_000_000_000;
    let n = 0;
    const fresh = (): Meme => {
      if (random() < 0.7) clock += 1 + Math.floor(random() * 3);  // else made at the same time as the last
      n++;
      return meme({ id: `s${seed}-${n}`, createdAt: clock, updatedAt: clock, title: `meme ${n}`, tags: [pick(TAGS)], path: `/m/aa/${n}.png` });
    };
    let core: Meme[] = [];
    for (let i = 0; i < 40; i++) core.unshift(fresh());
    let held: BootstrapData = { memes: table(core), binders: [], settings: {}, mediaDir: DIR, thumbsDir: '/t', platform: 'linux', version: 'v0' };
    const ways = { ...patch_ways };
    const done: string[] = [];
    for (let step = 1; step <= 400; step++) {
      const changedIds = new Set<string>();
      const removed: string[] = [];
      const roll = random();
      if (roll < 0.35 || core.length < 5) {
        const k = 1 + Math.floor(random() * 3);
        for (let j = 0; j < k; j++) { const m = fresh(); core.unshift(m); changedIds.add(m.id); }
        done.push(`ingest ${k}`);
      }
      if (roll >= 0.2) {
        const k = 1 + Math.floor(random() * 12);
        for (let j = 0; j < k; j++) {
          const at = Math.floor(random() * core.length);
          const m = core[at];
          core[at] = { ...m, title: `${m.title}!`, tags: [pick(TAGS), pick(TAGS)].filter((t, i, a) => a.indexOf(t) === i), favorite: !m.favorite, updatedAt: m.updatedAt + 1 };
          changedIds.add(m.id);
        }
        done.push(`edit ${k}`);
      }
      if (roll >= 0.75) {
        const m = pick(core);
        core = core.filter((x) => x !== m);
        changedIds.delete(m.id);
        removed.push(m.id);
        done.push(`remove ${m.id}`);
      }
      const sent = core.filter((m) => changedIds.has(m.id));
      const next = sent.map((m) => core[core.indexOf(m) + 1]?.id ?? null);
      const got = apply_library_changes(held, changes(table(sent), next, removed, { since: held.version!, version: `v${step}` }));
      const why = `seed ${seed}, step ${step}: ${done.join(', ')}`;
      expect(got, why).not.toBeNull();
      expect(got!.memes, why).toStrictEqual(core);
      const before = new Map(held.memes.map((m) => [m.id, m]));
      for (const m of got!.memes) if (!changedIds.has(m.id)) expect(m, why).toBe(before.get(m.id));
      const { rows, live } = table_rows(got!.memes);
      expect(live, why).toBe(core.length);
      expect(rows, why).toBeLessThanOrEqual(3 * live);
      held = got!;
    }
    // Every patch of a list in the core's order went by the places of what changed.
    expect(patch_ways.places - ways.places).toBe(400);
    expect(patch_ways.whole - ways.whole).toBe(0);
  }, 60_000);
});
