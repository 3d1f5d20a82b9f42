// Benchmarks of the Studio renderer and history, run in a real browser by bench/studio.mjs:
// the animated export of a busy page against a bare decode and GIF write of the same finished frames;
// the redraw per pointer move while dragging on a 20-layer page against compositing the same
// cached surfaces plainly; and the heap kept by 151 moves against the page alone.
import { GIFEncoder, applyPalette, quantize } from 'gifenc';
import { open_animation, frame_delay } from '../../src/media/frames/animated_source';
import { finish_gif, new_gif_encoder, write_gif_frame } from '../../src/media/frames/gif_writer';
import { context_2d, make_surface } from '../../src/media/surfaces';
import { wait_for_fonts } from '../../src/media/templates/fonts';
import { image_layer_from_meme, new_studio_doc, shape_layer, text_layer } from '../../src/studio/doc/constructors';
import * as H from '../../src/studio/doc/history';
import { update_layer } from '../../src/studio/doc/layers';
import { layer_corners } from '../../src/studio/doc/geometry';
import { canvas_measure } from '../../src/studio/render/text_cache';
import type { ImageLayer, PaintLayer, StudioDoc, StudioLayer } from '../../src/studio/doc/types';
import { draw_studio_doc, prepare_doc_media } from '../../src/studio/render/draw';
import { export_studio_doc } from '../../src/studio/render/export';

const urlOf = (p: string) => p;
const median = (a: number[]) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];
const p95 = (a: number[]) => [...a].sort((x, y) => x - y)[Math.min(a.length - 1, Math.floor(a.length * 0.95))];

function gif_bytes(w: number, h: number, n: number): Uint8Array {
  const enc = GIFEncoder();
  for (let f = 0; f < n; f++) {
    const rgba = new Uint8Array(w * h * 4);
    for (let i = 0; i < w * h; i++) {
      const x = i % w, y = (i / w) | 0;
      rgba[i * 4] = (x + f * 5) & 255; rgba[i * 4 + 1] = (y * 2) & 255; rgba[i * 4 + 2] = ((x ^ y) + f) & 255; rgba[i * 4 + 3] = 255;
    }
    const palette = quantize(rgba, 256);
    enc.writeFrame(applyPalette(rgba, palette), w, h, { palette, delay: 40 });
  }
  enc.finish();
  return enc.bytes();
}

function sticker_url(): string {
  const c = document.createElement('canvas');
  c.width = c.height = 200;
  const x = c.getContext('2d')!;
  x.fillStyle = '#3dbf7a';
  x.beginPath(); x.arc(100, 100, 70, 0, Math.PI * 2); x.fill();
  return c.toDataURL('image/png');
}

const meme = (path: string, kind: 'gif' | 'image' | 'sticker', w: number, h: number, mime: string) =>
  ({ id: 'm' + kind, path, kind, mime, width: w, height: h, title: kind, slug: '' });

/** The baseline: decoding the GIF's frames and writing the page's finished frames, nothing drawn. */
async function bare(bytes: Uint8Array, finished: ImageData[]): Promise<void> {
  const src = (await open_animation(bytes.slice().buffer, 'image/gif'))!;
  const s = make_surface(finished[0].width, finished[0].height);
  const ctx = context_2d(s);
  const enc = new_gif_encoder();
  for (let i = 0; i < src.count; i++) {
    const f = await src.frame(i);
    f.release();
    ctx.putImageData(finished[i % finished.length], 0, 0);
    write_gif_frame(enc, s, frame_delay(f.delayMs), false);
  }
  finish_gif(enc);
  src.close();
}

