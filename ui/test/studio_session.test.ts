// Saving, autosaving and leaving the Studio editor over the fake transport with fake timers:
// every branch, the order of the commands and the toasts.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { make_command_bridge } from '../src/bridge/command_bridge';
import { FakeTransport } from '../src/bridge/fake_transport';
import type { Meme } from '../src/bridge/types';
import { shape_layer } from '../src/studio/doc/constructors';
import { insert_layer, update_layer } from '../src/studio/doc/layers';
import { words_at } from '../src/studio/doc/panel_ops';
import { doc_from_meme } from '../src/studio/doc/template';
import type { StudioDoc, TextLayer } from '../src/studio/doc/types';
import { EditorSession, file_name } from '../src/studio/editor/session';
import { binder, meme } from './memes';
import { measure } from './studio_fixtures';

function setup(o: { doc?: StudioDoc; memes?: Meme[]; me?: string | null; saved?: string | null; unsaved?: boolean; shortens?: boolean; answer?: 'copy' | 'over' | 'cancel' } = {}) {
  const t = new FakeTransport();
  let made = 0;
  t.on('save_project', () => null).on('delete_project', () => null).on('update_meme', (c) => ({ id: c.args!.id }))
    .on('replace_media', () => ({})).on('ingest_bytes', () => ({ id: `new${++made}` }))
    .on('copy_render', () => null).on('render_path', () => '/tmp/x.png').on('save_bytes', () => null)
    .on('shell:dialog.save', () => '/home/u/meme.png').on('shell:drag.start_drag', () => null);
  const bridge = make_command_bridge(t);
  const toasts: string[] = [], errors: string[] = [];
  const exporter = vi.fn(async (_d: StudioDoc, _o: { hideSlots?: boolean }) => ({ blob: new Blob(['x']), animated: false, ext: 'png' as const, width: 1, height: 1, shortened: false }));
  const m = o.memes ?? [];
  const doc = o.doc ?? doc_from_meme(m[0] ?? meme(), measure);
  const s = new EditorSession({ doc, saved: o.saved, unsaved: o.unsaved }, { memes: m, binders: [binder({ id: 'b1', name: 'Work' }), binder({ id: 'bs', name: 'Shared', shared: true })], me: o.me ?? 'me' }, {
    bridge, measure, exporter, thumbnail: async () => 'data:image/webp;base64,AA',
    toast: (x) => toasts.push(x), error: (x) => errors.push(x),
    shortens: () => !!o.shortens, askShorten: async () => o.answer ?? 'over',
  });
  s.attach();
  const names = () => t.calls.map((c) => c.name);
  return { t, s, toasts, errors, exporter, names };
}

beforeEach(() => { vi.useFakeTimers(); });
afterEach(() => { vi.useRealTimers(); });

const own = (over: Partial<Meme> = {}) => meme({ width: 100, height: 100, title: 'Cat', binders: ['b1'], ...over });

