// Drawing one sticker frame: the cut's pixels inside the kept box (colours bled, alpha softened,
// in the pixel worker), then the chosen edge drawn round it. Also the sticker maker's edge table.
import { run_pixel_op } from '../../pixels/pixel_jobs';
import { apply_effects, context_2d, effect_padding, make_surface, scale_effects, sticker_edges, type Effect, type Surface } from '../shared/media_ops';

export const sticker_maker_edges: { name: string; label: string; effects: Effect[] }[] = [
  { name: 'die-cut', label: 'Die-cut', effects: sticker_edges['die-cut'] },
  { name: 'thick white', label: 'Thick white', effects: sticker_edges['thick white'] },
  { name: 'ink', label: 'Ink', effects: [{ kind: 'outline', width: 5, color: '#0d0d0c' }] },
  { name: 'flare', label: 'Flare', effects: [{ kind: 'outline', width: 10, color: '#ff4419' }, { kind: 'outline', width: 4, color: '#0d0d0c' }] },
  { name: 'glow', label: 'Glow', effects: [{ kind: 'glow', radius: 14, color: '#ff4419' }] },
  { name: 'shadow', label: 'Shadow', effects: [{ kind: 'shadow', dx: 0, dy: 6, blur: 12, color: 'rgba(13,13,12,.4)' }] },
  { name: 'none', label: 'None', effects: [] },
];

export type CutBox = { x: number; y: number; w: number; h: number };

export async function sticker_frame(pixels: Uint8ClampedArray, plane: Uint8Array, width: number, height: number, softness: number, effects: Effect[], box: CutBox): Promise<Surface> {
  const k = Math.max(1, Math.max(box.w, box.h) / 512);
  const fx = scale_effects(effects, k);
  const px = await run_pixel_op('sticker_pixels', { pixels, plane, width, height, softness, box });
  const pad = fx.length ? effect_padding(fx) : 0;
  const s = make_surface(box.w + 2 * pad, box.h + 2 * pad);
  context_2d(s).putImageData(new ImageData(new Uint8ClampedArray(px), box.w, box.h), pad, pad);
  return fx.length ? apply_effects(s, fx) : s;
}