async function export_bench() {
  const bytes = gif_bytes(480, 270, 100);
  const url = URL.createObjectURL(new Blob([bytes], { type: 'image/gif' }));
  let doc: StudioDoc = new_studio_doc(640, 360);
  const gif = image_layer_from_meme(meme(url, 'gif', 480, 270, 'image/gif'), doc);
  const words = text_layer(doc, 'classic', 'WHEN THE EXPORT', { x: 320, y: 60 }, { size: 0.08, effects: [{ kind: 'outline', width: 4, color: '#000' }, { kind: 'shadow', dx: 0, dy: 4, blur: 6, color: 'rgba(0,0,0,.5)' }] });
  const words2 = text_layer(doc, 'bubble', 'is quick', { x: 480, y: 280 }, {});
  const box = shape_layer(doc, 'arrow', { x: 40, y: 40, w: 200, h: 120 });
  const sticker: ImageLayer = { ...image_layer_from_meme(meme(sticker_url(), 'sticker', 200, 200, 'image/png'), doc, { x: 120, y: 260 }), edge: 'die-cut' };
  doc = { ...doc, layers: [{ ...gif, t: { ...gif.t, scaleX: 640 / 480, scaleY: 640 / 480 } }, words, words2, box, sticker] };
  await prepare_doc_media(doc, urlOf);
  await export_studio_doc(doc, urlOf, {});
  const finished: ImageData[] = [];
  for (let i = 0; i < 100; i++) {
    const f = make_surface(640, 360);
    draw_studio_doc(context_2d(f), doc, { scale: 1, time: i * 40 });
    finished.push(context_2d(f).getImageData(0, 0, 640, 360));
  }
  await bare(bytes, finished);
  const t0 = performance.now();
  await bare(bytes, finished);
  const bareMs = performance.now() - t0;
  const t1 = performance.now();
  const out = await export_studio_doc(doc, urlOf, {});
  const exportMs = performance.now() - t1;

  return { bareMs: Math.round(bareMs), exportMs: Math.round(exportMs), frames: out.ext, ratio: +(exportMs / bareMs).toFixed(2) };
}

async function drag_bench() {
  let doc: StudioDoc = new_studio_doc(1080, 1080);
  const pic = sticker_url();
  const layers: StudioLayer[] = [];
  for (let i = 0; i < 20; i++) {
    const at = { x: 100 + (i % 5) * 200, y: 100 + Math.floor(i / 5) * 220 };
    if (i % 4 === 0) layers.push({ ...image_layer_from_meme(meme(pic, 'image', 200, 200, 'image/png'), doc, at), adjust: { brightness: 110, contrast: 120, saturate: 150, hue: 20, blur: 2, grayscale: 0, sepia: 10, invert: 0, pixelate: 0 } });
    else if (i % 4 === 1) layers.push(text_layer(doc, 'classic', `LAYER ${i}`, at, { size: 0.05 }));
    else layers.push(shape_layer(doc, i % 4 === 2 ? 'ellipse' : 'rect', { x: at.x - 60, y: at.y - 40, w: 120, h: 80 }));
  }
  doc = { ...doc, layers };
  await prepare_doc_media(doc, urlOf);
  const view = document.createElement('canvas');
  view.width = view.height = 1080;
  const ctx = view.getContext('2d')!;
  draw_studio_doc(ctx, doc, { scale: 1, time: 0, showPanels: true });
  const moving = layers[5].id;
  // Baseline: each layer drawn once onto a surface of its own box, then only composited.
  const tiles = doc.layers.map((l) => {
    const c = layer_corners(l, doc, canvas_measure);
    const x0 = Math.floor(Math.min(...c.map((p) => p.x))) - 8, y0 = Math.floor(Math.min(...c.map((p) => p.y))) - 8;
    const x1 = Math.ceil(Math.max(...c.map((p) => p.x))) + 8, y1 = Math.ceil(Math.max(...c.map((p) => p.y))) + 8;
    const s = make_surface(x1 - x0, y1 - y0);
    draw_studio_doc(context_2d(s), { ...doc, background: null, width: x1 - x0 + 2000, height: y1 - y0 + 2000, layers: [l] }, { scale: 1, ox: -x0, oy: -y0, time: 0 });
    return { s, x0, y0 };
  });
  // Each sample is 8 moves, so engines with a coarse clock (WebKitGTK: 1 ms) still measure; a
  // sample of the redraw and one of the baseline alternate, 40 of each.
  const BATCH = 8;
  const times: number[] = [], plain: number[] = [];
  for (let i = 0; i < 40; i++) {
    let t0 = performance.now();
    for (let k = 0; k < BATCH; k++) {
      doc = update_layer(doc, moving, (l) => ({ ...l, t: { ...l.t, x: l.t.x + 1, y: l.t.y + 0.5 } }));
      draw_studio_doc(ctx, doc, { scale: 1, time: 0, showPanels: true });
      ctx.getImageData(0, 0, 1, 1);
    }
    times.push((performance.now() - t0) / BATCH);
    t0 = performance.now();
    for (let k = 0; k < BATCH; k++) {
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.fillStyle = '#ffffff';
      ctx.fillRect(0, 0, 1080, 1080);
      for (const t of tiles) ctx.drawImage(t.s, t.x0 + (k % 2), t.y0);
      ctx.getImageData(0, 0, 1, 1);
    }
    plain.push((performance.now() - t0) / BATCH);
  }
  const min = (a: number[]) => Math.min(...a);
  return { medianMs: +median(times).toFixed(2), minMs: +min(times).toFixed(2), p95Ms: +p95(times).toFixed(2), plainMedianMs: +median(plain).toFixed(2), plainMinMs: +min(plain).toFixed(2), plainP95Ms: +p95(plain).toFixed(2), ratio: +(median(times) / median(plain)).toFixed(2), minRatio: +(min(times) / min(plain)).toFixed(2), p95Ratio: +(p95(times) / p95(plain)).toFixed(2) };
}

