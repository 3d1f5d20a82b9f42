// Every way out of every editor tool, headless: released (one undo step), cancelled (the document
// as it was, no step), interrupted (what was done kept as one step), with the history each leaves;
// the crop tool dragged under every aspect preset; the custom colour's events as one step.
import { describe, expect, it, vi } from 'vitest';

// The brush paints on a page canvas: a stand-in that records nothing and encodes to a fixed URL.
vi.mock('../src/media/surfaces', async (orig) => {
  const real = await orig<typeof import('../src/media/surfaces')>();
  const ctx2d = new Proxy({}, { get: () => () => {}, set: () => true });
  return {
    ...real,
    make_canvas: (w: number, h: number) => ({ width: w, height: h, getContext: () => ctx2d, toDataURL: () => 'data:image/png;base64,AAAA' }),
  };
});
vi.mock('../src/studio/render/images', () => ({
  data_image_now: () => undefined,
  load_data_image: () => Promise.resolve({}),
}));
vi.mock('../src/studio/render/draw', () => ({ set_live_surface: () => {} }));

import { aspect, crop_ratios, preset_ratio, type CropPreset } from '../src/studio/doc/crop';
import { drawing_layer, new_studio_doc, shape_layer } from '../src/studio/doc/constructors';
import { DocHistory } from '../src/studio/doc/history';
import { insert_layer } from '../src/studio/doc/layers';
import type { LayerId, StudioDoc } from '../src/studio/doc/types';
import { crop_tool } from '../src/studio/editor/tools/crop_tool';
import { move_tool } from '../src/studio/editor/tools/move_tool';
import { paint_tool } from '../src/studio/editor/tools/paint_tool';
import { place_tool } from '../src/studio/editor/tools/place_tool';
import { shape_tool } from '../src/studio/editor/tools/shape_tool';
import type { CropState, Tool, ToolContext, ToolName } from '../src/studio/editor/tools/types';
import { measure } from './studio_fixtures';

const at = (x: number, y: number, o = {}) => ({ p: { x, y }, shift: false, alt: false, detail: 1, ...o });

function setup(doc: StudioDoc, select: LayerId | null = null) {
  const history = new DocHistory(doc);
  let sel: LayerId | null = select;
  let tool: ToolName = 'move';
  let crop: CropState | null = null;
  const ctx: ToolContext = {
    history, measure, zoom: () => 1, selected: () => sel, select: (id) => { sel = id; }, setTool: (t) => { tool = t; }, focusWords: () => {},
    brush: () => ({ colour: '#000000', size: 10, opacity: 1, shape: 'rect' }),
    crop: () => crop, setCrop: (c) => { crop = c; }, applyCrop: () => {}, redraw: () => {},
  };
  return { history, ctx, sel: () => sel, tool: () => tool, crop: () => crop, setCrop: (c: CropState) => { crop = c; } };
}

type Exit = 'up' | 'cancel' | 'interrupt';
function leave(t: Tool, how: Exit, x: number, y: number) {
  if (how === 'up') t.up(at(x, y));
  else if (how === 'cancel') t.cancel();
  else t.interrupt();
}

const page = () => new_studio_doc(1000, 1000);
function with_box() {
  const d = page();
  const box = shape_layer(d, 'rect', { x: 100, y: 100, w: 100, h: 100 });
  return { doc: insert_layer(d, box), box };
}

describe('the move tool leaves one step or none', () => {
  it.each<[string, Exit, number, number]>([
    ['released: the move is one step', 'up', 400, 1],
    ['cancelled: back where it was, no step', 'cancel', 150, 0],
    ['interrupted: the move so far is one step', 'interrupt', 400, 1],
  ])('%s', (_n, how, x, steps) => {
    const { doc, box } = with_box();
    const s = setup(doc);
    const t = move_tool(s.ctx);
    t.down(at(150, 150));
    t.move(at(400, 300));
    leave(t, how, 400, 300);
    expect(s.history.doc.layers[0].t.x).toBe(x);
    expect(s.history.get().undo.length).toBe(steps);
    expect(s.history.get().gestureStart).toBe(null);
    expect(s.sel()).toBe(box.id);
  });
  it('a cancelled scale leaves the layer at its size', () => {
    const { doc, box } = with_box();
    const s = setup(doc, box.id);
    const t = move_tool(s.ctx);
    t.down(at(200, 200));
    t.move(at(250, 250));
    t.cancel();
    expect(s.history.doc).toBe(doc);
    expect(s.history.canUndo).toBe(false);
  });
});

