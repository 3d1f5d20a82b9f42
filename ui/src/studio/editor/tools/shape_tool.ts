// The shape tool: a shape starts at the click and a drag sets its size; a click alone makes
// one a quarter of the shorter page side. One undo step; back to the move tool. Cancelled, the
// shape goes again and leaves no step.
import { shape_layer } from '../../doc/constructors';
import { insert_layer, update_layer } from '../../doc/layers';
import type { LayerId, PagePoint, ShapeLayer, StudioDoc } from '../../doc/types';
import type { PointerInfo, Tool, ToolContext } from './types';

/** The shape's size and centre for a drag from `a` to `b`. */
export function shape_drag(shape: ShapeLayer['shape'], a: PagePoint, b: PagePoint, square: boolean) {
  let vx = b.x - a.x, vy = b.y - a.y;
  if (square && (shape === 'rect' || shape === 'ellipse')) {
    const m = Math.max(Math.abs(vx), Math.abs(vy));
    vx = Math.sign(vx || 1) * m;
    vy = Math.sign(vy || 1) * m;
  }
  const signed = shape === 'line' || shape === 'arrow';
  return { w: signed ? vx : Math.abs(vx), h: signed ? vy : Math.abs(vy), x: a.x + vx / 2, y: a.y + vy / 2 };
}

/** A click without a drag: a quarter of the shorter page side (lines 0.4 of that high). */
export function shape_click(doc: StudioDoc, shape: ShapeLayer['shape'], at: PagePoint) {
  const q = Math.min(doc.width, doc.height) / 4;
  return { w: q, h: shape === 'line' || shape === 'arrow' ? q * 0.4 : q, x: at.x, y: at.y };
}

export function shape_tool(ctx: ToolContext): Tool {
  let start: PagePoint | null = null;
  let id: LayerId | null = null;
  let last = { w: 0, h: 0 };
  let before: LayerId | null = null;
  const set = (g: { w: number; h: number; x: number; y: number }) => {
    last = g;
    ctx.history.live((d) => update_layer<ShapeLayer>(d, id!, (l) => ({ ...l, w: g.w, h: g.h, t: { ...l.t, x: g.x, y: g.y } })));
  };
  const finish = () => {
    start = null;
    id = null;
    last = { w: 0, h: 0 };
    ctx.setTool('move');
  };
  function cancel() {
    if (!start) return;
    // The shape goes with the gesture: no layer, no step, and the selection as it was.
    ctx.history.cancel();
    if (ctx.selected() === id) ctx.select(before);
    finish();
  }

  return {
    down(e) {
      const b = ctx.brush();
      const l = shape_layer(ctx.history.doc, b.shape, { x: e.p.x, y: e.p.y, w: 0, h: 0 }, b.colour);
      start = e.p;
      id = l.id;
      before = ctx.selected();
      ctx.history.begin();
      ctx.history.live((d) => insert_layer(d, { ...l, w: 0, h: 0, t: { ...l.t, x: e.p.x, y: e.p.y } }));
      ctx.select(l.id);
    },
    move(e: PointerInfo) {
      if (!start || !id) return;
      set(shape_drag(ctx.brush().shape, start, e.p, e.shift));
    },
    up(e) {
      if (!start || !id) return;
      const g = shape_drag(ctx.brush().shape, start, e.p, e.shift);
      const small = Math.abs(g.w) < 6 && Math.abs(g.h) < 6;
      set(small ? shape_click(ctx.history.doc, ctx.brush().shape, start) : g);
      ctx.history.end();
      finish();
    },
    cancel,
    interrupt() {
      if (!start || !id) return;
      // A shape dragged out so far stays; one that never got a size would be invisible.
      if (Math.abs(last.w) < 6 && Math.abs(last.h) < 6) { cancel(); return; }
      ctx.history.end();
      finish();
    },
  };
}
