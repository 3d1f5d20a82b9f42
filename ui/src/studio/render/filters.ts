// The picture adjustments (brightness … invert) as the web view's canvas `filter` where it has
// one, else as colour matrices with the CSS filter formulas and a stack blur (WebKitGTK has no
// canvas filter). The support test draws: a grey filter must turn a red pixel grey.
import { imageDataRGBA } from 'stackblur-canvas';
import { context_2d, make_surface, pixel_context, type Surface } from '../../media/surfaces';
import type { Adjust } from '../doc/types';

let native: boolean | null = null;

export function canvas_filter_works(): boolean {
  if (native === null) {
    try {
      const s = make_surface(2, 2);
      const ctx = pixel_context(s);
      if (!('filter' in ctx)) return (native = false);
      ctx.filter = 'grayscale(100%)';
      ctx.fillStyle = '#ff0000';
      ctx.fillRect(0, 0, 2, 2);
      const d = ctx.getImageData(0, 0, 1, 1).data;
      native = Math.abs(d[0] - d[1]) < 8;
    } catch {
      native = false;
    }
  }
  return native;
}

/** For tests: force the fallback or the native path. */
export function force_canvas_filter(v: boolean | null): void {
  native = v;
}

/** The adjustments as a CSS filter list, values off their default only, in the fixed order. */
export function css_filter(a: Partial<Adjust>, blurPx: number): string {
  const f: string[] = [];
  if (a.brightness !== undefined && a.brightness !== 100) f.push(`brightness(${a.brightness}%)`);
  if (a.contrast !== undefined && a.contrast !== 100) f.push(`contrast(${a.contrast}%)`);
  if (a.saturate !== undefined && a.saturate !== 100) f.push(`saturate(${a.saturate}%)`);
  if (a.hue) f.push(`hue-rotate(${a.hue}deg)`);
  if (blurPx > 0) f.push(`blur(${blurPx}px)`);
  if (a.grayscale) f.push(`grayscale(${a.grayscale}%)`);
  if (a.sepia) f.push(`sepia(${a.sepia}%)`);
  if (a.invert) f.push(`invert(${a.invert}%)`);
  return f.join(' ') || 'none';
}

/** A 4 × 5 matrix (row-major, offsets in 0..1) acting on RGBA. */
type M = number[];
const rgb = (m: number[], off = 0): M => [m[0], m[1], m[2], 0, off, m[3], m[4], m[5], 0, off, m[6], m[7], m[8], 0, off, 0, 0, 0, 1, 0];

// The colour matrices that CSS filter functions stand for, so the fallback matches the browser's own filter.
const brightness = (v: number) => rgb([v, 0, 0, 0, v, 0, 0, 0, v]);
const contrast = (v: number) => rgb([v, 0, 0, 0, v, 0, 0, 0, v], (1 - v) / 2);
function saturate(s: number): M {
  return rgb([
    0.213 + 0.787 * s, 0.715 - 0.715 * s, 0.072 - 0.072 * s,
    0.213 - 0.213 * s, 0.715 + 0.285 * s, 0.072 - 0.072 * s,
    0.213 - 0.213 * s, 0.715 - 0.715 * s, 0.072 + 0.928 * s,
  ]);
}
function hue(deg: number): M {
  const a = (deg * Math.PI) / 180, c = Math.cos(a), s = Math.sin(a);
  return rgb([
    0.213 + c * 0.787 - s * 0.213, 0.715 - c * 0.715 - s * 0.715, 0.072 - c * 0.072 + s * 0.928,
    0.213 - c * 0.213 + s * 0.143, 0.715 + c * 0.285 + s * 0.14, 0.072 - c * 0.072 - s * 0.283,
    0.213 - c * 0.213 - s * 0.787, 0.715 - c * 0.715 + s * 0.715, 0.072 + c * 0.928 + s * 0.072,
  ]);
}
function grayscale(v: number): M {
  const a = 1 - v;
  return rgb([
    0.2126 + 0.7874 * a, 0.7152 - 0.7152 * a, 0.0722 - 0.0722 * a,
    0.2126 - 0.2126 * a, 0.7152 + 0.2848 * a, 0.0722 - 0.0722 * a,
    0.2126 - 0.2126 * a, 0.7152 - 0.7152 * a, 0.0722 + 0.9278 * a,
  ]);
}
function sepia(v: number): M {
  const a = 1 - v;
  return rgb([
    0.393 + 0.607 * a, 0.769 - 0.769 * a, 0.189 - 0.189 * a,
    0.349 - 0.349 * a, 0.686 + 0.314 * a, 0.168 - 0.168 * a,
    0.272 - 0.272 * a, 0.534 - 0.534 * a, 0.131 + 0.869 * a,
  ]);
}
const invert = (v: number) => rgb([1 - 2 * v, 0, 0, 0, 1 - 2 * v, 0, 0, 0, 1 - 2 * v], v);

function apply_matrix(px: Uint8ClampedArray, m: M): void {
  const o4 = m[4] * 255, o9 = m[9] * 255, o14 = m[14] * 255;
  for (let i = 0; i < px.length; i += 4) {
    const a = px[i + 3];
    if (a === 0) continue;
    // Canvas pixels read back straight (not premultiplied), as the filters expect.
    const r = px[i], g = px[i + 1], b = px[i + 2];
    px[i] = m[0] * r + m[1] * g + m[2] * b + o4;
    px[i + 1] = m[5] * r + m[6] * g + m[7] * b + o9;
    px[i + 2] = m[10] * r + m[11] * g + m[12] * b + o14;
  }
}

/** Applies the adjustments in CSS order, each function clamped as CSS does, the blur between. */
function fallback(px: ImageData, a: Partial<Adjust>, blurPx: number): void {
  const pre: M[] = [], post: M[] = [];
  if (a.brightness !== undefined && a.brightness !== 100) pre.push(brightness(a.brightness / 100));
  if (a.contrast !== undefined && a.contrast !== 100) pre.push(contrast(a.contrast / 100));
  if (a.saturate !== undefined && a.saturate !== 100) pre.push(saturate(a.saturate / 100));
  if (a.hue) pre.push(hue(a.hue));
  if (a.grayscale) post.push(grayscale(Math.min(1, a.grayscale / 100)));
  if (a.sepia) post.push(sepia(Math.min(1, a.sepia / 100)));
  if (a.invert) post.push(invert(Math.min(1, a.invert / 100)));
  // Each CSS function clamps its result; applying them one at a time keeps that.
  for (const m of pre) apply_matrix(px.data, m);
  if (blurPx > 0) imageDataRGBA(px, 0, 0, px.width, px.height, Math.max(1, Math.round(blurPx * 2)));
  for (const m of post) apply_matrix(px.data, m);
}

/** A new surface: `src` drawn through the adjustments (blur in the source's pixels). */
export function filtered(src: CanvasImageSource, w: number, h: number, a: Partial<Adjust>, blurPx: number, useNative = canvas_filter_works()): Surface {
  const out = make_surface(w, h);
  const f = css_filter(a, blurPx);
  if (f === 'none') {
    context_2d(out).drawImage(src, 0, 0, w, h);
    return out;
  }
  if (useNative) {
    const ctx = context_2d(out);
    ctx.filter = f;
    ctx.drawImage(src, 0, 0, w, h);
    ctx.filter = 'none';
    return out;
  }
  const ctx = pixel_context(out);
  ctx.drawImage(src, 0, 0, w, h);
  const px = ctx.getImageData(0, 0, out.width, out.height);
  fallback(px, a, blurPx);
  ctx.putImageData(px, 0, 0);
  return out;
}
