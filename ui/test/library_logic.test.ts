import { describe, expect, it } from 'vitest';
import { make_command_bridge } from '../src/bridge/command_bridge';
import { FakeTransport } from '../src/bridge/fake_transport';
import { extract_drop_link, NOTHING_TO_DROP } from '../src/lib/drop_links';
import { active_filters, choose_filter, offered_filters, remove_filter, typing_filter } from '../src/search/filter_chips';
import { may_delete, may_take_out, is_someone_elses } from '../src/lib/permissions';
import { library_ids, NO_SELECTION, selection_reducer, type Selection, type SelectionAction } from '../src/lib/selection';
import { filter_view, same_view } from '../src/lib/views';
import { drop_ingest } from '../src/lib/drop_ingest';
import { binder_state, bulk, outcome_text, picked_tags, run_steps } from '../src/library/bulk_actions';
import { step, viewer_list } from '../src/library/viewer_keys';
import { delete_question, source_label } from '../src/library/meme_texts';
import { move_highlight, quick_template } from '../src/picker/quick_template';
import { scoped_memes } from '../src/picker/scope';
import { code_ready } from '../src/dialogs/join_code';
import { invite_text, member_line } from '../src/dialogs/invite';
import { binder_dialog_title, binder_main_label } from '../src/dialogs/binder_labels';
import { saved_text } from '../src/dialogs/saved_text';
import { next_to_describe } from '../src/library/background';
import { binder, meme } from './memes';

const V = ['a', 'b', 'c', 'd', 'e'];
const click = (id: string, o: { shift?: boolean; toggle?: boolean; visible?: string[] } = {}): SelectionAction => ({ type: 'click', id, shift: !!o.shift, toggle: !!o.toggle, visible: o.visible ?? V });
const run = (actions: SelectionAction[], start: Selection = NO_SELECTION) => actions.reduce(selection_reducer, start);

describe('selection', () => {
  it.each<[string, SelectionAction[], Selection]>([
    ['plain click selects', [click('b')], { selected: 'b', picks: [], anchor: 'b' }],
    ['second click closes the details', [click('b'), click('b')], { selected: null, picks: [], anchor: 'b' }],
    ['shift without anchor is a plain click', [click('c', { shift: true })], { selected: 'c', picks: [], anchor: 'c' }],
    ['shift range in visible order', [click('b'), click('d', { shift: true })], { selected: null, picks: ['b', 'c', 'd'], anchor: 'b' }],
    ['backwards range keeps visible order', [click('d'), click('b', { shift: true })], { selected: null, picks: ['d', 'b', 'c'], anchor: 'd' }],
    ['hidden anchor: shift is a plain click', [click('b'), click('d', { shift: true, visible: ['c', 'd'] })], { selected: 'd', picks: [], anchor: 'd' }],
    ['ctrl on selected leaves nothing', [click('b'), click('b', { toggle: true })], { selected: null, picks: [], anchor: 'b' }],
    ['ctrl adds', [click('b'), click('c', { toggle: true })], { selected: null, picks: ['b', 'c'], anchor: 'c' }],
    ['plain click with many picks toggles', [click('a'), click('b', { toggle: true }), click('c', { toggle: true }), click('b')], { selected: null, picks: ['a', 'c'], anchor: 'b' }],
    ['single pick is selected', [click('a', { toggle: true })], { selected: 'a', picks: ['a'], anchor: 'a' }],
    ['pick all', [click('a'), { type: 'pick-all', visible: V }], { selected: null, picks: V, anchor: 'a' }],
    ['view change empties picks and anchor', [click('a', { toggle: true }), click('b', { toggle: true }), { type: 'view-changed' }], { selected: null, picks: [], anchor: null }],
    ['picks shrink with the library', [click('a', { toggle: true }), click('b', { toggle: true }), { type: 'library', ids: new Set(['b']) }], { selected: null, picks: ['b'], anchor: 'b' }],
  ])('%s', (_l, actions, want) => expect(run(actions)).toEqual(want));
});

describe("the library's ids, as the selection asks after a change", () => {
  it('answers the picks from the picked memes, reading no other meme, and any other id from the whole list', () => {
    const list = [meme(), meme(), meme()];
    let reads = 0;
    const watched = new Proxy(list, { get: (t, k, r) => { reads++; return Reflect.get(t, k, r); } });
    const ids = library_ids(watched, [list[1].id, 'gone'], [list[1]]);
    expect([ids.has(list[1].id), ids.has('gone')]).toEqual([true, false]);
    expect(reads).toBe(0);
    expect([ids.has(list[0].id), ids.has('never')]).toEqual([true, false]);
    const picks = [list[0].id, list[2].id, 'gone'];
    expect(run([{ type: 'pick-all', visible: picks }, { type: 'library', ids: library_ids(list, picks, [list[0], list[2]]) }]).picks).toEqual([list[0].id, list[2].id]);
  });
});

