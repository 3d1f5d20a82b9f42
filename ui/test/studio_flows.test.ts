import { describe, expect, it, vi } from 'vitest';
import { make_command_bridge } from '../src/bridge/command_bridge';
import { FakeTransport } from '../src/bridge/fake_transport';
import { collage_spot, discard_question, project_line, remix_order, split_projects, studio_layouts, time_ago, type ProjectSummary } from '../src/studio/home/home_logic';
import { layout_doc } from '../src/studio/home/layout_docs';
import { discard_project, open_project } from '../src/studio/home/projects';
import { studio_doc_for_meme } from '../src/studio/doc/open';
import { is_new_request, studio_request } from '../src/studio/requests';
import { LatestRun, run_latest } from '../src/studio/tools/gif/latest_run';
import { release_assembled, type AssembledGif } from '../src/studio/tools/gif/assemble';
import { leaving_out_text, quick_binder, row_text, run_batch, templates_scope } from '../src/studio/tools/make_templates/make_templates_logic';
import { can_save, push_snapshot, stage_move, stage_press, stage_release, type Marks, type StageContext } from '../src/studio/tools/steal/stage_tools';
import { check_cut_reply, CUT_FAILED, cut_frames, CUT_TOO_LARGE, CutRefused, png_header_size, rough_note, with_flood_fallback } from '../src/studio/tools/sticker/cutter';
import { redo_step, snapshot, undo_step } from '../src/studio/tools/sticker/snapshots';
import type { StealResult } from '../src/studio/tools/shared/quickly';
import { binder, meme } from './memes';

vi.mock('../src/studio/tools/shared/media_ops', async (orig) => {
  const real = await orig<typeof import('../src/studio/tools/shared/media_ops')>();
  return {
    ...real,
    decode_media_frames: async () => ({ width: 4, height: 4, frames: [{ data: new Uint8ClampedArray(64), delay: 0 }], animated: false, transparent: false }),
    encode_frames: async () => new Blob([new Uint8Array([1, 2, 3])], { type: 'image/png' }),
  };
});
const { steal_quickly, SOMEONE_ELSES } = await import('../src/studio/tools/shared/quickly');

const project = (o: Partial<ProjectSummary>): ProjectSummary => ({ id: 'p1', name: 'Proj', thumb: null, memeId: null, unsaved: true, createdAt: 100, updatedAt: 100, ...o });
const DOC = (o: Record<string, unknown> = {}) => JSON.stringify({ version: 1, id: 'pX', name: 'D', width: 100, height: 100, background: '#ffffff', layers: [], crunch: 0, ...o });

describe('Studio home', () => {
  it('older projects are only under the fold', () => {
    const rows = [project({ id: 'a', createdAt: 50 }), project({ id: 'b', createdAt: 50, memeId: 'm' }), project({ id: 'c', createdAt: 500 }), project({ id: 'd', unsaved: false })];
    const { current, older } = split_projects(rows, 100);
    expect(current.map((p) => p.id)).toEqual(['b', 'c']);
    expect(older.map((p) => p.id)).toEqual(['a']);
    expect(split_projects(rows, 0).older).toEqual([]);
  });

  it.each<[number, string]>([[30_000, 'just now'], [5 * 60_000, '5 min ago'], [3.4 * 3600_000, '3 h ago']])('time ago %i ms', (ago, want) => expect(time_ago(1e9 - ago, 1e9)).toBe(want));

  it('a project whose meme was deleted is new', () => {
    const m = meme();
    expect(project_line(project({ memeId: m.id, updatedAt: 0 }), [m], 1000)).toBe('Changes to a meme in your binder · just now');
    expect(project_line(project({ memeId: 'gone', updatedAt: 0 }), [m], 1000)).toBe('New · just now');
    expect(discard_question(project({ memeId: 'gone' }), [m])).toBe('Discard “Proj”? It was never saved.');
  });

  it('remix strip puts templates first even when used less', () => {
    const a = meme({ useCount: 9 }), b = meme({ template: '{"version":1}', useCount: 0 }), c = meme({ useCount: 9, createdAt: 99999 });
    expect(remix_order([a, b, c]).map((m) => m.id)).toEqual([b.id, c.id, a.id]);
  });

  it('collage spots and scales', () => {
    expect(collage_spot(0, { width: 1000, height: 500 })).toEqual({ x: 270, y: 270, scale: 0.5 });
    expect(collage_spot(3, { width: null, height: null })).toEqual({ x: 810, y: 810, scale: 1 });
  });

  it.each(studio_layouts.map((l) => [l.id, l] as const))('layout %s', (_id, l) => {
    const doc = layout_doc(l);
    expect([doc.width, doc.height, doc.name, doc.background]).toEqual([l.width, l.height, l.name, '#ffffff']);
    expect(doc.layers.map((x) => x.name)).toEqual(l.layers.map((s) => (s.kind === 'panel' ? s.name : s.text.slice(0, 24))));
    const grid = layout_doc(studio_layouts.find((x) => x.id === 'grid')!);
    const p4 = grid.layers[6];
    expect(p4.kind === 'image' && p4.frame).toEqual({ x: 504, y: 504, w: 492, h: 492 });
  });

  it('requests are taken once', () => {
    const r = studio_request({ screen: 'gif', start: null });
    expect(is_new_request(r, 0)).toBe(true);
    expect(is_new_request(r, r.seq)).toBe(false);
    expect(is_new_request(null, 0)).toBe(false);
  });
});

