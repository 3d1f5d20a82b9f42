// The Studio document: constructors and fits, hit tests, words, crop, timing, templates,
// parsing and the panels' edits, all as pure functions in Node.
import { describe, expect, it } from 'vitest';
import { add_meme_to_doc } from '../src/studio/doc/add_meme';
import { empty_panel_layer, image_layer_from_meme, new_studio_doc, shape_layer, text_layer } from '../src/studio/doc/constructors';
import { aspect, content_box, crop_doc, drag_handle, drag_new_rect, fit_ratio } from '../src/studio/doc/crop';
import { hit_test_layers, layer_corners, set_layer_text } from '../src/studio/doc/geometry';
import { insert_layer, move_layer } from '../src/studio/doc/layers';
import * as ops from '../src/studio/doc/panel_ops';
import { parse_studio_doc } from '../src/studio/doc/parse';
import { doc_content_key, doc_from_meme, template_from_doc } from '../src/studio/doc/template';
import { doc_duration, frame_index, frame_step } from '../src/studio/doc/timing';
import type { ImageLayer, StudioDoc, TextLayer } from '../src/studio/doc/types';
import { meme } from './memes';
import { measure } from './studio_fixtures';

const page = (w = 1000, h = 1000) => new_studio_doc(w, h);

describe('constructors and fits', () => {
  it.each([
    ['a small meme stays at scale 1', 300, 200, null, 1],
    ['a large meme fits 90 % of the page', 2000, 1000, null, 0.45],
    ['in a frame the cover fit', 400, 200, { x: 0, y: 0, w: 200, h: 200 }, 1],
    ['an unknown size counts as 512', null, null, null, 1],
  ])('%s', (_n, w, h, frame, scale) => {
    const l = image_layer_from_meme(meme({ width: w as number | null, height: h as number | null }), page(), null, frame);
    expect(l.t.scaleX).toBeCloseTo(scale as number);
    if (frame) expect([l.t.x, l.t.y]).toEqual([100, 100]);
  });
  it('shapes take their defaults', () => {
    const d = page(1200, 600);
    const box = shape_layer(d, 'rect'), line = shape_layer(d, 'line');
    expect([box.name, box.fill, box.stroke, box.strokeWidth, box.t.x, box.t.y]).toEqual(['Box', '#ff5a5f', null, 10, 600, 300]);
    expect([line.name, line.fill, line.stroke]).toEqual(['Line', null, '#ff5a5f']);
  });
  it('doc_from_meme of a 4000 × 3000 meme is a 2000 × 1500 page at scale 0.5', () => {
    const d = doc_from_meme(meme({ width: 4000, height: 3000, kind: 'sticker' }), measure);
    expect([d.width, d.height, d.background, d.layers[0].t.scaleX]).toEqual([2000, 1500, null, 0.5]);
  });
});

describe('hit tests and corners', () => {
  const d0 = page();
  const box = { ...shape_layer(d0, 'rect', { x: 400, y: 450, w: 200, h: 100 }) };
  it.each([
    ['inside', { ...box }, 500, 500, true],
    ['outside', { ...box }, 650, 500, false],
    ['the margin of 6', { ...box }, 605, 500, true],
    ['turned 90° swaps the sides', { ...box, t: { ...box.t, rotation: 90 } }, 500, 590, true],
    ['turned 90°, past its new side', { ...box, t: { ...box.t, rotation: 90 } }, 580, 500, false],
    ['mirrored is hit the same', { ...box, t: { ...box.t, scaleX: -1 } }, 595, 500, true],
    ['hidden is skipped', { ...box, visible: false }, 500, 500, false],
    ['locked is skipped', { ...box, locked: true }, 500, 500, false],
  ])('%s', (_n, l, x, y, hit) => {
    const d = insert_layer(d0, l);
    expect(hit_test_layers(d, { x, y }, measure) === l.id).toBe(hit);
  });
  it('a framed picture is hit inside its frame only', () => {
    const p = empty_panel_layer({ x: 0, y: 0, w: 100, h: 100 });
    const d = insert_layer(d0, { ...p, t: { ...p.t, scaleX: 5, scaleY: 5 } });
    expect(hit_test_layers(d, { x: 50, y: 50 }, measure)).toBe(p.id);
    expect(hit_test_layers(d, { x: 150, y: 50 }, measure)).toBe(null);
  });
  it('corners of a turned box', () => {
    const c = layer_corners({ ...box, t: { ...box.t, rotation: 90 } }, d0, measure);
    expect(c[0].x).toBeCloseTo(550);
    expect(c[0].y).toBeCloseTo(400);
  });
});

