// The editor's pure parts: the key table, snapping, the shape tool's click, the viewport fit
// and zoom, and the move tool driven headless through a drag.
import { describe, expect, it } from 'vitest';
import { new_studio_doc, shape_layer } from '../src/studio/doc/constructors';
import { DocHistory } from '../src/studio/doc/history';
import { insert_layer } from '../src/studio/doc/layers';
import { action, action_for_key, type ActionContext, type KeyInfo } from '../src/studio/actions';
import { move_tool, snap_centre, snap_rotation } from '../src/studio/editor/tools/move_tool';
import { shape_click, shape_drag } from '../src/studio/editor/tools/shape_tool';
import type { ToolContext } from '../src/studio/editor/tools/types';
import { fit_view, to_page, zoom_about } from '../src/studio/editor/viewport';
import { CostCache, load_once } from '../src/studio/render/lru';
import { media_width_for, wide_enough } from '../src/studio/render/media';
import { measure } from './studio_fixtures';

function actx(over: Partial<ActionContext> = {}): ActionContext {
  const d = new_studio_doc(100, 100);
  const box = shape_layer(d, 'rect');
  return {
    history: new DocHistory(insert_layer(d, box)), selected: box.id, tool: 'move', mod: 'Ctrl',
    select: () => {}, setTool: () => {}, save: () => {}, copyOut: () => {}, zoom: () => {}, applyCrop: () => {}, brushBy: () => {}, stopPicking: () => {}, focusWords: () => {},
    ...over,
  };
}
const key = (k: string, o: Partial<KeyInfo> = {}): KeyInfo => ({ key: k, ctrl: false, shift: false, alt: false, typing: false, ...o });

describe('keys', () => {
  it.each([
    ['Ctrl+Z undoes', key('z', { ctrl: true }), 'undo'],
    ['Ctrl+Shift+Z redoes', key('Z', { ctrl: true, shift: true }), 'redo'],
    ['Ctrl+Y redoes', key('y', { ctrl: true }), 'redo'],
    ['Ctrl+Z while typing does nothing', key('z', { ctrl: true, typing: true }), null],
    ['Ctrl+S while typing saves', key('s', { ctrl: true, typing: true }), 'save'],
    ['Ctrl+D duplicates', key('d', { ctrl: true }), 'duplicate'],
    ['Ctrl+= zooms in', key('=', { ctrl: true }), 'zoom-in'],
    ['Ctrl+Shift+C copies the meme', key('C', { ctrl: true, shift: true }), 'copy-out'],
    ['Delete removes', key('Delete'), 'delete'],
    ['Backspace while typing is the field’s', key('Backspace', { typing: true }), null],
    ['a plain letter picks a tool', key('b'), 'tool-brush'],
    ['a letter while typing is the field’s', key('b', { typing: true }), null],
    ['Shift+arrow nudges', key('ArrowLeft', { shift: true }), 'nudge'],
    ['[ shrinks the brush', key('['), 'brush-smaller'],
    ['Ctrl+] raises', key(']', { ctrl: true }), 'raise'],
  ])('%s', (_n, k, id) => {
    expect(action_for_key(k, actx())?.id ?? null).toBe(id);
  });
  it('Enter applies only in the crop tool; nudges move by 10 with Shift', () => {
    expect(action_for_key(key('Enter'), actx())).toBe(null);
    expect(action_for_key(key('Enter'), actx({ tool: 'crop' }))?.id).toBe('crop-apply');
    const c = actx();
    const x0 = c.history.doc.layers[0].t.x;
    action_for_key(key('ArrowRight', { shift: true }), c)!.perform(c, key('ArrowRight', { shift: true }));
    expect(c.history.doc.layers[0].t.x).toBe(x0 + 10);
  });
  it('adding text selects the new layer and puts its words, selected, in the focused box', () => {
    const picked: (string | null)[] = [], focused: boolean[] = [];
    const c = actx({ select: (id) => picked.push(id), focusWords: (all) => focused.push(all) });
    action('add-text').perform(c);
    const added = c.history.doc.layers.find((l) => l.kind === 'text');
    expect(picked).toEqual([added?.id]);
    expect(focused).toEqual([true]);
  });
  it('without a selection, Delete and Ctrl+D do nothing', () => {
    expect(action_for_key(key('Delete'), actx({ selected: null }))).toBe(null);
    expect(action_for_key(key('d', { ctrl: true }), actx({ selected: null }))).toBe(null);
  });
});

describe('snapping, shapes and the viewport', () => {
  it.each([[44, false, 44], [88.5, false, 90], [91.9, false, 90], [93, false, 93], [22, true, 15], [23, true, 30]])('rotation %f (shift %s) → %f', (d, s, out) => {
    expect(snap_rotation(d, s)).toBe(out);
  });
  it('moving snaps to the page centre within 8 screen pixels', () => {
    expect(snap_centre(503, 500, 1)).toBe(500);
    expect(snap_centre(509, 500, 1)).toBe(509);
    expect(snap_centre(503, 500, 4)).toBe(503);
  });
  it('a click with the shape tool makes a quarter of the shorter side; lines are 0.4 of that high', () => {
    const d = new_studio_doc(800, 400);
    expect(shape_click(d, 'rect', { x: 10, y: 20 })).toEqual({ w: 100, h: 100, x: 10, y: 20 });
    expect(shape_click(d, 'line', { x: 0, y: 0 }).h).toBe(40);
    expect(shape_drag('rect', { x: 0, y: 0 }, { x: -40, y: 10 }, true)).toEqual({ w: 40, h: 40, x: -20, y: 20 });
    expect(shape_drag('arrow', { x: 0, y: 0 }, { x: -40, y: 10 }, false)).toEqual({ w: -40, h: 10, x: -20, y: 5 });
  });
  it('fit and zoom about a point', () => {
    const v = fit_view(1080, 880, 1000, 800, false);
    expect(v.zoom).toBe(1);
    expect(fit_view(1080, 880, 1000, 800, true).zoom).toBeCloseTo(0.925);
    const z = zoom_about(v, 2, { x: 540, y: 440 });
    expect(to_page(z, { x: 540, y: 440 })).toEqual(to_page(v, { x: 540, y: 440 }));
    expect(zoom_about(v, 100, { x: 0, y: 0 }).zoom).toBe(8);
  });
});

