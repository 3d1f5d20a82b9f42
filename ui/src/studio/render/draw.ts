// Drawing a document: a function of the document and a view (scale, time, panels, slots).
// Each layer is drawn in isolation, so one that fails is skipped and logged and the rest of
// the page still draws. Pictures are processed (adjust, pixelate, mask, edge) once per frame and
// values and then only composited, so redrawing on every pointer move stays cheap.
import { apply_effects, effect_padding } from '../../media/templates/effects';
import { context_2d, make_surface, type Ctx2D, type Surface } from '../../media/surfaces';
import { DEFAULT_ADJUST } from '../doc/constructors';
import { scale_effects, sticker_edges } from '../doc/text_api';
import { frame_index } from '../doc/timing';
import type { Adjust, ImageLayer, LayerId, PaintLayer, ShapeLayer, StudioDoc, StudioLayer, TextLayer } from '../doc/types';
import { filtered } from './filters';
import { data_image_now, load_data_image } from './images';
import { CostCache } from './lru';
import { load_media, media_now, media_width_for, type UrlOf } from './media';
import { drawn_block } from './text_cache';

export interface DrawView {
  scale: number;
  /** Where the page's corner is on the surface, in surface pixels (0, 0 unless in a viewport). */
  ox?: number;
  oy?: number;
  time: number;
  showPanels?: boolean;
  hideSlots?: boolean;
  skip?: LayerId | null;
}

const RAD = Math.PI / 180;

/** Loads every picture, drawing and mask of the document. Rejects with the first loader error. */
export async function prepare_doc_media(doc: StudioDoc, urlOf: UrlOf): Promise<void> {
  const jobs: Promise<unknown>[] = [];
  for (const l of doc.layers) {
    if (l.kind === 'image') {
      if (l.path) jobs.push(load_media(l, urlOf, media_width_for(l, doc)));
      if (l.mask) jobs.push(load_data_image(l.mask));
    } else if (l.kind === 'paint' && l.data) jobs.push(load_data_image(l.data));
  }
  const results = await Promise.allSettled(jobs);
  const bad = results.find((r): r is PromiseRejectedResult => r.status === 'rejected');
  if (bad) throw bad.reason instanceof Error ? bad.reason : new Error(String(bad.reason));
}

/** The frame delays of a layer's media when decoded (for the document's timing). */
export function delays_of(l: ImageLayer): number[] | null {
  return media_now(l.path)?.delays ?? null;
}

/** Surfaces being painted right now: a drawing's canvas, or a picture's mask, by layer. */
const live = new Map<LayerId, Surface>();
export function set_live_surface(id: LayerId, s: Surface | null): void {
  if (s) live.set(id, s);
  else live.delete(id);
}

const adjust_key = (a: Adjust) => (Object.keys(DEFAULT_ADJUST) as (keyof Adjust)[]).map((k) => a[k]).join(',');
const adjusted = (a: Adjust) => (Object.keys(DEFAULT_ADJUST) as (keyof Adjust)[]).some((k) => a[k] !== DEFAULT_ADJUST[k]);

/** Processed pictures: (path, frame, adjust, mask, edge) → surface with its padding. */
const processed = new CostCache<string, { s: Surface; pad: number }>(384 * 1024 * 1024, Infinity, (e) => { e.s.width = 0; e.s.height = 0; });

function picture_surface(l: ImageLayer, time: number): { s: CanvasImageSource; pad: number; w: number; h: number } | null {
  const m = media_now(l.path);
  if (!m || !m.frames.length) return null;
  const fi = frame_index(m.delays, time);
  const src = m.frames[fi];
  const needs = adjusted(l.adjust) || !!l.mask || !!l.edge || live.has(l.id);
  if (!needs) return { s: src, pad: 0, w: m.width, h: m.height };
  const liveMask = live.get(l.id);
  if (liveMask) return { ...process(src, m.width, m.height, l, liveMask), w: m.width, h: m.height };
  const mask = l.mask ? data_image_now(l.mask) : undefined;
  // A mask still decoding: the layer waits for it (the editor draws again once media are in).
  if (l.mask && !mask) return null;
  const key = `${l.path}\u0000${m.width}\u0000${fi}\u0000${adjust_key(l.adjust)}\u0000${l.edge ?? ''}\u0000${l.mask ?? ''}`;
  let e = processed.get(key);
  if (!e) {
    e = process(src, m.width, m.height, l, mask);
    processed.set(key, e, e.s.width * e.s.height * 4);
  }
  return { s: e.s, pad: e.pad, w: m.width, h: m.height };
}

