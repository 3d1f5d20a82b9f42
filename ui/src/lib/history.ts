// Undo history of any immutable state, with an explicit record policy: an update is recorded now
// (`change`), at the end of a gesture (`begin` … `live` … `end`; `cancel` goes back to where the
// gesture began and records nothing, so it leaves no redo entry either), or never (`reset`,
// `replace_all`: loading and identity changes). The undo list is bounded by entries and, where
// the policy names a state's pieces, by the bytes only the history keeps alive.
//
// A screen that keeps the present state itself and records before it changes it uses the stacks
// alone: `record`, `step_back`, `step_forward`. The gesture-keeping functions below are built on them.

/** A part of a state that may be shared between states: a string by value, anything else by identity. */
export type HistoryPiece = string | ArrayBufferView;

export interface HistoryPolicy<T> {
  /** Most undo entries kept; the oldest go first. */
  readonly entries: number;
  /** Whether an undone state can be redone. Without, undo forgets the state it leaves. */
  readonly redo: boolean;
  /** Bound on the size of the pieces that only undo entries hold (with `pieces`). */
  readonly bytes?: number;
  /** The pieces of a state counted against `bytes`: string length, or a view's byte length. */
  readonly pieces?: (state: T) => Iterable<HistoryPiece>;
}

export interface HistoryStacks<T> {
  readonly undo: readonly T[];
  readonly redo: readonly T[];
}

export interface History<T> extends HistoryStacks<T> {
  /** The present state. */
  readonly doc: T;
  /** Where the open gesture began; null when none is open. */
  readonly gestureStart: T | null;
  /** Grows with every change of the present state, live ones included. */
  readonly version: number;
  /** The last version set by an unrecorded change (loading, a save's new ids). */
  readonly quietVersion: number;
}

const size_of = (p: HistoryPiece) => (typeof p === 'string' ? p.length : p.byteLength);

/** Drops the oldest entries past the count, then while the pieces they alone hold pass the byte bound. */
function bounded<T>(p: HistoryPolicy<T>, undo: readonly T[], live: readonly T[]): readonly T[] {
  if (undo.length > p.entries) undo = undo.slice(undo.length - p.entries);
  if (p.bytes === undefined || !p.pieces || undo.length < 2) return undo;
  const kept = new Set<HistoryPiece>();
  for (const s of live) for (const x of p.pieces(s)) kept.add(x);
  // Each piece only the undo list holds, with the number of entries holding it.
  const holders = new Map<HistoryPiece, number>();
  const own: Set<HistoryPiece>[] = [];
  let bytes = 0;
  for (const s of undo) {
    const mine = new Set<HistoryPiece>();
    for (const x of p.pieces(s)) if (!kept.has(x)) mine.add(x);
    for (const x of mine) {
      const n = holders.get(x) ?? 0;
      if (!n) bytes += size_of(x);
      holders.set(x, n + 1);
    }
    own.push(mine);
  }
  let drop = 0;
  while (undo.length - drop > 1 && bytes > p.bytes) {
    for (const x of own[drop]) {
      const n = holders.get(x)! - 1;
      if (n) holders.set(x, n);
      else { holders.delete(x); bytes -= size_of(x); }
    }
    drop++;
  }
  return drop ? undo.slice(drop) : undo;
}

/**
 * Records `before` as the newest undo entry and clears redo. `present`, the state the screen
 * moves to, is counted as alive for the byte bound when the caller knows it already.
 */
export function record<T, S extends HistoryStacks<T>>(p: HistoryPolicy<T>, h: S, before: NoInfer<T>, present?: NoInfer<T>): S {
  return { ...h, undo: bounded(p, [...h.undo, before], present === undefined ? [] : [present]), redo: [] };
}

/** The newest undo entry, and stacks without it (with `present` on redo when the policy redoes); null with nothing to undo. */
export function step_back<T, S extends HistoryStacks<T>>(p: HistoryPolicy<T>, h: S, present: NoInfer<T>): { h: S; state: T } | null {
  if (!h.undo.length) return null;
  const state = h.undo[h.undo.length - 1];
  return { h: { ...h, undo: h.undo.slice(0, -1), redo: p.redo ? [...h.redo, present] : h.redo }, state };
}

/** The newest redo entry, and stacks with `present` on undo; null with nothing to redo. */
export function step_forward<T, S extends HistoryStacks<T>>(p: HistoryPolicy<T>, h: S, present: NoInfer<T>): { h: S; state: T } | null {
  if (!p.redo || !h.redo.length) return null;
  const state = h.redo[h.redo.length - 1];
  return { h: { ...h, undo: [...h.undo, present], redo: h.redo.slice(0, -1) }, state };
}

