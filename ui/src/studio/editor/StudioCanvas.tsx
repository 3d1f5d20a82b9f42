// The viewport: the page drawn by the renderer (only the part in view), the overlay apart,
// zoom and pan, and the pointer driven into the current tool. Drops of library memes and files
// land here too.
import { forwardRef, useCallback, useEffect, useImperativeHandle, useRef, useState, type DragEvent, type PointerEvent, type WheelEvent } from 'react';
import { PRIORITY, push_key_layer } from '../../lib/keys/layers';
import type { LayerId, PagePoint, StudioDoc, TextMeasure } from '../doc/types';
import { draw_studio_doc } from '../render/draw';
import { draw_overlay } from './overlay';
import type { CropState, Tool, ToolName } from './tools/types';
import { clamp_zoom, fit_view, to_page, zoom_about, type View } from './viewport';

export interface CanvasHandle {
  zoom(cmd: 'fit' | '100' | 'in' | 'out'): void;
  redraw(): void;
  view(): View;
  /** The page point under a window point, or null outside the viewport. */
  page_at(x: number, y: number): PagePoint | null;
}

interface Props {
  doc: StudioDoc;
  time: number;
  tool: ToolName;
  toolImpl: Tool | null;
  selected: LayerId | null;
  crop: CropState | null;
  brushSize: number;
  measure: TextMeasure;
  onViewChange?: (v: View) => void;
  onDropMeme: (memeId: string, at: PagePoint) => void;
  onDropFiles: (files: File[], at: PagePoint) => void;
}

const MAX_SIDE = 8192;

