// Drawing checks of the Studio renderer, run in a real browser by e2e/studio_draw.mjs: exports
// read back, crunch, content box, blend modes, the filter fallback against the browser's own
// filter, a bad mask that spares the rest of the page, a drawing carried through a crop, and a
// dragged layer drawn as the page drawn afresh.
import { GIFEncoder, applyPalette, quantize } from 'gifenc';
import { decompressFrames, parseGIF } from 'gifuct-js';
import { image_layer_from_meme, new_studio_doc, shape_layer } from '../../src/studio/doc/constructors';
import { crop_doc } from '../../src/studio/doc/crop';
import { insert_layer } from '../../src/studio/doc/layers';
import { look_adjust, picture_looks } from '../../src/studio/doc/panel_ops';
import type { ImageLayer, PaintLayer, StudioDoc } from '../../src/studio/doc/types';
import { draw_studio_doc, prepare_doc_media } from '../../src/studio/render/draw';
import { crop_to_content, export_studio_doc } from '../../src/studio/render/export';
import { filtered } from '../../src/studio/render/filters';
import { make_surface, pixel_context } from '../../src/media/surfaces';

type Result = { name: string; ok: boolean; detail: string };
const results: Result[] = [];
const check = (name: string, ok: boolean, detail: unknown = '') => results.push({ name, ok, detail: typeof detail === 'string' ? detail : JSON.stringify(detail) });
const urlOf = (p: string) => p;

function gif_url(w: number, h: number, n: number, delay: number, transparent: boolean): string {
  const enc = GIFEncoder();
  for (let f = 0; f < n; f++) {
    const rgba = new Uint8Array(w * h * 4);
    for (let i = 0; i < w * h; i++) {
      const x = i % w, y = (i / w) | 0;
      const clear = transparent && (x < w / 4 || y < h / 4);
      rgba.set(clear ? [0, 0, 0, 0] : [(x * 5 + f * 40) & 255, 120, 200, 255], i * 4);
    }
    const fmt = transparent ? 'rgba4444' : 'rgb565';
    const palette = quantize(rgba, 256, { format: fmt, oneBitAlpha: transparent });
    const ti = palette.findIndex((c) => c[3] === 0);
    enc.writeFrame(applyPalette(rgba, palette, fmt), w, h, { palette, delay, transparent: transparent && ti >= 0, transparentIndex: Math.max(0, ti), dispose: transparent ? 2 : -1 });
  }
  enc.finish();
  return URL.createObjectURL(new Blob([enc.bytes()], { type: 'image/gif' }));
}

function png_url(w: number, h: number, draw: (c: CanvasRenderingContext2D) => void): string {
  const c = document.createElement('canvas');
  c.width = w; c.height = h;
  draw(c.getContext('2d')!);
  return c.toDataURL('image/png');
}

const meme = (path: string, kind: 'gif' | 'image' | 'sticker', w: number, h: number, mime: string) =>
  ({ id: 'm-' + path.slice(-6), path, kind, mime, width: w, height: h, title: 'pic', slug: '' });

function pixel(doc: StudioDoc, x: number, y: number): number[] {
  const s = make_surface(doc.width, doc.height);
  const ctx = pixel_context(s);
  draw_studio_doc(ctx, doc, { scale: 1, time: 0 });
  return Array.from(ctx.getImageData(x, y, 1, 1).data);
}

async function read_gif(b: Blob) {
  const g = parseGIF(await b.arrayBuffer());
  const frames = decompressFrames(g, false);
  return { frames: frames.length, delays: [...new Set(frames.map((f) => f.delay))], transparent: frames.some((f) => f.transparentIndex !== undefined && f.transparentIndex !== null && f.transparentIndex >= 0) };
}

