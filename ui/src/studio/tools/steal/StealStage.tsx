// The stealer's stage: the frames (before, or after once cleaned) playing with their delays,
// the found regions and drawn boxes and highlighter marks on Before, the places on After, and
// the pointer handed to the current stage tool in picture pixels.
import { useEffect, useRef, type PointerEvent } from 'react';
import type { StolenPlace } from '../../pixels/template_specs';
import type { FoundRegion, Box } from '../../pixels/regions';
import type { Point } from './stage_tools';

export interface StageFrames { width: number; height: number; frames: Uint8ClampedArray[]; delays: number[] }

export function StealStage({ media, view, found, drawn, marks, marksRevision, places, boxing, onPress, onMove, onRelease, onCancel }: {
  media: StageFrames; view: 'before' | 'after'; found: FoundRegion[]; drawn: Box[]; marks: Uint8Array | null;
  /** Changes with every stamp: a stroke paints its plane in place. */
  marksRevision: unknown; places: StolenPlace[];
  boxing: Box | null;
  onPress: (p: Point, scale: number) => void; onMove: (p: Point) => void; onRelease: (p: Point) => void; onCancel: () => void;
}) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const overlay = useRef<HTMLCanvasElement>(null);
  const { width: W, height: H } = media;

  // Frames, played with their delays.
  useEffect(() => {
    const c = canvas.current;
    if (!c) return;
    const ctx = c.getContext('2d')!;
    const images = media.frames.map((f) => new ImageData(new Uint8ClampedArray(f), W, H));
    let i = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const show = () => {
      ctx.putImageData(images[i], 0, 0);
      if (images.length > 1) timer = setTimeout(() => { i = (i + 1) % images.length; show(); }, media.delays[i] || 100);
    };
    if (images.length) show();
    return () => clearTimeout(timer);
  }, [media, W, H]);

  // Marks and places.
  useEffect(() => {
    const c = overlay.current;
    if (!c) return;
    const ctx = c.getContext('2d')!;
    ctx.clearRect(0, 0, W, H);
    const line = Math.max(2, W / 300);
    const label = Math.max(12, W / 50);
    ctx.lineWidth = line;
    if (view === 'before') {
      if (marks) {
        const img = ctx.createImageData(W, H);
        for (let i = 0; i < marks.length; i++) if (marks[i]) img.data.set([255, 68, 25, 110], i * 4);
        ctx.putImageData(img, 0, 0);
      }
      ctx.font = `600 ${label}px sans-serif`;
      for (const r of found) {
        ctx.save();
        ctx.strokeStyle = r.remove ? '#ff4419' : '#2fb36d';
        ctx.setLineDash(r.remove ? [] : [line * 3, line * 2]);
        if (r.angle) {
          ctx.translate((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
          ctx.rotate((r.angle * Math.PI) / 180);
          ctx.strokeRect(-r.length / 2, -r.thickness / 2, r.length, r.thickness);
        } else ctx.strokeRect(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
        ctx.restore();
        if (!r.remove) { ctx.fillStyle = '#2fb36d'; ctx.fillText('kept', r.x0, Math.max(label, r.y0 - line)); }
      }
      ctx.strokeStyle = '#3a7bff';
      for (const b of [...drawn, ...(boxing ? [boxing] : [])]) ctx.strokeRect(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
    } else {
      for (const p of places) {
        ctx.save();
        ctx.translate(p.cx, p.cy);
        ctx.rotate((p.angle * Math.PI) / 180);
        ctx.strokeStyle = '#ffec4f';
        ctx.setLineDash([line * 3, line * 2]);
        ctx.strokeRect(-p.w / 2, -p.h / 2, p.w, p.h);
        const size = Math.max(12, Math.min(W / 28, p.h / 2));
        ctx.font = `700 ${size}px sans-serif`;
        ctx.textAlign = 'center';
        ctx.textBaseline = 'middle';
        ctx.fillStyle = 'rgba(13,13,12,.7)';
        ctx.fillText(p.hint, 1, 1);
        ctx.fillStyle = '#ffec4f';
        ctx.fillText(p.hint, 0, 0);
        ctx.restore();
      }
    }
  }, [view, found, drawn, marks, marksRevision, places, boxing, W, H]);

  const at = (e: PointerEvent): { p: Point; scale: number } => {
    const r = overlay.current!.getBoundingClientRect();
    const k = W / Math.max(1, r.width);
    return { p: { x: (e.clientX - r.left) * k, y: (e.clientY - r.top) * ((H / Math.max(1, r.height))) }, scale: k };
  };
  return (
    <div className="steal-stage" style={{ aspectRatio: `${W} / ${H}`, width: `min(100%, calc(70vh * ${W / H}))` }}>
      <canvas ref={canvas} width={W} height={H} />
      <canvas ref={overlay} width={W} height={H} className="overlay"
        onPointerDown={(e) => { (e.currentTarget as Element).setPointerCapture?.(e.pointerId); const a = at(e); onPress(a.p, a.scale); }}
        onPointerMove={(e) => onMove(at(e).p)} onPointerUp={(e) => onRelease(at(e).p)} onPointerCancel={onCancel} />
    </div>
  );
}
