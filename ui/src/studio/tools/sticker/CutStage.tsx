// The sticker maker's cut stage: the shown frame with its final plane as alpha (never below 46,
// so dropped parts stay faintly visible), zoom by the wheel about the pointer, pan with the hand
// tool, Space or the middle button, the brush circle, and the lasso outline while dragging.
import { forwardRef, useEffect, useImperativeHandle, useRef, useState, type PointerEvent, type WheelEvent } from 'react';
import { draw_cut_view, type Rect } from './cut_view';

export interface View { zoom: number; x: number; y: number }

export interface CutStageHandle { redraw: (r: Rect) => void }

export const CutStage = forwardRef<CutStageHandle, {
  pixels: Uint8ClampedArray; cut: Uint8Array; edits: Uint8Array; version: number; width: number; height: number;
  tool: 'brush' | 'lasso' | 'hand'; mode: 1 | 2; radius: number; panning: boolean;
  onStrokeStart: () => void;
  onStroke: (from: { x: number; y: number }, to: { x: number; y: number }, radiusPx: number) => void;
  onLasso: (points: { x: number; y: number }[]) => void;
}>(function CutStage({ pixels, cut, edits, version, width, height, tool, mode, radius, panning, onStroke, onLasso, onStrokeStart }, ref) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const box = useRef<HTMLDivElement>(null);
  const [view, setView] = useState<View>({ zoom: 1, x: 0, y: 0 });
  const [cursor, setCursor] = useState<{ x: number; y: number } | null>(null);
  const [lasso, setLasso] = useState<{ x: number; y: number }[] | null>(null);
  const drag = useRef<{ kind: 'pan' | 'brush' | 'lasso'; last: { x: number; y: number }; sx: number; sy: number } | null>(null);

  useEffect(() => {
    const c = canvas.current;
    if (c) draw_cut_view(c.getContext('2d')!, pixels, cut, edits, width, height, null);
  }, [pixels, cut, edits, version, width, height]);
  useImperativeHandle(ref, () => ({
    redraw: (r: Rect) => { const c = canvas.current; if (c) draw_cut_view(c.getContext('2d')!, pixels, cut, edits, width, height, r); },
  }), [pixels, cut, edits, width, height]);

  const toPicture = (e: { clientX: number; clientY: number }) => {
    const r = canvas.current!.getBoundingClientRect();
    return { x: ((e.clientX - r.left) / r.width) * width, y: ((e.clientY - r.top) / r.height) * height };
  };
  const perScreen = () => width / Math.max(1, canvas.current!.getBoundingClientRect().width);

  const down = (e: PointerEvent) => {
    (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
    const p = toPicture(e);
    if (tool === 'hand' || panning || e.button === 1) { drag.current = { kind: 'pan', last: p, sx: e.clientX, sy: e.clientY }; return; }
    onStrokeStart();
    if (tool === 'lasso') { drag.current = { kind: 'lasso', last: p, sx: 0, sy: 0 }; setLasso([p]); return; }
    drag.current = { kind: 'brush', last: p, sx: 0, sy: 0 };
    onStroke(p, p, radius * perScreen());
  };
  const move = (e: PointerEvent) => {
    const p = toPicture(e);
    setCursor(p);
    const d = drag.current;
    if (!d) return;
    if (d.kind === 'pan') {
      setView((v) => ({ ...v, x: v.x + e.clientX - d.sx, y: v.y + e.clientY - d.sy }));
      d.sx = e.clientX; d.sy = e.clientY;
    } else if (d.kind === 'brush') { onStroke(d.last, p, radius * perScreen()); d.last = p; }
    else setLasso((l) => (l ? [...l, p] : l));
  };
  const up = () => {
    const d = drag.current;
    drag.current = null;
    if (d?.kind === 'lasso' && lasso) { onLasso(lasso); setLasso(null); }
  };
  const wheel = (e: WheelEvent) => {
    const r = box.current!.getBoundingClientRect();
    const px = e.clientX - r.left - r.width / 2, py = e.clientY - r.top - r.height / 2;
    setView((v) => {
      const zoom = Math.min(10, Math.max(1, v.zoom * (e.deltaY < 0 ? 1.15 : 1 / 1.15)));
      if (zoom === 1) return { zoom: 1, x: 0, y: 0 };
      const k = zoom / v.zoom;
      return { zoom, x: px - (px - v.x) * k, y: py - (py - v.y) * k };
    });
  };
  const screenR = radius;
  const lineW = Math.max(1.5, width / 400) / view.zoom;
  return (
    <div className="cut-stage" ref={box} onWheel={wheel}>
      <div className="cut-view checker" style={{ transform: `translate(${view.x}px, ${view.y}px) scale(${view.zoom})`, aspectRatio: `${width} / ${height}`, width: `min(100%, calc(62vh * ${width / height}))` }}>
        <canvas ref={canvas} width={width} height={height} onPointerDown={down} onPointerMove={move} onPointerUp={up} onPointerCancel={up}
          onPointerLeave={() => setCursor(null)} style={{ cursor: tool === 'hand' || panning ? 'grab' : 'none' }} />
        <svg className="cut-marks" viewBox={`0 0 ${width} ${height}`} preserveAspectRatio="none">
          {lasso && <polyline points={lasso.map((p) => `${p.x},${p.y}`).join(' ')} fill="none" stroke="#ff4419" strokeWidth={lineW} />}
          {cursor && tool === 'brush' && !panning && canvas.current && (
            <circle cx={cursor.x} cy={cursor.y} r={screenR * perScreen()} fill={mode === 1 ? 'rgba(47,179,109,.25)' : 'rgba(255,68,25,.25)'} stroke={mode === 1 ? '#2fb36d' : '#ff4419'} strokeWidth={lineW} />
          )}
        </svg>
      </div>
      {view.zoom > 1 && <button type="button" className="fit" onClick={() => setView({ zoom: 1, x: 0, y: 0 })}>Fit</button>}
    </div>
  );
});