export function history_init<T>(doc: T): History<T> {
  return { doc, undo: [], redo: [], gestureStart: null, version: 0, quietVersion: 0 };
}

export function change<T>(p: HistoryPolicy<T>, h: History<T>, f: (d: T) => T): History<T> {
  const next = f(h.doc);
  if (next === h.doc) return h;
  // A change inside an open gesture belongs to it.
  if (h.gestureStart !== null) return { ...h, doc: next, version: h.version + 1 };
  return { ...record(p, h, h.doc, next), doc: next, version: h.version + 1 };
}

export function begin<T>(h: History<T>): History<T> {
  return h.gestureStart !== null ? h : { ...h, gestureStart: h.doc };
}

export function live<T>(h: History<T>, f: (d: T) => T): History<T> {
  const next = f(h.doc);
  return next === h.doc ? h : { ...h, doc: next, version: h.version + 1 };
}

/** Closes the open gesture (after a last live change `f`), recording it when it changed anything. */
export function end<T>(p: HistoryPolicy<T>, h: History<T>, f?: (d: T) => T): History<T> {
  const cur = f ? live(h, f) : h;
  const start = cur.gestureStart;
  if (start === null) return cur;
  if (start === cur.doc) return { ...cur, gestureStart: null };
  return { ...record(p, cur, start, cur.doc), gestureStart: null };
}

/** Abandons the open gesture: the state goes back to where it began and nothing is recorded. */
export function cancel<T>(h: History<T>): History<T> {
  const start = h.gestureStart;
  if (start === null) return h;
  if (start === h.doc) return { ...h, gestureStart: null };
  return { ...h, doc: start, gestureStart: null, version: h.version + 1 };
}

/** Undoes the newest entry; an open gesture is closed (recorded) first. */
export function undo<T>(p: HistoryPolicy<T>, h: History<T>): History<T> {
  const e = end(p, h);
  const r = step_back(p, e, e.doc);
  return r ? { ...r.h, doc: r.state, version: e.version + 1 } : e;
}

export function redo<T>(p: HistoryPolicy<T>, h: History<T>): History<T> {
  const e = end(p, h);
  const r = step_forward(p, e, e.doc);
  return r ? { ...r.h, doc: r.state, version: e.version + 1 } : e;
}

/** A new present state with no history, unrecorded. */
export function reset<T>(h: History<T>, doc: T): History<T> {
  return { ...history_init(doc), version: h.version + 1, quietVersion: h.version + 1 };
}

/**
 * Applies an identity change (a save's new id) to the present state and every entry, unrecorded,
 * so undo never goes back to the old identity. Equal entries stay one object.
 */
export function replace_all<T>(h: History<T>, f: (d: T) => T): History<T> {
  const map = new Map<T, T>();
  const m = (d: T) => {
    let r = map.get(d);
    if (r === undefined) { r = f(d); map.set(d, r); }
    return r;
  };
  const v = h.version + 1;
  return {
    doc: m(h.doc), undo: h.undo.map(m), redo: h.redo.map(m),
    gestureStart: h.gestureStart === null ? null : m(h.gestureStart), version: v, quietVersion: v,
  };
}

export const can_undo = <T>(h: History<T>) => h.undo.length > 0 || (h.gestureStart !== null && h.gestureStart !== h.doc);
export const can_redo = <T>(h: History<T>) => h.redo.length > 0;

/** A holder of the history for screens: get, the operations, and listeners told of each new state. */
export class HistoryStore<T> {
  private state: History<T>;
  private listeners = new Set<() => void>();
  constructor(private readonly policy: HistoryPolicy<T>, doc: T) { this.state = history_init(doc); }
  get = () => this.state;
  get doc() { return this.state.doc; }
  subscribe = (fn: () => void) => { this.listeners.add(fn); return () => { this.listeners.delete(fn); }; };
  private set(s: History<T>) {
    if (s === this.state) return;
    this.state = s;
    for (const fn of this.listeners) fn();
  }
  change = (f: (d: T) => T) => this.set(change(this.policy, this.state, f));
  begin = () => this.set(begin(this.state));
  live = (f: (d: T) => T) => this.set(live(this.state, f));
  end = (f?: (d: T) => T) => this.set(end(this.policy, this.state, f));
  cancel = () => this.set(cancel(this.state));
  undo = () => this.set(undo(this.policy, this.state));
  redo = () => this.set(redo(this.policy, this.state));
  reset = (doc: T) => this.set(reset(this.state, doc));
  replace_all = (f: (d: T) => T) => this.set(replace_all(this.state, f));
  get canUndo() { return can_undo(this.state); }
  get canRedo() { return can_redo(this.state); }
}
