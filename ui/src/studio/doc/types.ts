// The Studio's layered document: plain JSON data that the core stores as a project and sync
// carries. Everything here is a type; the operations on it live beside it in this folder and
// never touch React or the page, so they all run in Node.
import type { MemeKind } from '../../bridge/types';
import type { TextBlock } from './text_api';

/** Distinct id types so a layer id is never passed where a document or meme id is meant. */
export type DocId = string & { readonly __doc: unique symbol };
export type LayerId = string & { readonly __layer: unique symbol };

/** A point in page pixels (the document's own space). */
export interface PagePoint { readonly x: number; readonly y: number; readonly __space?: 'page' }
/** A point in CSS pixels of the viewport. */
export interface ScreenPoint { readonly x: number; readonly y: number; readonly __space?: 'screen' }
export interface PageRect { x: number; y: number; w: number; h: number }

export const BLEND_MODES = [
  'source-over', 'multiply', 'screen', 'overlay', 'darken', 'lighten', 'color-dodge',
  'color-burn', 'difference', 'exclusion', 'hue', 'color', 'luminosity',
] as const;
export type BlendMode = (typeof BLEND_MODES)[number];

export const EDGE_NAMES = ['die-cut', 'thick white', 'ink', 'yellow pop', 'glow', 'shadow'] as const;
export type EdgeName = (typeof EDGE_NAMES)[number];

/** Centre in page pixels, scale factors (negative mirrors), rotation in degrees. */
export interface LayerTransform { x: number; y: number; scaleX: number; scaleY: number; rotation: number }

export interface Adjust {
  brightness: number; contrast: number; saturate: number; hue: number; blur: number;
  grayscale: number; sepia: number; invert: number; pixelate: number;
}

interface LayerBase {
  id: LayerId;
  name: string;
  visible: boolean;
  locked: boolean;
  opacity: number;
  blend: BlendMode;
  t: LayerTransform;
}

export interface ImageLayer extends LayerBase {
  kind: 'image';
  memeId: string | null;
  path: string | null;
  mediaKind: MemeKind;
  mime: string;
  w: number;
  h: number;
  adjust: Adjust;
  flipX: boolean;
  flipY: boolean;
  /** PNG data URL at the natural size: the picture shows where it is opaque. */
  mask: string | null;
  /** A panel: the picture is clipped to this page rectangle. */
  frame: PageRect | null;
  edge?: EdgeName | null;
}

export interface TextLayer extends LayerBase {
  kind: 'text';
  text: string;
  /** Its x, y stay 0.5 and rotation 0: place and turn come from `t`. */
  style: TextBlock;
  /** A place for words when the meme is saved as a template. */
  slot: boolean;
}

export type ShapeKind = 'rect' | 'ellipse' | 'arrow' | 'line';
export interface ShapeLayer extends LayerBase {
  kind: 'shape';
  shape: ShapeKind;
  /** For line and arrow a signed vector from start to end. */
  w: number;
  h: number;
  fill: string | null;
  stroke: string | null;
  strokeWidth: number;
  radius: number;
}

export interface PaintLayer extends LayerBase {
  kind: 'paint';
  /** PNG data URL of a drawing, drawn at its own pixel size centred on the layer. */
  data: string | null;
}

export type StudioLayer = ImageLayer | TextLayer | ShapeLayer | PaintLayer;
export type LayerKind = StudioLayer['kind'];

export interface StudioDoc {
  version: 1;
  id: DocId;
  name: string;
  width: number;
  height: number;
  background: string | null;
  layers: StudioLayer[];
  /** Deep-fry strength applied at export, 0..1. */
  crunch: number;
  memeId?: string;
}

/** The drawn size of a text block in pixels at a page size: injected so the document runs in Node. */
export type TextMeasure = (block: TextBlock, text: string, pageW: number, pageH: number) => { w: number; h: number };

/** A document as the editor opens it: the saved state (JSON) and whether it opens with unsaved changes. */
export interface OpenedDoc {
  doc: StudioDoc;
  /** JSON of the document as last saved into the library; undefined lets the editor derive it. */
  saved?: string | null;
  unsaved?: boolean;
}