describe('projects', () => {
  const setup = () => {
    const t = new FakeTransport();
    return { t, bridge: make_command_bridge(t) };
  };

  it('opening stops when the saved copy cannot be read', async () => {
    const m = meme();
    const { t, bridge } = setup();
    t.on('get_project', () => DOC({ memeId: m.id })).on('project_saved_doc', () => { throw new Error('disk I/O error'); });
    await expect(open_project(bridge, project({ memeId: m.id }), [m])).rejects.toThrow('disk I/O error');
  });

  it('opens with the saved state under the project id, and drops a deleted meme', async () => {
    const m = meme();
    const { t, bridge } = setup();
    t.on('get_project', () => DOC({ memeId: m.id })).on('project_saved_doc', () => DOC({ name: 'saved' }));
    const o = await open_project(bridge, project({ memeId: m.id }), [m]);
    expect([o.doc.id, o.doc.memeId, o.unsaved]).toEqual(['p1', m.id, true]);
    expect(JSON.parse(o.saved!)).toMatchObject({ id: 'p1', memeId: m.id, name: 'saved' });
    const gone = await open_project(bridge, project({ memeId: m.id }), []);
    expect([gone.doc.memeId, gone.saved]).toEqual([undefined, null]);
    t.on('get_project', () => 'not json');
    await expect(open_project(bridge, project({}), [])).rejects.toThrow('That couldn’t be read.');
  });

  it('editing a meme stops when its project cannot be looked up', async () => {
    const { t, bridge } = setup();
    t.on('project_for_meme', () => { throw new Error('database is locked'); });
    await expect(studio_doc_for_meme(bridge, meme(), () => ({ w: 10, h: 10 }))).rejects.toThrow('database is locked');
  });

  it('discarding a meme project restores its saved copy, deleting only without one', async () => {
    const { t, bridge } = setup();
    t.on('project_saved_doc', () => DOC({ name: 'saved' })).on('save_project', () => null).on('delete_project', () => null);
    await discard_project(bridge, project({ memeId: 'm1' }));
    expect(t.calls.map((c) => c.name)).toEqual(['project_saved_doc', 'save_project']);
    expect(t.calls[1].args).toMatchObject({ id: 'p1', doc: DOC({ name: 'saved' }), memeId: 'm1', unsaved: false });
    t.calls.length = 0;
    t.on('project_saved_doc', () => null);
    await discard_project(bridge, project({ memeId: 'm1' }));
    expect(t.calls.map((c) => c.name)).toEqual(['project_saved_doc', 'delete_project']);
    t.calls.length = 0;
    await discard_project(bridge, project({}));
    expect(t.calls.map((c) => c.name)).toEqual(['delete_project']);
  });
});

