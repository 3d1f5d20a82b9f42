// Drawing surfaces, their encoding (with the WebP fallback for WebKitGTK), and loading pictures
// and videos from asset addresses. Every drawing in the front end gets its surface here, so the
// size caps hold everywhere: no side over 16,384 pixels, no surface over 64 M pixels.
import { canvas_encodes_webp } from './features';

export type Surface = OffscreenCanvas | HTMLCanvasElement;
export type Ctx2D = OffscreenCanvasRenderingContext2D | CanvasRenderingContext2D;

export const MAX_SURFACE_SIDE = 16_384;
export const MAX_SURFACE_PIXELS = 64 * 1024 * 1024;

/** The factor (at most 1) that brings a drawing of w × h within the surface caps. */
export function surface_cap_scale(w: number, h: number): number {
  const W = Math.max(1, Math.ceil(w)), H = Math.max(1, Math.ceil(h));
  let s = Math.min(1, MAX_SURFACE_SIDE / W, MAX_SURFACE_SIDE / H);
  if (W * H * s * s > MAX_SURFACE_PIXELS) s = Math.sqrt(MAX_SURFACE_PIXELS / (W * H));
  return s;
}

export function fit_width(w: number, h: number, limit: number): { width: number; height: number } {
  const s = Math.min(1, limit / w);
  return { width: Math.max(1, Math.round(w * s)), height: Math.max(1, Math.round(h * s)) };
}

/**
 * A surface of w × h (sides rounded up, at least 1 pixel; shrunk to the caps): off-screen where
 * the web view offers it, else a page canvas.
 */
export function make_surface(w: number, h: number): Surface {
  let W = Math.max(1, Math.ceil(w)), H = Math.max(1, Math.ceil(h));
  const s = surface_cap_scale(W, H);
  if (s < 1) {
    W = Math.max(1, Math.floor(W * s));
    H = Math.max(1, Math.floor(H * s));
  }
  if (typeof OffscreenCanvas === 'function') return new OffscreenCanvas(W, H);
  const c = document.createElement('canvas');
  c.width = W;
  c.height = H;
  return c;
}

/** A page canvas, for what must be shown or dragged (the preview). */
export function make_canvas(w: number, h: number): HTMLCanvasElement {
  const c = document.createElement('canvas');
  const s = surface_cap_scale(w, h);
  c.width = Math.max(1, Math.ceil(w * s));
  c.height = Math.max(1, Math.ceil(h * s));
  return c;
}

export function context_2d(c: Surface): Ctx2D {
  const ctx = c.getContext('2d') as Ctx2D | null;
  if (!ctx) throw new Error(typeof OffscreenCanvas === 'function' && c instanceof OffscreenCanvas ? '2d context unavailable on OffscreenCanvas' : '2d context unavailable');
  return ctx;
}

/** A context for reading pixels back often (frame decoding, cut-outs); ask for it first. */
export function pixel_context(c: Surface): Ctx2D {
  const ctx = c.getContext('2d', { willReadFrequently: true }) as Ctx2D | null;
  if (!ctx) throw new Error(typeof OffscreenCanvas === 'function' && c instanceof OffscreenCanvas ? '2d context unavailable on OffscreenCanvas' : '2d context unavailable');
  return ctx;
}

async function to_blob(c: Surface, type: string, quality: number): Promise<Blob> {
  let b: Blob | null = null;
  try {
    b = typeof OffscreenCanvas === 'function' && c instanceof OffscreenCanvas
      ? await c.convertToBlob({ type, quality })
      : await new Promise<Blob | null>((resolve) => (c as HTMLCanvasElement).toBlob(resolve, type, quality));
  } catch {
    b = null;
  }
  if (!b || b.size === 0) throw new Error('render failed');
  return b;
}

/** WebP bytes of a surface: the web view's encoder when it has one, else the bundled one. */
export async function encode_webp(c: Surface, quality: number): Promise<Blob> {
  if (await canvas_encodes_webp()) return to_blob(c, 'image/webp', quality);
  const { default: encode } = await import('@jsquash/webp/encode');
  const pixels = context_2d(c).getImageData(0, 0, c.width, c.height);
  const bytes = await encode(pixels, { quality: Math.round(quality * 100) });
  return new Blob([bytes], { type: 'image/webp' });
}

/** A surface encoded as `type` (PNG, JPEG or WebP); failure "render failed". */
export function encode_surface(c: Surface, type = 'image/png', quality = 0.92): Promise<Blob> {
  if (type === 'image/webp') return encode_webp(c, quality).catch(() => { throw new Error('render failed'); });
  return to_blob(c, type, quality);
}

/** How long a picture or video may take to answer before it counts as unreadable. */
export const MEDIA_WAIT_MS = 20_000;

export function load_picture(url: string, waitMs = MEDIA_WAIT_MS): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.crossOrigin = 'anonymous';
    img.decoding = 'async';
    const fail = () => { clearTimeout(timer); reject(new Error('Couldn’t load that picture.')); };
    const timer = setTimeout(fail, waitMs);
    img.onload = () => { clearTimeout(timer); resolve(img); };
    img.onerror = fail;
    img.src = url;
  });
}

/** Releases a video element's source so the web view stops loading it. */
export function release_video(v: HTMLVideoElement): void {
  v.pause();
  v.removeAttribute('src');
  v.load();
}

/** A muted, inline video, resolved once its first frame's data and its size are there (within
 * `waitMs` in all: a video whose size never comes resolves at the end of the wait, sizeless). */
export function load_video(url: string, waitMs = MEDIA_WAIT_MS): Promise<HTMLVideoElement> {
  return new Promise((resolve, reject) => {
    const v = document.createElement('video');
    v.muted = true;
    v.playsInline = true;
    v.preload = 'auto';
    v.crossOrigin = 'anonymous';
    const deadline = Date.now() + waitMs;
    const fail = () => { clearTimeout(timer); release_video(v); reject(new Error('Couldn’t load that video.')); };
    const timer = setTimeout(fail, waitMs);
    v.onloadeddata = () => {
      clearTimeout(timer);
      void video_size_known(v, Math.max(0, deadline - Date.now())).then(() => resolve(v));
    };
    v.onerror = fail;
    v.src = url;
  });
}

/** Seeks a video and waits for the frame; a seek the web view never finishes fails plainly. */
export function seek_video(v: HTMLVideoElement, t: number, waitMs = MEDIA_WAIT_MS): Promise<void> {
  return new Promise((resolve, reject) => {
    const done = () => { clearTimeout(timer); v.removeEventListener('seeked', done); resolve(); };
    const timer = setTimeout(() => { v.removeEventListener('seeked', done); reject(new Error('Couldn’t load that video.')); }, waitMs);
    v.addEventListener('seeked', done);
    v.currentTime = t;
  });
}

/** Waits until a video knows its size: WebKitGTK can report its first frame before it does.
 * Resolves at once when the size is known, and after `waitMs` at the latest. */
export function video_size_known(v: HTMLVideoElement, waitMs = MEDIA_WAIT_MS): Promise<void> {
  if (v.videoWidth && v.videoHeight) return Promise.resolve();
  return new Promise((resolve) => {
    const done = () => {
      if (!v.videoWidth || !v.videoHeight) return;
      clearTimeout(timer);
      v.removeEventListener('resize', done);
      resolve();
    };
    const timer = setTimeout(() => { v.removeEventListener('resize', done); resolve(); }, waitMs);
    v.addEventListener('resize', done);
  });
}

export { yield_to_page } from '../bridge/page_turn';
