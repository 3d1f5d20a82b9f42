// The table of pixel operations the worker runs: each a pure function of plain data (typed
// arrays and numbers), so the same call runs inline in tests and in the worker in the page.
import { clean_cut, smooth_over_time, sticker_pixels, tighten_cut } from './cut_planes';
import { template_specs } from './template_specs';

export const pixel_ops = {
  /** Raw cuts smoothed over time and cleaned: the sticker maker's cuts. */
  clean_cuts: (a: { cuts: Uint8Array[]; width: number; height: number }) =>
    smooth_over_time(a.cuts).map((c) => clean_cut(c, a.width, a.height)),
  tighten_cut: (a: { pixels: Uint8ClampedArray; cut: Uint8Array; width: number; height: number }) =>
    tighten_cut(a.pixels, a.cut, a.width, a.height),
  sticker_pixels: (a: { pixels: Uint8ClampedArray; plane: Uint8Array; width: number; height: number; softness: number; box: { x: number; y: number; w: number; h: number } }) =>
    sticker_pixels(a.pixels, a.plane, a.width, a.height, a.softness, a.box),
  template_specs: (a: Parameters<typeof template_specs>) => template_specs(...a),
};

export type PixelOps = typeof pixel_ops;
export type PixelOp = keyof PixelOps;
