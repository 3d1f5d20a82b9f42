// Drawing a sticker-service template: the artwork placed, turned and edged on a square, the
// sticker's text in each blurb, trimmed to what was drawn and optionally set on a rounded
// backdrop. Prepared artworks are kept per picture, since the import draws many stickers of the
// same picture with different texts.
import { context_2d, encode_surface, make_surface, type Surface } from '../surfaces';
import { apply_effects, effect_padding } from './effects';
import { draw_block_surface } from './text_block';
import { read_effects, read_text_block, type Effect } from './template';

export interface StickerArtwork { x: number; y: number; scale: number; rotation: number }
export interface StickerBackdrop { padding: number; radius: number; color: string }
export interface StickerTemplate {
  artwork: StickerArtwork;
  effects: Effect[];
  /** Text blocks relative to the square; read through `read_text_block`. */
  blurbs: Record<string, unknown>[];
  backdrop?: StickerBackdrop | null;
}

function picture_size(p: CanvasImageSource): { w: number; h: number } {
  const a = p as { naturalWidth?: number; naturalHeight?: number; videoWidth?: number; videoHeight?: number; width?: number; height?: number };
  return { w: a.naturalWidth || a.videoWidth || (a.width as number) || 1, h: a.naturalHeight || a.videoHeight || (a.height as number) || 1 };
}

const prepared = new WeakMap<object, Map<string, Surface>>();

function prepare_artwork(art: CanvasImageSource, S: number, n: number, effects: Effect[]): Surface {
  let per = prepared.get(art as object);
  if (!per) prepared.set(art as object, (per = new Map()));
  const key = JSON.stringify([S, n, effects]);
  const hit = per.get(key);
  if (hit) {
    per.delete(key);
    per.set(key, hit);
    return hit;
  }
  const side = S * n;
  const pad = effect_padding(effects) * n;
  const room = Math.max(1, side - 2 * pad);
  const { w, h } = picture_size(art);
  const k = Math.min(room / w, room / h);
  const s = make_surface(side, side);
  context_2d(s).drawImage(art, (side - w * k) / 2, (side - h * k) / 2, w * k, h * k);
  const out = apply_effects(s, effects);
  per.set(key, out);
  if (per.size > 4) per.delete(per.keys().next().value!);
  return out;
}

function trim_box(s: Surface): { x: number; y: number; w: number; h: number } | null {
  const { width, height } = s;
  const a = context_2d(s).getImageData(0, 0, width, height).data;
  let x0 = width, y0 = height, x1 = -1, y1 = -1;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      if (a[(y * width + x) * 4 + 3] > 4) {
        if (x < x0) x0 = x;
        if (x > x1) x1 = x;
        if (y < y0) y0 = y;
        if (y > y1) y1 = y;
      }
    }
  }
  if (x1 < 0) return null;
  x0 = Math.max(0, x0 - 2);
  y0 = Math.max(0, y0 - 2);
  x1 = Math.min(width - 1, x1 + 2);
  y1 = Math.min(height - 1, y1 + 2);
  return { x: x0, y: y0, w: x1 - x0 + 1, h: y1 - y0 + 1 };
}

/** A sticker of side `size` (512 for the import) as a PNG blob. */
export async function render_sticker_template(t: StickerTemplate, artwork: CanvasImageSource, text: string, size = 512): Promise<Blob> {
  const S = size;
  const canvas = make_surface(S, S);
  const ctx = context_2d(canvas);
  const a = t.artwork ?? { x: 0.5, y: 0.5, scale: 1, rotation: 0 };
  const scale = Number.isFinite(a.scale) && a.scale > 0 ? Math.min(a.scale, 3) : 1;
  const n = Math.min(3, Math.max(1, Math.ceil(scale)));
  const effects = read_effects(t.effects, []);
  const art = prepare_artwork(artwork, S, n, effects);
  ctx.save();
  ctx.translate((a.x ?? 0.5) * S, (a.y ?? 0.5) * S);
  ctx.rotate(((a.rotation || 0) * Math.PI) / 180);
  ctx.drawImage(art, -(S * scale) / 2, -(S * scale) / 2, S * scale, S * scale);
  ctx.restore();

  if (text.trim() !== '') {
    for (const raw of Array.isArray(t.blurbs) ? t.blurbs : []) {
      if (typeof raw !== 'object' || raw === null) continue;
      const b = read_text_block({ id: 'blurb', style: 'plain', ...raw, uppercase: false, valign: 'middle' });
      const r = draw_block_surface(b, text, { min: S * 0.028, max: S * 0.11, fixed: b.size * S, maxW: b.w * S, maxH: S * 0.3 }, b.effects, { x: S, y: S }, () => ({
        cx: b.x * S, cy: b.y * S, tip: b.anchor ? { x: (b.anchor.x - b.x) * S, y: (b.anchor.y - b.y) * S } : null,
      }));
      if (!r) continue;
      ctx.save();
      ctx.translate(r.cx, r.cy);
      ctx.rotate((b.rotation * Math.PI) / 180);
      ctx.drawImage(r.surface, -r.half, -r.half, r.half * 2, r.half * 2);
      ctx.restore();
    }
  }

  const box = trim_box(canvas) ?? { x: 0, y: 0, w: 1, h: 1 };
  let out: Surface;
  const bd = t.backdrop;
  if (bd && typeof bd === 'object') {
    const L = Math.max(box.w, box.h);
    const pad = Math.round(L * (Number(bd.padding) || 0));
    const W = box.w + 2 * pad, H = box.h + 2 * pad;
    out = make_surface(W, H);
    const o = context_2d(out);
    const r = Math.min(Math.min(W, H) / 2, Math.round(L * (Number(bd.radius) || 0)));
    o.fillStyle = typeof bd.color === 'string' ? bd.color : '#ffffff';
    o.beginPath();
    o.roundRect(0, 0, W, H, r);
    o.fill();
    o.drawImage(canvas, box.x, box.y, box.w, box.h, pad, pad, box.w, box.h);
  } else {
    out = make_surface(box.w, box.h);
    context_2d(out).drawImage(canvas, box.x, box.y, box.w, box.h, 0, 0, box.w, box.h);
  }
  return encode_surface(out, 'image/png').catch(() => { throw new Error('toBlob produced nothing'); });
}

