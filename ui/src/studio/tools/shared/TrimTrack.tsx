// The trim track: a bar over 0..duration with the kept range and two handles. A press on the
// bar moves the nearer handle; dragging a handle or the range follows the pointer. Shared by
// the GIF maker's trim editor and the link clipper.
import { useRef, type PointerEvent } from 'react';
import { move_handle, move_range, press_bar, type Trim } from './trim_math';

export function TrimTrack({ duration, start, end, span = null, lo = 0, hi = duration, label, onChange }: {
  duration: number; start: number; end: number; span?: number | null; lo?: number; hi?: number; label?: string;
  onChange: (t: Trim) => void;
}) {
  const bar = useRef<HTMLDivElement>(null);
  const drag = useRef<{ what: 'start' | 'end' | 'range'; from: number; trim: Trim } | null>(null);
  const width = Math.max(1e-6, hi - lo);
  const at = (e: PointerEvent) => {
    const r = bar.current!.getBoundingClientRect();
    return lo + Math.min(1, Math.max(0, (e.clientX - r.left) / Math.max(1, r.width))) * width;
  };
  const pct = (t: number) => `${((Math.min(hi, Math.max(lo, t)) - lo) / width) * 100}%`;
  const down = (e: PointerEvent, what: 'start' | 'end' | 'range' | 'bar') => {
    e.preventDefault();
    e.stopPropagation();
    (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
    const point = at(e);
    const trim = { start, end };
    if (what === 'bar') {
      const r = press_bar(trim, point, duration, span);
      onChange(r.trim);
      drag.current = { what: r.handle, from: point, trim: r.trim };
    } else drag.current = { what, from: point, trim };
  };
  const move = (e: PointerEvent) => {
    const d = drag.current;
    if (!d) return;
    const point = at(e);
    onChange(d.what === 'range' ? move_range(d.trim, point - d.from, duration) : move_handle(d.trim, d.what, point, duration, span));
  };
  const up = () => { drag.current = null; };
  return (
    <div className="trim-track" ref={bar} aria-label={label} onPointerDown={(e) => down(e, 'bar')} onPointerMove={move} onPointerUp={up} onPointerCancel={up}>
      <div className="kept" style={{ left: pct(start), width: `calc(${pct(end)} - ${pct(start)})` }} onPointerDown={(e) => down(e, 'range')} onPointerMove={move} onPointerUp={up} />
      <div className="handle start" style={{ left: pct(start) }} onPointerDown={(e) => down(e, 'start')} onPointerMove={move} onPointerUp={up} />
      <div className="handle end" style={{ left: pct(end) }} onPointerDown={(e) => down(e, 'end')} onPointerMove={move} onPointerUp={up} />
    </div>
  );
}