describe('views', () => {
  const list = [meme({ favorite: true }), meme({ template: '{}' }), meme({ kind: 'gif', binders: ['b1'] }), meme({ tags: ['cat'] })];
  it.each([
    [{ kind: 'all' } as const, [0, 1, 2, 3]],
    [{ kind: 'studio' } as const, [0, 1, 2, 3]],
    [{ kind: 'favorites' } as const, [0]],
    [{ kind: 'templates' } as const, [1]],
    [{ kind: 'type', type: 'gif' } as const, [2]],
    [{ kind: 'binder', id: 'b1' } as const, [2]],
    [{ kind: 'tag', tag: 'cat' } as const, [3]],
  ])('%j', (v, idx) => expect(filter_view(list, v)).toEqual(idx.map((i) => list[i])));
  it('same view', () => {
    expect(same_view({ kind: 'binder', id: 'x' }, { kind: 'binder', id: 'x' })).toBe(true);
    expect(same_view({ kind: 'binder', id: 'x' }, { kind: 'binder', id: 'y' })).toBe(false);
    expect(same_view({ kind: 'all' }, { kind: 'favorites' })).toBe(false);
  });
});

describe('drop links', () => {
  it.each([
    [{ html: '<p><IMG alt="x" src="https://i.site/a.png?x=1&amp;y=2"></p>' }, 'https://i.site/a.png?x=1&y=2'],
    [{ html: '<img src="data:image/png;base64,AAA">', uriList: 'https://a.b/c' }, 'https://a.b/c'],
    [{ uriList: '# comment\r\n#another\r\nhttps://x.y/z\r\nhttps://second' }, 'https://x.y/z'],
    [{ text: '  https://x.y/z  ' }, 'https://x.y/z'],
    [{ text: 'look at https://x.y/z' }, null],
    [{ text: 'ftp://x' }, null],
    [{}, null],
  ])('%j', (d, want) => expect(extract_drop_link(d)).toBe(want));

  it('stores dropped files in order into the binder', async () => {
    const t = new FakeTransport();
    let n = 0;
    t.on('ingest_bytes', () => meme({ id: `new${++n}` }));
    const files = [new File([new Uint8Array([1])], 'one.png'), new File([new Uint8Array([2])], 'two cats.gif')];
    const got = await drop_ingest(make_command_bridge(t), { files }, 'b1');
    expect(got.map((m) => m.id)).toEqual(['new1', 'new2']);
    expect(t.calls.map((c) => c.headers)).toEqual([{ 'x-name': 'one.png', 'x-binder': 'b1' }, { 'x-name': 'two%20cats.gif', 'x-binder': 'b1' }]);
  });
  it('a link goes to ingest_url; nothing usable fails with the sentence', async () => {
    const t = new FakeTransport().on('ingest_url', () => []);
    const b = make_command_bridge(t);
    await drop_ingest(b, { files: [], text: 'https://x.y/z' }, null);
    expect(t.calls[0]).toEqual({ name: 'ingest_url', args: { url: 'https://x.y/z', binderId: null } });
    await expect(drop_ingest(b, { files: [], text: 'hello' }, null)).rejects.toThrow(NOTHING_TO_DROP);
  });
});

describe('filter chips', () => {
  it.each([
    ['cats /g /t ', null, ['GIFs', 'Templates'], []],
    ['cats /g /t', 't', ['GIFs'], ['t', 's', 'v', 'p', 'f']],
    ['cats /', '', [], ['t', 's', 'g', 'v', 'p', 'f']],
    ['cats /g', 'g', [], ['t', 's', 'g', 'v', 'p', 'f']],
    ['/T /g', 'g', ['Templates'], ['s', 'g', 'v', 'p', 'f']],
    ['cats', null, [], []],
    ['a/', null, [], []],
  ])('%j', (q, typing, active, offered) => {
    expect(typing_filter(q)).toBe(typing);
    expect(active_filters(q).map((f) => f.label)).toEqual(active);
    expect(offered_filters(q).map((f) => f.letter)).toEqual(offered);
  });
  it('removes every word of a filter and keeps one trailing blank', () => {
    expect(remove_filter('cats /g /t', 'g')).toBe('cats /t ');
    expect(remove_filter('/g /G', 'g')).toBe('');
  });
  it('choosing replaces the unfinished filter', () => {
    expect(choose_filter('cats /g', 'g')).toBe('cats /g ');
    expect(choose_filter('cats /', 't')).toBe('cats /t ');
    expect(active_filters('cats /g ').map((f) => f.label)).toEqual(['GIFs']);
    expect(offered_filters('cats /g ')).toEqual([]);
  });
});

