// What the editing screen holds beside its document and session, as one reducer: the tool and
// the crop it edits, the selected layer, the layer a library pick goes into, the brush, the
// playhead, the zoom shown, the leave question, and a request to focus the words box. The
// document itself lives in the session's history; the screen sends events and draws this.
import { aspect } from '../doc/crop';
import type { LayerId, PageRect } from '../doc/types';
import type { StartTool } from './props';
import type { Brush, CropState, ToolName } from './tools/types';

export interface EditorState {
  tool: ToolName;
  /** The crop being edited, only while the crop tool is on. */
  crop: CropState | null;
  selected: LayerId | null;
  /** The framed picture the library panel's next pick goes into. */
  picking: LayerId | null;
  brush: Brush;
  /** The playhead, in ms. */
  time: number;
  playing: boolean;
  /** Counts the media decodes that finished: the duration is worked out again after each. */
  decoded: number;
  zoom: number;
  /** The "Save changes" question is open. */
  leaving: boolean;
  /** The words box is to be focused once it is drawn. */
  focus: { selectAll: boolean } | null;
}

export interface PageSize { width: number; height: number }

export const BRUSH_SIZES = { min: 1, max: 200 };

/** The crop over the whole page, as the crop tool starts. */
export const whole_page_crop = (page: PageSize): CropState => ({
  rect: { x: 0, y: 0, w: page.width, h: page.height }, preset: 'free', original: aspect(page.width, page.height),
});

export function first_editor_state(start: StartTool | undefined, page: PageSize): EditorState {
  return {
    tool: start === 'crop' ? 'crop' : 'move',
    crop: start === 'crop' ? whole_page_crop(page) : null,
    selected: null, picking: null,
    brush: { colour: '#ff5a5f', size: 18, opacity: 1, shape: 'rect' },
    time: 0, playing: true, decoded: 0, zoom: 0.5, leaving: false, focus: null,
  };
}

export type EditorEvent =
  /** Another tool; the crop tool starts over the whole page unless a crop is open, any other drops it. */
  | { type: 'tool'; tool: ToolName; page: PageSize }
  /** The crop was applied to the document: back to moving. */
  | { type: 'crop-applied' }
  | { type: 'crop'; crop: CropState }
  /** The crop tightened to what the page shows (a free crop). */
  | { type: 'crop-content'; rect: PageRect }
  | { type: 'crop-reset'; page: PageSize }
  | { type: 'select'; id: LayerId | null }
  | { type: 'pick-into'; id: LayerId }
  | { type: 'stop-picking' }
  | { type: 'brush'; brush: Brush }
  /** The brush size times a factor (the bracket keys), kept to whole pixels in range. */
  | { type: 'brush-by'; factor: number }
  | { type: 'play'; playing: boolean }
  | { type: 'seek'; time: number }
  /** The playhead moved on by `ms`, wrapping round an animation `duration` long. */
  | { type: 'tick'; ms: number; duration: number }
  | { type: 'decoded' }
  | { type: 'zoomed'; zoom: number }
  | { type: 'ask-leave' }
  | { type: 'leave-answered' }
  | { type: 'focus-words'; selectAll: boolean }
  | { type: 'focus-taken' };

export function editor_reducer(s: EditorState, e: EditorEvent): EditorState {
  switch (e.type) {
    case 'tool':
      return { ...s, tool: e.tool, crop: e.tool === 'crop' ? s.crop ?? whole_page_crop(e.page) : null };
    case 'crop-applied': return { ...s, crop: null, tool: 'move' };
    case 'crop': return { ...s, crop: e.crop };
    case 'crop-content': return s.crop ? { ...s, crop: { ...s.crop, rect: e.rect, preset: 'free' } } : s;
    case 'crop-reset': return s.crop ? { ...s, crop: { ...s.crop, rect: { x: 0, y: 0, w: e.page.width, h: e.page.height } } } : s;
    case 'select': return s.selected === e.id ? s : { ...s, selected: e.id };
    case 'pick-into': return { ...s, picking: e.id };
    case 'stop-picking': return s.picking === null ? s : { ...s, picking: null };
    case 'brush': return { ...s, brush: e.brush };
    case 'brush-by': {
      const size = Math.max(BRUSH_SIZES.min, Math.min(BRUSH_SIZES.max, Math.round(s.brush.size * e.factor)));
      return { ...s, brush: { ...s.brush, size } };
    }
    case 'play': return { ...s, playing: e.playing };
    case 'seek': return { ...s, time: e.time };
    case 'tick': return e.duration > 0 ? { ...s, time: (s.time + e.ms) % e.duration } : s;
    case 'decoded': return { ...s, decoded: s.decoded + 1 };
    case 'zoomed': return s.zoom === e.zoom ? s : { ...s, zoom: e.zoom };
    case 'ask-leave': return { ...s, leaving: true };
    case 'leave-answered': return { ...s, leaving: false };
    case 'focus-words': return { ...s, focus: { selectAll: e.selectAll } };
    case 'focus-taken': return s.focus === null ? s : { ...s, focus: null };
  }
}
