// What a tool on the page is given and how it is driven: pointer down, move and up in page
// coordinates, cancel and interrupt. Each tool is a small state machine in its own file.
import type { AspectRatio, CropPreset } from '../../doc/crop';
import type { DocHistory } from '../../doc/history';
import type { PageRect, LayerId, PagePoint, TextMeasure } from '../../doc/types';
import type { Brush, ToolName } from '../../tool_names';

export type { Brush, ToolName };

/** The crop rectangle, the chosen preset and the page's ratio when cropping began. */
export interface CropState { rect: PageRect; preset: CropPreset; original: AspectRatio }

export interface ToolContext {
  history: DocHistory;
  measure: TextMeasure;
  /** Screen pixels per page pixel. */
  zoom(): number;
  selected(): LayerId | null;
  select(id: LayerId | null): void;
  setTool(t: ToolName): void;
  /** Focuses the properties panel's words box, with its text selected when asked. */
  focusWords(selectAll: boolean): void;
  brush(): Brush;
  crop(): CropState | null;
  setCrop(c: CropState): void;
  applyCrop(): void;
  redraw(): void;
}

export interface PointerInfo {
  p: PagePoint;
  shift: boolean;
  alt: boolean;
  /** Clicks in a row (2 for a double-click). */
  detail: number;
}

export interface Tool {
  down(e: PointerInfo): void;
  move(e: PointerInfo): void;
  /** The gesture completes: what it did is one undo step (none when nothing changed). */
  up(e: PointerInfo): void;
  /** The user abandons the gesture (Esc): the document goes back, no undo step. */
  cancel(): void;
  /**
   * Something else takes over mid-gesture (the pointer is lost, the tool changes, the window
   * loses focus): what was done is kept as one step, as far as it makes something.
   */
  interrupt(): void;
  /** The cursor over the page at a point (when it depends on it). */
  cursor?(p: PagePoint): string;
}
