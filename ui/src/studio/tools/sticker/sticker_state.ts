// What the sticker maker holds, as one reducer: the source and its decoded frames, the raw and
// cleaned cuts with the edits over them and their undo history, the fix tools, the edge and
// preview choices, the frame shown, the name, what runs (opening, cutting, saving) and the
// saved sticker. The screen draws it and sends events, its async steps reporting back as events.
// A stroke stamps into the edits plane in place (copied when the stroke starts, so the history's
// snapshot keeps the plane as it was); `settled` tells the preview the plane moved on.
import type { Meme } from '../../../bridge/types';
import { EDIT_ERASE, EDIT_KEEP } from '../../pixels/cut_planes';
import type { MediaFrames } from '../shared/media_ops';
import type { ToolSource } from '../shared/source';
import { redo_step, snapshot, undo_step, type CutHistory, type CutState } from './snapshots';

export type Backdrop = 'checker' | 'light' | 'dark';
export type FixTool = 'brush' | 'lasso' | 'hand';
export type EditMode = typeof EDIT_KEEP | typeof EDIT_ERASE;
export interface StickerBusy { label: string; done?: number; total?: number }

export const RADIUS = { min: 3, max: 120, step: 4 };

export interface StickerState {
  source: ToolSource | null;
  media: MediaFrames | null;
  /** The cuts as they came from the cutter, for "Start over". */
  raw: Uint8Array[];
  cut: CutState | null;
  history: CutHistory;
  busy: StickerBusy | null;
  openError: string | null;
  /** The cutter failed and the border flood cut instead (`refused`: it refused the picture). */
  rough: { refused: boolean } | null;
  tool: FixTool;
  mode: EditMode;
  radius: number;
  softness: number;
  edge: string;
  backdrop: Backdrop;
  shown: number;
  playing: boolean;
  name: string;
  saved: Meme | null;
  /** Space is held: the stage pans. */
  space: boolean;
  /** Grows each time the edits plane changed in place. */
  version: number;
}

export const FIRST_STICKER_STATE: StickerState = {
  source: null, media: null, raw: [], cut: null, history: { undo: [], redo: [] }, busy: null, openError: null, rough: null,
  tool: 'brush', mode: EDIT_ERASE, radius: 22, softness: 1, edge: 'die-cut', backdrop: 'checker',
  shown: 0, playing: true, name: '', saved: null, space: false, version: 0,
};

export type StickerEvent =
  | { type: 'open-start' }
  | { type: 'cutting'; label: string; total: number }
  | { type: 'cut-progress'; done: number }
  | { type: 'rough'; refused: boolean }
  | { type: 'opened'; source: ToolSource; media: MediaFrames; raw: Uint8Array[]; cuts: Uint8Array[] }
  | { type: 'open-failed'; error: string }
  /** Whatever ran (opening, cutting, saving) ended, done, stopped or failed. */
  | { type: 'busy-ended' }
  /** The cut as it is goes on the undo list before a change; playback pauses to show the fix. */
  | { type: 'record' }
  /** A stroke starts: recorded, on a copy of the edits the stroke stamps into. */
  | { type: 'stroke-start' }
  | { type: 'settled' }
  | { type: 'undo' }
  | { type: 'redo' }
  /** New cuts (tightened, or cleaned again from the raw ones) with no edits over them. */
  /** Cuts worked out (tightened, started over) for `media`: dropped when another picture is open by then. */
  | { type: 'new-cuts'; cuts: Uint8Array[]; media: MediaFrames }
  | { type: 'keep-everything' }
  | { type: 'tool'; tool: FixTool }
  | { type: 'mode'; mode: EditMode }
  | { type: 'swap-mode' }
  | { type: 'radius'; radius: number }
  | { type: 'radius-by'; by: number }
  | { type: 'space'; down: boolean }
  | { type: 'softness'; softness: number }
  | { type: 'edge'; edge: string }
  | { type: 'backdrop'; backdrop: Backdrop }
  | { type: 'name'; name: string }
  | { type: 'play-toggle' }
  /** Playback moves on a frame, round to the first. */
  | { type: 'next-frame' }
  /** The scrubber shows a frame, pausing playback. */
  | { type: 'show-frame'; frame: number }
  | { type: 'save-start' }
  | { type: 'saved'; meme: Meme }
  /** "Make another": back to the drop area, the fix tools and choices kept. */
  | { type: 'restart' };

const planes = (s: StickerState) => (s.media ? s.media.width * s.media.height : 0);

