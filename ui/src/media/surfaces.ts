// Drawing surfaces and their encoding, with the WebP fallback.
import { canvas_encodes_webp } from './features';

export function fit_width(w: number, h: number, limit: number): { width: number; height: number } {
  const s = Math.min(1, limit / w);
  return { width: Math.max(1, Math.round(w * s)), height: Math.max(1, Math.round(h * s)) };
}

export function make_canvas(w: number, h: number): HTMLCanvasElement {
  const c = document.createElement('canvas');
  c.width = Math.max(1, Math.ceil(w));
  c.height = Math.max(1, Math.ceil(h));
  return c;
}

export function context_2d(c: HTMLCanvasElement): CanvasRenderingContext2D {
  const ctx = c.getContext('2d');
  if (!ctx) throw new Error('2d context unavailable');
  return ctx;
}

function to_blob(c: HTMLCanvasElement, type: string, quality: number): Promise<Blob> {
  return new Promise((resolve, reject) => c.toBlob((b) => (b ? resolve(b) : reject(new Error('render failed'))), type, quality));
}

/** WebP bytes of a canvas: the web view's encoder when it has one, else the bundled one. */
export async function encode_webp(c: HTMLCanvasElement, quality: number): Promise<Blob> {
  if (await canvas_encodes_webp()) return to_blob(c, 'image/webp', quality);
  const { default: encode } = await import('@jsquash/webp/encode');
  const pixels = context_2d(c).getImageData(0, 0, c.width, c.height);
  const bytes = await encode(pixels, { quality: Math.round(quality * 100) });
  return new Blob([bytes], { type: 'image/webp' });
}