describe('permissions', () => {
  const shared = binder({ shared: true, ownerId: 'owner' });
  const priv = binder();
  it.each([
    ['own meme', meme({ ownerId: null }), shared, 'me', true],
    ['own meme with my id', meme({ ownerId: 'me' }), shared, 'me', true],
    ['other person, third owner', meme({ ownerId: 'x' }), shared, 'me', false],
    ['other person, I own the binder', meme({ ownerId: 'x' }), shared, 'owner', true],
    ['private binder', meme({ ownerId: 'x' }), priv, 'me', true],
  ])('take out: %s', (_l, m, b, me, want) => expect(may_take_out(m, b, me)).toBe(want));
  it('delete', () => {
    const mine = binder({ shared: true, ownerId: 'me' });
    expect(may_delete(meme({ ownerId: null, binders: [shared.id] }), [shared], 'me')).toBe(true);
    expect(may_delete(meme({ ownerId: 'x', binders: [shared.id] }), [shared, mine], 'me')).toBe(false);
    expect(may_delete(meme({ ownerId: 'x', binders: [mine.id] }), [shared, mine], 'me')).toBe(true);
    expect(is_someone_elses(meme({ ownerId: 'x' }), null)).toBe(true);
  });
});

describe('bulk actions', () => {
  const setup = () => {
    const t = new FakeTransport();
    t.on('set_membership', () => null).on('update_meme', () => null).on('delete_meme', () => null);
    return { t, b: make_command_bridge(t) };
  };
  it('ticking a binder adds only the missing meme', async () => {
    const { t, b } = setup();
    const bd = binder({ name: 'Cats' });
    const memes = [meme({ binders: [bd.id] }), meme({ binders: [bd.id] }), meme()];
    expect(binder_state(memes, bd.id)).toBe('some');
    const failures = await run_steps(memes, bulk.addToBinder(b, bd));
    expect(failures).toBe(0);
    expect(t.calls).toHaveLength(1);
    expect(outcome_text(`Added ${memes.length} to ${bd.name}`, failures, 3)).toEqual({ text: 'Added 3 to Cats' });
  });
  it('untagging a tag only one of five has sends one update', async () => {
    const { t, b } = setup();
    const memes = [meme({ tags: ['x', 'y'] }), meme(), meme(), meme(), meme()];
    await run_steps(memes, bulk.removeTag(b, 'x'));
    expect(t.calls).toEqual([{ name: 'update_meme', args: { id: memes[0].id, patch: { tags: ['y'] } } }]);
  });
  it('someone else’s meme in a third person’s binder counts as one failure', async () => {
    const { b } = setup();
    const bd = binder({ shared: true, ownerId: 'third', name: 'Office' });
    const memes = [meme({ binders: [bd.id] }), meme({ ownerId: 'other', binders: [bd.id] })];
    const failures = await run_steps(memes, bulk.takeOut(b, bd, 'me'));
    expect(outcome_text('Took 2 out of Office', failures, 2)).toEqual({ text: "Took 2 out of Office — 1 of 2 couldn't be changed", tone: 'error' });
  });
  it('bulk delete follows the details panel’s rule', async () => {
    const { t, b } = setup();
    const bd = binder({ shared: true, ownerId: 'third' });
    const memes = [meme(), meme({ ownerId: 'other', binders: [bd.id] })];
    expect(await run_steps(memes, bulk.delete(b, [bd], 'me'))).toBe(1);
    expect(t.calls.map((c) => c.args?.id)).toEqual([memes[0].id]);
  });
  it('adding tags skips memes that have them all', async () => {
    const { t, b } = setup();
    const memes = [meme({ tags: ['a', 'b'] }), meme({ tags: ['z'] })];
    await run_steps(memes, bulk.addTags(b, ['a', 'b']));
    expect(t.calls).toEqual([{ name: 'update_meme', args: { id: memes[1].id, patch: { tags: ['z', 'a', 'b'] } } }]);
  });
  it('picked tags most used first', () => {
    expect(picked_tags([meme({ tags: ['b', 'a'] }), meme({ tags: ['b'] })])).toEqual([['b', 2], ['a', 1]]);
  });
});

