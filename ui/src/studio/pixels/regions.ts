// The stealer's geometry of found words, free of the page: which frames are looked at, how the
// detector's regions of several frames merge into one list, which regions are corner marks, how
// regions group into lines of one text, and the place for words each group becomes.

/** One region as the core's text detector reports it (frame pixels, angle in degrees). */
export interface DetectedRegion {
  x0: number; y0: number; x1: number; y1: number;
  angle: number; length: number; thickness: number; score: number;
  light: boolean; flat: boolean;
}

export interface FoundRegion extends DetectedRegion {
  id: number;
  /** True: the text comes off. */
  remove: boolean;
}

export interface Box { x0: number; y0: number; x1: number; y1: number }

/** Up to five frames spread evenly over n. */
export function frames_to_look_at(n: number): number[] {
  const k = Math.min(5, n);
  const out: number[] = [];
  for (let i = 0; i < k; i++) {
    const f = Math.round((i * (n - 1)) / Math.max(1, k - 1));
    if (!out.includes(f)) out.push(f);
  }
  return out;
}

/** Frames a group must be seen on: 60 % of three or more, else all of them. */
export function required_hits(count: number): number {
  return count >= 3 ? Math.ceil(0.6 * count) : count;
}

export function box_area(b: Box): number {
  return Math.max(0, b.x1 - b.x0) * Math.max(0, b.y1 - b.y0);
}

function overlap_area(a: Box, b: Box): number {
  return box_area({ x0: Math.max(a.x0, b.x0), y0: Math.max(a.y0, b.y0), x1: Math.min(a.x1, b.x1), y1: Math.min(a.y1, b.y1) });
}

function union(a: Box, b: Box): Box {
  return { x0: Math.min(a.x0, b.x0), y0: Math.min(a.y0, b.y0), x1: Math.max(a.x1, b.x1), y1: Math.max(a.y1, b.y1) };
}

/** Regions too thin or too short to be words. */
export function usable_region(r: DetectedRegion): boolean {
  return r.thickness >= 6 && r.length >= 8;
}

/** Merges the regions found on each looked-at frame into the regions seen on enough of them. */
export function merge_frame_regions(perFrame: DetectedRegion[][]): FoundRegion[] {
  const need = required_hits(perFrame.length);
  const groups: { r: DetectedRegion; frames: Set<number> }[] = [];
  perFrame.forEach((regions, frame) => {
    for (const r of regions) {
      if (!usable_region(r)) continue;
      const g = groups.find((x) => Math.abs(x.r.angle - r.angle) <= 5 && overlap_area(x.r, r) > 0.6 * Math.max(box_area(x.r), box_area(r)));
      if (g) {
        g.r = { ...g.r, ...union(g.r, r) };
        g.frames.add(frame);
      } else {
        groups.push({ r: { ...r }, frames: new Set([frame]) });
      }
    }
  });
  return groups
    .filter((g) => g.frames.size >= need)
    .map((g) => g.r)
    .sort((a, b) => a.y0 - b.y0 || a.x0 - b.x0)
    .map((r, id) => ({ ...r, id, remove: true }));
}

/** A small mark in a corner (a watermark, a site's logo): cleaned but given no place for words. */
export function is_corner_mark(r: Box, W: number, H: number): boolean {
  const side = r.x0 <= 0.06 * W || r.x1 >= 0.94 * W;
  const end = r.y0 <= 0.06 * H || r.y1 >= 0.94 * H;
  return r.y1 - r.y0 < 0.04 * H && r.x1 - r.x0 < 0.45 * W && side && end;
}

function near(a: DetectedRegion, b: DetectedRegion): boolean {
  const g = 0.6 * Math.max(a.thickness, b.thickness);
  const overlap = a.x0 - g <= b.x1 + g && b.x0 - g <= a.x1 + g && a.y0 - g <= b.y1 + g && b.y0 - g <= a.y1 + g;
  const thin = Math.min(a.thickness, b.thickness);
  const ratio = Math.max(1, Math.max(a.thickness, b.thickness) / Math.max(thin, 1e-9));
  return overlap && ratio < 1.8 && Math.abs(a.angle - b.angle) < 10;
}