describe('saving into the library', () => {
  it('only the words of a place changed: the template is updated, the picture kept', async () => {
    const tpl = JSON.stringify({ version: 1, caption: null, layers: [{ id: 'a', style: 'classic', hint: 'Top', x: 0.5, y: 0.1 }] });
    const m = own({ template: tpl });
    const { s, t, toasts, exporter, names } = setup({ memes: [m] });
    const slot = s.doc.layers[1] as TextLayer;
    s.history.change((d) => update_layer<TextLayer>(d, slot.id, (l) => ({ ...l, text: 'New words' })));
    expect(await s.save()).toBe(true);
    expect(exporter).not.toHaveBeenCalled();
    expect(names()).toEqual(['save_project', 'update_meme', 'save_project']);
    const upd = t.calls[1].args!.patch as { template: string };
    expect(JSON.parse(upd.template).layers[0].hint).toBe('New words');
    expect(t.calls[2].args).toMatchObject({ memeId: m.id, unsaved: false });
    expect(toasts).toEqual(['Saved — 1 place for words']);
    expect(s.unsaved).toBe(false);
  });
  it('a new box replaces the picture and clears the template', async () => {
    const m = own();
    const { s, t, toasts, names } = setup({ memes: [m] });
    s.history.change((d) => insert_layer(d, shape_layer(d, 'rect')));
    await s.save();
    expect(names()).toEqual(['save_project', 'replace_media', 'save_project']);
    expect(t.calls[1].headers).toMatchObject({ 'x-id': m.id, 'x-no-template': '1' });
    expect(toasts).toEqual(['Saved']);
  });
  it('a new name updates the title', async () => {
    const m = own();
    const { s, t, names } = setup({ memes: [m] });
    s.history.change((d) => ({ ...d, name: ' Dog ' }));
    await s.save();
    expect(names()).toContain('update_meme');
    expect(t.calls.filter((c) => c.name === 'update_meme').map((c) => c.args!.patch)).toEqual([{ template: null }, { title: 'Dog' }]);
  });
  it('someone else’s meme saves as a copy and its project is put back after the copy’s', async () => {
    const m = own({ ownerId: 'them', tags: ['a', 'b'] });
    const { s, t, toasts, names } = setup({ memes: [m] });
    const sourceId = s.doc.id;
    s.history.change((d) => insert_layer(d, shape_layer(d, 'rect')));
    await s.save();
    expect(names()).toEqual(['ingest_bytes', 'save_project', 'save_project']);
    expect(t.calls[0].headers, JSON.stringify(t.calls[0].headers)).toMatchObject({ 'x-distinct': '1', 'x-tags': 'a%2Cb', 'x-binder': 'b1', 'x-title': 'Cat' });
    expect(t.calls[1].args).toMatchObject({ memeId: 'new1', unsaved: false });
    expect(t.calls[1].args!.id).not.toBe(sourceId);
    expect(t.calls[2].args).toMatchObject({ id: sourceId, memeId: m.id, unsaved: false });
    expect(toasts).toEqual(['Saved a copy']);
    // Undo never goes back to the source meme's identity.
    s.history.undo();
    expect([s.doc.memeId, s.doc.id]).toEqual(['new1', t.calls[1].args!.id]);
  });
  it('a document without a meme goes to the binder chosen, or to the first private one of none', async () => {
    const d0 = doc_from_meme(own(), measure);
    const doc = { ...d0, memeId: undefined };
    const a = setup({ doc });
    await a.s.save({ binder: 'b1' });
    expect(a.toasts).toEqual(['Saved to Work']);
    const b = setup({ doc });
    await b.s.save();
    expect(b.toasts).toEqual(['Saved to your binder']);
    expect(b.t.calls[0].headers!['x-binder']).toBeUndefined();
    const c = setup({ doc: { ...doc, layers: [...doc.layers, words_at(doc, { x: 1, y: 1 })] } });
    await c.s.save({ binder: 'gone' });
    expect(c.toasts).toEqual(['Saved a new template to your binder — 1 place for words']);
  });
  it('records as saved the document it exported; edits meanwhile stay unsaved', async () => {
    const m = own();
    const { s, exporter } = setup({ memes: [m] });
    s.history.change((d) => insert_layer(d, shape_layer(d, 'rect')));
    exporter.mockImplementationOnce(async () => {
      s.history.change((d) => ({ ...d, name: 'Later' }));
      return { blob: new Blob(['x']), animated: false, ext: 'png', width: 1, height: 1, shortened: false };
    });
    await s.save();
    expect(s.unsaved).toBe(true);
    expect(JSON.parse(s.saved!).name).not.toBe('Later');
  });
  it('nothing visible: "Nothing to save yet."; a failure says so and changes nothing', async () => {
    const empty = setup({ doc: { ...doc_from_meme(own(), measure), layers: [] } });
    expect(await empty.s.save()).toBe(false);
    expect(empty.errors).toEqual(['Nothing to save yet.']);
    const m = own();
    const f = setup({ memes: [m] });
    f.t.on('replace_media', () => { throw new Error('The disk is full.'); });
    f.s.history.change((d) => insert_layer(d, shape_layer(d, 'rect')));
    const before = f.s.saved;
    expect(await f.s.save()).toBe(false);
    expect([f.errors, f.s.saved, f.s.unsaved, f.s.busy]).toEqual([['The disk is full.'], before, true, null]);
  });
});

describe('exports that leave media out', () => {
  const gifMeme = () => own({ kind: 'gif', mime: 'image/gif' });
  it('saving over the meme’s own moving picture asks first: a copy, or nothing', async () => {
    const m = gifMeme();
    const a = setup({ memes: [m], shortens: true, answer: 'copy' });
    a.s.history.change((d) => insert_layer(d, shape_layer(d, 'rect')));
    await a.s.save();
    expect(a.names()[0]).toBe('ingest_bytes');
    const b = setup({ memes: [m], shortens: true, answer: 'cancel' });
    b.s.history.change((d) => insert_layer(d, shape_layer(d, 'rect')));
    expect(await b.s.save()).toBe(false);
    expect(b.names()).toEqual([]);
  });
  it('the toast says when media were left out', async () => {
    const { s, toasts, exporter } = setup({ memes: [own()] });
    exporter.mockResolvedValueOnce({ blob: new Blob(['x']), animated: true, ext: 'gif', width: 1, height: 1, shortened: true } as never);
    s.history.change((d) => insert_layer(d, shape_layer(d, 'rect')));
    await s.save();
    expect(toasts[0]).toMatch(/^Saved — only the first part/);
  });
});

