// The picker's scope of a patched list, brought up to date from the list it was made from,
// against the same list filtered whole: random patches one after another (removals, edits of
// favourites and memberships, new memes anywhere), with the scope changing now and then. Each
// failure names its seed and step.
import { describe, expect, it } from 'vitest';
import type { Meme } from '../src/bridge/types';
import { list_change, note_list_change } from '../src/lib/list_changes';
import { scoped_memes, type Scope } from '../src/picker/scope';
import { meme, rng } from './memes';

const BINDERS = ['x', 'y', 'z'];
const SCOPES: Scope[] = [{ kind: 'all' }, { kind: 'favorites' }, ...BINDERS.map((id) => ({ kind: 'binder' as const, id }))];

function whole(memes: Meme[], s: Scope): Meme[] {
  if (s.kind === 'favorites') return memes.filter((m) => m.favorite);
  if (s.kind === 'binder') return memes.filter((m) => m.binders.includes(s.id));
  return memes;
}

function made(r: () => number): Meme {
  return meme({ favorite: r() < 0.2, binders: BINDERS.filter(() => r() < 0.25) });
}

function step(r: () => number, list: Meme[], many: boolean): Meme[] {
  const gone: Meme[] = [];
  const came: Meme[] = [];
  const next: Meme[] = [];
  for (const m of list) {
    const x = r();
    if (x < 0.05) gone.push(m);
    else if (x < 0.12) {
      const edited = r() < 0.5 ? { ...m, favorite: !m.favorite } : { ...m, binders: BINDERS.filter(() => r() < 0.3) };
      gone.push(m);
      came.push(edited);
      next.push(edited);
    } else next.push(m);
  }
  for (let k = Math.floor(r() * (many ? 90 : 4)); k > 0; k--) {
    const m = made(r);
    came.push(m);
    next.splice(Math.floor(r() * (next.length + 1)), 0, m);
  }
  // The newcomers in no particular order: the scope places them by the list.
  came.sort(() => r() - 0.5);
  note_list_change(next, { from: list, gone, came });
  return next;
}

describe("the picker's scope of patched lists", () => {
  it.each([['a few changes a step', false], ['many newcomers a step', true]])('%s: as filtered whole', (_label, many) => {
    for (let seed = 1; seed <= 40; seed++) {
      const r = rng(seed);
      let list = Array.from({ length: Math.floor(r() * 80) }, () => made(r));
      let scope = SCOPES[Math.floor(r() * SCOPES.length)];
      scoped_memes(list, scope);
      const steps: string[] = [];
      for (let s = 0; s < 15; s++) {
        list = step(r, list, many);
        if (r() < 0.2) scope = SCOPES[Math.floor(r() * SCOPES.length)];
        steps.push(`${list.length} memes, ${JSON.stringify(scope)}`);
        const got = scoped_memes(list, scope);
        const want = whole(list, scope);
        const where = `seed ${seed}, steps ${steps.join('; ')}`;
        expect(got.map((m) => m.id), where).toEqual(want.map((m) => m.id));
        expect(got.every((m, i) => m === want[i]), where).toBe(true);
      }
    }
  });

  it("reads the changed memes and their neighbours up to the next one in the scope, and notes what changed in the scope's own list", () => {
    let reads = 0;
    const held = (favorite: boolean): Meme => {
      const m = meme();
      Object.defineProperty(m, 'favorite', { get: () => { reads++; return favorite; } });
      return m;
    };
    const list = Array.from({ length: 1000 }, (_, i) => held(i % 3 === 0));
    const favourites = scoped_memes(list, { kind: 'favorites' });
    expect(favourites.length).toBe(334);
    reads = 0;
    const added = meme({ favorite: true });
    const plain = meme();
    // The new favourite lands before list[3], the first favourite after it that stays.
    const next = [list[0], list[1], added, plain, ...list.slice(2, 501), ...list.slice(502)];
    note_list_change(next, { from: list, gone: [list[501]], came: [plain, added] });
    const got = scoped_memes(next, { kind: 'favorites' });
    expect(got).toEqual([list[0], added, ...favourites.slice(1).filter((m) => m !== list[501])]);
    expect(reads).toBe(3);  // list[501], which left; list[2] and list[3], after the newcomer
    expect(list_change(got)).toEqual({ from: favourites, gone: [list[501]], came: [added] });
    // Asked again for the same list and scope: the same answer, not another filter.
    expect(scoped_memes(next, { kind: 'favorites' })).toBe(got);
  });

  it('a change outside the scope keeps its list', () => {
    const list = [meme({ binders: ['x'] }), meme(), meme({ binders: ['x'] })];
    const before = scoped_memes(list, { kind: 'binder', id: 'x' });
    const edited = { ...list[1], title: 'new' };
    const next = [list[0], edited, list[2]];
    note_list_change(next, { from: list, gone: [list[1]], came: [edited] });
    expect(scoped_memes(next, { kind: 'binder', id: 'x' })).toBe(before);
  });
});