describe('set_layer_text keeps the valign edge', () => {
  const d = page();
  it.each([['top', 1], ['bottom', -1], ['middle', 0]] as const)('%s', (valign, dir) => {
    const l = text_layer(d, 'classic', 'one', { x: 500, y: 500 }, { valign, size: 0.1 });
    const n = set_layer_text(l, d, 'one\ntwo', measure);
    expect(n.t.y - 500).toBeCloseTo(dir * 55);
    expect(n.text).toBe('one\ntwo');
  });
  it('turned, it moves along the turned axis', () => {
    const l = text_layer(d, 'classic', 'one', { x: 500, y: 500 }, { valign: 'top', size: 0.1 });
    const n = set_layer_text({ ...l, t: { ...l.t, rotation: 90 } }, d, 'one\ntwo', measure);
    expect(n.t.x).toBeCloseTo(445);
    expect(n.t.y).toBeCloseTo(500);
  });
});

describe('crop', () => {
  const d = insert_layer(page(), shape_layer(page(), 'rect', { x: 400, y: 400, w: 200, h: 200 }));
  it('the whole page is the same document', () => {
    expect(crop_doc(d, { x: 0, y: 0, w: 1000, h: 1000 })).toBe(d);
  });
  it('moves every layer and frame by the corner', () => {
    const withPanel = insert_layer(d, empty_panel_layer({ x: 200, y: 100, w: 50, h: 50 }));
    const c = crop_doc(withPanel, { x: 100, y: 50, w: 300, h: 200 });
    expect([c.width, c.height, c.layers[0].t.x, c.layers[0].t.y]).toEqual([300, 200, 400, 450]);
    expect((c.layers[1] as ImageLayer).frame).toEqual({ x: 100, y: 50, w: 50, h: 50 });
  });
  it.each([
    ['e widens', 'e', 50, 0, null, { x: 100, y: 100, w: 250, h: 200 }],
    ['w past e is pushed back to 8', 'w', 300, 0, null, { x: 292, y: 100, w: 8, h: 200 }],
    ['n with a ratio sets the width, centred', 'n', 0, -100, 1, { x: 50, y: 0, w: 300, h: 300 }],
    ['e with a ratio sets the height, centred', 'e', 100, 0, 1, { x: 100, y: 50, w: 300, h: 300 }],
    ['nw with a ratio keeps the se edge', 'nw', -100, 0, 1, { x: 0, y: 0, w: 300, h: 300 }],
    ['snaps to the page edge', 'e', 695, 0, null, { x: 100, y: 100, w: 900, h: 200 }],
  ] as const)('%s', (_n, h, dx, dy, ratio, out) => {
    const r = drag_handle({ x: 100, y: 100, w: 200, h: 200 }, h, dx, dy, ratio === null ? null : aspect(ratio, 1), { width: 1000, height: 1000 }, 8);
    expect(r).toEqual(out);
  });
  it('ratio presets fit the largest centred rectangle', () => {
    expect(fit_ratio({ x: 0, y: 0, w: 1600, h: 900 }, aspect(1, 1))).toEqual({ x: 350, y: 0, w: 900, h: 900 });
  });
  it('a new rectangle with a ratio follows the drag direction', () => {
    expect(drag_new_rect({ x: 100, y: 100 }, { x: 0, y: 0 }, aspect(2, 1))).toEqual({ x: 0, y: 50, w: 100, h: 50 });
  });
  it('content box against a background', () => {
    const px = new Uint8ClampedArray(10 * 10 * 4).fill(255);
    px.set([0, 0, 0, 255], (3 * 10 + 4) * 4);
    expect(content_box(px, 10, 10, 0.5, [255, 255, 255], { width: 20, height: 20 })).toEqual({ x: 8, y: 6, w: 2, h: 2 });
    expect(content_box(new Uint8ClampedArray(400).fill(255), 10, 10, 1, [255, 255, 255], { width: 10, height: 10 })).toBe(null);
  });
});

