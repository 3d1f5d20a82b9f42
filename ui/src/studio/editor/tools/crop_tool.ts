// The crop tool: drag a handle to resize the rectangle, inside to move it, outside to draw a
// new one; double-click inside applies it. The rectangle may pass the page (adding room).
import { drag_handle, drag_new_rect, HANDLES, preset_ratio, type Handle } from '../../doc/crop';
import type { PageRect, PagePoint } from '../../doc/types';
import type { Tool, ToolContext } from './types';

export function handle_points(r: PageRect): Record<Handle, PagePoint> {
  const cx = r.x + r.w / 2, cy = r.y + r.h / 2, x1 = r.x + r.w, y1 = r.y + r.h;
  return { nw: { x: r.x, y: r.y }, n: { x: cx, y: r.y }, ne: { x: x1, y: r.y }, e: { x: x1, y: cy }, se: { x: x1, y: y1 }, s: { x: cx, y: y1 }, sw: { x: r.x, y: y1 }, w: { x: r.x, y: cy } };
}

export function handle_at(r: PageRect, p: PagePoint, zoom: number): Handle | null {
  const pts = handle_points(r);
  for (const h of HANDLES) if (Math.hypot(pts[h].x - p.x, pts[h].y - p.y) * zoom <= 13) return h;
  return null;
}

const inside = (r: PageRect, p: PagePoint) => p.x >= r.x && p.x <= r.x + r.w && p.y >= r.y && p.y <= r.y + r.h;

const CURSORS: Record<Handle, string> = { nw: 'nwse-resize', se: 'nwse-resize', ne: 'nesw-resize', sw: 'nesw-resize', n: 'ns-resize', s: 'ns-resize', e: 'ew-resize', w: 'ew-resize' };

export function crop_tool(ctx: ToolContext): Tool {
  let drag: { kind: 'handle'; h: Handle; start: PagePoint; r: PageRect } | { kind: 'move' | 'new'; start: PagePoint; r: PageRect } | null = null;
  const ratio = () => {
    const c = ctx.crop();
    return c ? preset_ratio(c.preset, c.original) : null;
  };
  return {
    down(e) {
      const c = ctx.crop();
      if (!c) return;
      const r = c.rect;
      const h = handle_at(r, e.p, ctx.zoom());
      if (h) drag = { kind: 'handle', h, start: e.p, r };
      else if (inside(r, e.p)) {
        if (e.detail >= 2) { ctx.applyCrop(); return; }
        drag = { kind: 'move', start: e.p, r };
      } else drag = { kind: 'new', start: e.p, r };
    },
    move(e) {
      const c = ctx.crop();
      if (!drag || !c) return;
      const dx = e.p.x - drag.start.x, dy = e.p.y - drag.start.y;
      const doc = ctx.history.doc;
      let rect: PageRect;
      if (drag.kind === 'handle') rect = drag_handle(drag.r, drag.h, dx, dy, ratio(), doc, 8 / ctx.zoom());
      else if (drag.kind === 'move') rect = { ...drag.r, x: drag.r.x + dx, y: drag.r.y + dy };
      else {
        if (Math.hypot(dx, dy) * ctx.zoom() <= 4) return;
        rect = drag_new_rect(drag.start, e.p, ratio());
      }
      ctx.setCrop({ ...c, rect });
    },
    up() { drag = null; },
    cancel() {
      // The rectangle goes back to where the drag found it.
      const c = ctx.crop();
      if (drag && c) ctx.setCrop({ ...c, rect: drag.r });
      drag = null;
    },
    interrupt() { drag = null; },
    cursor(p) {
      const c = ctx.crop();
      if (!c) return 'crosshair';
      const h = handle_at(c.rect, p, ctx.zoom());
      if (h) return CURSORS[h];
      return inside(c.rect, p) ? 'move' : 'crosshair';
    },
  };
}
