// Speech bubbles behind words: the body (rounded box, ellipse, box, thought cloud, burst), the
// tail towards a point on the picture, or a thought bubble's three dots. Coordinates are centred
// on the words' box; the geometry is computed as plain points so it can be checked without a
// browser, and turned into a path for drawing.
import type { Point, Tail } from './template';

export type PathOp =
  | { op: 'rect'; x: number; y: number; w: number; h: number }
  | { op: 'rounded'; x: number; y: number; w: number; h: number; r: number }
  | { op: 'ellipse'; cx: number; cy: number; rx: number; ry: number }
  | { op: 'polygon'; points: Point[] }
  | { op: 'tail'; a: Point; c1: Point; tip: Point; c2: Point; b: Point }
  | { op: 'circle'; cx: number; cy: number; r: number };

export interface BubbleGeometry {
  ops: PathOp[];
  /** Extra room the body needs beyond the box (a burst's points). */
  bleed: number;
}

const known = new Set(['none', 'rounded', 'ellipse', 'rect', 'thought', 'burst']);

/** The bubble behind a w × h box; `tip` relative to the box centre, `tail` in pixels. */
export function bubble_shape(shape: string, w: number, h: number, radius: number, tip: Point | null, tail: Tail | null): BubbleGeometry {
  const s = known.has(shape) ? shape : 'rounded';
  if (s === 'none') return { ops: [], bleed: 0 };
  const a = w / 2, b = h / 2;
  const ops: PathOp[] = [];
  let bleed = 0;
  const oval = s === 'ellipse' || s === 'thought';
  if (s === 'rect') ops.push({ op: 'rect', x: -a, y: -b, w, h });
  else if (oval) ops.push({ op: 'ellipse', cx: 0, cy: 0, rx: a, ry: b });
  else if (s === 'burst') {
    const points: Point[] = [];
    for (let i = 0; i < 28; i++) {
      const ang = ((i / 28) * 360 - 90) * (Math.PI / 180);
      const f = i % 2 === 0 ? 1 : 0.76;
      points.push({ x: Math.cos(ang) * 1.28 * a * f, y: Math.sin(ang) * 1.28 * b * f });
    }
    ops.push({ op: 'polygon', points });
    bleed = Math.max(a, b) * 0.28;
  } else ops.push({ op: 'rounded', x: -a, y: -b, w, h, r: Math.min(h * radius, a, b) });

  if (tip && a > 0 && b > 0) {
    const dist = Math.hypot(tip.x, tip.y);
    const d = dist < 1e-6 ? { x: 0, y: 1 } : { x: tip.x / dist, y: tip.y / dist };
    let edge: Point;
    if (oval) {
      const k = 1 / Math.hypot(d.x / a, d.y / b);
      edge = { x: d.x * k, y: d.y * k };
    } else {
      const k = Math.min(Math.abs(d.x) > 1e-12 ? a / Math.abs(d.x) : Infinity, Math.abs(d.y) > 1e-12 ? b / Math.abs(d.y) : Infinity);
      edge = { x: d.x * k, y: d.y * k };
    }
    if (s === 'thought') {
      const far = Math.hypot(tip.x - edge.x, tip.y - edge.y);
      for (const f of [1 / 3.5, 2 / 3.5, 3 / 3.5]) {
        ops.push({
          op: 'circle', cx: edge.x + (tip.x - edge.x) * f, cy: edge.y + (tip.y - edge.y) * f,
          r: Math.max(2, (far / 6) * (1 - f * 0.65)),
        });
      }
    } else if (tail) {
      const base = { x: edge.x * 0.86, y: edge.y * 0.86 };
      const toTip = Math.hypot(tip.x - base.x, tip.y - base.y);
      const half = Math.min(Math.max(tail.width, Math.min(toTip * 0.12, Math.min(a, b) * 0.5)), Math.min(a, b) * 0.9) / 2;
      const n = { x: -d.y, y: d.x };
      const p1 = { x: base.x + n.x * half, y: base.y + n.y * half };
      const p2 = { x: base.x - n.x * half, y: base.y - n.y * half };
      const bend = (p: Point): Point => ({ x: (p.x + tip.x) / 2 + n.x * tail.curve, y: (p.y + tip.y) / 2 + n.y * tail.curve });
      ops.push({ op: 'tail', a: p1, c1: bend(p1), tip, c2: bend(p2), b: p2 });
    }
  }
  return { ops, bleed };
}

/** The geometry as one path, filled with the non-zero rule so body and tail merge. */
export function bubble_path(g: BubbleGeometry): Path2D {
  const p = new Path2D();
  for (const o of g.ops) {
    switch (o.op) {
      case 'rect': p.rect(o.x, o.y, o.w, o.h); break;
      case 'rounded': {
        const { x, y, w, h, r } = o;
        p.moveTo(x + r, y);
        p.arcTo(x + w, y, x + w, y + h, r);
        p.arcTo(x + w, y + h, x, y + h, r);
        p.arcTo(x, y + h, x, y, r);
        p.arcTo(x, y, x + w, y, r);
        p.closePath();
        break;
      }
      case 'ellipse': p.moveTo(o.cx + o.rx, o.cy); p.ellipse(o.cx, o.cy, o.rx, o.ry, 0, 0, Math.PI * 2); p.closePath(); break;
      case 'polygon':
        o.points.forEach((pt, i) => (i === 0 ? p.moveTo(pt.x, pt.y) : p.lineTo(pt.x, pt.y)));
        p.closePath();
        break;
      case 'tail':
        p.moveTo(o.a.x, o.a.y);
        p.quadraticCurveTo(o.c1.x, o.c1.y, o.tip.x, o.tip.y);
        p.quadraticCurveTo(o.c2.x, o.c2.y, o.b.x, o.b.y);
        p.closePath();
        break;
      case 'circle': p.moveTo(o.cx + o.r, o.cy); p.arc(o.cx, o.cy, o.r, 0, Math.PI * 2); p.closePath(); break;
    }
  }
  return p;
}

/** The box, around the centre, that the body, tail and dots cover. */
export function bubble_bounds(g: BubbleGeometry): { x0: number; y0: number; x1: number; y1: number } {
  let x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  const add = (x: number, y: number) => {
    x0 = Math.min(x0, x); x1 = Math.max(x1, x); y0 = Math.min(y0, y); y1 = Math.max(y1, y);
  };
  for (const o of g.ops) {
    switch (o.op) {
      case 'rect': case 'rounded': add(o.x, o.y); add(o.x + o.w, o.y + o.h); break;
      case 'ellipse': add(o.cx - o.rx, o.cy - o.ry); add(o.cx + o.rx, o.cy + o.ry); break;
      case 'polygon': for (const p of o.points) add(p.x, p.y); break;
      case 'tail': for (const p of [o.a, o.b, o.tip, o.c1, o.c2]) add(p.x, p.y); break;
      case 'circle': add(o.cx - o.r, o.cy - o.r); add(o.cx + o.r, o.cy + o.r); break;
    }
  }
  return { x0, y0, x1, y1 };
}
