// Cutting out a picture layer's background: the flood from its border, as a mask image.
import { border_flood_cut } from '../../media/frames/pixels';
import { make_canvas } from '../../media/surfaces';
import type { ImageLayer } from '../doc/types';
import { media_now } from '../render/media';

/** A white mask whose alpha is the cut, as a PNG data URL. */
export function cut_mask(l: ImageLayer): string | null {
  const m = media_now(l.path);
  if (!m) return null;
  const w = Math.max(1, Math.round(l.w)), h = Math.max(1, Math.round(l.h));
  const c = make_canvas(w, h);
  const ctx = c.getContext('2d', { willReadFrequently: true })!;
  ctx.drawImage(m.frames[0], 0, 0, w, h);
  const px = ctx.getImageData(0, 0, w, h);
  const cut = border_flood_cut(px.data, w, h, 32);
  for (let i = 0; i < cut.length; i++) {
    px.data[i * 4] = px.data[i * 4 + 1] = px.data[i * 4 + 2] = 255;
    px.data[i * 4 + 3] = cut[i];
  }
  ctx.putImageData(px, 0, 0);
  return c.toDataURL('image/png');
}