function process(src: Surface, w: number, h: number, l: ImageLayer, mask: CanvasImageSource | undefined): { s: Surface; pad: number } {
  const a = l.adjust;
  // Blur is in the layer's natural pixels; the decoded frame may be smaller.
  const blur = a.blur * (w / Math.max(1, l.w));
  let s: Surface = filtered(src, w, h, a, blur);
  if (a.pixelate > 0) {
    const dw = Math.max(4, Math.round(l.w / (2 + a.pixelate)));
    const dh = Math.max(1, Math.round((dw * h) / w));
    const small = make_surface(dw, dh);
    context_2d(small).drawImage(s, 0, 0, dw, dh);
    const big = make_surface(w, h);
    const bc = context_2d(big);
    bc.imageSmoothingEnabled = false;
    bc.drawImage(small, 0, 0, w, h);
    s = big;
  }
  if (mask) {
    const ctx = context_2d(s === src ? (s = copy(src, w, h)) : s);
    ctx.globalCompositeOperation = 'destination-in';
    ctx.drawImage(mask, 0, 0, w, h);
    ctx.globalCompositeOperation = 'source-over';
  }
  if (l.edge && sticker_edges[l.edge]?.length) {
    const fx = scale_effects(sticker_edges[l.edge], Math.max(w, 1) / 512);
    const pad = effect_padding(fx);
    const big = make_surface(w + 2 * pad, h + 2 * pad);
    context_2d(big).drawImage(s, pad, pad);
    return { s: apply_effects(big, fx), pad };
  }
  return { s: s === src ? copy(src, w, h) : s, pad: 0 };
}

function copy(src: Surface, w: number, h: number): Surface {
  const c = make_surface(w, h);
  context_2d(c).drawImage(src, 0, 0);
  return c;
}

function draw_image(ctx: Ctx2D, l: ImageLayer, v: DrawView): void {
  if (!l.path) {
    if (!v.showPanels || !l.frame) return;
    const f = l.frame;
    const k = v.scale;
    base(ctx, v);
    ctx.fillStyle = 'rgba(125,125,118,.12)';
    ctx.fillRect(f.x, f.y, f.w, f.h);
    ctx.setLineDash([12 / k, 8 / k]);
    ctx.lineWidth = 2 / k;
    ctx.strokeStyle = 'rgba(125,125,118,.8)';
    ctx.strokeRect(f.x + 1, f.y + 1, f.w - 2, f.h - 2);
    ctx.setLineDash([]);
    ctx.fillStyle = 'rgba(125,125,118,.95)';
    ctx.font = `600 ${Math.max(14, f.w / 18)}px "DM Sans"`;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillText('Drop a meme here', f.x + f.w / 2, f.y + f.h / 2);
    return;
  }
  const p = picture_surface(l, v.time);
  if (!p) return;
  transform(ctx, l, v);
  ctx.scale(l.flipX ? -1 : 1, l.flipY ? -1 : 1);
  // The decoded frame is drawn at the layer's natural size; the edge's padding in proportion.
  const kx = l.w / p.w, ky = l.h / p.h;
  ctx.drawImage(p.s, -l.w / 2 - p.pad * kx, -l.h / 2 - p.pad * ky, l.w + 2 * p.pad * kx, l.h + 2 * p.pad * ky);
}

