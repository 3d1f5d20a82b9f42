// Undo history of a document with an explicit policy: every update is recorded now (`change`),
// at the end of a gesture (`begin` … `live` … `end`; `cancel` drops it unrecorded), or never (`replace_all`, `reset`: loading
// and identity changes). States are immutable; the store below only holds the current one.
import type { StudioDoc } from './types';

export const HISTORY_ENTRIES = 151;
/** Characters of drawings and masks that the history alone keeps alive. */
export const HISTORY_BYTES = 96 * 1024 * 1024;

export interface HistoryState {
  readonly doc: StudioDoc;
  readonly undo: readonly StudioDoc[];
  readonly redo: readonly StudioDoc[];
  readonly gestureStart: StudioDoc | null;
  /** Grows with every change of the current document, live ones included. */
  readonly version: number;
  /** The last version set by an unrecorded change (loading, a save's new ids). */
  readonly quietVersion: number;
}

export function history_init(doc: StudioDoc): HistoryState {
  return { doc, undo: [], redo: [], gestureStart: null, version: 0, quietVersion: 0 };
}

function images_of(d: StudioDoc, into: Set<string>) {
  for (const l of d.layers) {
    if (l.kind === 'paint' && l.data) into.add(l.data);
    else if (l.kind === 'image' && l.mask) into.add(l.mask);
  }
}

/** Drops the oldest entries past the count, then while their own images pass the byte bound. */
function bounded(undo: StudioDoc[], current: StudioDoc, redo: readonly StudioDoc[], maxBytes: number): StudioDoc[] {
  if (undo.length > HISTORY_ENTRIES) undo = undo.slice(undo.length - HISTORY_ENTRIES);
  const live = new Set<string>();
  images_of(current, live);
  for (const d of redo) images_of(d, live);
  const own = () => {
    const seen = new Set<string>();
    for (const d of undo) images_of(d, seen);
    let n = 0;
    for (const s of seen) if (!live.has(s)) n += s.length;
    return n;
  };
  while (undo.length > 1 && own() > maxBytes) undo = undo.slice(1);
  return undo;
}

function push(h: HistoryState, prev: StudioDoc, next: StudioDoc, maxBytes: number): HistoryState {
  return { ...h, doc: next, undo: bounded([...h.undo, prev], next, [], maxBytes), redo: [], gestureStart: null };
}

export function change(h: HistoryState, f: (d: StudioDoc) => StudioDoc, maxBytes = HISTORY_BYTES): HistoryState {
  const next = f(h.doc);
  if (next === h.doc) return h;
  // A change inside an open gesture belongs to it.
  if (h.gestureStart) return { ...h, doc: next, version: h.version + 1 };
  return { ...push(h, h.doc, next, maxBytes), version: h.version + 1 };
}

export function begin(h: HistoryState): HistoryState {
  return h.gestureStart ? h : { ...h, gestureStart: h.doc };
}

export function live(h: HistoryState, f: (d: StudioDoc) => StudioDoc): HistoryState {
  const next = f(h.doc);
  return next === h.doc ? h : { ...h, doc: next, version: h.version + 1 };
}

export function end(h: HistoryState, f?: (d: StudioDoc) => StudioDoc, maxBytes = HISTORY_BYTES): HistoryState {
  const cur = f ? live(h, f) : h;
  const start = cur.gestureStart;
  if (!start) return cur;
  if (start === cur.doc) return { ...cur, gestureStart: null };
  return push(cur, start, cur.doc, maxBytes);
}

/** Abandons the open gesture: the document goes back to where it began and nothing is recorded. */
export function cancel(h: HistoryState): HistoryState {
  const start = h.gestureStart;
  if (!start) return h;
  if (start === h.doc) return { ...h, gestureStart: null };
  return { ...h, doc: start, gestureStart: null, version: h.version + 1 };
}

export function undo(h: HistoryState): HistoryState {
  const e = end(h);
  if (!e.undo.length) return e;
  const prev = e.undo[e.undo.length - 1];
  return { ...e, doc: prev, undo: e.undo.slice(0, -1), redo: [...e.redo, e.doc], version: e.version + 1 };
}

export function redo(h: HistoryState): HistoryState {
  const e = end(h);
  if (!e.redo.length) return e;
  const next = e.redo[e.redo.length - 1];
  return { ...e, doc: next, redo: e.redo.slice(0, -1), undo: [...e.undo, e.doc], version: e.version + 1 };
}

export function reset(h: HistoryState, doc: StudioDoc): HistoryState {
  return { ...history_init(doc), version: h.version + 1, quietVersion: h.version + 1 };
}

/**
 * Applies an identity change (a save's new document id or meme) to the current document and
 * every entry, unrecorded, so undo never goes back to the old identity.
 */
export function replace_all(h: HistoryState, f: (d: StudioDoc) => StudioDoc): HistoryState {
  const map = new Map<StudioDoc, StudioDoc>();
  const m = (d: StudioDoc) => {
    let r = map.get(d);
    if (!r) { r = f(d); map.set(d, r); }
    return r;
  };
  const v = h.version + 1;
  return {
    doc: m(h.doc), undo: h.undo.map(m), redo: h.redo.map(m),
    gestureStart: h.gestureStart && m(h.gestureStart), version: v, quietVersion: v,
  };
}

/** A holder of the state for screens: get, set, and listeners told of each new state. */
export class DocHistory {
  private state: HistoryState;
  private listeners = new Set<() => void>();
  constructor(doc: StudioDoc) { this.state = history_init(doc); }
  get = () => this.state;
  get doc() { return this.state.doc; }
  subscribe = (fn: () => void) => { this.listeners.add(fn); return () => { this.listeners.delete(fn); }; };
  private set(s: HistoryState) {
    if (s === this.state) return;
    this.state = s;
    for (const fn of this.listeners) fn();
  }
  change = (f: (d: StudioDoc) => StudioDoc) => this.set(change(this.state, f));
  begin = () => this.set(begin(this.state));
  live = (f: (d: StudioDoc) => StudioDoc) => this.set(live(this.state, f));
  end = (f?: (d: StudioDoc) => StudioDoc) => this.set(end(this.state, f));
  cancel = () => this.set(cancel(this.state));
  undo = () => this.set(undo(this.state));
  redo = () => this.set(redo(this.state));
  reset = (doc: StudioDoc) => this.set(reset(this.state, doc));
  replace_all = (f: (d: StudioDoc) => StudioDoc) => this.set(replace_all(this.state, f));
  get canUndo() { return this.state.undo.length > 0 || (!!this.state.gestureStart && this.state.gestureStart !== this.state.doc); }
  get canRedo() { return this.state.redo.length > 0; }
}
