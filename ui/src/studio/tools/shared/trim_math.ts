// The trim track's moves as pure functions: a press on the bar, a handle drag, a range drag,
// each kept at least 0.2 s long, inside 0..duration, and, with a longest span, no longer.
import { clamp } from '../../../lib/clamp';

export const MIN_TRIM = 0.2;

export interface Trim { start: number; end: number }

/** Which handle a press at `point` moves: the nearer one (start on a tie). */
export function nearer_handle(t: Trim, point: number): 'start' | 'end' {
  return Math.abs(point - t.start) <= Math.abs(point - t.end) ? 'start' : 'end';
}

/** Moves one handle to `point`; with a longest span, the other end follows when the range grows past it. */
export function move_handle(t: Trim, handle: 'start' | 'end', point: number, duration: number, span: number | null = null): Trim {
  const p = clamp(point, 0, duration);
  if (handle === 'start') {
    const start = Math.max(0, Math.min(p, t.end - MIN_TRIM));
    let end = t.end;
    if (span !== null && end - start > span) end = start + span;
    return { start, end };
  }
  const end = Math.min(duration, Math.max(p, t.start + MIN_TRIM));
  let start = t.start;
  if (span !== null && end - start > span) start = end - span;
  return { start, end };
}

/** Drags the whole range by `delta`, keeping its length and staying inside 0..duration. */
export function move_range(t: Trim, delta: number, duration: number): Trim {
  const len = t.end - t.start;
  const start = clamp(t.start + delta, 0, Math.max(0, duration - len));
  return { start, end: start + len };
}

/** A press on the bar: the nearer handle jumps to the pointer. */
export function press_bar(t: Trim, point: number, duration: number, span: number | null = null): { trim: Trim; handle: 'start' | 'end' } {
  const handle = nearer_handle(t, point);
  return { trim: move_handle(t, handle, point, duration, span), handle };
}

/** "Start here" and "End here" of the trim editor. */
export function start_here(t: Trim, now: number): Trim {
  return { start: Math.max(0, Math.min(now, t.end - MIN_TRIM)), end: t.end };
}
export function end_here(t: Trim, now: number): Trim {
  return { start: t.start, end: Math.max(now, t.start + MIN_TRIM) };
}
