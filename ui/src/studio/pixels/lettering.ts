// Reads the lettering of a piece of text from the picture before and after its words were
// painted out: which pixels were ink, the fill and outline colours, the outline's depth, the
// letter height, capitals, stroke weight and letter shapes. Pure pixel work (no page), so it
// runs in the worker and in tests on small drawn fixtures.
import { median, type Box, type DetectedRegion } from './regions';

export interface Pixels { data: Uint8ClampedArray; width: number; height: number }
export type Rgb = [number, number, number];

export interface RegionMeasure {
  fill: Rgb;
  edge: Rgb | null;
  edgeDepth: number;
  core: number;
  caps?: boolean;
  weight?: number;
  pitch?: number;
  density?: number;
}

export interface Lettering {
  face: 'impact' | 'bold' | 'regular';
  uppercase: boolean;
  /** Letter size as a fraction of the picture width. */
  size: number;
  color: string;
  outline: { width: number; color: string } | null;
}

const l1 = (a: Rgb, b: Rgb) => Math.abs(a[0] - b[0]) + Math.abs(a[1] - b[1]) + Math.abs(a[2] - b[2]);

/** Otsu's threshold of a 256-bin histogram. */
export function otsu_threshold(hist: ArrayLike<number>): number {
  let total = 0, sum = 0;
  for (let i = 0; i < 256; i++) { total += hist[i]; sum += i * hist[i]; }
  let wB = 0, sumB = 0, best = 0, bestVar = -1;
  for (let t = 0; t < 256; t++) {
    wB += hist[t];
    if (!wB) continue;
    const wF = total - wB;
    if (!wF) break;
    sumB += t * hist[t];
    const mB = sumB / wB, mF = (sum - sumB) / wF;
    const v = wB * wF * (mB - mF) ** 2;
    if (v > bestVar) { bestVar = v; best = t; }
  }
  return best + 1; // pixels at or above this are the upper class
}

/** Mean colour of the most populated bin when colours are binned by their top 4 bits. */
export function dominant_colour(colours: Rgb[]): Rgb {
  if (!colours.length) return [0, 0, 0];
  const counts = new Map<number, { n: number; r: number; g: number; b: number }>();
  for (const c of colours) {
    const key = ((c[0] >> 4) << 8) | ((c[1] >> 4) << 4) | (c[2] >> 4);
    const e = counts.get(key) ?? { n: 0, r: 0, g: 0, b: 0 };
    e.n++; e.r += c[0]; e.g += c[1]; e.b += c[2];
    counts.set(key, e);
  }
  let best = { n: 0, r: 0, g: 0, b: 0 };
  for (const e of counts.values()) if (e.n > best.n) best = e;
  return [Math.round(best.r / best.n), Math.round(best.g / best.n), Math.round(best.b / best.n)];
}

/** Two-pass four-neighbour chamfer distance from the edge of a mask (edge pixels are 1). */
export function chamfer_inside(mask: Uint8Array, w: number, h: number): Uint16Array {
  const d = new Uint16Array(w * h);
  const BIG = 65535;
  for (let i = 0; i < w * h; i++) d[i] = mask[i] ? BIG : 0;
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) {
    const i = y * w + x;
    if (!d[i]) continue;
    const up = y > 0 ? d[i - w] : 0, left = x > 0 ? d[i - 1] : 0;
    d[i] = Math.min(d[i], up + 1, left + 1);
  }
  for (let y = h - 1; y >= 0; y--) for (let x = w - 1; x >= 0; x--) {
    const i = y * w + x;
    if (!d[i]) continue;
    const down = y < h - 1 ? d[i + w] : 0, right = x < w - 1 ? d[i + 1] : 0;
    d[i] = Math.min(d[i], down + 1, right + 1);
  }
  return d;
}

function percentile(values: number[], q: number): number {
  if (!values.length) return 0;
  const s = [...values].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * (s.length - 1) + 0.5))];
}

function segment_distance(p: Rgb, a: Rgb, b: Rgb): number {
  const ab = [b[0] - a[0], b[1] - a[1], b[2] - a[2]];
  const ap = [p[0] - a[0], p[1] - a[1], p[2] - a[2]];
  const len = ab[0] ** 2 + ab[1] ** 2 + ab[2] ** 2;
  const t = len ? Math.max(0, Math.min(1, (ap[0] * ab[0] + ap[1] * ab[1] + ap[2] * ab[2]) / len)) : 0;
  return Math.hypot(ap[0] - t * ab[0], ap[1] - t * ab[1], ap[2] - t * ab[2]);
}

