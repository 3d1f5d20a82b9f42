// The sticker maker's planes of one byte a pixel, free of the page: frame capping, smoothing
// cuts over time, clean-up of specks and holes, tightening a rough cut to real edges, lasso
// fills, brush stamps and the edits laid over a cut. Pure functions over typed arrays; the
// heavy ones run in the pixel worker.

export interface Frame { data: Uint8ClampedArray; delay: number }

export const MAX_STICKER_FRAMES = 48;

/** At most 48 frames: frame r stands for source frames floor(r n / 48) .. and carries their delays. */
export function cap_frames<F extends Frame>(frames: F[], cap = MAX_STICKER_FRAMES): F[] {
  const n = frames.length;
  if (n <= cap) return frames;
  const out: F[] = [];
  for (let r = 0; r < cap; r++) {
    const from = Math.floor((r * n) / cap), to = Math.floor(((r + 1) * n) / cap);
    let delay = 0;
    for (let i = from; i < to; i++) delay += frames[i].delay;
    out.push({ ...frames[from], delay });
  }
  return out;
}

/** More than 2 % of the pixels nearly see-through: the picture is its own cut. */
export function has_some_transparency(data: Uint8ClampedArray): boolean {
  const n = data.length >> 2;
  let clear = 0;
  for (let i = 3; i < data.length; i += 4) if (data[i] < 16) clear++;
  return clear > 0.02 * n;
}

export function alpha_plane(data: Uint8ClampedArray): Uint8Array {
  const out = new Uint8Array(data.length >> 2);
  for (let i = 0; i < out.length; i++) out[i] = data[i * 4 + 3];
  return out;
}

/** Each pixel the median of itself in the previous, same and next frame (wrapping round). */
export function smooth_over_time(cuts: Uint8Array[]): Uint8Array[] {
  if (cuts.length < 3) return cuts;
  const n = cuts.length;
  return cuts.map((cur, f) => {
    const a = cuts[(f + n - 1) % n], c = cuts[(f + 1) % n];
    const out = new Uint8Array(cur.length);
    for (let i = 0; i < cur.length; i++) {
      const x = a[i], y = cur[i], z = c[i];
      out[i] = Math.max(Math.min(x, y), Math.min(Math.max(x, y), z));
    }
    return out;
  });
}

/** Four-connected parts of the pixels `inside` says; labels per pixel (−1 outside) and sizes. */
function label_parts(w: number, h: number, inside: (i: number) => boolean): { labels: Int32Array; sizes: number[]; border: boolean[] } {
  const labels = new Int32Array(w * h).fill(-1);
  const sizes: number[] = [], border: boolean[] = [];
  const stack = new Int32Array(w * h);
  for (let s = 0; s < w * h; s++) {
    if (labels[s] >= 0 || !inside(s)) continue;
    const id = sizes.length;
    let top = 0, size = 0, edge = false;
    stack[top++] = s;
    labels[s] = id;
    while (top) {
      const i = stack[--top];
      size++;
      const x = i % w, y = (i / w) | 0;
      if (x === 0 || y === 0 || x === w - 1 || y === h - 1) edge = true;
      if (x > 0 && labels[i - 1] < 0 && inside(i - 1)) { labels[i - 1] = id; stack[top++] = i - 1; }
      if (x < w - 1 && labels[i + 1] < 0 && inside(i + 1)) { labels[i + 1] = id; stack[top++] = i + 1; }
      if (y > 0 && labels[i - w] < 0 && inside(i - w)) { labels[i - w] = id; stack[top++] = i - w; }
      if (y < h - 1 && labels[i + w] < 0 && inside(i + w)) { labels[i + w] = id; stack[top++] = i + w; }
    }
    sizes.push(size);
    border.push(edge);
  }
  return { labels, sizes, border };
}

/** Drops specks apart from the subject and fills small holes inside it. */
export function clean_cut(plane: Uint8Array, w: number, h: number): Uint8Array {
  const out = plane.slice();
  const kept = label_parts(w, h, (i) => out[i] >= 128);
  const L = Math.max(0, ...kept.sizes);
  const minKept = Math.max(0.002 * w * h, 0.04 * L);
  for (let i = 0; i < out.length; i++) {
    const l = kept.labels[i];
    if (l >= 0 && kept.sizes[l] < minKept) out[i] = 0;
  }
  const holes = label_parts(w, h, (i) => out[i] < 128);
  const maxHole = 0.0015 * w * h;
  for (let i = 0; i < out.length; i++) {
    const l = holes.labels[i];
    if (l >= 0 && !holes.border[l] && holes.sizes[l] < maxHole) out[i] = 255;
  }
  return out;
}