describe('the shape tool', () => {
  it.each<[string, Exit, boolean, number, number]>([
    // exit, dragged first, layers after, undo steps
    ['released after a drag: the shape, one step', 'up', true, 1, 1],
    ['released without a drag: a click-sized shape, one step', 'up', false, 1, 1],
    ['cancelled after a drag: no shape, no step', 'cancel', true, 0, 0],
    ['cancelled at once: no shape, no step', 'cancel', false, 0, 0],
    ['interrupted after a drag: the shape so far, one step', 'interrupt', true, 1, 1],
    ['interrupted before any size: no invisible shape, no step', 'interrupt', false, 0, 0],
  ])('%s', (_n, how, dragged, layers, steps) => {
    const s = setup(page());
    const t = shape_tool(s.ctx);
    t.down(at(100, 100));
    if (dragged) t.move(at(300, 200));
    leave(t, how, dragged ? 300 : 100, dragged ? 200 : 100);
    expect(s.history.doc.layers.length).toBe(layers);
    expect(s.history.get().undo.length).toBe(steps);
    expect(s.history.get().gestureStart).toBe(null);
    expect(s.sel()).toBe(layers ? s.history.doc.layers[0].id : null);
    expect(s.tool()).toBe('move');
    if (layers) {
      const l = s.history.doc.layers[0] as { w: number; h: number };
      expect(Math.abs(l.w)).toBeGreaterThanOrEqual(6);
      expect(Math.abs(l.h)).toBeGreaterThanOrEqual(6);
    }
  });
  it('a cancelled shape gives the selection back', () => {
    const { doc, box } = with_box();
    const s = setup(doc, box.id);
    const t = shape_tool(s.ctx);
    t.down(at(500, 500));
    t.move(at(600, 600));
    t.cancel();
    expect(s.history.doc).toBe(doc);
    expect(s.sel()).toBe(box.id);
  });
});

describe('the brush and eraser', () => {
  it.each<[string, Exit, number, number]>([
    ['a released stroke makes its drawing layer in one step', 'up', 1, 1],
    ['a cancelled stroke leaves no drawing layer and no step', 'cancel', 0, 0],
    ['an interrupted stroke keeps what was painted as one step', 'interrupt', 1, 1],
  ])('%s', (_n, how, layers, steps) => {
    const s = setup(page());
    const t = paint_tool(s.ctx, false);
    t.down(at(100, 100));
    t.move(at(200, 200));
    leave(t, how, 200, 200);
    expect(s.history.doc.layers.length).toBe(layers);
    expect(s.history.get().undo.length).toBe(steps);
    expect(s.history.get().gestureStart).toBe(null);
    if (layers) expect(s.history.doc.layers[0]).toMatchObject({ kind: 'paint', data: 'data:image/png;base64,AAAA' });
    expect(s.sel()).toBe(layers ? s.history.doc.layers[0].id : null);
  });
  it('a cancelled stroke on a drawing leaves the drawing as it was', () => {
    const d = page();
    const l = drawing_layer(d);
    const doc = insert_layer(d, l);
    const s = setup(doc, l.id);
    const t = paint_tool(s.ctx, false);
    t.down(at(10, 10));
    t.move(at(50, 50));
    t.cancel();
    expect(s.history.doc).toBe(doc);
    expect(s.sel()).toBe(l.id);
  });
  it('the eraser with nothing to rub out records nothing', () => {
    const s = setup(page());
    const t = paint_tool(s.ctx, true);
    t.down(at(10, 10));
    t.up(at(10, 10));
    expect(s.history.canUndo).toBe(false);
  });
});

describe('the text and words tools', () => {
  it.each(['text', 'words'] as const)('a %s click is one step, and cancel or interrupt after it changes nothing', (kind) => {
    const s = setup(page());
    const t = place_tool(s.ctx, kind);
    t.down(at(500, 100));
    t.cancel();
    t.interrupt();
    t.up(at(500, 100));
    expect(s.history.doc.layers.length).toBe(1);
    expect(s.history.get().undo.length).toBe(1);
    expect(s.tool()).toBe('move');
  });
});