describe('stealer stage tools', () => {
  const found = [{ x0: 10, y0: 10, x1: 50, y1: 30, angle: 0, length: 40, thickness: 20, score: 1, light: true, flat: false, id: 0, remove: true }];
  const ctx = (tool: StageContext['tool']): StageContext => ({ width: 100, height: 100, tool, radius: 5 });
  const empty: Marks = { found, drawn: [], marks: null };

  it('tap toggles a region', () => {
    const r = stage_press({ mode: 'idle' }, empty, ctx('tap'), { x: 20, y: 20 });
    expect([r.snapshot, r.marks!.found[0].remove]).toEqual([true, false]);
    expect(stage_press({ mode: 'idle' }, empty, ctx('tap'), { x: 90, y: 90 }).marks).toBeUndefined();
  });

  it('box adds a dragged rectangle wider and taller than 4', () => {
    let s = stage_press({ mode: 'idle' }, empty, ctx('box'), { x: 60, y: 60 }).state;
    s = stage_move(s, empty, ctx('box'), { x: 80, y: 70 }).state;
    const r = stage_release(s, empty, { x: 80, y: 70 });
    expect(r.marks!.drawn).toEqual([{ x0: 60, y0: 60, x1: 80, y1: 70 }]);
    const small = stage_release(stage_press({ mode: 'idle' }, empty, ctx('box'), { x: 60, y: 60 }).state, empty, { x: 63, y: 90 });
    expect(small.marks).toBeUndefined();
  });

  it('highlighter paints and eraser removes a drawn box or paint', () => {
    const r = stage_press({ mode: 'idle' }, empty, ctx('highlighter'), { x: 50, y: 50 });
    const m = stage_move(r.state, r.marks!, ctx('highlighter'), { x: 70, y: 50 }).marks!;
    expect(m.marks![50 * 100 + 60]).toBe(255);
    const boxed = { ...m, drawn: [{ x0: 0, y0: 80, x1: 20, y1: 99 }] };
    expect(stage_press({ mode: 'idle' }, boxed, ctx('eraser'), { x: 10, y: 90 }).marks!.drawn).toEqual([]);
    const erased = stage_press({ mode: 'idle' }, m, ctx('eraser'), { x: 60, y: 50 }).marks!;
    expect(erased.marks![50 * 100 + 60]).toBe(0);
  });

  it('a stroke copies the plane once, at its press, and leaves the plane before it as it was', () => {
    const before = new Uint8Array(100 * 100);
    const start: Marks = { ...empty, marks: before };
    const r = stage_press({ mode: 'idle' }, start, ctx('highlighter'), { x: 20, y: 20 });
    const own = r.marks!.marks!;
    expect(own).not.toBe(before);
    let state = r.state, m = r.marks!;
    for (const x of [30, 40, 50, 60]) {
      const step = stage_move(state, m, ctx('highlighter'), { x, y: 20 });
      state = step.state; m = step.marks!;
      expect(m.marks).toBe(own);
    }
    expect(own[20 * 100 + 60]).toBe(255);
    expect(before.every((v) => v === 0)).toBe(true);
    // Replaced mid-stroke (undo), the next move paints a copy of the new plane, not the old one.
    const undone: Marks = { ...m, marks: new Uint8Array(100 * 100) };
    const after = stage_move(state, undone, ctx('highlighter'), { x: 70, y: 20 }).marks!;
    expect(after.marks).not.toBe(undone.marks);
    expect(after.marks).not.toBe(own);
    expect(undone.marks!.every((v) => v === 0)).toBe(true);
  });

  it('undo keeps 20 snapshots', () => {
    let list: Marks[] = [];
    for (let i = 0; i < 25; i++) list = push_snapshot(list, { ...empty, drawn: [{ x0: i, y0: 0, x1: 0, y1: 0 }] });
    expect(list.length).toBe(20);
    expect(list[0].drawn[0].x0).toBe(5);
  });

  it('save waits for something found or marked', () => {
    const base = { cleaned: true, busy: false, changed: false, found: 0, drawn: 0, marked: false };
    expect(can_save(base)).toBe(false);
    expect(can_save({ ...base, found: 2 })).toBe(true); // every found region kept: saves the blank
    expect(can_save({ ...base, drawn: 1 })).toBe(true);
    expect(can_save({ ...base, found: 2, changed: true })).toBe(false);
  });
});

