// The sticker maker's undo and redo: the shared history's stacks (lib/history.ts) of
// (edits, cuts) snapshots, thirty of them, with redo. The maker keeps the present state itself and
// records before each change. Snapshots share every plane they do not change, so thirty of
// a 48-frame GIF cost only the planes strokes touched.
import { record, step_back, step_forward, type HistoryPolicy, type HistoryStacks } from '../../../lib/history';

export interface CutState { edits: Uint8Array; cuts: Uint8Array[] }

export type CutHistory = HistoryStacks<CutState>;

export const UNDO_LIMIT = 30;

export const STICKER_HISTORY: HistoryPolicy<CutState> = { entries: UNDO_LIMIT, redo: true };

/** Records the state before a change; a new snapshot clears redo. */
export const snapshot = (h: CutHistory, s: CutState): CutHistory => record(STICKER_HISTORY, h, s);
export const undo_step = (h: CutHistory, current: CutState) => step_back(STICKER_HISTORY, h, current);
export const redo_step = (h: CutHistory, current: CutState) => step_forward(STICKER_HISTORY, h, current);