async function exports() {
  const g = gif_url(40, 40, 50, 40, false);
  const page = { ...new_studio_doc(200, 200), layers: [image_layer_from_meme(meme(g, 'gif', 40, 40, 'image/gif'), new_studio_doc(200, 200))] };
  const out = await export_studio_doc(page, urlOf, {});
  const r = await read_gif(out.blob);
  check('animated export: 2 s of 40 ms frames give 50 frames of 40 ms', out.ext === 'gif' && r.frames === 50 && r.delays.join() === '40', { ext: out.ext, ...r });
  check('animated export on a white page has no transparent index', !r.transparent, r);
  const hidden = { ...page, layers: page.layers.map((l) => ({ ...l, visible: false })) };
  const still = await export_studio_doc({ ...hidden, layers: [...hidden.layers, shape_layer(page, 'rect')] }, urlOf, {});
  check('a page whose only animation is hidden exports a still PNG', still.ext === 'png' && !still.animated && still.blob.type === 'image/png', still.ext);
  const t = gif_url(40, 40, 4, 100, true);
  const clear: StudioDoc = { ...new_studio_doc(100, 100, null), layers: [image_layer_from_meme(meme(t, 'sticker', 40, 40, 'image/gif'), new_studio_doc(100, 100))] };
  const tr = await read_gif((await export_studio_doc(clear, urlOf, {})).blob);
  check('a transparent page with a see-through animation exports a transparent index', tr.transparent && tr.frames === 4, tr);
  const crunched = await export_studio_doc({ ...new_studio_doc(120, 80), crunch: 0.6, layers: [shape_layer(new_studio_doc(120, 80), 'rect')] }, urlOf, {});
  check('crunch on a solid page exports JPEG', crunched.ext === 'jpg' && crunched.blob.type === 'image/jpeg', crunched.ext);
  const crunchedClear = await export_studio_doc({ ...new_studio_doc(120, 80, null), crunch: 0.6, layers: [shape_layer(new_studio_doc(120, 80), 'rect')] }, urlOf, {});
  check('crunch on a transparent page stays PNG', crunchedClear.ext === 'png', crunchedClear.ext);
}

async function content_and_blend() {
  const d = new_studio_doc(400, 300);
  const box = shape_layer(d, 'rect', { x: 100, y: 50, w: 80, h: 60 }, '#000000');
  const r = crop_to_content(insert_layer(d, box), 0);
  check('crop to content finds the box', !!r && Math.abs(r.x - 100) <= 1 && Math.abs(r.y - 50) <= 1 && Math.abs(r.w - 80) <= 2 && Math.abs(r.h - 60) <= 2, r);
  check('crop to content of an empty white page is nothing', crop_to_content(d, 0) === null);
  const base = shape_layer(d, 'rect', { x: 0, y: 0, w: 400, h: 300 }, '#808080');
  const cases: [StudioDoc['layers'][0]['blend'], string, (p: number[]) => boolean][] = [
    ['multiply', '#ff0000', (p) => p[0] > 120 && p[0] < 136 && p[1] < 4],
    ['screen', '#ff0000', (p) => p[0] > 250 && p[1] > 120 && p[1] < 136],
    ['difference', '#ffffff', (p) => Math.abs(p[0] - 127) < 4],
    ['source-over', '#ff0000', (p) => p[0] > 250 && p[1] < 4],
  ];
  for (const [blend, colour, ok] of cases) {
    const top = { ...shape_layer(d, 'rect', { x: 0, y: 0, w: 400, h: 300 }, colour), blend };
    const p = pixel({ ...d, layers: [base, top] }, 200, 150);
    check(`blend ${blend}`, ok(p), p);
  }
}

async function filter_fallback() {
  const src = make_surface(64, 64);
  const c = pixel_context(src);
  for (let y = 0; y < 64; y++) for (let x = 0; x < 64; x++) { c.fillStyle = `rgb(${x * 4},${y * 4},${(x ^ y) * 4})`; c.fillRect(x, y, 1, 1); }
  const looks: [string, Parameters<typeof look_adjust>[0], number][] = [...picture_looks.filter(([n]) => n !== 'Original' && n !== 'Pixel').map(([n, v]) => [n, v, 0] as [string, typeof v, number]), ['Blur 3', {}, 3]];
  for (const [name, values, blur] of looks) {
    const a = look_adjust(values);
    const nat = pixel_context(filtered(src, 64, 64, a, blur, true)).getImageData(0, 0, 64, 64).data;
    const fb = pixel_context(filtered(src, 64, 64, a, blur, false)).getImageData(0, 0, 64, 64).data;
    let sum = 0;
    for (let i = 0; i < nat.length; i += 4) sum += Math.abs(nat[i] - fb[i]) + Math.abs(nat[i + 1] - fb[i + 1]) + Math.abs(nat[i + 2] - fb[i + 2]);
    const mean = sum / (64 * 64 * 3);
    check(`filter fallback matches the browser's filter: ${name}`, mean < (blur ? 8 : 4), mean.toFixed(2));
  }
}

