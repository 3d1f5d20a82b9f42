// The sticker maker's undo and redo: snapshots of (edits, cuts) that share every plane they do
// not change, so thirty snapshots of a 48-frame GIF cost only the planes strokes touched.

export interface CutState { edits: Uint8Array; cuts: Uint8Array[] }

export interface CutHistory { undo: CutState[]; redo: CutState[] }

export const UNDO_LIMIT = 30;

/** Records the state before a change; a new snapshot clears redo. */
export function snapshot(h: CutHistory, s: CutState): CutHistory {
  const undo = [...h.undo, s];
  return { undo: undo.length > UNDO_LIMIT ? undo.slice(undo.length - UNDO_LIMIT) : undo, redo: [] };
}

export function undo_step(h: CutHistory, current: CutState): { h: CutHistory; state: CutState } | null {
  if (!h.undo.length) return null;
  return { h: { undo: h.undo.slice(0, -1), redo: [...h.redo, current] }, state: h.undo[h.undo.length - 1] };
}

export function redo_step(h: CutHistory, current: CutState): { h: CutHistory; state: CutState } | null {
  if (!h.redo.length) return null;
  return { h: { undo: [...h.undo, current], redo: h.redo.slice(0, -1) }, state: h.redo[h.redo.length - 1] };
}