describe('autosave and leaving', () => {
  it('autosaves 1.2 s after the last change, once', async () => {
    const { s, t, names } = setup({ memes: [own()] });
    s.history.change((d) => ({ ...d, name: 'a' }));
    await vi.advanceTimersByTimeAsync(1000);
    s.history.change((d) => ({ ...d, name: 'b' }));
    await vi.advanceTimersByTimeAsync(1100);
    expect(names()).toEqual([]);
    await vi.advanceTimersByTimeAsync(200);
    expect(names()).toEqual(['save_project']);
    expect(t.calls[0].args).toMatchObject({ name: 'b', unsaved: true, thumb: 'data:image/webp;base64,AA' });
  });
  it('a change then leaving within 1.2 s autosaves once', async () => {
    const { s, names } = setup({ memes: [own()] });
    s.history.change((d) => ({ ...d, name: 'a' }));
    expect(s.must_ask()).toBe(true);
    expect(await s.leave_autosave()).toBe(true);
    await vi.advanceTimersByTimeAsync(3000);
    expect(names()).toEqual(['save_project']);
  });
  it('back at the saved state is saved again: by undo at once, by an edit undone by hand at the autosave', async () => {
    const { s } = setup({ memes: [own()] });
    expect(s.unsaved).toBe(false);
    s.history.change((d) => ({ ...d, name: 'a' }));
    expect([s.unsaved, s.must_ask()]).toEqual([true, true]);
    s.history.undo();
    expect([s.unsaved, s.must_ask()]).toEqual([false, false]);
    s.history.redo();
    expect(s.unsaved).toBe(true);
    s.history.change((d) => ({ ...d, name: 'Cat' }));
    expect(s.unsaved).toBe(true);
    await vi.advanceTimersByTimeAsync(1300);
    expect([s.unsaved, s.must_ask()]).toEqual([false, false]);
    // After a save, undoing past it is unsaved, and redoing back to it saved.
    s.history.change((d) => ({ ...d, name: 'b' }));
    expect(await s.save()).toBe(true);
    expect(s.unsaved).toBe(false);
    s.history.undo();
    expect(s.unsaved).toBe(true);
    s.history.redo();
    expect(s.unsaved).toBe(false);
  });
  it('a failed autosave is an error toast, and the leave autosave reports it', async () => {
    const { s, t, errors } = setup({ memes: [own()] });
    t.on('save_project', () => { throw new Error('No room.'); });
    s.history.change((d) => ({ ...d, name: 'a' }));
    expect(await s.leave_autosave()).toBe(false);
    expect(errors).toEqual(['No room.']);
  });
  it('discard puts the saved state back, or deletes a project that was never saved', async () => {
    const a = setup({ memes: [own()] });
    a.s.history.change((d) => ({ ...d, name: 'a' }));
    await a.s.discard();
    await vi.advanceTimersByTimeAsync(3000);
    expect(a.names()).toEqual(['save_project']);
    expect(a.t.calls[0].args).toMatchObject({ unsaved: false, name: a.s.doc.name === 'a' ? 'Cat' : 'Cat' });
    const doc = { ...doc_from_meme(own(), measure), memeId: undefined };
    const b = setup({ doc });
    b.s.history.change((d) => ({ ...d, name: 'a' }));
    await b.s.discard();
    expect(b.names()).toEqual(['delete_project']);
  });
  it('leave texts by whose meme it is', () => {
    expect(setup({ memes: [own({ ownerId: 'x' })] }).s.leave_text().body).toMatch(/^Your changes aren’t saved anywhere yet/);
    expect(setup({ memes: [own()] }).s.leave_text()).toEqual({ title: 'Save changes to “Cat”?', body: 'The changes aren’t in your binder yet. Kept for later, it waits on Studio’s front page.' });
    expect(setup({ doc: { ...doc_from_meme(own(), measure), memeId: undefined } }).s.leave_text().body).toMatch(/^This isn’t in your binder yet/);
  });
  it('the change a save makes schedules no autosave', async () => {
    const { s, names } = setup({ memes: [own()] });
    s.history.change((d) => insert_layer(d, shape_layer(d, 'rect')));
    await s.save();
    const n = names().length;
    await vi.advanceTimersByTimeAsync(3000);
    expect(names().slice(n), JSON.stringify(names())).toEqual([]);
  });
});

describe('copy, drag and file', () => {
  it('file: the dialog with a clean name, then save_bytes', async () => {
    const { s, t, toasts, names } = setup({ memes: [own({ title: 'A/b: c?' })] });
    await s.save_file();
    expect(names()).toEqual(['shell:dialog.save', 'save_bytes']);
    expect(t.calls[0].args).toEqual({ defaultPath: 'Ab c.png' });
    expect(toasts).toEqual(['Saved']);
    expect(file_name('***', 'gif')).toBe('meme.gif');
  });
  it('copy says whether it still moves; drag starts from the render file', async () => {
    const a = setup({ memes: [own()] });
    a.exporter.mockResolvedValueOnce({ blob: new Blob(['x']), animated: true, ext: 'gif', width: 1, height: 1, shortened: false } as never);
    await a.s.copy();
    expect(a.toasts).toEqual(['Copied — paste it anywhere, it still moves']);
    await a.s.drag();
    expect(a.names()).toEqual(['copy_render', 'render_path', 'shell:drag.start_drag']);
  });
});
