// Writing GIF frames from drawn surfaces, shared by every tool that makes GIFs: a palette of at
// most 256 colours per frame (5-6-5 binning for opaque frames, 4-4-4-4 with one-bit alpha for
// frames with see-through pixels), the first frame's palette as the global table, looping
// forever. Delays are stored in hundredths, 2 to 65,535: shorter ones are shown at 100 ms by
// browsers anyway, and the field holds no more.
import { GIFEncoder, applyPalette, quantize, type GifEncoder } from 'gifenc';
import { pixel_context, type Surface } from '../surfaces';

export type { GifEncoder };

export function new_gif_encoder(): GifEncoder {
  return GIFEncoder();
}

/** Hundredths of a second written for a delay in ms. */
export function gif_delay_hundredths(delayMs: number): number {
  const d = Number.isFinite(delayMs) ? Math.round(delayMs / 10) : 10;
  return Math.min(65_535, Math.max(2, d));
}

/** RGBA pixels of one frame written to the encoder. */
export function write_gif_pixels(enc: GifEncoder, rgba: Uint8ClampedArray | Uint8Array, width: number, height: number, delayMs: number, transparent: boolean): void {
  // The quantiser reads the pixels as 32-bit words from offset 0: give it its own buffer.
  const px = rgba.byteOffset === 0 && rgba.byteLength === rgba.buffer.byteLength ? rgba : rgba.slice();
  const format = transparent ? 'rgba4444' : 'rgb565';
  const palette = quantize(px, 256, { format, oneBitAlpha: transparent ? true : false });
  const index = applyPalette(px, palette, format);
  const delay = gif_delay_hundredths(delayMs) * 10;
  if (transparent) {
    const t = palette.findIndex((c) => c.length > 3 && c[3] === 0);
    enc.writeFrame(index, width, height, { palette, delay, repeat: 0, transparent: t >= 0, transparentIndex: t >= 0 ? t : 0, dispose: 2 });
  } else {
    enc.writeFrame(index, width, height, { palette, delay, repeat: 0 });
  }
}

/** A drawn surface written as the next frame. */
export function write_gif_frame(enc: GifEncoder, surface: Surface, delayMs: number, transparent: boolean): void {
  const { width, height } = surface;
  const data = pixel_context(surface).getImageData(0, 0, width, height).data;
  write_gif_pixels(enc, data, width, height, delayMs, transparent);
}

/** The finished GIF file. */
export function finish_gif(enc: GifEncoder): Blob {
  enc.finish();
  return new Blob([enc.bytes() as Uint8Array<ArrayBuffer>], { type: 'image/gif' });
}