/** Measures the lettering of one region; null when the region gives no measure. */
export function measure_region(before: Pixels, after: Pixels, region: Box & Partial<Pick<DetectedRegion, 'angle'>>): RegionMeasure | null {
  const W = before.width, H = before.height;
  const bh = region.y1 - region.y0;
  const grow = Math.ceil(0.3 * bh);
  const x0 = Math.max(0, Math.floor(region.x0 - grow)), y0 = Math.max(0, Math.floor(region.y0 - grow));
  const x1 = Math.min(W, Math.ceil(region.x1 + grow)), y1 = Math.min(H, Math.ceil(region.y1 + grow));
  const w = x1 - x0, h = y1 - y0;
  if (w < 6 || h < 6) return null;
  const n = w * h;
  const colour = (px: Pixels, i: number): Rgb => {
    const x = x0 + (i % w), y = y0 + Math.floor(i / w), o = (y * W + x) * 4;
    return [px.data[o], px.data[o + 1], px.data[o + 2]];
  };
  // 1. Ink: where painting out changed the picture most.
  const diff = new Uint8Array(n);
  const hist = new Float64Array(256);
  for (let i = 0; i < n; i++) {
    const a = colour(before, i), b = colour(after, i);
    diff[i] = Math.max(Math.abs(a[0] - b[0]), Math.abs(a[1] - b[1]), Math.abs(a[2] - b[2]));
    hist[diff[i]]++;
  }
  const thr = Math.min(90, Math.max(40, otsu_threshold(hist)));
  const ink = new Uint8Array(n);
  let inkCount = 0;
  for (let i = 0; i < n; i++) if (diff[i] >= thr) { ink[i] = 1; inkCount++; }
  if (inkCount < 30) return null;
  // 2. Distance from the ink's edge.
  const dist = chamfer_inside(ink, w, h);
  const rim: number[] = [], interior: number[] = [];
  for (let i = 0; i < n; i++) {
    if (!ink[i]) continue;
    if (dist[i] === 1) rim.push(i); else interior.push(i);
  }
  // 3. Rim colour and the candidate inner colour.
  const rimColours = rim.map((i) => colour(before, i));
  const rimC = dominant_colour(rimColours);
  const interiorColours = interior.map((i) => colour(before, i));
  const T = dominant_colour(interiorColours.filter((c) => l1(c, rimC) > 140));
  // 4. An outline: a distinct inner colour whose rim is more than anti-aliasing.
  let outline = false;
  if (interior.length >= 12 && l1(T, rimC) > 200) {
    const nearT = interiorColours.filter((c) => l1(c, T) <= 90).length;
    if (nearT >= 0.2 * interior.length) {
      const off = rim.map((i, k) => segment_distance(rimColours[k], colour(after, i), T));
      outline = median(off) >= 45;
    }
  }
  // 5. Fill colour and the fill mask.
  const fill = outline ? T : dominant_colour(interior.length >= 12 ? interiorColours : rimColours);
  const fillMask = new Uint8Array(n);
  let fillCount = 0;
  for (let i = 0; i < n; i++) {
    if (!ink[i]) continue;
    const c = colour(before, i);
    if (!outline || l1(c, fill) < l1(c, rimC)) { fillMask[i] = 1; fillCount++; }
  }
  // 6. Edge depth: how far the outer edge of the ink lies from the fill.
  let edgeDepth = 0;
  if (outline) {
    const reach = new Int16Array(n).fill(-1);
    let queue: number[] = [];
    for (let i = 0; i < n; i++) if (fillMask[i]) { reach[i] = 0; queue.push(i); }
    for (let step = 1; step <= 16 && queue.length; step++) {
      const next: number[] = [];
      for (const i of queue) {
        const x = i % w, y = (i / w) | 0;
        const nb = [x > 0 ? i - 1 : -1, x < w - 1 ? i + 1 : -1, y > 0 ? i - w : -1, y < h - 1 ? i + w : -1];
        for (const j of nb) if (j >= 0 && reach[j] < 0) { reach[j] = step; next.push(j); }
      }
      queue = next;
    }
    const depths = rim.filter((i) => !fillMask[i] && reach[i] > 0).map((i) => reach[i]);
    edgeDepth = percentile(depths, 0.8);
  }
  const edge = outline ? rimC : null;
  // 7. Letter height from the fill's row counts.
  const rows: number[] = [];
  for (let y = 0; y < h; y++) {
    let c = 0;
    for (let x = 0; x < w; x++) c += fillMask[y * w + x];
    if (c) rows.push(c);
  }
  const F = percentile(rows, 0.75);
  const core = rows.filter((c) => c >= 0.4 * F).length;
  const full = rows.filter((c) => c >= Math.max(1, 0.03 * F)).length;
  if (Math.abs(region.angle ?? 0) >= 3 || core < 5 || fillCount < 40) {
    return { fill, edge, edgeDepth, core: Math.max(core, 0.6 * bh) };
  }
  // 8. Letters, capitals, weight, pitch and density.
  const minPart = Math.max(4, 0.04 * core * core);
  const seen = new Uint8Array(n);
  let letters = 0;
  for (let i = 0; i < n; i++) {
    if (!fillMask[i] || seen[i]) continue;
    let size = 0;
    const stack = [i];
    seen[i] = 1;
    while (stack.length) {
      const k = stack.pop()!;
      size++;
      const x = k % w, y = (k / w) | 0;
      for (let dy = -1; dy <= 1; dy++) for (let dx = -1; dx <= 1; dx++) {
        const xx = x + dx, yy = y + dy;
        if ((dx || dy) && xx >= 0 && yy >= 0 && xx < w && yy < h) {
          const j = yy * w + xx;
          if (fillMask[j] && !seen[j]) { seen[j] = 1; stack.push(j); }
        }
      }
    }
    if (size >= minPart) letters++;
  }
  let perimeter = 0;
  for (let i = 0; i < n; i++) {
    if (!fillMask[i]) continue;
    const x = i % w, y = (i / w) | 0;
    if (x === 0 || y === 0 || x === w - 1 || y === h - 1 || !fillMask[i - 1] || !fillMask[i + 1] || !fillMask[i - w] || !fillMask[i + w]) perimeter++;
  }
  const out: RegionMeasure = { fill, edge, edgeDepth, core };
  if (letters >= 4) out.caps = core / full > 0.88;
  out.weight = perimeter ? (2 * fillCount) / perimeter / core : undefined;
  const cols: boolean[] = [];
  for (let x = 0; x < w; x++) {
    let any = false;
    for (let y = 0; y < h && !any; y++) any = fillMask[y * w + x] === 1;
    cols.push(any);
  }
  const first = cols.indexOf(true), last = cols.lastIndexOf(true);
  let textCols = 0;
  for (let x = first, gap = 0; first >= 0 && x <= last; x++) {
    if (cols[x]) {
      textCols += 1 + (gap > 0 && gap < 0.3 * core ? gap : 0);
      gap = 0;
    } else gap++;
  }
  if (letters >= 3) out.pitch = textCols / letters / core;
  out.density = textCols ? fillCount / (textCols * core) : undefined;
  return out;
}