async function bad_mask_and_crop() {
  const d = new_studio_doc(200, 200);
  const pic = png_url(50, 50, (c) => { c.fillStyle = '#00ff00'; c.fillRect(0, 0, 50, 50); });
  const img = { ...image_layer_from_meme(meme(pic, 'image', 50, 50, 'image/png'), d), mask: 'data:image/png;base64,bm90IGEgcG5n' } as ImageLayer;
  const box = shape_layer(d, 'rect', { x: 150, y: 150, w: 40, h: 40 }, '#0000ff');
  const doc = { ...d, layers: [img, box] };
  let failed = '';
  await prepare_doc_media(doc, urlOf).catch((e) => { failed = String(e); });
  const p = pixel(doc, 170, 170);
  check('a bad mask fails its load and spares the other layers', !!failed && p[2] > 250 && p[0] < 5, { failed, p });
  const dot = png_url(200, 200, (c) => { c.fillStyle = '#ff0000'; c.fillRect(145, 145, 10, 10); });
  const paint: PaintLayer = { id: 'lp' as PaintLayer['id'], name: 'Drawing', visible: true, locked: false, opacity: 1, blend: 'source-over', t: { x: 100, y: 100, scaleX: 1, scaleY: 1, rotation: 0 }, kind: 'paint', data: dot };
  const withPaint = { ...d, layers: [paint] };
  await prepare_doc_media(withPaint, urlOf);
  const cropped = crop_doc(withPaint, { x: 50, y: 50, w: 120, h: 120 });
  const q = pixel(cropped, 100, 100), off = pixel(cropped, 60, 40);
  check('a drawing stays put through a crop', q[0] > 250 && q[1] < 5 && off[0] > 250 && off[1] > 250, { q, off });
}

/** A layer dragged in whole and half pixels (its tile blitted further along) draws as the same page drawn afresh. */
async function dragged_layers() {
  let doc: StudioDoc = new_studio_doc(300, 200);
  const pic = png_url(60, 40, (c) => { c.fillStyle = '#ff8800'; c.fillRect(0, 0, 60, 40); c.fillStyle = '#0044ff'; c.fillRect(10, 10, 20, 20); });
  const img: ImageLayer = { ...image_layer_from_meme(meme(pic, 'image', 60, 40, 'image/png'), doc, { x: 80, y: 80 }), t: { x: 80, y: 80, scaleX: 1.3, scaleY: 1.3, rotation: 17 } };
  const box = { ...shape_layer(doc, 'ellipse', { x: 150, y: 60, w: 70, h: 50 }, '#22aa44'), opacity: 0.7 };
  doc = { ...doc, layers: [img, box] };
  await prepare_doc_media(doc, urlOf);
  const s = make_surface(300, 200);
  const ctx = pixel_context(s);
  let worst = 0;
  for (const id of [img.id, box.id]) {
    for (let i = 0; i < 12; i++) {
      const dx = i % 3 === 2 ? 0.5 : 1, dy = i % 2 ? 1 : 0;
      doc = { ...doc, layers: doc.layers.map((l) => (l.id === id ? { ...l, t: { ...l.t, x: l.t.x + dx, y: l.t.y + dy } } : l)) };
      draw_studio_doc(ctx, doc, { scale: 1, time: 0 });
    }
    const moved = ctx.getImageData(0, 0, 300, 200).data;
    // The same page as a new document: every layer a new object, drawn without any tile.
    const fresh = { ...doc, layers: doc.layers.map((l) => ({ ...l, t: { ...l.t } })) };
    const f = make_surface(300, 200);
    draw_studio_doc(pixel_context(f), fresh, { scale: 1, time: 0 });
    const want = pixel_context(f).getImageData(0, 0, 300, 200).data;
    for (let i = 0; i < want.length; i++) worst = Math.max(worst, Math.abs(want[i] - moved[i]));
  }
  check('a dragged layer draws as the page drawn afresh (whole and half pixel moves)', worst <= 2, { worst });
}

(async () => {
  for (const part of [exports, content_and_blend, filter_fallback, bad_mask_and_crop, dragged_layers]) {
    try { await part(); } catch (e) { check(part.name, false, String(e)); }
  }
  (window as unknown as { checkResults: Result[] }).checkResults = results;
})();