describe('steal_quickly', () => {
  const setup = (regions: unknown[]) => {
    const t = new FakeTransport();
    t.on('read_media', () => new ArrayBuffer(8)).on('steal_detect', () => regions)
      .on('steal_clean', () => new Uint8ClampedArray(64).buffer)
      .on('update_meme', (c) => ({ ...meme(), template: (c.args!.patch as { template: string }).template }))
      .on('ingest_bytes', () => meme({ title: 'new' }));
    return { t, bridge: make_command_bridge(t) };
  };

  it('a meme without words gets the default template, when it is the user’s own', async () => {
    const { t, bridge } = setup([]);
    const r = await steal_quickly(bridge, meme({ ownerId: 'me' }), null, 'me');
    expect(r.kind).toBe('blank');
    expect(JSON.parse(r.meme.template!).layers.map((l: { hint: string }) => l.hint)).toEqual(['Top text', 'Bottom text']);
    t.calls.length = 0;
    await expect(steal_quickly(bridge, meme({ ownerId: 'friend' }), null, 'me')).rejects.toThrow(SOMEONE_ELSES);
    expect(t.calls.some((c) => c.name === 'update_meme')).toBe(false);
  });

  it('words come off and the blank is saved beside the meme', async () => {
    const region = { x0: 0, y0: 0, x1: 4, y1: 1, angle: 0, length: 10, thickness: 8, score: 1, light: true, flat: false };
    const { t, bridge } = setup([region]);
    const r = await steal_quickly(bridge, meme({ title: 'Cat', tags: ['x'] }), 'b1', null);
    expect(r).toMatchObject({ kind: 'stolen', places: 1 });
    const ingest = t.calls.find((c) => c.name === 'ingest_bytes')!;
    expect(ingest.headers).toMatchObject({ 'x-title': 'Cat', 'x-binder': 'b1', 'x-distinct': '1', 'x-tags': 'x' });
    expect(decodeURIComponent(ingest.headers!['x-template'])).toContain('"version":1');
  });
});

describe('make templates', () => {
  it('scope and leaving-out text: a template, a video and two pictures', () => {
    const list = [meme({ template: '{"version":1}' }), meme({ kind: 'video' }), meme(), meme()];
    const s = templates_scope(list);
    expect(s.scope).toEqual(list.slice(2));
    expect(leaving_out_text(s.templates, s.videos)).toBe('Leaving out 1 already is a template and 1 video.');
    expect(leaving_out_text(2, 0)).toBe('Leaving out 2 already are templates.');
    expect(leaving_out_text(0, 0)).toBeNull();
  });

  it('binder only when exactly one and not shared', () => {
    const own = binder(), shared = binder({ shared: true });
    expect(quick_binder(meme({ binders: [own.id] }), [own, shared])).toBe(own.id);
    expect(quick_binder(meme({ binders: [shared.id] }), [own, shared])).toBeNull();
    expect(quick_binder(meme({ binders: [own.id, shared.id] }), [own, shared])).toBeNull();
  });

  it('a failed meme is listed and the run goes on', async () => {
    const list = [meme(), meme(), meme()];
    const rows: string[] = [];
    const made = await run_batch(list, async (m) => {
      if (m === list[1]) throw new Error('The repainting model is missing.');
      return { kind: 'stolen', meme: m, places: 2, partial: m === list[2] } as StealResult;
    }, (_m, o) => rows.push(row_text(o)), () => false);
    expect(made).toBe(2);
    expect(rows).toEqual(['Words off · 2 places for words', 'Couldn’t: The repainting model is missing.', 'Words off · 2 places for words (only its first part was read)']);
    expect(row_text({ result: { kind: 'blank', meme: list[0], partial: false } })).toBe('No words on it · now has top and bottom text');
  });

  it('stop ends the run after the meme in hand', async () => {
    let stop = false;
    const seen: number[] = [];
    await run_batch([meme(), meme(), meme()], async (m) => { stop = true; return { kind: 'blank', meme: m, partial: false }; }, (_m, _o, i) => seen.push(i), () => stop);
    expect(seen).toEqual([0]);
  });
});