const dist3 = (d: Uint8ClampedArray, i: number, j: number) =>
  Math.hypot(d[i * 4] - d[j * 4], d[i * 4 + 1] - d[j * 4 + 1], d[i * 4 + 2] - d[j * 4 + 2]);

/** Pulls a rough cut in to the real edges: the dropped area floods into kept pixels of its own
 *  colour, for at most `steps` pixels from where it started. */
export function tighten_cut(pixels: Uint8ClampedArray, cut: Uint8Array, w: number, h: number, tolerance = 24, steps = 28): Uint8Array {
  const out = cut.slice();
  const drift = Math.max(70, 3 * tolerance);
  const origin = new Int32Array(w * h).fill(-1);
  const depth = new Uint16Array(w * h);
  let queue: number[] = [];
  for (let i = 0; i < out.length; i++) if (out[i] === 0) { origin[i] = i; queue.push(i); }
  for (let step = 1; step < steps && queue.length; step++) {
    const next: number[] = [];
    for (const i of queue) {
      const x = i % w, y = (i / w) | 0;
      const nb = [x > 0 ? i - 1 : -1, x < w - 1 ? i + 1 : -1, y > 0 ? i - w : -1, y < h - 1 ? i + w : -1];
      for (const j of nb) {
        if (j < 0 || origin[j] >= 0 || out[j] === 0) continue;
        if (pixels[j * 4 + 3] === 0 || (dist3(pixels, j, i) <= tolerance && dist3(pixels, j, origin[i]) <= drift)) {
          out[j] = 0;
          origin[j] = origin[i];
          depth[j] = step;
          next.push(j);
        }
      }
    }
    queue = next;
  }
  return out;
}

/** Even-odd fill of a polygon over pixel centres, writing `value` into the plane. */
export function fill_lasso(plane: Uint8Array, w: number, h: number, points: { x: number; y: number }[], value: number): void {
  if (points.length < 3) return;
  const ys = points.map((p) => p.y);
  const top = Math.max(0, Math.floor(Math.min(...ys))), bottom = Math.min(h - 1, Math.ceil(Math.max(...ys)));
  for (let y = top; y <= bottom; y++) {
    const cy = y + 0.5;
    const xs: number[] = [];
    for (let i = 0, j = points.length - 1; i < points.length; j = i++) {
      const a = points[i], b = points[j];
      if ((a.y > cy) !== (b.y > cy)) xs.push(a.x + ((cy - a.y) * (b.x - a.x)) / (b.y - a.y));
    }
    xs.sort((p, q) => p - q);
    for (let k = 0; k + 1 < xs.length; k += 2) {
      const from = Math.max(0, Math.ceil(xs[k] - 0.5)), to = Math.min(w - 1, Math.floor(xs[k + 1] - 0.5));
      for (let x = from; x <= to; x++) plane[y * w + x] = value;
    }
  }
}

/** One disc of the brush; returns the touched rectangle (for redrawing only that part). */
export function stamp_disc(plane: Uint8Array, w: number, h: number, cx: number, cy: number, r: number, value: number): { x: number; y: number; w: number; h: number } {
  const x0 = Math.max(0, Math.floor(cx - r)), x1 = Math.min(w - 1, Math.ceil(cx + r));
  const y0 = Math.max(0, Math.floor(cy - r)), y1 = Math.min(h - 1, Math.ceil(cy + r));
  const r2 = r * r;
  for (let y = y0; y <= y1; y++) {
    const dy = y + 0.5 - cy;
    for (let x = x0; x <= x1; x++) {
      const dx = x + 0.5 - cx;
      if (dx * dx + dy * dy <= r2) plane[y * w + x] = value;
    }
  }
  return { x: x0, y: y0, w: Math.max(0, x1 - x0 + 1), h: Math.max(0, y1 - y0 + 1) };
}

/** Points along a stroke segment every `every` pixels (at least the end point). */
export function stroke_points(a: { x: number; y: number }, b: { x: number; y: number }, every: number): { x: number; y: number }[] {
  const len = Math.hypot(b.x - a.x, b.y - a.y);
  const n = Math.max(1, Math.ceil(len / Math.max(0.5, every)));
  const out = [];
  for (let i = 1; i <= n; i++) out.push({ x: a.x + ((b.x - a.x) * i) / n, y: a.y + ((b.y - a.y) * i) / n });
  return out;
}

