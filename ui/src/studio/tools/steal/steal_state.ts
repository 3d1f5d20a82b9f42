// What the stealer holds, as one reducer: the models' state, the source and its frames, the
// marks (found regions, drawn boxes, the highlighter plane) with their undo list and the stage
// gesture over them, the cleaned frames and whether the marks changed since, the template and
// its places, the view, the mark tool, what runs and the saved template. The screen draws it and
// sends events; its async steps (opening, finding words, cleaning, templating, saving) report
// back as events. A highlighter stroke stamps into a plane its press copied (stage_tools.ts).
import type { Meme } from '../../../bridge/types';
import type { Box } from '../../pixels/regions';
import type { MediaFrames } from '../shared/media_ops';
import type { StealModels } from '../shared/models';
import type { StolenTemplate } from '../shared/pipeline';
import type { ToolSource } from '../shared/source';
import { can_save, pop_snapshot, push_snapshot, stage_cancel, stage_move, stage_press, stage_release, type Marks, type Point, type StageState, type StageStep, type StageToolName } from './stage_tools';

export interface StealBusy { label: string; done?: number; total?: number }

export interface StealState {
  models: StealModels;
  source: ToolSource | null;
  media: MediaFrames | null;
  openError: string | null;
  opening: boolean;
  marks: Marks;
  /** The words were looked for in this media (once the models were ready). */
  looked: boolean;
  cleaned: Uint8ClampedArray[] | null;
  /** The marks changed since the last cleaning. */
  changed: boolean;
  view: 'before' | 'after';
  busy: StealBusy | null;
  tool: StageToolName;
  size: number;
  undo: Marks[];
  stolen: StolenTemplate;
  name: string;
  /** The template of the current marks is being made: save waits, so it never saves older places. */
  templating: boolean;
  saved: { meme: Meme; places: number } | null;
  stage: StageState;
  /** Stage pixels per screen pixel at the gesture's press. */
  scale: number;
  /** The box being drawn, normalised. */
  boxing: Box | null;
}

const NO_MARKS: Marks = { found: [], drawn: [], marks: null };
const NO_TEMPLATE: StolenTemplate = { template: { version: 1, caption: null, layers: [] }, places: [] };

export const FIRST_STEAL_STATE: StealState = {
  models: { state: 'checking' }, source: null, media: null, openError: null, opening: false, marks: NO_MARKS, looked: false,
  cleaned: null, changed: false, view: 'before', busy: null, tool: 'tap', size: 18, undo: [], stolen: NO_TEMPLATE, name: '',
  templating: false, saved: null, stage: { mode: 'idle' }, scale: 1, boxing: null,
};

export type StealEvent =
  | { type: 'models'; models: StealModels }
  | { type: 'open-start' }
  | { type: 'opened'; source: ToolSource; media: MediaFrames }
  | { type: 'open-failed'; error: string }
  | { type: 'open-ended' }
  | { type: 'busy'; busy: StealBusy }
  | { type: 'busy-progress'; done: number }
  | { type: 'busy-ended' }
  /** Finding the words starts (once a media). */
  | { type: 'looking' }
  /** The words found become the marks; with none, the picture stands as cleaned and the box tool is chosen. */
  | { type: 'found'; found: Marks['found'] }
  /**
   * A cleaning ended with the frames of the marks it was given (`of`). Marks changed while it ran
   * (a region kept meanwhile) still ask for cleaning again.
   */
  | { type: 'cleaned'; frames: Uint8ClampedArray[]; of: Marks }
  | { type: 'templating' }
  | { type: 'template'; stolen: StolenTemplate }
  | { type: 'template-failed' }
  /** The user keeps or takes off one found region. */
  | { type: 'toggle-region'; id: number }
  | { type: 'undo' }
  | { type: 'press'; p: Point; scale: number }
  | { type: 'move'; p: Point }
  | { type: 'release'; p: Point }
  | { type: 'cancel' }
  | { type: 'tool'; tool: StageToolName }
  | { type: 'size'; size: number }
  | { type: 'view'; view: 'before' | 'after' }
  | { type: 'name'; name: string }
  | { type: 'saved'; meme: Meme; places: number }
  /** "Steal another": back to the drop area; the models, tool and size stay. */
  | { type: 'restart' };

/** New marks; a change the user makes is recorded first, shows the picture before, and asks for cleaning again. */
function change(s: StealState, marks: Marks, snapshot: boolean): StealState {
  if (!snapshot) return { ...s, marks };
  return { ...s, undo: push_snapshot(s.undo, s.marks), changed: true, view: 'before', marks };
}

function after_step(s: StealState, r: StageStep, boxing: Box | null): StealState {
  const next = { ...s, stage: r.state, boxing };
  return r.marks ? change(next, r.marks, !!r.snapshot) : next;
}

const stage_context = (s: StealState, media: MediaFrames) => ({ width: media.width, height: media.height, tool: s.tool, radius: s.size * s.scale });