describe('the move tool, headless', () => {
  function setup() {
    const d = new_studio_doc(1000, 1000);
    const box = shape_layer(d, 'rect', { x: 100, y: 100, w: 100, h: 100 });
    const history = new DocHistory(insert_layer(d, box));
    let sel: string | null = null;
    const ctx: ToolContext = {
      history, measure, zoom: () => 1, selected: () => sel as never, select: (id) => { sel = id; }, setTool: () => {}, focusWords: () => {},
      brush: () => ({ colour: '#000', size: 10, opacity: 1, shape: 'rect' }), crop: () => null, setCrop: () => {}, applyCrop: () => {}, redraw: () => {},
    };
    return { history, ctx, box, sel: () => sel };
  }
  const at = (x: number, y: number, o = {}) => ({ p: { x, y }, shift: false, alt: false, detail: 1, ...o });
  it('a drag moves the layer as one undo step, snapping to the centre', () => {
    const { history, ctx, box, sel } = setup();
    const t = move_tool(ctx);
    t.down(at(150, 150));
    expect(sel()).toBe(box.id);
    t.move(at(300, 300));
    t.move(at(503, 200));
    t.up(at(503, 200));
    expect([history.doc.layers[0].t.x, history.doc.layers[0].t.y]).toEqual([500, 200]);
    expect(history.get().undo.length).toBe(1);
    history.undo();
    expect(history.doc.layers[0].t.x).toBe(150);
  });
  it('a corner scales from the centre; an interrupted drag (the pointer taken away) keeps what was done as one step', () => {
    const { history, ctx, box } = setup();
    const t = move_tool(ctx);
    ctx.select(box.id);
    t.down(at(200, 200));
    t.move(at(250, 250));
    t.interrupt();
    expect(history.doc.layers[0].t.scaleX).toBeCloseTo(2);
    expect(history.get().undo.length).toBe(1);
  });
  it('a click on nothing clears the selection', () => {
    const { ctx, sel, box } = setup();
    ctx.select(box.id);
    const t = move_tool(ctx);
    t.down(at(900, 900));
    t.up(at(900, 900));
    expect(sel()).toBe(null);
  });
});

describe('media decoded once', () => {
  it('shares the load in flight, keeps what loaded and tries a failed load again', async () => {
    const cache = new CostCache<string, string>(100);
    const loading = new Map<string, Promise<string>>();
    let calls = 0;
    let fail = true;
    const load = () => { calls++; return fail ? Promise.reject(new Error('no')) : Promise.resolve('pixels'); };
    await expect(load_once(cache, loading, 'a', load, () => 1)).rejects.toThrow('no');
    expect(loading.size).toBe(0);
    fail = false;
    const [x, y] = await Promise.all([load_once(cache, loading, 'a', load, () => 1), load_once(cache, loading, 'a', load, () => 1)]);
    expect([x, y, calls]).toEqual(['pixels', 'pixels', 2]);
    expect(await load_once(cache, loading, 'a', load, () => 1)).toBe('pixels');
    expect([calls, cache.cost]).toEqual([2, 1]);
  });
});

describe('animations decoded as wide as an export draws them', () => {
  const layer = (w: number, scale: number) => ({ w, t: { x: 0, y: 0, rotation: 0, scaleX: scale, scaleY: scale } });
  it.each([
    ['a small layer: the 720 floor (a video is sampled 720 wide)', layer(300, 1), { width: 1000, height: 1000 }, 720],
    ['a 1000-wide layer filling a 1000 page: the export draws 640', layer(1000, 1), { width: 1000, height: 1000 }, 720],
    ['a layer drawn past the page on a small one: wider, in steps', layer(600, 1.5), { width: 600, height: 400 }, 960],
    ['flipped counts as its size', layer(600, -1.5), { width: 600, height: 400 }, 960],
    ['never past 2048', layer(4000, 4), { width: 500, height: 500 }, 2048],
  ])('%s', (_n, l, doc, want) => expect(media_width_for(l, doc)).toBe(want));
  it.each([
    ['decoded at that width', { width: 720, maxWidth: 720, frames: [1, 2] }, 720, true],
    ['decoded narrower than now wanted', { width: 720, maxWidth: 720, frames: [1, 2] }, 960, false],
    ['the source is narrower than its cap', { width: 300, maxWidth: 720, frames: [1, 2] }, 2048, true],
    ['a still is never decoded again', { width: 720, maxWidth: 720, frames: [1] }, 2048, true],
  ])('%s: wide enough is %s', (_n, m, w, ok) => expect(wide_enough(m as never, w)).toBe(ok));
});
