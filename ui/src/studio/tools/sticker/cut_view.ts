// Drawing the cut stage's picture: the frame with its final plane (edits over the cut) as alpha,
// never below 46 so that dropped parts stay faintly visible. A brush stamp redraws only the
// rectangle it touched, so a stroke on a 2048 × 2048 still never repaints the whole frame.
import { EDIT_ERASE, EDIT_KEEP } from '../../pixels/cut_planes';

export interface Rect { x: number; y: number; w: number; h: number }

export const FAINT = 46;

export function cut_view_pixels(pixels: Uint8ClampedArray, cut: Uint8Array, edits: Uint8Array, width: number, r: Rect, out: Uint8ClampedArray): void {
  for (let y = 0; y < r.h; y++) {
    let s = (r.y + y) * width + r.x;
    let d = y * r.w * 4;
    for (let x = 0; x < r.w; x++, s++, d += 4) {
      const e = edits[s];
      const plane = e === EDIT_KEEP ? 255 : e === EDIT_ERASE ? 0 : cut[s];
      out[d] = pixels[s * 4]; out[d + 1] = pixels[s * 4 + 1]; out[d + 2] = pixels[s * 4 + 2];
      out[d + 3] = (pixels[s * 4 + 3] * (plane > FAINT ? plane : FAINT)) / 255;
    }
  }
}

type Ctx = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

/** Redraws one rectangle of the stage (the whole frame when `r` is null). */
export function draw_cut_view(ctx: Ctx, pixels: Uint8ClampedArray, cut: Uint8Array, edits: Uint8Array, width: number, height: number, r: Rect | null): void {
  const rect = r ?? { x: 0, y: 0, w: width, h: height };
  if (rect.w <= 0 || rect.h <= 0) return;
  const img = ctx.createImageData(rect.w, rect.h);
  cut_view_pixels(pixels, cut, edits, width, rect, img.data);
  ctx.putImageData(img, rect.x, rect.y);
}

export function union_rect(a: Rect | null, b: Rect): Rect {
  if (!a) return b;
  const x = Math.min(a.x, b.x), y = Math.min(a.y, b.y);
  return { x, y, w: Math.max(a.x + a.w, b.x + b.w) - x, h: Math.max(a.y + a.h, b.y + b.h) - y };
}
