// Constructors of documents and of every layer kind, with the fits that place pictures.
import type { Meme } from '../../bridge/types';
import { new_doc_id, new_layer_id } from './ids';
import { make_text_block, type TextBlock, type TextStyleName } from './text_api';
import type {
  Adjust, ImageLayer, PageRect, PagePoint, PaintLayer, ShapeKind, ShapeLayer, StudioDoc, TextLayer,
} from './types';

export const DEFAULT_ADJUST: Readonly<Adjust> = Object.freeze({
  brightness: 100, contrast: 100, saturate: 100, hue: 0, blur: 0, grayscale: 0, sepia: 0, invert: 0, pixelate: 0,
});

/** The media keys of a meme as an image layer holds them. */
export type MemeMedia = Pick<Meme, 'id' | 'path' | 'kind' | 'mime' | 'width' | 'height' | 'title' | 'slug'>;

const common = (name: string, x: number, y: number, scale = 1) => ({
  id: new_layer_id(), name, visible: true, locked: false, opacity: 1, blend: 'source-over' as const,
  t: { x, y, scaleX: scale, scaleY: scale, rotation: 0 },
});

export function new_studio_doc(width: number, height: number, background: string | null = '#ffffff', name = 'Untitled meme'): StudioDoc {
  return { version: 1, id: new_doc_id(), name, width, height, background, layers: [], crunch: 0 };
}

/** Contain fit: the largest scale at which (w, h) fits inside (bw, bh). */
export const contain_fit = (w: number, h: number, bw: number, bh: number) => Math.min(bw / w, bh / h);
/** Cover fit: the smallest scale at which (w, h) covers (bw, bh). */
export const cover_fit = (w: number, h: number, bw: number, bh: number) => Math.max(bw / w, bh / h);

const natural = (v: number | null | undefined) => (v && v > 0 ? v : 512);

export function meme_media(m: MemeMedia) {
  return {
    memeId: m.id, path: m.path, mediaKind: m.kind, mime: m.mime, w: natural(m.width), h: natural(m.height),
  };
}

export function image_layer_from_meme(m: MemeMedia, doc: StudioDoc, at?: PagePoint | null, frame?: PageRect | null): ImageLayer {
  const media = meme_media(m);
  const cx = at ? at.x : frame ? frame.x + frame.w / 2 : doc.width / 2;
  const cy = at ? at.y : frame ? frame.y + frame.h / 2 : doc.height / 2;
  const scale = frame
    ? cover_fit(media.w, media.h, frame.w, frame.h)
    : Math.min(1, contain_fit(media.w, media.h, doc.width * 0.9, doc.height * 0.9));
  return {
    ...common(m.title || m.slug || 'Picture', cx, cy, scale), kind: 'image', ...media,
    adjust: { ...DEFAULT_ADJUST }, flipX: false, flipY: false, mask: null, frame: frame ? { ...frame } : null,
  };
}

export function empty_panel_layer(r: PageRect, name = 'Panel'): ImageLayer {
  return {
    ...common(name, r.x + r.w / 2, r.y + r.h / 2), kind: 'image', memeId: null, path: null, mediaKind: 'image', mime: '',
    w: r.w, h: r.h, adjust: { ...DEFAULT_ADJUST }, flipX: false, flipY: false, mask: null, frame: { ...r },
  };
}

export function fill_panel(layer: ImageLayer, m: MemeMedia): ImageLayer {
  const f = layer.frame ?? { x: layer.t.x - layer.w / 2, y: layer.t.y - layer.h / 2, w: layer.w, h: layer.h };
  const media = meme_media(m);
  const s = cover_fit(media.w, media.h, f.w, f.h);
  return {
    ...layer, ...media, name: m.title || layer.name, mask: null,
    t: { x: f.x + f.w / 2, y: f.y + f.h / 2, scaleX: s, scaleY: s, rotation: 0 },
  };
}

export function text_layer(doc: StudioDoc, style: TextStyleName, text: string, at?: PagePoint | null, overrides: Partial<TextBlock> = {}): TextLayer {
  const block = make_text_block(style, { x: 0.5, y: 0.5, valign: 'middle', rotation: 0, autoSize: false, ...overrides });
  if (!block) throw new Error(`Unknown text style “${style}”.`);
  return {
    ...common(text.slice(0, 24) || 'Text', at ? at.x : doc.width / 2, at ? at.y : doc.height / 2),
    kind: 'text', text, style: block, slot: false,
  };
}

const SHAPE_NAMES: Record<ShapeKind, string> = { rect: 'Box', ellipse: 'Circle', arrow: 'Arrow', line: 'Line' };

export function shape_layer(doc: StudioDoc, shape: ShapeKind, r?: PageRect | null, colour = '#ff5a5f'): ShapeLayer {
  const rect = r ?? { x: doc.width * 0.35, y: doc.height * 0.35, w: doc.width * 0.3, h: doc.height * 0.3 };
  const filled = shape === 'rect';
  return {
    ...common(SHAPE_NAMES[shape], rect.x + rect.w / 2, rect.y + rect.h / 2), kind: 'shape', shape,
    w: Math.max(4, rect.w), h: Math.max(4, rect.h),
    fill: filled ? colour : null, stroke: filled ? null : colour,
    strokeWidth: Math.max(4, Math.round(doc.width / 120)), radius: 0,
  };
}

export function drawing_layer(doc: StudioDoc): PaintLayer {
  return { ...common('Drawing', doc.width / 2, doc.height / 2), kind: 'paint', data: null };
}