function base(ctx: Ctx2D, v: DrawView): void {
  ctx.setTransform(v.scale, 0, 0, v.scale, v.ox ?? 0, v.oy ?? 0);
}

function transform(ctx: Ctx2D, l: StudioLayer, v: DrawView): void {
  base(ctx, v);
  ctx.translate(l.t.x, l.t.y);
  ctx.rotate(l.t.rotation * RAD);
  ctx.scale(l.t.scaleX, l.t.scaleY);
}

function draw_text(ctx: Ctx2D, l: TextLayer, doc: StudioDoc, v: DrawView): void {
  if (v.hideSlots && l.slot) return;
  const r = drawn_block(l.style, l.text, doc.width, doc.height);
  if (!r) return;
  transform(ctx, l, v);
  ctx.drawImage(r.surface, -r.half, -r.half, r.half * 2, r.half * 2);
}

function draw_shape(ctx: Ctx2D, l: ShapeLayer, v: DrawView): void {
  transform(ctx, l, v);
  const w = l.w, h = l.h;
  ctx.beginPath();
  if (l.shape === 'rect') {
    const aw = Math.abs(w), ah = Math.abs(h);
    const r = Math.max(0, Math.min(l.radius, aw / 2, ah / 2));
    ctx.roundRect(-aw / 2, -ah / 2, aw, ah, r);
  } else if (l.shape === 'ellipse') {
    ctx.ellipse(0, 0, Math.abs(w) / 2, Math.abs(h) / 2, 0, 0, Math.PI * 2);
  } else {
    ctx.moveTo(-w / 2, -h / 2);
    ctx.lineTo(w / 2, h / 2);
    if (l.shape === 'arrow') {
      const len = Math.min(Math.hypot(w, h) * 0.35, Math.max(l.strokeWidth * 4, 24));
      const a = Math.atan2(h, w);
      for (const s of [-0.45, 0.45]) {
        ctx.moveTo(w / 2, h / 2);
        ctx.lineTo(w / 2 - Math.cos(a + s) * len, h / 2 - Math.sin(a + s) * len);
      }
    }
  }
  if (l.fill && (l.shape === 'rect' || l.shape === 'ellipse')) {
    ctx.fillStyle = l.fill;
    ctx.fill();
  }
  if (l.stroke && l.strokeWidth > 0) {
    ctx.strokeStyle = l.stroke;
    ctx.lineWidth = l.strokeWidth / Math.max(0.01, Math.abs(l.t.scaleX));
    ctx.lineCap = 'round';
    ctx.lineJoin = 'round';
    ctx.stroke();
  }
}

/** A drawing at its own pixel size centred on its layer, so crops and resizes carry it along. */
function draw_paint(ctx: Ctx2D, l: PaintLayer, v: DrawView): void {
  const s = live.get(l.id);
  if (s) {
    transform(ctx, l, v);
    ctx.drawImage(s, -s.width / 2, -s.height / 2);
    return;
  }
  if (!l.data) return;
  const img = data_image_now(l.data);
  if (!img) return;
  transform(ctx, l, v);
  ctx.drawImage(img, -img.naturalWidth / 2, -img.naturalHeight / 2);
}

export function draw_layer(ctx: Ctx2D, l: StudioLayer, doc: StudioDoc, v: DrawView): void {
  switch (l.kind) {
    case 'image': return draw_image(ctx, l, v);
    case 'text': return draw_text(ctx, l, doc, v);
    case 'shape': return draw_shape(ctx, l, v);
    case 'paint': return draw_paint(ctx, l, v);
  }
}

const reported = new Set<string>();

/**
 * Layers drawn once onto a surface of their own box at the view's scale, then only blitted: a
 * redraw while one layer is dragged re-renders that layer alone. Keyed by the layer object (an
 * edit makes a new one) and checked against the view; moving media and live strokes are drawn
 * directly.
 */