describe('duration and step', () => {
  const gif = { ...image_layer_from_meme(meme({ kind: 'gif' }), page()), id: 'g' } as ImageLayer;
  const vid = { ...image_layer_from_meme(meme({ kind: 'video' }), page()), id: 'v' } as ImageLayer;
  const delays: Record<string, number[]> = { g: Array(50).fill(40), v: Array(60).fill(83), long: Array(144).fill(83) };
  const of = (l: ImageLayer) => delays[l.id] ?? null;
  it('GIF of 2 s and a 5 s video last 4,980 ms in 40 ms steps', () => {
    const d = { ...page(), layers: [gif, vid] };
    expect([doc_duration(d, of), frame_step(d, of)]).toEqual([4980, 40]);
    expect(Math.round(4980 / 40)).toBe(125);
  });
  it('a hidden animated layer makes a still', () => {
    expect(doc_duration({ ...page(), layers: [{ ...gif, visible: false }] }, of)).toBe(0);
  });
  it('a 30-second video gives 11,952 ms', () => {
    expect(doc_duration({ ...page(), layers: [{ ...vid, id: 'long' } as ImageLayer] }, of)).toBe(11952);
  });
  it.each([[0, 0], [39, 0], [40, 1], [2000, 0], [2079, 1]])('frame at %i ms is %i', (t, i) => {
    expect(frame_index(delays.g, t)).toBe(i);
  });
});

describe('documents and templates', () => {
  it('no slot layers: no template; two slots: two blocks with the layer ids', () => {
    const d = page();
    expect(template_from_doc(d, measure)).toBe(null);
    const a = { ...ops.words_at(d, { x: 500, y: 100 }) }, b = { ...ops.words_at(d, { x: 500, y: 900 }) };
    const t = template_from_doc({ ...d, layers: [a, b] }, measure)!;
    expect(t.layers.map((l) => l.id)).toEqual([a.id, b.id]);
    expect(t.layers[0].valign).toBe('top');
    expect(t.layers[0].y).toBeCloseTo((100 - (0.085 * 1000 * 1.1) / 2) / 1000);
  });
  it('keeps the caption bar it is given', () => {
    const d = { ...page(), layers: [ops.words_at(page(), { x: 1, y: 1 })] };
    const caption = { hint: 'x', color: '#fff', textColor: '#000', font: 'Arial', weight: 600, size: 0.06 };
    expect(template_from_doc(d, measure, caption)!.caption).toEqual(caption);
  });
  it('a meme with a template round-trips through a document', () => {
    const tpl = { version: 1, caption: null, layers: [
      { id: 'a', style: 'classic', hint: 'Top', x: 0.5, y: 0.025, valign: 'top' },
      { id: 'b', style: 'bubble', hint: 'Says', x: 0.3, y: 0.4, rotation: 12, anchor: { x: 0.5, y: 0.6 } },
    ] };
    const d = doc_from_meme(meme({ width: 800, height: 600, template: JSON.stringify(tpl) }), measure);
    expect(d.layers.map((l) => l.kind)).toEqual(['image', 'text', 'text']);
    const back = template_from_doc(d, measure)!;
    expect(back.layers.map((l) => l.hint)).toEqual(['Top', 'Says']);
    for (const [i, k] of [[0, 'y'], [1, 'x'], [1, 'y'], [1, 'rotation']] as const) {
      expect(back.layers[i][k]).toBeCloseTo(tpl.layers[i][k] as number);
    }
    expect(back.layers[1].anchor!.x).toBeCloseTo(0.5);
    expect(back.layers[1].anchor!.y).toBeCloseTo(0.6);
  });
  // Where the Studio draws a layer's tail tip on the page: the block is drawn unturned about the
  // layer's centre, then scaled and turned with the layer.
  const studio_tip = (l: TextLayer, W: number, H: number) => {
    const a = l.style.anchor!, r = (l.t.rotation * Math.PI) / 180;
    const vx = (a.x - 0.5) * W * l.t.scaleX, vy = (a.y - 0.5) * H * l.t.scaleY;
    return { x: l.t.x + vx * Math.cos(r) - vy * Math.sin(r), y: l.t.y + vx * Math.sin(r) + vy * Math.cos(r) };
  };
  it.each([0, 30, 90, -45, -135, 180])('a bubble turned %s° keeps its tail tip through a template and back', (rot) => {
    const d = page(800, 600);
    const base = ops.words_at(d, { x: 300, y: 250 });
    const l: TextLayer = { ...base, t: { ...base.t, rotation: rot, scaleX: 1.5, scaleY: 1.5 }, style: { ...ops.choose_bubble(base.style, 'rounded'), anchor: { x: 0.7, y: 0.8 } } };
    const tip = studio_tip(l, 800, 600);
    const tpl = template_from_doc({ ...d, layers: [l] }, measure)!;
    // The stored anchor is the spot the Studio drew the tip on.
    expect(tpl.layers[0].anchor!.x * 800).toBeCloseTo(tip.x, 6);
    expect(tpl.layers[0].anchor!.y * 600).toBeCloseTo(tip.y, 6);
    // Opened again, the layer draws its tip on the same spot.
    const back = doc_from_meme(meme({ width: 800, height: 600, template: JSON.stringify(tpl) }), measure);
    const again = back.layers[1] as TextLayer;
    expect(again.t.rotation).toBe(rot);
    const tip2 = studio_tip(again, 800, 600);
    expect(tip2.x).toBeCloseTo(tip.x, 6);
    expect(tip2.y).toBeCloseTo(tip.y, 6);
    expect(template_from_doc(back, measure)!.layers[0].anchor!.x).toBeCloseTo(tpl.layers[0].anchor!.x, 9);
  });
  it('doc_content_key ignores ids, name, meme and places for words', () => {
    const d = { ...page(), layers: [ops.words_at(page(), { x: 1, y: 1 })] };
    const e = { ...d, id: 'p2' as StudioDoc['id'], name: 'x', memeId: 'm', layers: [{ ...(d.layers[0] as TextLayer), text: 'new' }] };
    expect(doc_content_key(e)).toBe(doc_content_key(d));
    expect(doc_content_key({ ...d, crunch: 0.5 })).not.toBe(doc_content_key(d));
  });
});