export function luma(c: Rgb): number {
  return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
}

/** Near-greys close to white or black become exactly that; written as "#rrggbb". */
export function snap_colour(c: Rgb): string {
  let v = c;
  if (Math.max(...c) - Math.min(...c) < 40) {
    if (luma(c) > 215) v = [255, 255, 255];
    else if (luma(c) < 45) v = [0, 0, 0];
  }
  return '#' + v.map((x) => Math.round(x).toString(16).padStart(2, '0')).join('');
}

export function outline_width(edgeDepth: number, pictureWidth: number): number {
  return Math.min(12, Math.max(1, Math.round((edgeDepth * 512) / pictureWidth)));
}

const LETTER_HEIGHT = {
  caps: { impact: 0.79, bold: 0.716, regular: 0.716 },
  lower: { impact: 0.62, bold: 0.519, regular: 0.519 },
} as const;

function channel_median(cs: Rgb[]): Rgb {
  return [median(cs.map((c) => c[0])), median(cs.map((c) => c[1])), median(cs.map((c) => c[2]))];
}

/** The lettering of a group from its members' measures; null when none measured. */
export function lettering_from_measures(measures: RegionMeasure[], pictureWidth: number): Lettering | null {
  if (!measures.length) return null;
  const fill = channel_median(measures.map((m) => m.fill));
  const edged = measures.filter((m) => m.edge);
  const edge = edged.length * 2 > measures.length ? channel_median(edged.map((m) => m.edge!)) : null;
  const depth = median(edged.map((m) => m.edgeDepth));
  const answered = measures.filter((m) => m.caps !== undefined);
  const caps = answered.length ? answered.filter((m) => m.caps).length * 2 > answered.length : null;
  const weights = measures.filter((m) => m.weight !== undefined).map((m) => m.weight!);
  const scores = measures.filter((m) => m.density !== undefined && m.pitch !== undefined).map((m) => m.density! - 0.3 * m.pitch!);
  let face: Lettering['face'];
  if (!weights.length) face = edge && luma(fill) > 150 ? 'impact' : 'bold';
  else {
    const wt = median(weights);
    if (wt > 0.15 && scores.length && median(scores) > 0.44) face = 'impact';
    else if (wt > (caps ? 0.165 : 0.2)) face = 'bold';
    else face = 'regular';
  }
  const uppercase = caps ?? face === 'impact';
  const ratio = (uppercase ? LETTER_HEIGHT.caps : LETTER_HEIGHT.lower)[face];
  const size = Math.min(0.2, Math.max(0.025, median(measures.map((m) => m.core)) / ratio / pictureWidth));
  return {
    face, uppercase, size,
    color: snap_colour(fill),
    outline: edge ? { width: outline_width(depth, pictureWidth), color: snap_colour(edge) } : null,
  };
}

export function estimate_lettering(before: Pixels, after: Pixels, regions: DetectedRegion[]): Lettering | null {
  const measures = regions.map((r) => measure_region(before, after, r)).filter((m): m is RegionMeasure => m !== null);
  return lettering_from_measures(measures, before.width);
}
