// How large a still picture the web view is trusted to decode. Beyond this the core makes the
// card's thumbnail (decoded at reduced size), the card shows its kind's placeholder until then,
// and the viewer shows a notice instead of the picture. The same limits stand in the core.
import type { Meme } from '../bridge/types';

export const WEB_VIEW_MAX_PIXELS = 64_000_000;
export const WEB_VIEW_MAX_SIDE = 16_384;

export function too_large_to_show(m: Pick<Meme, 'kind' | 'width' | 'height'>): boolean {
  if (m.kind === 'video' || m.kind === 'gif') return false;
  const w = m.width ?? 0;
  const h = m.height ?? 0;
  if (w <= 0 || h <= 0) return false;
  return w > WEB_VIEW_MAX_SIDE || h > WEB_VIEW_MAX_SIDE || w * h > WEB_VIEW_MAX_PIXELS;
}