describe('parse_studio_doc', () => {
  const good = () => ({ version: 1, id: 'p1', name: 'n', width: 100, height: 100, background: '#fff', crunch: 0, layers: [] as unknown[] });
  it.each([
    ['not JSON', '{', null],
    ['version 2', JSON.stringify({ ...good(), version: 2 }), null],
    ['layers not an array', JSON.stringify({ ...good(), layers: {} }), null],
  ])('%s is not a document', (_n, text, out) => {
    expect(parse_studio_doc(text)).toBe(out);
  });
  it('drops bad layers, not the document, and holds values to their ranges', () => {
    const d = parse_studio_doc(JSON.stringify({
      ...good(), width: 99999, height: 'x', background: 'url(javascript:1)', crunch: 9,
      layers: [
        null, 3, { kind: 'video' },
        { kind: 'shape', id: 'a', shape: 'rect', w: 10, h: 10, fill: 'red;x', stroke: '#000', opacity: 7, blend: 'evil', t: { x: 'a', y: Infinity } },
        { kind: 'paint', id: 'b', data: 'https://example.com/x.png' },
        { kind: 'image', id: 'c', path: '/x.png', mask: 'data:image/svg+xml;base64,AA', adjust: { brightness: 1e9 }, edge: 'bad' },
        { kind: 'text', id: 'd', text: 'hi', style: { style: 'nope', size: 0.2 } },
      ],
    }))!;
    expect([d.width, d.height, d.background, d.crunch]).toEqual([4096, 1080, '#ffffff', 1]);
    expect(d.layers.map((l) => l.kind)).toEqual(['shape', 'paint', 'image', 'text']);
    const [s, p, i, t] = d.layers as [Extract<typeof d.layers[0], { kind: 'shape' }>, { data: unknown }, ImageLayer, TextLayer];
    expect([s.fill, s.stroke, s.opacity, s.blend, s.t.x, s.t.y]).toEqual([null, '#000', 1, 'source-over', 2048, 540]);
    expect(p.data).toBe(null);
    expect([i.mask, i.adjust.brightness, i.edge]).toEqual([null, 250, null]);
    expect([t.style.style, t.style.size]).toEqual(['classic', 0.2]);
  });
});