describe('viewer and details texts', () => {
  const list = [meme(), meme(), meme()];
  it('steps wrap around', () => {
    expect(step(list, list[2].id, 1)).toBe(list[0].id);
    expect(step(list, list[0].id, -1)).toBe(list[2].id);
  });
  it('the viewer steps through the shown memes, or the viewed one alone, and reads nothing while closed', () => {
    const shown = [list[0], list[2]];
    expect(viewer_list(list, shown, list[2].id)).toBe(shown);
    expect(viewer_list(list, shown, list[1].id)).toEqual([list[1]]);
    expect(viewer_list(list, shown, 'gone')).toEqual([]);
    const unreadable = new Proxy(list, { get: () => { throw new Error('the library was read'); } });
    expect(viewer_list(unreadable, unreadable, null)).toEqual([]);
  });
  it('delete question names shared binders', () => {
    const s = binder({ shared: true, name: 'Office' });
    expect(delete_question(meme({ kind: 'gif', binders: [s.id] }), [s])).toBe('Delete this GIF? It will also be removed from Office for everyone.');
    expect(delete_question(meme({ kind: 'video' }), [s])).toBe('Delete this video?');
  });
  it.each([['phone:My Pixel', 'My Pixel'], ['phone', 'A phone'], ['https://www.x.com/a', 'x.com']])('source %j', (s, want) => expect(source_label(s)).toBe(want));
});

describe('picker', () => {
  const t = meme({ template: '{}', slug: 'drake' });
  const g = meme({ template: '{}', slug: 'g' });
  it.each([
    ['drake hello there', t.id, 'hello there'],
    ['/drake hi', t.id, 'hi'],
    ['Drake hi', t.id, 'hi'],
    ['drake', null, null],
    ['/g hi', null, null],
    ['g hi', g.id, 'hi'],
    ['nobody hi', null, null],
  ])('%j', (q, id, words) => {
    const r = quick_template(q, [meme(), t, g]);
    expect(r ? [r.meme.id, r.words] : [null, null]).toEqual([id, words]);
  });
  it.each([
    ['ArrowRight', 0, 9, true, 1],
    ['ArrowRight', 8, 9, false, 8],
    ['ArrowLeft', 3, 9, false, null],
    ['ArrowLeft', 3, 9, true, 2],
    ['ArrowDown', 6, 9, true, 8],
    ['ArrowUp', 2, 9, true, 0],
    ['Enter', 2, 9, true, null],
  ])('%s from %i of %i', (k, at, n, start, want) => expect(move_highlight(k, at, n, start)).toBe(want));
  it('scopes', () => {
    const a = meme({ favorite: true }), b = meme({ binders: ['x'] });
    expect(scoped_memes([a, b], { kind: 'favorites' })).toEqual([a]);
    expect(scoped_memes([a, b], { kind: 'binder', id: 'x' })).toEqual([b]);
  });
});

describe('dialog texts', () => {
  it.each([['abcde-2345', false], ['ABCDE-23456', true], ['  a-b-c-d-e-1-2-3-4-5  ', true]])('join code %j', (c, want) => expect(code_ready(c)).toBe(want));
  it('invite text', () => {
    expect(invite_text(binder({ name: 'Office', inviteCode: 'ABCDE-23456' }))).toBe('Join my Quipstack binder “Office”: open Quipstack → Join a binder → ABCDE-23456\n(or click quipstack://join/ABCDE-23456)');
  });
  it.each([['owner', 1, 'Owner · 1 meme'], ['member', 0, 'Member · 0 memes']])('member %s %i', (r, n, want) => expect(member_line(r, n)).toBe(want));
  it('binder dialog labels', () => {
    const shared = binder({ shared: true });
    expect(binder_dialog_title(true, true)).toBe('Edit binder');
    expect(binder_dialog_title(false, true)).toBe('New shared binder');
    expect(binder_main_label(shared, true)).toBe('Save');
    expect(binder_main_label(binder(), true)).toBe('Share it');
    expect(binder_main_label(undefined, false)).toBe('Create');
    expect(binder_main_label(undefined, true)).toBe('Create and share');
  });
  it('saved text', () => {
    expect(saved_text(1)).toBe('Saved to your binder');
    expect(saved_text(3)).toBe('Saved 3 memes');
  });
  it('naming picks the first fitting meme once', () => {
    const list = [meme({ title: 'x' }), meme({ ownerId: 'o' }), meme({ createdAt: 5 }), meme({ createdAt: 50 })];
    expect(next_to_describe(list, 10, new Set())?.id).toBe(list[3].id);
    expect(next_to_describe(list, 10, new Set([list[3].id]))).toBeNull();
  });
  it('naming reads no more than the first meme made before the time it names from, in a newest-first library', () => {
    let reads = 0;
    const old = Array.from({ length: 50 }, (_, i) => {
      const m = meme();
      Object.defineProperty(m, 'createdAt', { get: () => { reads++; return 100 - i; } });
      return m;
    });
    const fresh = [meme({ createdAt: 300 }), meme({ createdAt: 200 })];
    const list = [...fresh, ...old];
    expect(next_to_describe(list, 150, new Set([fresh[0].id]))?.id).toBe(fresh[1].id);
    reads = 0;  // the list's order and its unnamed memes are known from here on
    expect(next_to_describe(list, 150, new Set(fresh.map((m) => m.id)))).toBeNull();
    expect(reads).toBe(1);
  });
});