/** Lines of one text: by top edge, each joining the first group with a near member. */
export function group_regions<R extends DetectedRegion>(regions: R[]): R[][] {
  const groups: R[][] = [];
  for (const r of [...regions].sort((a, b) => a.y0 - b.y0)) {
    const g = groups.find((members) => members.some((m) => near(m, r)));
    if (g) g.push(r);
    else groups.push([r]);
  }
  return groups;
}

export function median(values: number[]): number {
  if (!values.length) return 0;
  const s = [...values].sort((a, b) => a - b);
  const mid = s.length >> 1;
  return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
}

function spread(values: number[]): number {
  const mean = values.reduce((a, b) => a + b, 0) / values.length;
  return Math.sqrt(values.reduce((a, v) => a + (v - mean) ** 2, 0) / values.length) + 1;
}

/** What one group of lines says about its place, before any lettering is chosen. */
export interface GroupPlace {
  box: Box;
  angle: number;
  thickness: number;
  light: boolean;
  flat: boolean;
  /** Centre in picture pixels. */
  p: number; m: number;
  w: number;
  y: number;
  valign: 'top' | 'middle' | 'bottom';
  hint: string;
  align: 'left' | 'center';
  /** Outline of the place on the After view: centre, size and turn in picture pixels. */
  outline: { cx: number; cy: number; w: number; h: number; angle: number };
}

export function place_hint(p: number, m: number, W: number, H: number): string {
  const vert = m < 0.34 * H ? 'Top' : m > 0.66 * H ? 'Bottom' : 'Middle';
  const side = p < 0.36 * W ? 'left' : p > 0.64 * W ? 'right' : '';
  if (vert === 'Middle') return side ? side[0].toUpperCase() + side.slice(1) : 'Middle';
  return side ? `${vert} ${side}` : `${vert} text`;
}

export function group_place(members: DetectedRegion[], W: number, H: number): GroupPlace {
  const box = members.reduce<Box>((b, r) => union(b, r), { x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity });
  const a = median(members.map((r) => r.angle));
  const u = median(members.map((r) => r.thickness));
  const light = members.filter((r) => r.light).length * 2 >= members.length;
  const flat = members.filter((r) => r.flat).length * 2 >= members.length;
  const p = (box.x0 + box.x1) / 2;
  const m = (box.y0 + box.y1) / 2;
  const span = a !== 0 ? Math.max(...members.map((r) => r.length)) : box.x1 - box.x0;
  const w = Math.min(0.96, (0.98 * 2 * Math.min(p, W - p)) / W, Math.max(0.36, (1.12 * span) / W));
  let y: number;
  let valign: GroupPlace['valign'];
  if (a !== 0) { y = m / H; valign = 'middle'; }
  else if (m < 0.3 * H) { y = box.y0 / H; valign = 'top'; }
  else if (m > 0.7 * H) { y = box.y1 / H; valign = 'bottom'; }
  else { y = m / H; valign = 'middle'; }
  let height = box.y1 - box.y0;
  if (a !== 0) {
    const rad = (a * Math.PI) / 180;
    const along = members.map((r) => -((r.x0 + r.x1) / 2) * Math.sin(rad) + ((r.y0 + r.y1) / 2) * Math.cos(rad));
    height = Math.max(...along) - Math.min(...along) + u;
  }
  const lefts = members.map((r) => r.x0);
  const centres = members.map((r) => (r.x0 + r.x1) / 2);
  const align = members.length > 1 && spread(lefts) < 0.3 * spread(centres) ? 'left' : 'center';
  return {
    box, angle: a, thickness: u, light, flat, p, m, w, y, valign,
    hint: place_hint(p, m, W, H), align,
    outline: { cx: p, cy: m, w: span, h: height, angle: a },
  };
}

/** The regions that become places: those coming off, less corner marks. */
export function place_regions<R extends FoundRegion>(found: R[], W: number, H: number): R[] {
  return found.filter((r) => r.remove && !is_corner_mark(r, W, H));
}