export const EDIT_NONE = 0, EDIT_KEEP = 1, EDIT_ERASE = 2;

/** The final plane of a frame: the edits over its cut. */
export function apply_edits(cut: Uint8Array, edits: Uint8Array, out = new Uint8Array(cut.length)): Uint8Array {
  for (let i = 0; i < cut.length; i++) out[i] = edits[i] === EDIT_KEEP ? 255 : edits[i] === EDIT_ERASE ? 0 : cut[i];
  return out;
}

/** Bounding box of the pixels above 8 over every plane; null when nothing is kept. */
export function kept_box(planes: Uint8Array[], w: number, h: number): { x: number; y: number; w: number; h: number } | null {
  let x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (const p of planes) {
    for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) {
      if (p[y * w + x] > 8) {
        if (x < x0) x0 = x; if (x > x1) x1 = x;
        if (y < y0) y0 = y; if (y > y1) y1 = y;
      }
    }
  }
  return x1 < 0 ? null : { x: x0, y: y0, w: x1 - x0 + 1, h: y1 - y0 + 1 };
}

/** Soft edges take the subject's colour: up to six rings out from fully kept pixels, each partly
 *  kept pixel takes the colour of the pixel it was reached from (its alpha unchanged). */
export function bleed_colours(pixels: Uint8ClampedArray, plane: Uint8Array, w: number, h: number, rings = 6): Uint8ClampedArray {
  const out = pixels.slice();
  const reached = new Uint8Array(w * h);
  let queue: number[] = [];
  for (let i = 0; i < plane.length; i++) if (plane[i] >= 250) { reached[i] = 1; queue.push(i); }
  for (let ring = 0; ring < rings && queue.length; ring++) {
    const next: number[] = [];
    for (const i of queue) {
      const x = i % w, y = (i / w) | 0;
      const nb = [x > 0 ? i - 1 : -1, x < w - 1 ? i + 1 : -1, y > 0 ? i - w : -1, y < h - 1 ? i + w : -1];
      for (const j of nb) {
        if (j < 0 || reached[j] || plane[j] < 1 || plane[j] > 249) continue;
        reached[j] = 1;
        out[j * 4] = out[i * 4]; out[j * 4 + 1] = out[i * 4 + 1]; out[j * 4 + 2] = out[i * 4 + 2];
        next.push(j);
      }
    }
    queue = next;
  }
  return out;
}

/** Separable box blur of radius r with clamped edges. */
export function box_blur(plane: Uint8Array, w: number, h: number, r: number): Uint8Array {
  if (r <= 0) return plane.slice();
  const tmp = new Float32Array(w * h);
  const out = new Uint8Array(w * h);
  const size = 2 * r + 1;
  for (let y = 0; y < h; y++) {
    const row = y * w;
    let sum = 0;
    for (let k = -r; k <= r; k++) sum += plane[row + Math.min(w - 1, Math.max(0, k))];
    for (let x = 0; x < w; x++) {
      tmp[row + x] = sum / size;
      sum += plane[row + Math.min(w - 1, x + r + 1)] - plane[row + Math.max(0, x - r)];
    }
  }
  for (let x = 0; x < w; x++) {
    let sum = 0;
    for (let k = -r; k <= r; k++) sum += tmp[Math.min(h - 1, Math.max(0, k)) * w + x];
    for (let y = 0; y < h; y++) {
      out[y * w + x] = Math.round(sum / size);
      sum += tmp[Math.min(h - 1, y + r + 1) * w + x] - tmp[Math.max(0, y - r) * w + x];
    }
  }
  return out;
}

/** The sticker's pixels inside a box: colours bled, alpha scaled by the (softened) plane. */
export function sticker_pixels(pixels: Uint8ClampedArray, plane: Uint8Array, w: number, h: number, softness: number, box: { x: number; y: number; w: number; h: number }): Uint8ClampedArray {
  const bled = bleed_colours(pixels, plane, w, h);
  const soft = box_blur(plane, w, h, softness);
  const out = new Uint8ClampedArray(box.w * box.h * 4);
  for (let y = 0; y < box.h; y++) for (let x = 0; x < box.w; x++) {
    const s = ((box.y + y) * w + box.x + x), d = (y * box.w + x) * 4;
    out[d] = bled[s * 4]; out[d + 1] = bled[s * 4 + 1]; out[d + 2] = bled[s * 4 + 2];
    out[d + 3] = Math.round((bled[s * 4 + 3] * soft[s]) / 255);
  }
  return out;
}
