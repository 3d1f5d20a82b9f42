// Crop geometry: applying a crop, the aspect presets, dragging handles and new rectangles, and
// the content box found from drawn pixels. Rectangles are in page pixels.
import type { PageRect, StudioDoc } from './types';
import { clamp } from '../../lib/clamp';

export type Handle = 'nw' | 'n' | 'ne' | 'e' | 'se' | 's' | 'sw' | 'w';
export const HANDLES: Handle[] = ['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w'];

/**
 * Width ÷ height. Branded so that a preset (a name) or any other number cannot be passed where
 * a ratio is meant: a preset is turned into one by `preset_ratio` only.
 */
export type AspectRatio = number & { readonly __aspect: unique symbol };
export const aspect = (w: number, h: number): AspectRatio => (w / h) as AspectRatio;

/** The aspect presets, by name. */
export type CropPreset = 'free' | 'original' | '1:1' | '4:5' | '16:9' | '9:16';

export interface CropRatio { preset: CropPreset; label: string; ratio: (original: AspectRatio) => AspectRatio | null }
export const crop_ratios: readonly CropRatio[] = [
  { preset: 'free', label: 'Free', ratio: () => null },
  { preset: 'original', label: 'Original', ratio: (o) => o },
  { preset: '1:1', label: '1:1', ratio: () => aspect(1, 1) },
  { preset: '4:5', label: '4:5', ratio: () => aspect(4, 5) },
  { preset: '16:9', label: '16:9', ratio: () => aspect(16, 9) },
  { preset: '9:16', label: '9:16', ratio: () => aspect(9, 16) },
];

/** The ratio a preset holds the rectangle to (none for Free); `original` is the page's when cropping began. */
export function preset_ratio(preset: CropPreset, original: AspectRatio): AspectRatio | null {
  const r = crop_ratios.find((c) => c.preset === preset);
  return r ? r.ratio(original) : null;
}

const MIN = 8;

/** Moves every layer and panel frame by (dx, dy) and gives the page a new size. */
export function shift_doc(doc: StudioDoc, width: number, height: number, dx: number, dy: number): StudioDoc {
  return {
    ...doc, width, height,
    layers: doc.layers.map((l) => {
      const t = { ...l.t, x: l.t.x + dx, y: l.t.y + dy };
      if (l.kind === 'image' && l.frame) return { ...l, t, frame: { ...l.frame, x: l.frame.x + dx, y: l.frame.y + dy } };
      return { ...l, t };
    }),
  };
}

export function crop_doc(doc: StudioDoc, r: PageRect): StudioDoc {
  const x = Math.round(r.x), y = Math.round(r.y);
  const w = clamp(Math.round(r.w), MIN, 4096), h = clamp(Math.round(r.h), MIN, 4096);
  if (x === 0 && y === 0 && w === doc.width && h === doc.height) return doc;
  return shift_doc(doc, w, h, -x, -y);
}

/** The largest rectangle of the ratio centred in r. */
export function fit_ratio(r: PageRect, ratio: AspectRatio | null): PageRect {
  if (!ratio) return r;
  let w = r.w, h = w / ratio;
  if (h > r.h) { h = r.h; w = h * ratio; }
  return { x: r.x + (r.w - w) / 2, y: r.y + (r.h - h) / 2, w, h };
}

/** Snaps a value to 0 or the page edge within `tol` page pixels. */
function snap(v: number, edge: number, tol: number): number {
  if (Math.abs(v) <= tol) return 0;
  if (Math.abs(v - edge) <= tol) return edge;
  return v;
}

/**
 * The rectangle after dragging a handle by (dx, dy) from its start `r`. `snapTol` is 8 screen
 * pixels in page pixels; snapping applies only without a ratio.
 */