/** Bytes reachable from a value, each object and string counted once (a deterministic stand-in for the heap). */
function retained(root: unknown): number {
  const objects = new Set<object>(), strings = new Set<string>();
  let bytes = 0;
  const walk = (v: unknown) => {
    if (typeof v === 'string') { if (!strings.has(v)) { strings.add(v); bytes += 16 + v.length; } return; }
    if (typeof v !== 'object' || v === null || objects.has(v)) { bytes += 8; return; }
    objects.add(v);
    const entries = Array.isArray(v) ? v : Object.values(v);
    bytes += 16 + 8 * entries.length;
    for (const x of entries) walk(x);
  };
  walk(root);
  return bytes;
}

function big_png(n: number, salt: number): string {
  // A stand-in for a 2048² drawing's data URL: its size, not its content, is what is measured.
  const s = 'data:image/png;base64,' + String(salt).padEnd(n, 'A');
  // Hashing flattens the string now, so the heap holds its full size from the start.
  new Set([s]);
  return s;
}

async function heap_bench() {
  let doc: StudioDoc = new_studio_doc(2048, 2048);
  const layers: StudioLayer[] = [];
  for (let i = 0; i < 48; i++) layers.push(shape_layer(doc, 'rect', { x: i * 10, y: i * 10, w: 100, h: 100 }));
  const draw = (salt: number): PaintLayer => ({ id: ('lpaint' + salt) as PaintLayer['id'], name: 'Drawing', visible: true, locked: false, opacity: 1, blend: 'source-over', t: { x: 1024, y: 1024, scaleX: 1, scaleY: 1, rotation: 0 }, kind: 'paint', data: big_png(6_000_000, salt) });
  doc = { ...doc, layers: [...layers, draw(1), draw(2)] };
  const page = retained(doc);
  let h = H.history_init(doc);
  for (let i = 0; i < 151; i++) {
    const id = doc.layers[i % 48].id;
    h = H.change(h, (d) => update_layer(d, id, (l) => ({ ...l, t: { ...l.t, x: l.t.x + 1 } })));
  }
  const kept = retained(h);
  // 300 strokes, each a new drawing: the history keeps at most its byte bound of them.
  for (let i = 0; i < 300; i++) {
    const salt = 1000 + i;
    h = H.change(h, (d) => ({ ...d, layers: [...d.layers.slice(0, -1), { ...(d.layers[d.layers.length - 1] as PaintLayer), data: big_png(1_000_000, salt) }] }));
  }
  const own = new Set<string>(), live = new Set<string>();
  for (const l of h.doc.layers) if (l.kind === 'paint' && l.data) live.add(l.data);
  for (const d of h.undo) for (const l of d.layers) if (l.kind === 'paint' && l.data && !live.has(l.data)) own.add(l.data);
  let ownBytes = 0;
  for (const s of own) ownBytes += s.length;
  void h;
  return { pageBytes: page, afterMovesBytes: kept, ratio: +(kept / page).toFixed(2), strokesKept: h.undo.length, strokeBytes: ownBytes, bound: H.HISTORY_BYTES, withinBound: ownBytes <= H.HISTORY_BYTES };
}

async function run() {
  await wait_for_fonts();
  return { export: await export_bench(), drag: await drag_bench(), heap: await heap_bench() };
}

(window as unknown as { benchResult: Promise<unknown> }).benchResult = run();