describe('the crop tool under every preset', () => {
  const start = { x: 100, y: 100, w: 400, h: 400 };
  // A page of 800 × 400, so "Original" is 2:1 and differs from every other preset.
  const original = aspect(800, 400);
  const expected: Record<CropPreset, number | null> = { free: null, original: 2, '1:1': 1, '4:5': 0.8, '16:9': 16 / 9, '9:16': 9 / 16 };
  const cases = crop_ratios.map((r) => [r.label, r.preset] as const);

  it.each(cases)('%s: a corner handle keeps the ratio', (_label, preset) => {
    const s = setup(new_studio_doc(800, 400));
    s.setCrop({ rect: start, preset, original });
    const t = crop_tool(s.ctx);
    t.down(at(500, 500));
    t.move(at(560, 530));
    t.up(at(560, 530));
    const r = s.crop()!.rect;
    const want = expected[preset];
    if (want === null) expect(r).toEqual({ x: 100, y: 100, w: 460, h: 430 });
    else {
      expect(r.w).toBe(460);
      expect(r.w / r.h).toBeCloseTo(want, 9);
      expect([r.x, r.y]).toEqual([100, 100]);
    }
    expect(s.history.canUndo).toBe(false);
  });
  it.each(cases)('%s: an edge handle keeps the ratio', (_label, preset) => {
    const s = setup(new_studio_doc(800, 400));
    s.setCrop({ rect: start, preset, original });
    const t = crop_tool(s.ctx);
    t.down(at(300, 500));
    t.move(at(300, 600));
    t.up(at(300, 600));
    const r = s.crop()!.rect;
    expect(r.h).toBe(500);
    const want = expected[preset];
    expect(r.w / r.h).toBeCloseTo(want ?? 400 / 500, 9);
  });
  it.each(cases)('%s: a new box keeps the ratio', (_label, preset) => {
    const s = setup(new_studio_doc(800, 400));
    s.setCrop({ rect: start, preset, original });
    const t = crop_tool(s.ctx);
    t.down(at(600, 50));
    t.move(at(700, 250));
    t.up(at(700, 250));
    const r = s.crop()!.rect;
    expect(r.w).toBe(100);
    expect(r.w / r.h).toBeCloseTo(expected[preset] ?? 100 / 200, 9);
  });
  it('a preset gives its own ratio, never its place in the list', () => {
    for (const [i, r] of crop_ratios.entries()) {
      const got = preset_ratio(r.preset, original);
      expect(got, r.label).toBe(expected[r.preset] === null ? null : got);
      if (got !== null) expect(got, r.label).toBeCloseTo(expected[r.preset]!, 9);
      if (got !== null && i > 1) expect(got).not.toBe(i);
    }
  });
  it.each<[string, Exit]>([['cancelled', 'cancel'], ['interrupted', 'interrupt']])('a %s drag', (_n, how) => {
    const s = setup(new_studio_doc(800, 400));
    s.setCrop({ rect: start, preset: 'free', original });
    const t = crop_tool(s.ctx);
    t.down(at(300, 300));
    t.move(at(350, 320));
    leave(t, how, 350, 320);
    expect(s.crop()!.rect).toEqual(how === 'cancel' ? start : { ...start, x: 150, y: 120 });
    expect(s.history.canUndo).toBe(false);
  });
});

describe('the custom colour', () => {
  it('many colour events of one pick are one undo step', () => {
    const { doc, box } = with_box();
    const h = new DocHistory(doc);
    // What the swatches do for each event of the picker, then when it closes.
    for (const c of ['#111111', '#222222', '#333333', '#444444']) {
      h.begin();
      h.change((d) => ({ ...d, layers: d.layers.map((l) => (l.id === box.id ? { ...l, fill: c } : l)) }));
    }
    h.end();
    expect(h.get().undo.length).toBe(1);
    expect((h.doc.layers[0] as { fill: string }).fill).toBe('#444444');
    h.undo();
    expect(h.doc).toBe(doc);
  });
});