export function drag_handle(r: PageRect, handle: Handle, dx: number, dy: number, ratio: AspectRatio | null, page: { width: number; height: number }, snapTol: number): PageRect {
  let l = r.x, t = r.y, rr = r.x + r.w, b = r.y + r.h;
  const hasW = handle.includes('w'), hasE = handle.includes('e'), hasN = handle.includes('n'), hasS = handle.includes('s');
  if (hasW) l += dx;
  if (hasE) rr += dx;
  if (hasN) t += dy;
  if (hasS) b += dy;
  if (!ratio) {
    if (hasW) l = snap(l, page.width, snapTol);
    if (hasE) rr = snap(rr, page.width, snapTol);
    if (hasN) t = snap(t, page.height, snapTol);
    if (hasS) b = snap(b, page.height, snapTol);
  }
  // A side shorter than the minimum is pushed back from the opposite edge.
  if (rr - l < MIN) { if (hasW) l = rr - MIN; else rr = l + MIN; }
  if (b - t < MIN) { if (hasN) t = b - MIN; else b = t + MIN; }
  let out: PageRect = { x: l, y: t, w: rr - l, h: b - t };
  if (ratio) {
    if (handle === 'n' || handle === 's') {
      const w = Math.max(MIN, out.h * ratio), cx = r.x + r.w / 2;
      out = { ...out, x: cx - w / 2, w };
    } else if (handle === 'e' || handle === 'w') {
      const h = Math.max(MIN, out.w / ratio), cy = r.y + r.h / 2;
      out = { ...out, y: cy - h / 2, h };
    } else {
      const h = Math.max(MIN, out.w / ratio);
      out = hasN ? { ...out, y: b - h, h } : { ...out, h };
    }
  }
  return out;
}

/** A new rectangle dragged from `start` to `end`; with a ratio its height follows the width. */
export function drag_new_rect(start: { x: number; y: number }, end: { x: number; y: number }, ratio: AspectRatio | null): PageRect {
  const w = end.x - start.x;
  const h = ratio ? (Math.sign(end.y - start.y || 1) * Math.abs(w)) / ratio : end.y - start.y;
  const x = Math.min(start.x, start.x + w), y = Math.min(start.y, start.y + h);
  return { x, y, w: Math.max(MIN, Math.abs(w)), h: Math.max(MIN, Math.abs(h)) };
}

/** Sets one side of the crop rectangle; with a ratio the other side follows. */
export function set_crop_side(r: PageRect, side: 'w' | 'h', value: number, ratio: AspectRatio | null): PageRect {
  const v = clamp(Math.round(value) || MIN, MIN, 4096);
  if (side === 'w') return { ...r, w: v, h: ratio ? clamp(Math.round(v / ratio), MIN, 4096) : r.h };
  return { ...r, h: v, w: ratio ? clamp(Math.round(v * ratio), MIN, 4096) : r.w };
}

export function parse_hex(c: string): [number, number, number] | null {
  const m = /^#([0-9a-f]{6})$/i.exec(c.trim());
  if (!m) return null;
  const n = parseInt(m[1], 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

/**
 * The box of content pixels of a drawing made at `factor` of the page: alpha at least 10 and,
 * with a background, a colour at least 30 away from it. Scaled back to page pixels.
 */
export function content_box(px: Uint8ClampedArray, w: number, h: number, factor: number, background: [number, number, number] | null, page: { width: number; height: number }): PageRect | null {
  let x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const i = (y * w + x) * 4;
      if (px[i + 3] < 10) continue;
      if (background && Math.abs(px[i] - background[0]) + Math.abs(px[i + 1] - background[1]) + Math.abs(px[i + 2] - background[2]) < 30) continue;
      if (x < x0) x0 = x;
      if (x > x1) x1 = x;
      if (y < y0) y0 = y;
      if (y > y1) y1 = y;
    }
  }
  if (x1 < 0) return null;
  const l = clamp(Math.floor(x0 / factor), 0, page.width), t = clamp(Math.floor(y0 / factor), 0, page.height);
  const r = clamp(Math.ceil((x1 + 1) / factor), 0, page.width), b = clamp(Math.ceil((y1 + 1) / factor), 0, page.height);
  return { x: l, y: t, w: r - l, h: b - t };
}