interface Tile { s: Surface; x: number; y: number; scale: number; fx: number; fy: number; W: number; H: number }
const tiles = new CostCache<StudioLayer, Tile>(192 * 1024 * 1024, Infinity, (t) => { t.s.width = 0; t.s.height = 0; });
const TILE_MAX = 4096;

/** Half the width and height a layer draws, in its own coordinates; null when it cannot be tiled. */
function extent(l: StudioLayer, doc: StudioDoc): [number, number] | null {
  if (live.has(l.id)) return null;
  switch (l.kind) {
    case 'image': {
      const m = media_now(l.path);
      if (!l.path || !m || m.frames.length !== 1) return null;
      const p = picture_surface(l, 0);
      if (!p) return null;
      return [l.w / 2 + (p.pad * l.w) / p.w, l.h / 2 + (p.pad * l.h) / p.h];
    }
    case 'text': {
      const r = drawn_block(l.style, l.text, doc.width, doc.height);
      return r ? [r.half, r.half] : null;
    }
    case 'shape': {
      const sw = l.strokeWidth / Math.max(0.01, Math.abs(l.t.scaleX));
      const head = l.shape === 'arrow' ? Math.max(l.strokeWidth * 4, 24) / Math.max(0.01, Math.abs(l.t.scaleX)) : 0;
      return [Math.abs(l.w) / 2 + sw + head, Math.abs(l.h) / 2 + sw + head];
    }
    case 'paint': {
      const img = data_image_now(l.data);
      return img ? [img.naturalWidth / 2, img.naturalHeight / 2] : null;
    }
  }
}

/** Layers seen in one draw: a layer is tiled from its second draw, so the one being dragged (new each move) is drawn directly. */
const seen = new WeakSet<StudioLayer>();

/** A tile, or null when the layer is drawn directly (making it failed: drawn directly, so the failure is reported there). */
function tile_of_quiet(l: StudioLayer, doc: StudioDoc, v: DrawView): Tile | null {
  try { return tile_of(l, doc, v); } catch { return null; }
}

/** The whole device pixels a layer covers, relative to the page's whole-pixel corner, with 2 to spare. */
function device_box(l: StudioLayer, e: [number, number], v: DrawView, fx: number, fy: number): { x0: number; y0: number; x1: number; y1: number } {
  const a = l.t.rotation * RAD, c = Math.cos(a), s = Math.sin(a);
  let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
  for (const [sx, sy] of [[-1, -1], [1, -1], [1, 1], [-1, 1]]) {
    const lx = sx * e[0] * l.t.scaleX, ly = sy * e[1] * l.t.scaleY;
    const px = (l.t.x + lx * c - ly * s) * v.scale + fx, py = (l.t.y + lx * s + ly * c) * v.scale + fy;
    x0 = Math.min(x0, px); x1 = Math.max(x1, px); y0 = Math.min(y0, py); y1 = Math.max(y1, py);
  }
  return { x0: Math.floor(x0) - 2, y0: Math.floor(y0) - 2, x1: Math.ceil(x1) + 2, y1: Math.ceil(y1) + 2 };
}

/**
 * Tiles of layers being dragged: a drag makes a new layer object on every move, with only its
 * position changed, so these are found by the layer's content and the position's fraction of a
 * device pixel (a move by whole device pixels, as a pointer moves at a whole pixel ratio, blits
 * the same tile further along). Kept apart from `tiles`, a few at a time.
 */
interface MovedTile extends Tile { px: number; py: number }
const moved = new CostCache<string, MovedTile>(64 * 1024 * 1024, 8, (t) => { t.s.width = 0; t.s.height = 0; });
/** The content of the layer drawn directly last, unseen before: the next move of it gets a moved tile. */
let last_direct: string | null = null;