export const StudioCanvas = forwardRef<CanvasHandle, Props>(function StudioCanvas(p, ref) {
  const box = useRef<HTMLDivElement>(null);
  const page = useRef<HTMLCanvasElement>(null);
  const over = useRef<HTMLCanvasElement>(null);
  const [size, setSize] = useState({ w: 0, h: 0 });
  const [view, setView] = useState<View>({ zoom: 0.5, ox: 40, oy: 40 });
  const [space, setSpace] = useState(false);
  const [panning, setPanning] = useState(false);
  const pointer = useRef<PagePoint | null>(null);
  const pan = useRef<{ x: number; y: number; v: View } | null>(null);
  // The tool holding a gesture on the page (it got the press), and how to stop listening for Esc.
  const active = useRef<{ tool: Tool; dropKeys: () => void } | null>(null);
  const viewRef = useRef(view);
  viewRef.current = view;
  const props = useRef(p);
  props.current = p;
  const frame = useRef(0);

  /** Ends the gesture in hand: completed by release, cancelled (Esc) or interrupted. */
  const finish = useCallback((how: 'up' | 'cancel' | 'interrupt', e?: Parameters<Tool['up']>[0]) => {
    const a = active.current;
    if (!a) return;
    active.current = null;
    a.dropKeys();
    if (how === 'up' && e) a.tool.up(e);
    else if (how === 'cancel') a.tool.cancel();
    else a.tool.interrupt();
  }, []);
  // Another tool, the window losing focus or the viewport going all end the gesture with what it did.
  useEffect(() => { if (active.current && active.current.tool !== p.toolImpl) finish('interrupt'); }, [p.toolImpl, finish]);
  useEffect(() => {
    const blur = () => finish('interrupt');
    window.addEventListener('blur', blur);
    return () => { window.removeEventListener('blur', blur); finish('interrupt'); };
  }, [finish]);

  const paint = useCallback(() => {
    frame.current = 0;
    const c = page.current, o = over.current, q = props.current;
    if (!c || !o) return;
    const v = viewRef.current;
    const dpr = Math.min(window.devicePixelRatio || 1, MAX_SIDE / Math.max(1, size.w), MAX_SIDE / Math.max(1, size.h));
    const W = Math.max(1, Math.round(size.w * dpr)), H = Math.max(1, Math.round(size.h * dpr));
    for (const cv of [c, o]) if (cv.width !== W || cv.height !== H) { cv.width = W; cv.height = H; }
    const ctx = c.getContext('2d')!;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, W, H);
    draw_studio_doc(ctx, q.doc, { scale: v.zoom * dpr, ox: v.ox * dpr, oy: v.oy * dpr, time: q.time, showPanels: true });
    const octx = o.getContext('2d')!;
    octx.setTransform(dpr, 0, 0, dpr, 0, 0);
    draw_overlay(octx, { doc: q.doc, view: v, tool: q.tool, selected: q.selected, crop: q.crop, pointer: pointer.current, brushSize: q.brushSize, measure: q.measure }, size.w, size.h);
  }, [size]);

  const redraw = useCallback(() => {
    if (!frame.current) frame.current = requestAnimationFrame(paint);
  }, [paint]);
  useEffect(() => () => { if (frame.current) cancelAnimationFrame(frame.current); }, []);
  useEffect(() => { redraw(); }, [redraw, p.doc, p.time, p.tool, p.selected, p.crop, p.brushSize, view]);

  const applyView = useCallback((v: View) => { setView(v); props.current.onViewChange?.(v); }, []);

  // The fit, whenever the document, its size, the viewport or the crop tool changes it.
  const cropMode = p.tool === 'crop';
  useEffect(() => {
    if (size.w && size.h) applyView(fit_view(size.w, size.h, p.doc.width, p.doc.height, cropMode));
  }, [p.doc.id, p.doc.width, p.doc.height, size.w, size.h, cropMode, applyView]);

  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const ro = new ResizeObserver(() => setSize({ w: el.clientWidth, h: el.clientHeight }));
    ro.observe(el);
    setSize({ w: el.clientWidth, h: el.clientHeight });
    return () => ro.disconnect();
  }, []);

  // Space held outside text fields pans.
  useEffect(() => {
    const typing = (e: KeyboardEvent) => {
      const t = e.target as HTMLElement | null;
      return !!t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA' || t.isContentEditable);
    };
    const down = (e: KeyboardEvent) => { if (e.code === 'Space' && !typing(e)) { setSpace(true); e.preventDefault(); } };
    const up = (e: KeyboardEvent) => { if (e.code === 'Space') setSpace(false); };
    const blur = () => setSpace(false);
    window.addEventListener('keydown', down);
    window.addEventListener('keyup', up);
    window.addEventListener('blur', blur);
    return () => { window.removeEventListener('keydown', down); window.removeEventListener('keyup', up); window.removeEventListener('blur', blur); };
  }, []);

  useImperativeHandle(ref, () => ({
    zoom(cmd) {
      const v = viewRef.current;
      if (cmd === 'fit') return applyView(fit_view(size.w, size.h, props.current.doc.width, props.current.doc.height, props.current.tool === 'crop'));
      const z = cmd === '100' ? 1 : cmd === 'in' ? v.zoom * 1.25 : v.zoom * 0.8;
      applyView(zoom_about(v, clamp_zoom(z), { x: size.w / 2, y: size.h / 2 }));
    },
    redraw,
    view: () => viewRef.current,
    page_at(x, y) {
      const r = box.current?.getBoundingClientRect();
      if (!r || x < r.left || y < r.top || x > r.right || y > r.bottom) return null;
      return to_page(viewRef.current, { x: x - r.left, y: y - r.top });
    },
  }), [applyView, redraw, size]);

  const local = (e: { clientX: number; clientY: number }) => {
    const r = box.current!.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  };
  // The page point of the last pointer event: a release where the pointer has not moved keeps
  // it, even if the layout shifted in between (a tool's bar showing or hiding refits the view).
  const last = useRef<{ cx: number; cy: number; p: PagePoint } | null>(null);
  const info = (e: PointerEvent) => {
    const same = last.current && last.current.cx === e.clientX && last.current.cy === e.clientY;
    const p = same ? last.current!.p : to_page(viewRef.current, local(e));
    last.current = { cx: e.clientX, cy: e.clientY, p };
    return { p, shift: e.shiftKey, alt: e.altKey, detail: e.detail };
  };

  const onDown = (e: PointerEvent) => {
    (e.target as Element).setPointerCapture?.(e.pointerId);
    // The page takes the focus from any field itself; the browser's own focus change on
    // mousedown would come after a tool focused the words box and take it away again.
    (document.activeElement as HTMLElement | null)?.blur?.();
    e.preventDefault();
    if (e.button === 1 || p.tool === 'hand' || space) {
      pan.current = { ...local(e), v: viewRef.current };
      setPanning(true);
      e.preventDefault();
      return;
    }
    if (e.button !== 0 || !p.toolImpl) return;
    finish('interrupt');
    // Esc during the gesture abandons it; the key goes no further (the newest layer is asked first).
    const dropKeys = push_key_layer(PRIORITY.window, (k) => {
      if (k.key !== 'Escape') return false;
      finish('cancel');
      redraw();
      return true;
    });
    active.current = { tool: p.toolImpl, dropKeys };
    p.toolImpl.down(info(e));
    redraw();
  };
  const onMove = (e: PointerEvent) => {
    const i = info(e);
    pointer.current = i.p;
    if (pan.current) {
      const l = local(e), s = pan.current;
      applyView({ ...s.v, ox: s.v.ox + l.x - s.x, oy: s.v.oy + l.y - s.y });
      return;
    }
    active.current?.tool.move(i);
    if (box.current && props.current.toolImpl?.cursor) box.current.style.cursor = props.current.toolImpl.cursor(i.p);
    redraw();
  };
  const onUp = (e: PointerEvent) => {
    if (pan.current) { pan.current = null; setPanning(false); return; }
    if (!active.current) return;
    finish('up', info(e));
    redraw();
  };
  // The engine took the pointer away (or its capture went): what was done stays.
  const onCancel = () => {
    pan.current = null;
    setPanning(false);
    finish('interrupt');
    redraw();
  };
  const onWheel = (e: WheelEvent) => {
    const v = viewRef.current;
    if (e.ctrlKey || e.metaKey) {
      applyView(zoom_about(v, v.zoom * Math.exp(-e.deltaY * 0.0015), local(e)));
      return;
    }
    const dx = e.shiftKey && !e.deltaX ? e.deltaY : e.deltaX, dy = e.shiftKey && !e.deltaX ? 0 : e.deltaY;
    applyView({ ...v, ox: v.ox - dx, oy: v.oy - dy });
  };
  const onDragOver = (e: DragEvent) => {
    const types = Array.from(e.dataTransfer.types);
    if (types.includes('application/x-quipstack') || types.includes('Files')) {
      e.preventDefault();
      e.dataTransfer.dropEffect = 'copy';
    }
  };
  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    const at = to_page(viewRef.current, local(e));
    const id = e.dataTransfer.getData('application/x-quipstack');
    if (id) { p.onDropMeme(id.trim(), at); return; }
    const files = Array.from(e.dataTransfer.files ?? []);
    if (files.length) p.onDropFiles(files, at);
  };

  const cursor = panning ? 'grabbing' : p.tool === 'hand' || space ? 'grab'
    : p.tool === 'text' || p.tool === 'words' ? 'text' : p.tool === 'brush' || p.tool === 'eraser' ? 'none'
    : p.tool === 'shape' || p.tool === 'crop' ? 'crosshair' : 'default';
  const page_px = { left: view.ox, top: view.oy, width: p.doc.width * view.zoom, height: p.doc.height * view.zoom };

  return (
    <div ref={box} className="studio-viewport" style={{ cursor }} onPointerDown={onDown} onPointerMove={onMove} onPointerUp={onUp}
      onPointerCancel={onCancel} onLostPointerCapture={() => { if (active.current) onCancel(); }} onPointerLeave={() => { pointer.current = null; redraw(); }} onWheel={onWheel} onDragOver={onDragOver} onDrop={onDrop}
      data-zoom={view.zoom.toFixed(4)} data-ox={view.ox.toFixed(2)} data-oy={view.oy.toFixed(2)}>
      <div className="studio-checker" style={page_px} />
      <canvas ref={page} className="studio-page" />
      <canvas ref={over} className="studio-overlay" />
    </div>
  );
});
