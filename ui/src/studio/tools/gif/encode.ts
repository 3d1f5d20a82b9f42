// Writing the assembled frames as a GIF in loop order with the words drawn over each, and the
// size estimate from a few sample frames.
import { estimate_from_sample, estimate_samples, loop_order, type GifLoop } from './gif_math';
import type { AssembledGif } from './assemble';
import { draw_words_layout, finish_gif, layout_size, make_surface, new_gif_encoder, write_gif_frame, yield_to_page, type WordsLayout } from '../shared/media_ops';

export async function encode_gif(a: AssembledGif, layout: WordsLayout, loop: GifLoop, progress: (done: number, total: number) => void = () => {}, order = loop_order(a.frames.length, loop)): Promise<Blob> {
  const size = layout_size(layout);
  const surface = make_surface(size.width, size.height);
  const enc = new_gif_encoder();
  for (let k = 0; k < order.length; k++) {
    const i = order[k];
    draw_words_layout(surface, layout, a.frames[i], '#000000');
    write_gif_frame(enc, surface, a.delays[i], false);
    progress(k + 1, order.length);
    if ((k + 1) % 4 === 0) await yield_to_page();
  }
  return finish_gif(enc);
}

export async function estimate_gif_size(a: AssembledGif, layout: WordsLayout, loop: GifLoop): Promise<number> {
  const order = loop_order(a.frames.length, loop);
  const samples = estimate_samples(order);
  if (!samples.length) return 0;
  const blob = await encode_gif(a, layout, loop, () => {}, samples);
  return estimate_from_sample(blob.size, samples.length, order.length);
}
