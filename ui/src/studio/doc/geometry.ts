// Where layers are on the page: their size before scaling, their corners, the hit test, and
// moving between page coordinates and a layer's own.
import type { LayerId, PagePoint, StudioDoc, StudioLayer, TextLayer, TextMeasure } from './types';

const RAD = Math.PI / 180;

/** The drawn block of a text layer at the page size, centred (valign treated as middle). */
export function text_box(l: TextLayer, doc: StudioDoc, measure: TextMeasure): { w: number; h: number } | null {
  if (!l.text.trim()) return null;
  return measure({ ...l.style, valign: 'middle' }, l.text, doc.width, doc.height);
}

export function layer_size(l: StudioLayer, doc: StudioDoc, measure: TextMeasure): { w: number; h: number } {
  switch (l.kind) {
    case 'image': return { w: l.w, h: l.h };
    case 'text': return text_box(l, doc, measure) ?? { w: doc.width * 0.3, h: doc.height * 0.08 };
    case 'shape': return { w: Math.max(8, Math.abs(l.w)), h: Math.max(8, Math.abs(l.h)) };
    case 'paint': return { w: doc.width, h: doc.height };
  }
}

/** A page point in the layer's own coordinates (centre at 0, before scale, unturned). */
export function to_layer(l: StudioLayer, p: PagePoint): { x: number; y: number } {
  const dx = p.x - l.t.x, dy = p.y - l.t.y;
  const a = -l.t.rotation * RAD;
  const rx = dx * Math.cos(a) - dy * Math.sin(a);
  const ry = dx * Math.sin(a) + dy * Math.cos(a);
  return { x: rx / (l.t.scaleX || 1e-9), y: ry / (l.t.scaleY || 1e-9) };
}

/** A point in the layer's own coordinates on the page. */
export function from_layer(l: StudioLayer, p: { x: number; y: number }): PagePoint {
  const sx = p.x * l.t.scaleX, sy = p.y * l.t.scaleY;
  const a = l.t.rotation * RAD;
  return { x: l.t.x + sx * Math.cos(a) - sy * Math.sin(a), y: l.t.y + sx * Math.sin(a) + sy * Math.cos(a) };
}

/** The four corners of the layer's box on the page: nw, ne, se, sw. */
export function layer_corners(l: StudioLayer, doc: StudioDoc, measure: TextMeasure): PagePoint[] {
  const { w, h } = layer_size(l, doc, measure);
  return [[-1, -1], [1, -1], [1, 1], [-1, 1]].map(([sx, sy]) => from_layer(l, { x: (sx * w) / 2, y: (sy * h) / 2 }));
}

export function hit_layer(l: StudioLayer, doc: StudioDoc, p: PagePoint, measure: TextMeasure): boolean {
  if (l.kind === 'image' && l.frame) {
    const f = l.frame;
    return p.x >= f.x && p.x <= f.x + f.w && p.y >= f.y && p.y <= f.y + f.h;
  }
  const { w, h } = layer_size(l, doc, measure);
  const q = to_layer(l, p);
  const grow = 6 / Math.max(0.05, Math.abs(l.t.scaleX));
  return Math.abs(q.x) <= w / 2 + grow && Math.abs(q.y) <= h / 2 + grow;
}

/** The topmost layer at a page point that can be picked (visible, unlocked, not a drawing). */
export function hit_test_layers(doc: StudioDoc, p: PagePoint, measure: TextMeasure): LayerId | null {
  for (let i = doc.layers.length - 1; i >= 0; i--) {
    const l = doc.layers[i];
    if (!l.visible || l.locked || l.kind === 'paint') continue;
    if (hit_layer(l, doc, p, measure)) return l.id;
  }
  return null;
}

/** New words for a text layer with the edge named by its valign kept in place. */
export function set_layer_text(l: TextLayer, doc: StudioDoc, text: string, measure: TextMeasure): TextLayer {
  if (text === l.text) return l;
  const before = text_box(l, doc, measure)?.h ?? 0;
  const next: TextLayer = { ...l, text };
  const after = text_box(next, doc, measure)?.h ?? 0;
  const d = (after - before) * l.t.scaleY;
  const v = l.style.valign;
  const dir = v === 'top' ? 1 : v === 'bottom' ? -1 : 0;
  if (!dir || !d) return next;
  const a = l.t.rotation * RAD;
  // The turned vertical axis is (−sin a, cos a).
  const m = (dir * d) / 2;
  return { ...next, t: { ...l.t, x: l.t.x - Math.sin(a) * m, y: l.t.y + Math.cos(a) * m } };
}