describe('sticker cutter', () => {
  const png = (w: number, h: number) => {
    const b = new Uint8Array(33);
    b.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
    new DataView(b.buffer).setUint32(16, w);
    new DataView(b.buffer).setUint32(20, h);
    return b;
  };

  it('trusts only a PNG of at most 2048 × 2048 by its header', () => {
    expect(png_header_size(png(300, 200))).toEqual({ width: 300, height: 200 });
    expect(() => check_cut_reply(png(2048, 2048))).not.toThrow();
    expect(() => check_cut_reply(png(2049, 10))).toThrow(CUT_FAILED);
    expect(() => check_cut_reply(new TextEncoder().encode('<html>oops</html>'))).toThrow(CUT_FAILED);
  });

  it('says which: an answer refused here is not a cutter out of reach', async () => {
    expect(() => check_cut_reply(png(3000, 10))).toThrow(CUT_TOO_LARGE);
    expect(() => check_cut_reply(png(3000, 10))).toThrow(CutRefused);
    const refused = await cut_frames(3, async () => { check_cut_reply(png(4096, 4096)); return new Uint8Array(1); });
    expect([refused.failure, refused.refused]).toEqual([CUT_TOO_LARGE, true]);
    const down = await cut_frames(3, async () => { throw new Error('The cutter couldn’t be reached.'); });
    expect(down.refused).toBe(false);
    expect(rough_note(true)).toContain('the cutter answered, but its cut couldn’t be used');
    expect(rough_note(false)).toContain('the cutter couldn’t be reached');
  });

  it('cutter down: one failure, no further calls, the rest left for the flood', async () => {
    let calls = 0;
    const run = await cut_frames(12, async (i) => { calls++; if (i >= 2) throw new Error('The cutter couldn’t be reached.'); return new Uint8Array([i]); });
    expect(run.failure).toBe('The cutter couldn’t be reached.');
    expect(calls).toBeLessThanOrEqual(6);
    expect(run.cuts.filter((c) => c === null).length).toBeGreaterThanOrEqual(6);
    const all = with_flood_fallback(run, () => new Uint8Array([99]));
    expect(all.length).toBe(12);
    expect(all.every((c) => c.length === 1)).toBe(true);
    expect(all.filter((c) => c[0] === 99).length).toBe(run.cuts.filter((c) => c === null).length);
  });

  it('four in flight, each frame in its own place', async () => {
    let inFlight = 0, most = 0;
    const run = await cut_frames(10, async (i) => {
      inFlight++; most = Math.max(most, inFlight);
      await new Promise((r) => setTimeout(r, (10 - i) * 2));
      inFlight--;
      return new Uint8Array([i]);
    });
    expect(most).toBe(4);
    expect(run.cuts.map((c) => c![0])).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
  });

  it('undo and redo share unchanged planes', () => {
    const cuts = [new Uint8Array(4), new Uint8Array(4)];
    const a = { edits: new Uint8Array(4), cuts };
    const b = { edits: new Uint8Array([1, 0, 0, 0]), cuts };
    let h = snapshot({ undo: [], redo: [] }, a);
    const u = undo_step(h, b)!;
    expect(u.state).toBe(a);
    expect(u.state.cuts).toBe(b.cuts);
    h = u.h;
    expect(redo_step(h, a)!.state).toBe(b);
    expect(snapshot(h, a).redo).toEqual([]);
  });
});

describe('GIF assembly runs', () => {
  it('the newest run wins', async () => {
    const runs = new LatestRun();
    const shown: string[] = [];
    let release!: () => void;
    const first = run_latest(runs, async (stale) => { await new Promise<void>((r) => { release = r; }); return stale() ? null : 'old'; }, (r) => shown.push(r));
    const second = run_latest(runs, async () => 'new', (r) => shown.push(r));
    release();
    await Promise.all([first, second]);
    expect(shown).toEqual(['new']);
  });
  it('a result that comes after a newer run started is handed back to be freed', async () => {
    const runs = new LatestRun();
    const shown: string[] = [], freed: string[] = [];
    let release!: () => void;
    // Pictures and GIFs are not interrupted: the old run finishes with a whole assembly.
    const first = run_latest(runs, async () => { await new Promise<void>((r) => { release = r; }); return 'old'; }, (r) => shown.push(r), (r) => freed.push(r));
    const second = run_latest(runs, async () => 'new', (r) => shown.push(r), (r) => freed.push(r));
    release();
    await Promise.all([first, second]);
    expect([shown, freed]).toEqual([['new'], ['old']]);
  });
  it('an assembly is freed at once', () => {
    const frames = [{ width: 400, height: 300 }, { width: 400, height: 300 }];
    const a = { width: 400, height: 300, frames: [...frames], delays: [100, 100], truncated: false } as unknown as AssembledGif;
    release_assembled(a);
    expect(a.frames).toEqual([]);
    expect(frames.every((f) => f.width === 0 && f.height === 0)).toBe(true);
  });
});
