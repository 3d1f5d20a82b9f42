// The stealer's four stage tools as small state machines over picture-pixel pointer events:
// each takes the marks (found regions, drawn boxes, highlighter plane) and says what a press,
// move, release or cancel does to them; and the undo of the marks (the shared history's stacks,
// 20 snapshots, no redo). No page: the screen maps pointers and draws.
import { stamp_disc, stroke_points } from '../../pixels/cut_planes';
import type { Box, FoundRegion } from '../../pixels/regions';
import { record, step_back, type HistoryPolicy } from '../../../lib/history';

export type StageToolName = 'tap' | 'box' | 'highlighter' | 'eraser';

export interface Marks {
  found: FoundRegion[];
  drawn: Box[];
  /** One byte a pixel, 255 = paint out; null until something is painted. */
  marks: Uint8Array | null;
}

export interface Point { x: number; y: number }

export type StageState =
  | { mode: 'idle' }
  | { mode: 'boxing'; from: Point; to: Point }
  /** `own`: the plane this stroke paints, copied once at its press (earlier planes stay as the undo list holds them). */
  | { mode: 'painting'; last: Point; own: Uint8Array };

export interface StageContext { width: number; height: number; tool: StageToolName; radius: number }

export interface StageStep {
  state: StageState;
  /** The new marks when the step changed them. */
  marks?: Marks;
  /** The step begins a change: take an undo snapshot first. */
  snapshot?: boolean;
}

function inside_region(r: FoundRegion, p: Point): boolean {
  if (!r.angle) return p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1;
  const cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
  const a = (-r.angle * Math.PI) / 180;
  const dx = p.x - cx, dy = p.y - cy;
  const u = dx * Math.cos(a) - dy * Math.sin(a), v = dx * Math.sin(a) + dy * Math.cos(a);
  return Math.abs(u) <= r.length / 2 && Math.abs(v) <= r.thickness / 2;
}

function inside_box(b: Box, p: Point): boolean {
  return p.x >= b.x0 && p.x <= b.x1 && p.y >= b.y0 && p.y <= b.y1;
}

/**
 * Stamps a stroke's piece on `plane` in place. A stroke copies the plane once, at its press;
 * its moves stamp on that copy (a copy a move was the whole plane again each time).
 */
function paint(m: Marks, plane: Uint8Array, ctx: StageContext, from: Point, to: Point, first: boolean): Marks {
  const value = ctx.tool === 'highlighter' ? 255 : 0;
  const points = first ? [to] : stroke_points(from, to, ctx.radius / 2);
  for (const p of points) stamp_disc(plane, ctx.width, ctx.height, p.x, p.y, ctx.radius, value);
  return { ...m, marks: plane };
}

const own_plane = (m: Marks, ctx: StageContext) => (m.marks ? m.marks.slice() : new Uint8Array(ctx.width * ctx.height));

function start_stroke(m: Marks, ctx: StageContext, p: Point): StageStep {
  const own = own_plane(m, ctx);
  return { state: { mode: 'painting', last: p, own }, snapshot: true, marks: paint(m, own, ctx, p, p, true) };
}

export function stage_press(s: StageState, m: Marks, ctx: StageContext, p: Point): StageStep {
  if (s.mode !== 'idle') return { state: s };
  switch (ctx.tool) {
    case 'tap': {
      const hit = [...m.found].reverse().find((r) => inside_region(r, p));
      if (!hit) return { state: s };
      return { state: s, snapshot: true, marks: { ...m, found: m.found.map((r) => (r.id === hit.id ? { ...r, remove: !r.remove } : r)) } };
    }
    case 'box':
      return { state: { mode: 'boxing', from: p, to: p } };
    case 'eraser': {
      const i = m.drawn.findIndex((b) => inside_box(b, p));
      if (i >= 0) return { state: s, snapshot: true, marks: { ...m, drawn: m.drawn.filter((_, k) => k !== i) } };
      return start_stroke(m, ctx, p);
    }
    case 'highlighter':
      return start_stroke(m, ctx, p);
  }
}

export function stage_move(s: StageState, m: Marks, ctx: StageContext, p: Point): StageStep {
  if (s.mode === 'boxing') return { state: { ...s, to: p } };
  if (s.mode === 'painting') {
    // The marks are the stroke's own plane unless something replaced them mid-stroke (an undo).
    const own = m.marks === s.own ? s.own : own_plane(m, ctx);
    return { state: { mode: 'painting', last: p, own }, marks: paint(m, own, ctx, s.last, p, false) };
  }
  return { state: s };
}

export function stage_release(s: StageState, m: Marks, p: Point): StageStep {
  if (s.mode !== 'boxing') return { state: { mode: 'idle' } };
  const b = { x0: Math.min(s.from.x, p.x), y0: Math.min(s.from.y, p.y), x1: Math.max(s.from.x, p.x), y1: Math.max(s.from.y, p.y) };
  if (b.x1 - b.x0 <= 4 || b.y1 - b.y0 <= 4) return { state: { mode: 'idle' } };
  return { state: { mode: 'idle' }, snapshot: true, marks: { ...m, drawn: [...m.drawn, { x0: Math.round(b.x0), y0: Math.round(b.y0), x1: Math.round(b.x1), y1: Math.round(b.y1) }] } };
}

/** A cancelled gesture leaves the marks as the last step left them. */
export function stage_cancel(): StageStep {
  return { state: { mode: 'idle' } };
}

/** The stealer's undo: 20 snapshots of the marks, and no redo. */
export const STEAL_HISTORY: HistoryPolicy<Marks> = { entries: 20, redo: false };

/** Records the marks before a change (their plane copied), keeping at most `limit` snapshots. */
export function push_snapshot(list: readonly Marks[], m: Marks, limit = STEAL_HISTORY.entries): Marks[] {
  const policy = limit === STEAL_HISTORY.entries ? STEAL_HISTORY : { ...STEAL_HISTORY, entries: limit };
  return [...record(policy, { undo: list, redo: [] }, { found: m.found, drawn: m.drawn, marks: m.marks ? m.marks.slice() : null }).undo];
}

/** The newest snapshot and the list without it; null with nothing to undo. */
export function pop_snapshot(list: readonly Marks[], current: Marks): { list: Marks[]; marks: Marks } | null {
  const r = step_back(STEAL_HISTORY, { undo: list, redo: [] }, current);
  return r && { list: [...r.h.undo], marks: r.state };
}

/** Save is possible once cleaned, unchanged since, and when something was found or marked. */
export function can_save(o: { cleaned: boolean; busy: boolean; changed: boolean; found: number; drawn: number; marked: boolean }): boolean {
  return o.cleaned && !o.busy && !o.changed && (o.found > 0 || o.drawn > 0 || o.marked);
}
