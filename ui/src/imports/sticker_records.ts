// The sticker service's records as the import reads them, shape-checked: anything of the wrong
// type is dropped or takes its default, and every number that sizes a drawing is finite and
// clamped (lengths and fractions 0 to 1, positions −1 to 2, effect lengths up to 64 at the
// 512-pixel reference, the artwork's scale 0.05 to 3, 1 when 0 or less), so no record can make a drawing
// unbounded or poison it with NaN.
import type { Effect } from '../media/templates/template';
import { is_obj, type Obj } from '../lib/is_obj';

export function clamp(v: unknown, dflt: number, lo: number, hi: number): number {
  if (typeof v !== 'number' || !Number.isFinite(v)) return dflt;
  return Math.min(hi, Math.max(lo, v));
}
const str = (v: unknown, dflt = '', max = 400): string => (typeof v === 'string' ? v.slice(0, max) : dflt);
const id_of = (v: unknown): string => (typeof v === 'string' ? v.slice(0, 200) : typeof v === 'number' && Number.isFinite(v) ? String(v) : '');

export const EFFECT_MAX = 64;

export interface Collection { id: string; name: string; kind: string; count: number }
export interface Folder { id: string; name: string }
export interface Blurb {
  id: string; shape: string; x: number; y: number; w: number; rotation: number;
  anchor: { x: number; y: number } | null; tail: { width: number; curve: number } | null;
  radius: number; fill: string; padding: number; font: string; weight: number; size: number; autoSize: boolean;
  color: string; align: 'left' | 'center' | 'right'; lineHeight: number; letterSpacing: number; effects: Effect[];
}
export interface StickerTemplateRecord {
  blurbs: Blurb[];
  artwork: { x: number; y: number; scale: number; rotation: number };
  effects: Effect[];
  backdrop: { padding: number; radius: number; color: string } | null;
}
export interface Sticker {
  id: string; name: string; src: string; tags: string[]; folderId: string | null; collectionId: string | null;
  /** Present (even empty) for a sticker with words; null for a template. */
  text: string | null;
  template: StickerTemplateRecord;
}

export function read_effects_list(v: unknown): Effect[] {
  if (!Array.isArray(v)) return [];
  const out: Effect[] = [];
  for (const e of v.slice(0, 8)) {
    if (!is_obj(e)) continue;
    const color = str(e.color, '#ffffff', 80);
    if (e.kind === 'outline') out.push({ kind: 'outline', width: clamp(e.width, 0, 0, EFFECT_MAX), color });
    else if (e.kind === 'shadow') out.push({ kind: 'shadow', dx: clamp(e.dx, 0, -EFFECT_MAX, EFFECT_MAX), dy: clamp(e.dy, 0, -EFFECT_MAX, EFFECT_MAX), blur: clamp(e.blur, 0, 0, EFFECT_MAX), color });
    else if (e.kind === 'glow') out.push({ kind: 'glow', radius: clamp(e.radius, 0, 0, EFFECT_MAX), color });
  }
  return out;
}

const point = (v: unknown) => (is_obj(v) ? { x: clamp(v.x, 0.5, -1, 2), y: clamp(v.y, 0.5, -1, 2) } : null);

export function read_blurb(v: Obj, i: number): Blurb {
  const align = v.align === 'left' || v.align === 'right' ? v.align : 'center';
  return {
    id: id_of(v.id) || `b${i}`,
    shape: str(v.shape, 'none', 40) || 'none',
    x: clamp(v.x, 0.5, -1, 2), y: clamp(v.y, 0.5, -1, 2), w: clamp(v.w, 0.8, 0, 1),
    rotation: clamp(v.rotation, 0, -360, 360),
    anchor: point(v.anchor),
    tail: is_obj(v.tail) ? { width: clamp(v.tail.width, 0.1, 0, 1), curve: clamp(v.tail.curve, 0, 0, 1) } : null,
    radius: clamp(v.radius, 0.4, 0, 1), fill: str(v.fill, '#ffffff', 80), padding: clamp(v.padding, 0.03, 0, 1),
    font: str(v.font, 'DM Sans', 100), weight: clamp(v.weight, 700, 100, 900), size: clamp(v.size, 0.11, 0, 1),
    autoSize: v.autoSize !== false, color: str(v.color, '#000000', 80), align,
    lineHeight: clamp(v.lineHeight, 1.1, 0.5, 3), letterSpacing: clamp(v.letterSpacing, 0, -1, 1),
    effects: read_effects_list(v.effects),
  };
}

export function read_sticker_template(v: unknown): StickerTemplateRecord {
  const t = is_obj(v) ? v : {};
  const a = is_obj(t.artwork) ? t.artwork : {};
  const bd = is_obj(t.backdrop) ? t.backdrop : null;
  return {
    blurbs: (Array.isArray(t.blurbs) ? t.blurbs : []).slice(0, 16).filter(is_obj).map(read_blurb),
    // A scale of 0 or less is none given: the artwork at its full size, as the drawing takes it.
    artwork: { x: clamp(a.x, 0.5, -1, 2), y: clamp(a.y, 0.5, -1, 2), scale: typeof a.scale === 'number' && a.scale <= 0 ? 1 : clamp(a.scale, 1, 0.05, 3), rotation: clamp(a.rotation, 0, -360, 360) },
    effects: read_effects_list(t.effects),
    backdrop: bd ? { padding: clamp(bd.padding, 0, 0, 1), radius: clamp(bd.radius, 0, 0, 1), color: str(bd.color, '#ffffff', 80) } : null,
  };
}

function list_of(body: unknown, key: string): Obj[] {
  const v = is_obj(body) ? body[key] : null;
  return Array.isArray(v) ? v.filter(is_obj) : [];
}

export function read_collections(body: unknown): Collection[] {
  return list_of(body, 'collections').map((c) => ({ id: id_of(c.id), name: str(c.name, 'Collection', 200), kind: str(c.kind, '', 40), count: Math.round(clamp(c.count, 0, 0, 1e7)) })).filter((c) => c.id !== '');
}

export function read_folders(body: unknown): Folder[] {
  return list_of(body, 'folders').map((f) => ({ id: id_of(f.id), name: str(f.name, '', 200) })).filter((f) => f.id !== '');
}

export function read_stickers(body: unknown): Sticker[] {
  return list_of(body, 'stickers').map((s) => ({
    id: id_of(s.id), name: str(s.name, '', 200), src: str(s.src, '', 2000),
    tags: Array.isArray(s.tags) ? s.tags.filter((t): t is string => typeof t === 'string').slice(0, 50).map((t) => t.slice(0, 100)) : [],
    folderId: id_of(s.folderId) || null, collectionId: id_of(s.collectionId) || null,
    text: typeof s.text === 'string' ? s.text.slice(0, 2000) : null,
    template: read_sticker_template(s.template),
  })).filter((s) => s.id !== '' && s.src !== '');
}

/** A PNG's size from its header, or null when the bytes are no PNG. */
export function png_size(bytes: Uint8Array): { width: number; height: number } | null {
  const sig = [137, 80, 78, 71, 13, 10, 26, 10];
  if (bytes.length < 24 || sig.some((b, i) => bytes[i] !== b)) return null;
  const dv = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  return { width: dv.getUint32(16), height: dv.getUint32(20) };
}

export const MAX_PICTURE_SIDE = 4096;
