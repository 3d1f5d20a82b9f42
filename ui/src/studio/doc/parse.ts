// Reading a document that arrived from disk, sync or an import. Its shape is checked key by
// key: a layer that is not an object or of an unknown kind is dropped (not its document),
// numbers must be finite and are held to the panels' ranges, texts and colours are typed,
// and masks and drawings can only be PNG data URLs.
import { is_obj } from '../../lib/is_obj';
import { DEFAULT_ADJUST } from './constructors';
import { new_doc_id, new_layer_id } from './ids';
import { read_template, type TextBlock, type TextStyleName } from './text_api';

const STYLE_NAMES: TextStyleName[] = ['classic', 'subtitle', 'bubble', 'sticker', 'plain'];
import {
  BLEND_MODES, EDGE_NAMES, type Adjust, type BlendMode, type DocId, type EdgeName, type LayerId,
  type PageRect, type ShapeKind, type StudioDoc, type StudioLayer,
} from './types';

const num = (v: unknown, def: number, lo = -1e6, hi = 1e6) =>
  typeof v === 'number' && Number.isFinite(v) ? Math.max(lo, Math.min(hi, v)) : def;
const str = (v: unknown, def: string, max = 10_000) => (typeof v === 'string' ? v.slice(0, max) : def);
const bool = (v: unknown, def: boolean) => (typeof v === 'boolean' ? v : def);
const one_of = <T extends string>(v: unknown, list: readonly T[], def: T): T =>
  typeof v === 'string' && (list as readonly string[]).includes(v) ? (v as T) : def;

/** A CSS colour as the Studio writes them: hex, rgb()/rgba()/hsl() or a plain name. */
export function is_colour(v: unknown): v is string {
  return typeof v === 'string' && v.length <= 64 &&
    /^(#[0-9a-f]{3,8}|(rgb|rgba|hsl|hsla)\([0-9.,%\s]+\)|[a-z]+)$/i.test(v.trim());
}
const colour = (v: unknown, def: string | null) => (v === null ? null : is_colour(v) ? v : def);
const png = (v: unknown): string | null => (typeof v === 'string' && v.startsWith('data:image/png;base64,') ? v : null);

function rect(v: unknown): PageRect | null {
  if (!is_obj(v)) return null;
  const r = { x: num(v.x, NaN), y: num(v.y, NaN), w: num(v.w, NaN, 1, 16384), h: num(v.h, NaN, 1, 16384) };
  return Object.values(r).every(Number.isFinite) ? r : null;
}

const ADJUST_RANGES: Record<keyof Adjust, [number, number]> = {
  brightness: [0, 250], contrast: [0, 300], saturate: [0, 500], hue: [-180, 180], blur: [0, 30],
  grayscale: [0, 100], sepia: [0, 100], invert: [0, 100], pixelate: [0, 80],
};

function adjust(v: unknown): Adjust {
  const a = is_obj(v) ? v : {};
  const out = { ...DEFAULT_ADJUST };
  for (const k of Object.keys(ADJUST_RANGES) as (keyof Adjust)[]) out[k] = num(a[k], DEFAULT_ADJUST[k], ...ADJUST_RANGES[k]);
  return out;
}

function text_style(v: unknown, id: string): TextBlock | null {
  const t = read_template({ version: 1, layers: [is_obj(v) ? { ...v, id: str(v.id, id) } : { id }] });
  const b = t?.layers[0];
  if (!b) return null;
  // A style this front end does not know draws as the classic one.
  return STYLE_NAMES.includes(b.style) ? b : { ...b, style: 'classic' };
}

function layer(v: unknown, doc: { width: number; height: number }): StudioLayer | null {
  if (!is_obj(v)) return null;
  const t = is_obj(v.t) ? v.t : {};
  const scale = (s: unknown) => { const n = num(s, 1, -100, 100); return Math.abs(n) < 1e-4 ? 1e-4 : n; };
  const base = {
    id: str(v.id, '', 64) || new_layer_id(),
    name: str(v.name, '', 200),
    visible: bool(v.visible, true),
    locked: bool(v.locked, false),
    opacity: num(v.opacity, 1, 0, 1),
    blend: one_of<BlendMode>(v.blend, BLEND_MODES, 'source-over'),
    t: { x: num(t.x, doc.width / 2), y: num(t.y, doc.height / 2), scaleX: scale(t.scaleX), scaleY: scale(t.scaleY), rotation: num(t.rotation, 0, -3600, 3600) },
  } as { id: LayerId; name: string; visible: boolean; locked: boolean; opacity: number; blend: BlendMode; t: StudioLayer['t'] };
  switch (v.kind) {
    case 'image': {
      const path = typeof v.path === 'string' && v.path ? v.path : null;
      return {
        ...base, kind: 'image', memeId: typeof v.memeId === 'string' ? v.memeId : null, path,
        mediaKind: one_of(v.mediaKind, ['image', 'gif', 'video', 'sticker'] as const, 'image'),
        mime: str(v.mime, '', 100), w: num(v.w, 512, 1, 16384), h: num(v.h, 512, 1, 16384),
        adjust: adjust(v.adjust), flipX: bool(v.flipX, false), flipY: bool(v.flipY, false),
        mask: png(v.mask), frame: rect(v.frame),
        edge: v.edge === null || v.edge === undefined ? null : one_of<EdgeName | 'none'>(v.edge, [...EDGE_NAMES, 'none'], 'none') === 'none' ? null : (v.edge as EdgeName),
      };
    }
    case 'text': {
      const style = text_style(v.style, base.id);
      if (!style) return null;
      return { ...base, kind: 'text', text: str(v.text, ''), style, slot: bool(v.slot, false) };
    }
    case 'shape':
      return {
        ...base, kind: 'shape', shape: one_of<ShapeKind>(v.shape, ['rect', 'ellipse', 'arrow', 'line'], 'rect'),
        w: num(v.w, 100, -16384, 16384), h: num(v.h, 100, -16384, 16384),
        fill: colour(v.fill, null), stroke: colour(v.stroke, null),
        strokeWidth: num(v.strokeWidth, 4, 0, 200), radius: num(v.radius, 0, 0, 200),
      };
    case 'paint':
      return { ...base, kind: 'paint', data: png(v.data) };
    default:
      return null;
  }
}

/** The document in a project's text, or null when it is not one (bad JSON, version, layers). */
export function parse_studio_doc(text: string | null | undefined): StudioDoc | null {
  if (!text) return null;
  let v: unknown;
  try { v = JSON.parse(text); } catch { return null; }
  if (!is_obj(v) || v.version !== 1 || !Array.isArray(v.layers)) return null;
  const width = Math.round(num(v.width, 1080, 8, 4096)), height = Math.round(num(v.height, 1080, 8, 4096));
  const layers: StudioLayer[] = [];
  for (const l of v.layers) {
    const p = layer(l, { width, height });
    if (p) layers.push(p);
  }
  const doc: StudioDoc = {
    version: 1, id: (str(v.id, '', 64) || new_doc_id()) as DocId, name: str(v.name, 'Untitled meme', 500),
    width, height, background: v.background === null ? null : colour(v.background, '#ffffff'),
    layers, crunch: num(v.crunch, 0, 0, 1),
  };
  if (typeof v.memeId === 'string' && v.memeId) doc.memeId = v.memeId;
  return doc;
}