function with_cut(s: StickerState, cut: CutState): StickerState {
  return s.cut ? { ...s, cut } : s;
}

export function sticker_reducer(s: StickerState, e: StickerEvent): StickerState {
  switch (e.type) {
    case 'open-start': return { ...s, busy: { label: 'Opening it…' }, openError: null, rough: null };
    case 'cutting': return { ...s, busy: { label: e.label, done: 0, total: e.total } };
    case 'cut-progress': return s.busy ? { ...s, busy: { ...s.busy, done: e.done } } : s;
    case 'rough': return { ...s, rough: { refused: e.refused } };
    case 'opened': {
      const { width, height } = e.media;
      return {
        ...s, source: e.source, name: e.source.title, media: e.media, raw: e.raw,
        cut: { edits: new Uint8Array(width * height), cuts: e.cuts }, history: { undo: [], redo: [] }, shown: 0,
      };
    }
    case 'open-failed': return { ...s, openError: e.error };
    case 'busy-ended': return s.busy === null ? s : { ...s, busy: null };
    case 'record': return { ...s, history: s.cut ? snapshot(s.history, s.cut) : s.history, playing: false };
    case 'stroke-start':
      if (!s.cut) return s;
      return { ...sticker_reducer(s, { type: 'record' }), cut: { ...s.cut, edits: s.cut.edits.slice() } };
    case 'settled': return { ...s, version: s.version + 1 };
    case 'undo': case 'redo': {
      if (!s.cut) return s;
      const r = e.type === 'undo' ? undo_step(s.history, s.cut) : redo_step(s.history, s.cut);
      return r ? { ...s, history: r.h, cut: r.state } : s;
    }
    case 'new-cuts': return e.media === s.media ? with_cut(s, { edits: new Uint8Array(planes(s)), cuts: e.cuts }) : s;
    case 'keep-everything': {
      if (!s.cut) return s;
      return { ...sticker_reducer(s, { type: 'record' }), cut: { ...s.cut, edits: new Uint8Array(planes(s)).fill(EDIT_KEEP) } };
    }
    case 'tool': return { ...s, tool: e.tool };
    case 'mode': return { ...s, mode: e.mode };
    case 'swap-mode': return { ...s, mode: s.mode === EDIT_KEEP ? EDIT_ERASE : EDIT_KEEP };
    case 'radius': return { ...s, radius: e.radius };
    case 'radius-by': return { ...s, radius: Math.max(RADIUS.min, Math.min(RADIUS.max, s.radius + e.by)) };
    case 'space': return s.space === e.down ? s : { ...s, space: e.down };
    case 'softness': return { ...s, softness: e.softness };
    case 'edge': return { ...s, edge: e.edge };
    case 'backdrop': return { ...s, backdrop: e.backdrop };
    case 'name': return { ...s, name: e.name };
    case 'play-toggle': return { ...s, playing: !s.playing };
    case 'next-frame': return s.media ? { ...s, shown: (s.shown + 1) % s.media.frames.length } : s;
    case 'show-frame': return { ...s, playing: false, shown: e.frame };
    case 'save-start': return { ...s, busy: { label: 'Making the sticker…' } };
    case 'saved': return { ...s, saved: e.meme };
    case 'restart': return { ...s, source: null, media: null, cut: null, raw: [], saved: null, openError: null, rough: null };
  }
}

export interface StickerKey { key: string; ctrl: boolean; shift: boolean; alt: boolean }

/** What a key outside text fields does, and whether the page's own use of it is stopped. */
export function sticker_key(k: StickerKey): { event: StickerEvent; prevent: boolean } | null {
  const key = k.key.toLowerCase();
  if (k.ctrl && key === 'z') return { event: { type: k.shift ? 'redo' : 'undo' }, prevent: true };
  if (k.ctrl && key === 'y') return { event: { type: 'redo' }, prevent: true };
  if (k.ctrl || k.alt) return null;
  switch (key) {
    case 'b': return { event: { type: 'tool', tool: 'brush' }, prevent: false };
    case 'l': return { event: { type: 'tool', tool: 'lasso' }, prevent: false };
    case 'h': return { event: { type: 'tool', tool: 'hand' }, prevent: false };
    case 'x': return { event: { type: 'swap-mode' }, prevent: false };
    case '[': return { event: { type: 'radius-by', by: -RADIUS.step }, prevent: false };
    case ']': return { event: { type: 'radius-by', by: RADIUS.step }, prevent: false };
    case ' ': return { event: { type: 'space', down: true }, prevent: true };
    default: return null;
  }
}