export function steal_reducer(s: StealState, e: StealEvent): StealState {
  switch (e.type) {
    case 'models': return { ...s, models: e.models };
    case 'open-start': return { ...s, opening: true, openError: null };
    case 'opened': return { ...s, source: e.source, name: e.source.title, media: e.media };
    case 'open-failed': return { ...s, openError: e.error };
    case 'open-ended': return { ...s, opening: false };
    case 'busy': return { ...s, busy: e.busy };
    case 'busy-progress': return s.busy ? { ...s, busy: { ...s.busy, done: e.done } } : s;
    case 'busy-ended': return s.busy === null ? s : { ...s, busy: null };
    case 'looking': return { ...s, looked: true };
    case 'found': {
      const next = { ...s, marks: { found: e.found, drawn: [], marks: null } };
      if (e.found.length || !s.media) return next;
      return { ...next, cleaned: s.media.frames.map((f) => f.data), view: 'before', tool: 'box' };
    }
    case 'cleaned': return { ...s, cleaned: e.frames, changed: s.marks !== e.of, view: 'after' };
    case 'templating': return { ...s, templating: true };
    case 'template': return { ...s, stolen: e.stolen, templating: false };
    case 'template-failed': return { ...s, templating: false };
    case 'toggle-region':
      return change(s, { ...s.marks, found: s.marks.found.map((x) => (x.id === e.id ? { ...x, remove: !x.remove } : x)) }, true);
    case 'undo': {
      if (s.busy) return s;
      const r = pop_snapshot(s.undo, s.marks);
      return r ? { ...s, undo: r.list, marks: r.marks, changed: true, view: 'before' } : s;
    }
    case 'press': {
      if (!s.media || s.busy) return s;
      const at = { ...s, scale: e.scale };
      const r = stage_press(at.stage, at.marks, stage_context(at, s.media), e.p);
      return after_step(at, r, r.state.mode === 'boxing' ? { x0: e.p.x, y0: e.p.y, x1: e.p.x, y1: e.p.y } : null);
    }
    case 'move': {
      if (!s.media || s.stage.mode === 'idle') return s;
      const r = stage_move(s.stage, s.marks, stage_context(s, s.media), e.p);
      const st = r.state;
      const boxing = st.mode === 'boxing'
        ? { x0: Math.min(st.from.x, e.p.x), y0: Math.min(st.from.y, e.p.y), x1: Math.max(st.from.x, e.p.x), y1: Math.max(st.from.y, e.p.y) }
        : s.boxing;
      return { ...s, stage: st, boxing, marks: r.marks ?? s.marks };
    }
    case 'release': return after_step(s, stage_release(s.stage, s.marks, e.p), null);
    case 'cancel': return { ...s, stage: stage_cancel().state, boxing: null };
    case 'tool': return { ...s, tool: e.tool };
    case 'size': return { ...s, size: e.size };
    case 'view': return { ...s, view: e.view };
    case 'name': return { ...s, name: e.name };
    case 'saved': return { ...s, saved: { meme: e.meme, places: e.places } };
    case 'restart':
      return {
        ...s, source: null, media: null, marks: NO_MARKS, looked: false, cleaned: null, changed: false, undo: [], saved: null,
        openError: null, view: 'before', name: '',
      };
  }
}

/** Something is painted with the highlighter. */
export const steal_marked = (s: StealState): boolean => !!s.marks.marks && s.marks.marks.some((v) => v > 0);

/** Save is open once the template of the current marks is made and the cleaning holds. */
export const steal_can_save = (s: StealState): boolean => !s.templating && can_save({
  cleaned: !!s.cleaned, busy: !!s.busy, changed: s.changed, found: s.marks.found.length, drawn: s.marks.drawn.length, marked: steal_marked(s),
});

/** The frames the stage shows: cleaned ones in the After view (not while something runs), else the source's. */
export function shown_frames(s: StealState): Uint8ClampedArray[] {
  if (!s.media) return [];
  return s.view === 'after' && s.cleaned && !s.busy ? s.cleaned : s.media.frames.map((f) => f.data);
}

/** With nothing taken off (no words found), After would show the same picture. */
export const after_differs = (s: StealState): boolean => !!s.cleaned && !!s.media && s.cleaned[0] !== s.media.frames[0].data;

export const clean_label = (s: StealState): string => (s.cleaned && s.marks.found.length + s.marks.drawn.length > 0 ? 'Clean again' : 'Clean');

/** What the words-found section says when no region was found. */
export function none_found_note(s: StealState): string {
  if ((s.models.state === 'missing' || s.models.state === 'downloading') && !s.busy) return 'Words are found once the models are in. Mark what should go with the box or highlighter.';
  return s.busy || !s.looked ? 'Looking…' : 'None found. Mark what should go with the box or highlighter.';
}
