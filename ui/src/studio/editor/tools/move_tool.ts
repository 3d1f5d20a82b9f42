// The move tool: picks the layer under the pointer and moves it, or scales it by a corner
// handle, or turns it by the rotation dot. One undo step per drag; a cancelled drag leaves none.
import { find_layer, update_layer } from '../../doc/layers';
import { hit_test_layers, layer_corners } from '../../doc/geometry';
import { fold_text_scale } from '../../doc/panel_ops';
import type { LayerTransform, PagePoint, StudioLayer, TextLayer } from '../../doc/types';
import type { Tool, ToolContext } from './types';

const DEG = 180 / Math.PI;

/** The rotation dot: 28 screen pixels out from the middle of the top edge. */
export function rotation_dot(corners: PagePoint[], centre: PagePoint, zoom: number): PagePoint {
  const mx = (corners[0].x + corners[1].x) / 2, my = (corners[0].y + corners[1].y) / 2;
  let dx = mx - centre.x, dy = my - centre.y;
  const n = Math.hypot(dx, dy);
  if (n < 1e-6) { dx = 0; dy = -1; } else { dx /= n; dy /= n; }
  return { x: mx + (dx * 28) / zoom, y: my + (dy * 28) / zoom };
}

/** Rotation snapping: Shift to 15° steps, else to a right angle within 2°. */
export function snap_rotation(deg: number, shift: boolean): number {
  if (shift) return Math.round(deg / 15) * 15;
  const r = Math.round(deg / 90) * 90;
  return Math.abs(deg - r) <= 2 ? r : deg;
}

/** Moving snaps each axis to the page centre within 8 screen pixels. */
export function snap_centre(v: number, centre: number, zoom: number): number {
  return Math.abs(v - centre) <= 8 / zoom ? centre : v;
}

type Drag =
  | { kind: 'move'; start: PagePoint; t: LayerTransform }
  | { kind: 'scale'; dist: number; t: LayerTransform }
  | { kind: 'rotate'; angle: number; t: LayerTransform };

export function move_tool(ctx: ToolContext): Tool {
  let drag: Drag | null = null;
  let id: StudioLayer['id'] | null = null;

  const set_t = (t: LayerTransform) => ctx.history.live((d) => update_layer(d, id!, (l) => ({ ...l, t })));

  function complete() {
    if (!drag || !id) { drag = null; return; }
    const layer = id;
    const folded = drag.kind === 'scale';
    drag = null;
    id = null;
    ctx.history.end(folded ? (d) => update_layer<TextLayer>(d, layer, (l) => (l.kind === 'text' ? fold_text_scale(l) : l)) : undefined);
  }

  return {
    down(e) {
      const doc = ctx.history.doc;
      const z = ctx.zoom();
      const sel = find_layer(doc, ctx.selected());
      if (sel && sel.visible && !sel.locked && sel.kind !== 'paint') {
        const corners = layer_corners(sel, doc, ctx.measure);
        const c = { x: sel.t.x, y: sel.t.y };
        const dot = rotation_dot(corners, c, z);
        if (Math.hypot(e.p.x - dot.x, e.p.y - dot.y) * z <= 11) {
          id = sel.id;
          drag = { kind: 'rotate', angle: Math.atan2(e.p.y - c.y, e.p.x - c.x), t: sel.t };
          ctx.history.begin();
          return;
        }
        if (corners.some((k) => Math.hypot(e.p.x - k.x, e.p.y - k.y) * z <= 9)) {
          id = sel.id;
          drag = { kind: 'scale', dist: Math.max(1e-6, Math.hypot(e.p.x - c.x, e.p.y - c.y)), t: sel.t };
          ctx.history.begin();
          return;
        }
      }
      const hit = hit_test_layers(doc, e.p, ctx.measure);
      ctx.select(hit);
      if (!hit) return;
      if (e.detail >= 2 && find_layer(doc, hit)?.kind === 'text') {
        ctx.focusWords(false);
        return;
      }
      id = hit;
      drag = { kind: 'move', start: e.p, t: find_layer(doc, hit)!.t };
      ctx.history.begin();
    },
    move(e) {
      if (!drag || !id) return;
      const doc = ctx.history.doc;
      const z = ctx.zoom();
      if (drag.kind === 'move') {
        let x = drag.t.x + e.p.x - drag.start.x, y = drag.t.y + e.p.y - drag.start.y;
        if (!e.alt) { x = snap_centre(x, doc.width / 2, z); y = snap_centre(y, doc.height / 2, z); }
        set_t({ ...drag.t, x, y });
      } else if (drag.kind === 'scale') {
        const f = Math.max(0.02, Math.hypot(e.p.x - drag.t.x, e.p.y - drag.t.y) / drag.dist);
        set_t({ ...drag.t, scaleX: drag.t.scaleX * f, scaleY: drag.t.scaleY * f });
      } else {
        const a = Math.atan2(e.p.y - drag.t.y, e.p.x - drag.t.x);
        set_t({ ...drag.t, rotation: snap_rotation(drag.t.rotation + (a - drag.angle) * DEG, e.shift) });
      }
    },
    up: complete,
    cancel() {
      if (drag) ctx.history.cancel();
      drag = null;
      id = null;
    },
    interrupt: complete,
  };
}
