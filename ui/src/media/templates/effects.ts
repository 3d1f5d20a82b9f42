// Outlines, shadows and glows around whatever is drawn on a surface (words, stickers, Studio
// pictures). Outlines come from an exact Euclidean distance field, so a wide outline stays round
// at corners; shadows and glows use the 2D context's own shadow blur, which WebKitGTK has (it
// lacks `ctx.filter`).
import { context_2d, make_surface, type Ctx2D, type Surface } from '../surfaces';
import type { Effect } from './template';

const INF = 1e20;

/**
 * One-dimensional squared distance transform (lower envelope of parabolas) of f[0..n) into d;
 * v and z are scratch of n and n + 1.
 */
function edt_1d(f: Float64Array, n: number, d: Float64Array, v: Int32Array, z: Float64Array): void {
  let k = 0;
  v[0] = 0;
  z[0] = -INF;
  z[1] = INF;
  for (let q = 1; q < n; q++) {
    let s = ((f[q] + q * q) - (f[v[k]] + v[k] * v[k])) / (2 * q - 2 * v[k]);
    while (s <= z[k]) {
      k--;
      s = ((f[q] + q * q) - (f[v[k]] + v[k] * v[k])) / (2 * q - 2 * v[k]);
    }
    k++;
    v[k] = q;
    z[k] = s;
    z[k + 1] = INF;
  }
  k = 0;
  for (let q = 0; q < n; q++) {
    while (z[k + 1] < q) k++;
    const dq = q - v[k];
    d[q] = dq * dq + f[v[k]];
  }
}

/**
 * Exact Euclidean distance (in pixels) from each pixel to the nearest pixel whose alpha is at
 * least 128; INF everywhere when there is none. Columns first, then rows.
 */
export function distance_field(alpha: (i: number) => number, w: number, h: number): Float64Array {
  const g = new Float64Array(w * h);
  for (let i = 0; i < w * h; i++) g[i] = alpha(i) >= 128 ? 0 : INF;
  const n = Math.max(w, h);
  const f = new Float64Array(n), d = new Float64Array(n), v = new Int32Array(n), z = new Float64Array(n + 1);
  for (let x = 0; x < w; x++) {
    for (let y = 0; y < h; y++) f[y] = g[y * w + x];
    edt_1d(f, h, d, v, z);
    for (let y = 0; y < h; y++) g[y * w + x] = d[y];
  }
  for (let y = 0; y < h; y++) {
    const row = y * w;
    for (let x = 0; x < w; x++) f[x] = g[row + x];
    edt_1d(f, w, d, v, z);
    for (let x = 0; x < w; x++) g[row + x] = d[x] >= INF ? INF : Math.sqrt(d[x]);
  }
  return g;
}

/** Whole pixels of room an effect list needs on every side of what it surrounds. */
export function effect_padding(effects: Effect[]): number {
  let m = 0;
  for (const e of effects) {
    switch (e.kind) {
      case 'outline': m = Math.max(m, e.width); break;
      case 'shadow': m = Math.max(m, Math.hypot(e.dx, e.dy) + e.blur); break;
      case 'glow': m = Math.max(m, e.radius); break;
    }
  }
  return Math.ceil(m) + 2;
}

const colourCache = new Map<string, [number, number, number, number]>();

/** A CSS colour as RGBA bytes, found by painting it on one pixel (cached per colour text). */
export function colour_rgba(css: string): [number, number, number, number] {
  const hit = colourCache.get(css);
  if (hit) return hit;
  const s = make_surface(1, 1);
  const ctx = context_2d(s);
  ctx.clearRect(0, 0, 1, 1);
  ctx.fillStyle = '#000000';
  ctx.fillStyle = css;
  ctx.fillRect(0, 0, 1, 1);
  const p = ctx.getImageData(0, 0, 1, 1).data;
  const out: [number, number, number, number] = [p[0], p[1], p[2], p[3]];
  if (colourCache.size > 256) colourCache.clear();
  colourCache.set(css, out);
  return out;
}

/** Where the outlines are computed: the opaque pixels' box grown by the widest outline. */
interface OutlineField { x: number; y: number; w: number; h: number; dist: Float64Array }

function outline_field(src: Surface, effects: Effect[]): OutlineField | null {
  const W = src.width, H = src.height;
  const a = context_2d(src).getImageData(0, 0, W, H).data;
  let x0 = W, y0 = H, x1 = -1, y1 = -1;
  for (let y = 0; y < H; y++) {
    const row = y * W * 4;
    for (let x = 0; x < W; x++) {
      if (a[row + x * 4 + 3] >= 128) {
        if (x < x0) x0 = x;
        if (x > x1) x1 = x;
        if (y < y0) y0 = y;
        if (y > y1) y1 = y;
      }
    }
  }
  if (x1 < 0) return null;
  // Pixels farther than the widest outline get no colour, so the field stops there.
  const m = Math.ceil(effects.reduce((v, e) => (e.kind === 'outline' ? Math.max(v, e.width) : v), 0)) + 2;
  const x = Math.max(0, x0 - m), y = Math.max(0, y0 - m);
  const w = Math.min(W - 1, x1 + m) - x + 1, h = Math.min(H - 1, y1 + m) - y + 1;
  const dist = distance_field((i) => a[((y + Math.floor(i / w)) * W + x + (i % w)) * 4 + 3], w, h);
  return { x, y, w, h, dist };
}

function draw_outline(ctx: Ctx2D, f: OutlineField, width: number, color: string): void {
  if (!(width > 0)) return;
  const [r, g, b, a] = colour_rgba(color);
  const { w, h, dist } = f;
  const img = ctx.createImageData(w, h);
  const px = img.data;
  const edge = width + 0.5;
  for (let i = 0; i < w * h; i++) {
    const o = edge - dist[i];
    if (o <= 0) continue;
    const j = i * 4;
    px[j] = r;
    px[j + 1] = g;
    px[j + 2] = b;
    px[j + 3] = Math.round(a * Math.min(1, o));
  }
  const layer = make_surface(w, h);
  context_2d(layer).putImageData(img, 0, 0);
  ctx.drawImage(layer, f.x, f.y);
}

/**
 * The surface with its effects drawn under it, in list order (the first lowest), on a new
 * surface of the same size; the surface itself when there are none.
 */
export function apply_effects(src: Surface, effects: Effect[]): Surface {
  if (effects.length === 0) return src;
  const w = src.width, h = src.height;
  const out = make_surface(w, h);
  const ctx = context_2d(out);
  let field: OutlineField | null | undefined;
  for (const e of effects) {
    ctx.save();
    switch (e.kind) {
      case 'outline': {
        if (!(e.width > 0)) break;
        if (field === undefined) field = outline_field(src, effects);
        if (field) draw_outline(ctx, field, e.width, e.color);
        break;
      }
      case 'shadow':
        ctx.shadowColor = e.color;
        ctx.shadowBlur = e.blur;
        ctx.shadowOffsetX = e.dx;
        ctx.shadowOffsetY = e.dy;
        ctx.drawImage(src, 0, 0);
        break;
      case 'glow':
        ctx.shadowColor = e.color;
        ctx.shadowBlur = 2 * e.radius;
        ctx.drawImage(src, 0, 0);
        break;
    }
    ctx.restore();
  }
  ctx.drawImage(src, 0, 0);
  return out;
}