// Long texts (a mask's or a drawing's data URL) stand in the key by a number: a string's hash is
// kept by the string itself, so finding the same one again costs nothing, where copying it into
// every move's key would cost its length.
const long_texts = new Map<string, number>();
/** Numbers are never given twice, so a forgotten text never matches another's tile. */
let text_no = 0;
const short = (_k: string, v: unknown) => {
  if (typeof v !== 'string' || v.length <= 256) return v;
  let n = long_texts.get(v);
  if (n === undefined) {
    if (long_texts.size >= 64) long_texts.clear();
    n = ++text_no;
    long_texts.set(v, n);
  }
  return `#${n}:${v.length}`;
};
const content_key = (l: StudioLayer) => JSON.stringify({ ...l, t: { ...l.t, x: 0, y: 0 } }, short);

function moved_tile(l: StudioLayer, doc: StudioDoc, v: DrawView, fx: number, fy: number): Tile | null {
  if (l.kind === 'image' && (l.frame || !media_now(l.path) || media_now(l.path)!.frames.length !== 1)) return null;
  if (l.kind === 'paint' || live.has(l.id)) return null;
  const rx = l.t.x * v.scale + fx, ry = l.t.y * v.scale + fy;
  const phase = (n: number) => (n - Math.floor(n)).toFixed(3);
  const ck = content_key(l);
  const key = `${ck}\u0000${v.scale}\u0000${fx}\u0000${fy}\u0000${doc.width}x${doc.height}\u0000${phase(rx)}\u0000${phase(ry)}`;
  const have = moved.get(key);
  if (have) {
    const dx = Math.round(rx - have.px), dy = Math.round(ry - have.py);
    return { ...have, x: have.x + dx, y: have.y + dy };
  }
  if (last_direct !== ck) { last_direct = ck; return null; }
  const e = extent(l, doc);
  if (!e) return null;
  const { x0, y0, x1, y1 } = device_box(l, e, v, fx, fy);
  const w = x1 - x0, h = y1 - y0;
  if (w > TILE_MAX || h > TILE_MAX || w < 1 || h < 1) return null;
  const surface = make_surface(w, h);
  draw_layer(context_2d(surface), l, doc, { ...v, ox: fx - x0, oy: fy - y0 });
  const t: MovedTile = { s: surface, x: x0, y: y0, scale: v.scale, fx, fy, W: doc.width, H: doc.height, px: rx, py: ry };
  moved.set(key, t, w * h * 4);
  return t;
}

function tile_of(l: StudioLayer, doc: StudioDoc, v: DrawView): Tile | null {
  const ox = v.ox ?? 0, oy = v.oy ?? 0;
  const fx = ox - Math.floor(ox), fy = oy - Math.floor(oy);
  const have = tiles.get(l);
  if (have && have.scale === v.scale && have.fx === fx && have.fy === fy && have.W === doc.width && have.H === doc.height) return have;
  if (!seen.has(l)) { seen.add(l); return moved_tile(l, doc, v, fx, fy); }
  const e = extent(l, doc);
  if (!e) return null;
  const { x0, y0, x1, y1 } = device_box(l, e, v, fx, fy);
  const w = x1 - x0, h = y1 - y0;
  if (w > TILE_MAX || h > TILE_MAX || w < 1 || h < 1) return null;
  const surface = make_surface(w, h);
  draw_layer(context_2d(surface), l, doc, { ...v, ox: fx - x0, oy: fy - y0 });
  // Kept relative to the page's whole-pixel corner, so a pan by whole pixels reuses the tile.
  const t: Tile = { s: surface, x: x0, y: y0, scale: v.scale, fx, fy, W: doc.width, H: doc.height };
  tiles.set(l, t, w * h * 4);
  return t;
}

/** A page colour that covers what was there (an opaque #rrggbb): the page needs no clearing first. */
const opaque = (c: string | null) => !!c && /^#[0-9a-f]{6}$/i.test(c);

