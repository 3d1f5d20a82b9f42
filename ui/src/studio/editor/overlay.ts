// The interactive layer over the page: slot outlines, the selection with its handles, the crop
// rectangle and the brush circle. Drawn in screen pixels, apart from the page itself.
import { find_layer } from '../doc/layers';
import { layer_corners } from '../doc/geometry';
import type { LayerId, PagePoint, StudioDoc, TextMeasure } from '../doc/types';
import { handle_points } from './tools/crop_tool';
import { rotation_dot } from './tools/move_tool';
import type { CropState, ToolName } from './tools/types';
import { to_screen, type View } from './viewport';

export interface OverlayState {
  doc: StudioDoc;
  view: View;
  tool: ToolName;
  selected: LayerId | null;
  crop: CropState | null;
  pointer: PagePoint | null;
  brushSize: number;
  measure: TextMeasure;
}

function poly(ctx: CanvasRenderingContext2D, pts: { x: number; y: number }[]) {
  ctx.beginPath();
  pts.forEach((p, i) => (i ? ctx.lineTo(p.x, p.y) : ctx.moveTo(p.x, p.y)));
  ctx.closePath();
}

export function draw_overlay(ctx: CanvasRenderingContext2D, s: OverlayState, w: number, h: number): void {
  const { doc, view } = s;
  ctx.clearRect(0, 0, w, h);
  const sc = (p: PagePoint) => to_screen(view, p);
  const tl = sc({ x: 0, y: 0 }), br = sc({ x: doc.width, y: doc.height });
  ctx.strokeStyle = 'rgba(13,13,12,.35)';
  ctx.lineWidth = 1;
  ctx.strokeRect(Math.round(tl.x) - 0.5, Math.round(tl.y) - 0.5, Math.round(br.x - tl.x) + 1, Math.round(br.y - tl.y) + 1);
  if (s.tool !== 'crop') {
    ctx.save();
    ctx.setLineDash([6, 4]);
    ctx.lineWidth = 1.5;
    ctx.strokeStyle = 'rgba(255,68,25,.9)';
    for (const l of doc.layers) {
      if (l.kind !== 'text' || !l.visible || !l.slot) continue;
      poly(ctx, layer_corners(l, doc, s.measure).map(sc));
      ctx.stroke();
    }
    ctx.restore();
    const sel = find_layer(doc, s.selected);
    if (sel && sel.visible && sel.kind !== 'paint') {
      const corners = layer_corners(sel, doc, s.measure).map(sc);
      ctx.save();
      ctx.shadowColor = 'rgba(0,0,0,.35)';
      ctx.shadowBlur = 4;
      ctx.strokeStyle = '#ff4419';
      ctx.lineWidth = 2;
      poly(ctx, corners);
      ctx.stroke();
      ctx.restore();
      if (sel.kind === 'image' && sel.frame) {
        const f = sel.frame, a = sc({ x: f.x, y: f.y }), b = sc({ x: f.x + f.w, y: f.y + f.h });
        ctx.save();
        ctx.setLineDash([6, 4]);
        ctx.strokeStyle = '#4f9dff';
        ctx.lineWidth = 1.5;
        ctx.strokeRect(a.x, a.y, b.x - a.x, b.y - a.y);
        ctx.restore();
      }
      if (!sel.locked) {
        const c = sc({ x: sel.t.x, y: sel.t.y });
        const dot = rotation_dot(corners as PagePoint[], c as PagePoint, 1);
        const mid = { x: (corners[0].x + corners[1].x) / 2, y: (corners[0].y + corners[1].y) / 2 };
        ctx.strokeStyle = '#ff4419';
        ctx.lineWidth = 1.5;
        ctx.beginPath();
        ctx.moveTo(mid.x, mid.y);
        ctx.lineTo(dot.x, dot.y);
        ctx.stroke();
        ctx.fillStyle = '#ff4419';
        ctx.beginPath();
        ctx.arc(dot.x, dot.y, 6, 0, Math.PI * 2);
        ctx.fill();
        for (const k of corners) {
          ctx.fillStyle = '#ffffff';
          ctx.fillRect(k.x - 4.5, k.y - 4.5, 9, 9);
          ctx.strokeStyle = '#0d0d0c';
          ctx.lineWidth = 2;
          ctx.strokeRect(k.x - 4.5, k.y - 4.5, 9, 9);
        }
      }
    }
  }
  if (s.tool === 'crop' && s.crop) {
    const r = s.crop.rect, a = sc({ x: r.x, y: r.y }), b = sc({ x: r.x + r.w, y: r.y + r.h });
    ctx.save();
    ctx.fillStyle = 'rgba(13,13,12,.62)';
    ctx.beginPath();
    ctx.rect(0, 0, w, h);
    ctx.rect(a.x, a.y, b.x - a.x, b.y - a.y);
    ctx.fill('evenodd');
    ctx.strokeStyle = 'rgba(255,255,255,.45)';
    ctx.lineWidth = 1;
    for (let i = 1; i < 3; i++) {
      const x = a.x + ((b.x - a.x) * i) / 3, y = a.y + ((b.y - a.y) * i) / 3;
      ctx.beginPath(); ctx.moveTo(x, a.y); ctx.lineTo(x, b.y); ctx.stroke();
      ctx.beginPath(); ctx.moveTo(a.x, y); ctx.lineTo(b.x, y); ctx.stroke();
    }
    ctx.strokeStyle = '#ffffff';
    ctx.lineWidth = 2;
    ctx.strokeRect(a.x, a.y, b.x - a.x, b.y - a.y);
    for (const p of Object.values(handle_points(r)).map(sc)) {
      ctx.fillStyle = '#ffffff';
      ctx.fillRect(p.x - 5, p.y - 5, 10, 10);
    }
    const label = `${Math.round(r.w)} × ${Math.round(r.h)}`;
    ctx.font = "600 12px 'Space Grotesk', sans-serif";
    const tw = ctx.measureText(label).width + 12;
    const ly = a.y < 30 ? b.y + 6 : a.y - 26;
    ctx.fillStyle = 'rgba(13,13,12,.85)';
    ctx.fillRect(a.x, ly, tw, 20);
    ctx.fillStyle = '#ffffff';
    ctx.textBaseline = 'middle';
    ctx.fillText(label, a.x + 6, ly + 10);
    ctx.restore();
  }
  if ((s.tool === 'brush' || s.tool === 'eraser') && s.pointer) {
    const p = sc(s.pointer), r = (s.brushSize * view.zoom) / 2;
    ctx.save();
    ctx.beginPath();
    ctx.arc(p.x, p.y, r, 0, Math.PI * 2);
    ctx.strokeStyle = 'rgba(13,13,12,.8)';
    ctx.lineWidth = 1;
    ctx.stroke();
    ctx.setLineDash([3, 3]);
    ctx.strokeStyle = '#ffffff';
    ctx.stroke();
    ctx.restore();
  }
}