describe('panel operations', () => {
  const d = page();
  const txt = text_layer(d, 'plain', 'hi', null, { size: 0.05, w: 0.7 });
  it('outline 4 → 0 removes it; 2 adds a black outline first', () => {
    let b = ops.set_outline({ ...txt.style, effects: [{ kind: 'shadow', dx: 0, dy: 1, blur: 1, color: '#000' }] }, 4);
    expect(b.effects[0]).toEqual({ kind: 'outline', width: 4, color: '#000000' });
    b = ops.set_outline(b, 0);
    expect(b.effects.some((e) => e.kind === 'outline')).toBe(false);
    b = ops.set_outline(b, 2);
    expect(b.effects.map((e) => e.kind)).toEqual(['outline', 'shadow']);
  });
  it('speech bubble keeps size and width and points the tail at (0.62, 0.7)', () => {
    const l = ops.choose_style(txt, 'bubble');
    expect([l.style.size, l.style.w, l.style.anchor, l.style.id]).toEqual([0.05, 0.7, { x: 0.62, y: 0.7 }, txt.style.id]);
  });
  it('resizing 1000 × 1000 to 1200 × 675 moves every layer by (100, −162.5)', () => {
    const r = ops.resize_page(insert_layer(d, txt), 1200, 675);
    expect([r.layers[0].t.x, r.layers[0].t.y]).toEqual([600, 337.5]);
  });
  it('a row dropped on the topmost row becomes the top layer', () => {
    const a = shape_layer(d, 'rect'), b = shape_layer(d, 'line'), c = shape_layer(d, 'ellipse');
    const x = { ...d, layers: [a, b, c] };
    expect(ops.drop_row(x, a.id, c.id).layers.map((l) => l.id)).toEqual([b.id, c.id, a.id]);
    expect(move_layer(x, a.id, 99).layers[2].id).toBe(a.id);
  });
  it('duplicate is a deep copy above the source, moved by 20', () => {
    const x = insert_layer(insert_layer(d, txt), shape_layer(d, 'rect'));
    const { doc, id } = ops.duplicate_layer(x, txt.id);
    expect(doc.layers[1].id).toBe(id);
    expect([doc.layers[1].name, doc.layers[1].t.x]).toEqual(['hi copy', 520]);
    expect((doc.layers[1] as TextLayer).style).not.toBe(txt.style);
  });
  it('scale keeps mirroring; folding text scale multiplies its style', () => {
    const m = ops.set_scale({ ...txt, t: { ...txt.t, scaleX: -1 } }, 2);
    expect([m.t.scaleX, m.t.scaleY]).toEqual([-2, 2]);
    const f = ops.fold_text_scale(ops.set_scale(txt, 2));
    expect([f.t.scaleX, f.style.size, f.style.w]).toEqual([1, 0.1, 1.4]);
  });
  it('looks are chosen when every value matches', () => {
    const bw = ops.look_adjust({ grayscale: 100, contrast: 120 });
    expect(ops.look_chosen(bw, ops.picture_looks[1][1])).toBe(true);
    expect(ops.look_chosen(bw, ops.picture_looks[0][1])).toBe(false);
  });
  it('words tool picks its label by thirds', () => {
    expect([100, 500, 900].map((y) => ops.words_at(d, { x: 500, y }).text)).toEqual(['Top text', 'Words', 'Bottom text']);
  });
  it('adding a meme: fills a panel, replaces a picture keeping its size, else a new layer', () => {
    const panel = empty_panel_layer({ x: 0, y: 0, w: 200, h: 100 });
    const x = insert_layer(d, panel);
    const m = meme({ width: 100, height: 100, title: 'Cat' });
    const r1 = add_meme_to_doc(x, m, null, null, panel.id);
    expect([r1.id, (r1.doc.layers[0] as ImageLayer).path, r1.doc.layers[0].t.scaleX]).toEqual([panel.id, m.path, 2]);
    const pic = { ...image_layer_from_meme(meme({ width: 400, height: 200 }), d), t: { x: 10, y: 10, scaleX: 0.5, scaleY: 0.5, rotation: 0 } };
    const r2 = add_meme_to_doc(insert_layer(d, pic), m, { x: 1, y: 1 }, pic.id, null);
    expect([r2.doc.layers[0].t.x, r2.doc.layers[0].t.scaleX, r2.doc.layers[0].name]).toEqual([10, 1, 'Cat']);
    const r3 = add_meme_to_doc(x, m, { x: 5, y: 6 }, null, null);
    expect(r3.doc.layers.length).toBe(2);
  });
});