export function draw_studio_doc(ctx: Ctx2D, doc: StudioDoc, v: DrawView): void {
  base(ctx, v);
  // Clearing a large page costs as much as compositing its layers; an opaque fill replaces it.
  if (!opaque(doc.background)) ctx.clearRect(0, 0, doc.width, doc.height);
  // The page edge clips only what would cross it: a clip on every blit costs more than the blit.
  const px0 = Math.floor((v.ox ?? 0)), py0 = Math.floor((v.oy ?? 0));
  const pw = doc.width * v.scale, ph = doc.height * v.scale;
  const inside = (t: Tile) => t.x + px0 >= (v.ox ?? 0) && t.y + py0 >= (v.oy ?? 0) && t.x + px0 + t.s.width <= (v.ox ?? 0) + pw && t.y + py0 + t.s.height <= (v.oy ?? 0) + ph;
  const clip_page = () => {
    base(ctx, v);
    ctx.beginPath();
    ctx.rect(0, 0, doc.width, doc.height);
    ctx.clip();
  };
  // A layer drawn directly (the one being dragged) needs the page's clip only when it crosses
  // the page's edge.
  const drawn_inside = (l: StudioLayer) => {
    if (l.kind === 'paint' || (l.kind === 'text' && v.hideSlots && l.slot)) return false;
    let e: [number, number] | null = null;
    try { e = extent(l, doc); } catch { e = null; }
    if (!e) return false;
    const fx = (v.ox ?? 0) - px0, fy = (v.oy ?? 0) - py0;
    const b = device_box(l, e, v, fx, fy);
    return b.x0 + px0 >= (v.ox ?? 0) && b.y0 + py0 >= (v.oy ?? 0) && b.x1 + px0 <= (v.ox ?? 0) + pw && b.y1 + py0 <= (v.oy ?? 0) + ph;
  };
  ctx.save();
  ctx.globalAlpha = 1;
  ctx.globalCompositeOperation = 'source-over';
  if (doc.background) {
    ctx.fillStyle = doc.background;
    ctx.fillRect(0, 0, doc.width, doc.height);
  }
  // State is set only where a layer differs from the plain one (full opacity, source-over, no
  // transform for a tile), and put back only where it was changed: a drag redraws every layer,
  // and each of these sets costs as much as a small blit.
  let identity = false;
  for (const l of doc.layers) {
    if (!l.visible || l.id === v.skip) continue;
    // Only a panel's clip needs the state saved; everything else a layer sets is set again by the next.
    const framed = l.kind === 'image' && !!l.frame;
    const tile = l.kind === 'text' && v.hideSlots && l.slot ? null : tile_of_quiet(l, doc, v);
    const clipped = framed || (tile ? !inside(tile) : !drawn_inside(l));
    const styled = l.opacity !== 1 || l.blend !== 'source-over';
    if (clipped) ctx.save();
    try {
      if (styled) {
        ctx.globalAlpha = l.opacity;
        ctx.globalCompositeOperation = l.blend;
      }
      if (clipped) { clip_page(); identity = false; }
      if (l.kind === 'image' && l.frame) {
        base(ctx, v);
        ctx.beginPath();
        ctx.rect(l.frame.x, l.frame.y, l.frame.w, l.frame.h);
        ctx.clip();
      }
      if (tile) {
        if (!identity) { ctx.setTransform(1, 0, 0, 1, 0, 0); identity = true; }
        ctx.drawImage(tile.s, tile.x + Math.floor(v.ox ?? 0), tile.y + Math.floor(v.oy ?? 0));
      } else { identity = false; draw_layer(ctx, l, doc, v); }
    } catch (e) {
      const key = `${l.id}:${String(e)}`;
      if (!reported.has(key)) {
        reported.add(key);
        console.warn('layer not drawn', l.id, e);
      }
    } finally {
      if (clipped) { ctx.restore(); identity = false; }
      else {
        if (styled) {
          ctx.globalAlpha = 1;
          ctx.globalCompositeOperation = 'source-over';
        }
        if (!tile) ctx.setLineDash([]);
      }
    }
  }
  ctx.restore();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
}

/** Empties the processed-picture cache (the editor closed). */
export function release_processed(): void {
  processed.clear();
  tiles.clear();
  moved.clear();
  long_texts.clear();
  last_direct = null;
}
