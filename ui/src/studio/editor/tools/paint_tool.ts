// The brush and the eraser. The eraser on a selected picture paints its mask; otherwise the
// stroke goes to the selected drawing (the brush makes one when there is none). The canvas is
// shown live while painting and becomes a PNG in the layer on release, as one undo step; a
// cancelled stroke leaves nothing (not even the drawing layer it made).
// A drawing grows to cover the page before it is painted on, so strokes are never cut off.
import { drawing_layer } from '../../doc/constructors';
import { find_layer, insert_layer, update_layer } from '../../doc/layers';
import { from_layer, to_layer } from '../../doc/geometry';
import type { ImageLayer, LayerId, PaintLayer, StudioDoc } from '../../doc/types';
import { make_canvas } from '../../../media/surfaces';
import { set_live_surface } from '../../render/draw';
import { data_image_now, load_data_image } from '../../render/images';
import type { PointerInfo, Tool, ToolContext } from './types';

interface Stroke {
  id: LayerId;
  target: 'mask' | 'data';
  canvas: HTMLCanvasElement;
  ctx: CanvasRenderingContext2D;
  /** Canvas pixels of a page point. */
  map: (p: { x: number; y: number }) => { x: number; y: number };
  last: { x: number; y: number } | null;
  width: number;
}

/** The box (in the layer's own coordinates) that a drawing takes to cover its old picture and the page. */
export function drawing_box(l: PaintLayer, doc: StudioDoc, size: { w: number; h: number } | null) {
  const pts = [[0, 0], [doc.width, 0], [doc.width, doc.height], [0, doc.height]].map(([x, y]) => to_layer(l, { x, y }));
  if (size) pts.push({ x: -size.w / 2, y: -size.h / 2 }, { x: size.w / 2, y: size.h / 2 });
  const xs = pts.map((p) => p.x), ys = pts.map((p) => p.y);
  const x0 = Math.floor(Math.min(...xs)), x1 = Math.ceil(Math.max(...xs)), y0 = Math.floor(Math.min(...ys)), y1 = Math.ceil(Math.max(...ys));
  return { x0, y0, w: Math.max(1, x1 - x0), h: Math.max(1, y1 - y0) };
}

export function paint_tool(ctx: ToolContext, eraser: boolean): Tool {
  let s: Stroke | null = null;
  let prevSel: LayerId | null = null;

  function start_mask(l: ImageLayer): Stroke {
    const canvas = make_canvas(l.w, l.h);
    const c = canvas.getContext('2d')!;
    const old = data_image_now(l.mask);
    if (old) c.drawImage(old, 0, 0, canvas.width, canvas.height);
    else { c.fillStyle = '#ffffff'; c.fillRect(0, 0, canvas.width, canvas.height); }
    const kx = canvas.width / l.w, ky = canvas.height / l.h;
    return {
      id: l.id, target: 'mask', canvas, ctx: c, last: null, width: ctx.brush().size / Math.abs(l.t.scaleX) * kx,
      map: (p) => {
        const q = to_layer(l, p);
        return { x: ((l.flipX ? -q.x : q.x) + l.w / 2) * kx, y: ((l.flipY ? -q.y : q.y) + l.h / 2) * ky };
      },
    };
  }

  function start_drawing(l: PaintLayer): Stroke {
    const old = data_image_now(l.data);
    const box = drawing_box(l, ctx.history.doc, old ? { w: old.naturalWidth, h: old.naturalHeight } : null);
    const canvas = make_canvas(box.w, box.h);
    const c = canvas.getContext('2d')!;
    if (old) c.drawImage(old, -box.x0 - old.naturalWidth / 2, -box.y0 - old.naturalHeight / 2);
    // Re-centre the layer on its grown box so the picture stays where it was.
    const centre = from_layer(l, { x: box.x0 + box.w / 2, y: box.y0 + box.h / 2 });
    const moved: PaintLayer = { ...l, t: { ...l.t, x: centre.x, y: centre.y } };
    ctx.history.live((d) => update_layer(d, l.id, () => moved));
    return {
      id: l.id, target: 'data', canvas, ctx: c, last: null, width: ctx.brush().size / Math.abs(l.t.scaleX),
      map: (p) => { const q = to_layer(moved, p); return { x: q.x + box.w / 2, y: q.y + box.h / 2 }; },
    };
  }

  function paint(to: { x: number; y: number }) {
    if (!s) return;
    const c = s.ctx, b = ctx.brush();
    c.save();
    c.globalCompositeOperation = eraser ? 'destination-out' : 'source-over';
    c.globalAlpha = eraser ? 1 : b.opacity;
    c.strokeStyle = c.fillStyle = eraser ? '#000000' : b.colour;
    c.lineWidth = s.width;
    c.lineCap = 'round';
    c.lineJoin = 'round';
    if (!s.last) {
      c.beginPath();
      c.arc(to.x, to.y, s.width / 2, 0, Math.PI * 2);
      c.fill();
    } else {
      c.beginPath();
      c.moveTo(s.last.x, s.last.y);
      c.lineTo(to.x, to.y);
      c.stroke();
    }
    c.restore();
    s.last = to;
    ctx.redraw();
  }

  function complete() {
    if (!s) return;
    const done = s;
    s = null;
    const url = done.canvas.toDataURL('image/png');
    // The live canvas shows until the stored picture is decoded, so the page never blinks.
    void load_data_image(url).finally(() => { set_live_surface(done.id, null); ctx.redraw(); });
    ctx.history.end((d) => update_layer(d, done.id, (l) => (done.target === 'mask' ? { ...l, mask: url } : { ...l, data: url }) as typeof l));
  }

  return {
    down(e: PointerInfo) {
      const doc = ctx.history.doc;
      const sel = find_layer(doc, ctx.selected());
      prevSel = ctx.selected();
      ctx.history.begin();
      if (eraser && sel?.kind === 'image' && sel.path) s = start_mask(sel);
      else if (sel?.kind === 'paint') s = start_drawing(sel);
      else if (!eraser) {
        const l = drawing_layer(doc);
        ctx.history.live((d) => insert_layer(d, l, sel?.id ?? null));
        ctx.select(l.id);
        s = start_drawing(l);
      } else {
        ctx.history.end();
        return;
      }
      set_live_surface(s.id, s.canvas);
      paint(s.map(e.p));
    },
    move(e) {
      if (s) paint(s.map(e.p));
    },
    up: complete,
    cancel() {
      if (!s) return;
      // The stroke and any drawing layer it made go back; the selection goes with that layer.
      const made = !find_layer(ctx.history.get().gestureStart ?? ctx.history.doc, s.id);
      set_live_surface(s.id, null);
      if (made && ctx.selected() === s.id) ctx.select(prevSel);
      s = null;
      ctx.history.cancel();
      ctx.redraw();
    },
    // What was painted so far is kept, as on release.
    interrupt: complete,
  };
}
