// Writing the assembled frames as a GIF in loop order with the words drawn over each, and the
// size estimate from a few sample frames.
import { estimate_from_sample, estimate_samples, loop_order, type GifLoop } from '../shared/gif_math';
import type { AssembledGif } from './assemble';
import { draw_words_layout, finish_gif, layout_size, make_surface, new_gif_encoder, overlay_frame, pixel_context, words_overlay, write_gif_frame, write_gif_pixels, yield_to_page, type Surface, type WordsLayout } from '../shared/media_ops';

/**
 * Writes the frames in `order` with the words over each, on black. The words are drawn once and
 * laid over each frame's pixels as they are read for the quantiser; a frame of another size than
 * the layout's (never from an assembly) is drawn through a surface instead.
 */
export async function encode_gif(a: AssembledGif, layout: WordsLayout, loop: GifLoop, progress: (done: number, total: number) => void = () => {}, order = loop_order(a.frames.length, loop)): Promise<Blob> {
  const size = layout_size(layout);
  const overlay = words_overlay(layout);
  let surface: Surface | null = null;
  const enc = new_gif_encoder();
  // Each frame is read once, whichever times the loop shows it.
  const read = new Map<number, Uint8ClampedArray>();
  const shows = new Map<number, number>();
  for (const i of order) shows.set(i, (shows.get(i) ?? 0) + 1);
  for (let k = 0; k < order.length; k++) {
    const i = order[k];
    const f = a.frames[i];
    if (f.width === layout.width && f.height === layout.frameHeight) {
      let px = read.get(i);
      if (!px) {
        // Assembled frames are drawn on black: none has a see-through pixel.
        px = overlay_frame(overlay, pixel_context(f).getImageData(0, 0, f.width, f.height).data, [0, 0, 0], true);
        if ((shows.get(i) ?? 0) > 1) read.set(i, px);
      }
      write_gif_pixels(enc, px, size.width, size.height, a.delays[i], false);
      const left = (shows.get(i) ?? 1) - 1;
      shows.set(i, left);
      if (left <= 0) read.delete(i);
    } else {
      surface ??= make_surface(size.width, size.height);
      draw_words_layout(surface, layout, f, '#000000');
      write_gif_frame(enc, surface, a.delays[i], false);
    }
    progress(k + 1, order.length);
    if ((k + 1) % 4 === 0) await yield_to_page();
  }
  if (surface) { surface.width = 0; surface.height = 0; }
  return finish_gif(enc);
}

export async function estimate_gif_size(a: AssembledGif, layout: WordsLayout, loop: GifLoop): Promise<number> {
  const order = loop_order(a.frames.length, loop);
  const samples = estimate_samples(order);
  if (!samples.length) return 0;
  const blob = await encode_gif(a, layout, loop, () => {}, samples);
  return estimate_from_sample(blob.size, samples.length, order.length);
}
