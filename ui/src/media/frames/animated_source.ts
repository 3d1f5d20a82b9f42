// Animated pictures (GIF, APNG, animated WebP) opened as a source of whole frames, one at a
// time: the web view's ImageDecoder where it has one (Chromium), else a bundled decoder per
// format (WebKitGTK has no ImageDecoder). Every source composites partial frames by their
// disposal itself, so callers always get the full picture of frame i.
import { parseGIF, decompressFrame } from 'gifuct-js';
import { context_2d, make_surface, type Surface } from '../surfaces';
import { has_image_decoder } from '../features';
import { webp_animation, webp_frame_file } from './webp_demux';

export interface AnimatedFrame {
  image: CanvasImageSource;
  /** The frame's own delay in ms, null when it has none. */
  delayMs: number | null;
  /** Frees what the frame holds (an ImageDecoder frame must be closed). */
  release(): void;
}

export interface AnimatedSource {
  count: number;
  width: number;
  height: number;
  /** Frames in order from 0; a source need not support going back. */
  frame(i: number): Promise<AnimatedFrame>;
  close(): void;
}

/** The delay a frame shows: 10 ms or less (and unknown) counts as 100 ms, as browsers show it. */
export function frame_delay(ms: number | null | undefined): number {
  if (ms === null || ms === undefined || !Number.isFinite(ms) || ms <= 10) return 100;
  return Math.max(20, Math.round(ms));
}

export const ANIMATED_TYPES = new Set(['image/gif', 'image/webp', 'image/png', 'image/apng']);

export class UnsupportedAnimation extends Error {}

interface DecoderLike {
  tracks: { ready: Promise<void>; selectedTrack: { frameCount: number } | null };
  completed: Promise<void>;
  decode(o: { frameIndex: number }): Promise<{ image: VideoFrame }>;
  close(): void;
}

async function image_decoder_source(bytes: ArrayBuffer, type: string): Promise<AnimatedSource> {
  const ID = (globalThis as unknown as { ImageDecoder: new (o: { data: ArrayBuffer; type: string }) => DecoderLike }).ImageDecoder;
  const dec = new ID({ data: bytes, type });
  try {
    await dec.tracks.ready;
    const count = Math.max(1, dec.tracks.selectedTrack?.frameCount ?? 1);
    const first = await dec.decode({ frameIndex: 0 });
    const width = first.image.displayWidth, height = first.image.displayHeight;
    let pending: VideoFrame | null = first.image;
    return {
      count, width, height,
      async frame(i) {
        const img = i === 0 && pending ? pending : (await dec.decode({ frameIndex: i })).image;
        if (i === 0) pending = null;
        const d = img.duration;
        return { image: img, delayMs: d === null ? null : d / 1000, release: () => img.close() };
      },
      close() {
        pending?.close();
        dec.close();
      },
    };
  } catch (e) {
    dec.close();
    throw e;
  }
}

/** GIF through gifuct-js, a frame at a time, composited by disposal on a full-size surface. */
export function gif_source(bytes: ArrayBuffer): AnimatedSource {
  let gif;
  try {
    gif = parseGIF(bytes);
  } catch {
    throw new Error('Couldn’t read that GIF.');
  }
  const frames = gif.frames.filter((f) => 'image' in f) as Parameters<typeof decompressFrame>[0][];
  const width = gif.lsd.width, height = gif.lsd.height;
  if (!frames.length || !width || !height) throw new Error('Couldn’t read that GIF.');
  const canvas = make_surface(width, height);
  const ctx = context_2d(canvas);
  const patchSurface = make_surface(width, height);
  const pctx = context_2d(patchSurface);
  let next = 0;
  let restore: { kind: 'none' } | { kind: 'clear'; x: number; y: number; w: number; h: number } | { kind: 'back'; data: ImageData } = { kind: 'none' };
  const step = () => {
    const raw = frames[next++];
    if (!raw.gce) (raw as { gce: unknown }).gce = { delay: 0, transparentColorIndex: 0, extras: { disposal: 0, transparentColorGiven: false, userInput: false, future: 0 } };
    const f = decompressFrame(raw, gif.gct, true);
    if (restore.kind === 'clear') ctx.clearRect(restore.x, restore.y, restore.w, restore.h);
    else if (restore.kind === 'back') ctx.putImageData(restore.data, 0, 0);
    const { left, top, width: fw, height: fh } = f.dims;
    if (f.disposalType === 3) restore = { kind: 'back', data: ctx.getImageData(0, 0, width, height) };
    else if (f.disposalType === 2) restore = { kind: 'clear', x: left, y: top, w: fw, h: fh };
    else restore = { kind: 'none' };
    if (fw > 0 && fh > 0 && f.patch.length === fw * fh * 4) {
      pctx.clearRect(0, 0, width, height);
      pctx.putImageData(new ImageData(new Uint8ClampedArray(f.patch), fw, fh), 0, 0);
      ctx.drawImage(patchSurface, 0, 0, fw, fh, left, top, fw, fh);
    }
    return f.delay;
  };
  return {
    count: frames.length, width, height,
    async frame(i) {
      if (i < next - 1 || i >= frames.length) throw new Error('Couldn’t read that GIF.');
      let delay = 0;
      while (next <= i) delay = step();
      return { image: canvas as Surface, delayMs: delay, release: () => {} };
    },
    close() {},
  };
}

/** APNG through upng-js: it hands back every frame already composited. */
async function apng_source(bytes: ArrayBuffer): Promise<AnimatedSource> {
  const UPNG = (await import('upng-js')).default;
  const img = UPNG.decode(bytes);
  const rgba = UPNG.toRGBA8(img);
  const { width, height } = img;
  const surface = make_surface(width, height);
  const ctx = context_2d(surface);
  return {
    count: Math.max(1, rgba.length), width, height,
    async frame(i) {
      const data = rgba[Math.min(i, rgba.length - 1)];
      ctx.putImageData(new ImageData(new Uint8ClampedArray(data), width, height), 0, 0);
      return { image: surface, delayMs: img.frames[i]?.delay ?? null, release: () => {} };
    },
    close() {},
  };
}

/** Animated WebP: frames cut out of the file and decoded as stills, composited by blend and disposal. */
function webp_source(bytes: ArrayBuffer): AnimatedSource {
  const anim = webp_animation(new Uint8Array(bytes));
  if (!anim) throw new UnsupportedAnimation('not animated');
  const { width, height, frames } = anim;
  const surface = make_surface(width, height);
  const ctx = context_2d(surface);
  let next = 0;
  let clear: { x: number; y: number; w: number; h: number } | null = null;
  return {
    count: frames.length, width, height,
    async frame(i) {
      if (i < next - 1 || i >= frames.length) throw new Error('Couldn’t read that WebP.');
      let delay = 0;
      while (next <= i) {
        const f = frames[next++];
        if (clear) ctx.clearRect(clear.x, clear.y, clear.w, clear.h);
        const bmp = await createImageBitmap(new Blob([webp_frame_file(f) as Uint8Array<ArrayBuffer>], { type: 'image/webp' }));
        if (!f.blend) ctx.clearRect(f.x, f.y, f.width, f.height);
        ctx.drawImage(bmp, f.x, f.y);
        bmp.close();
        clear = f.dispose ? { x: f.x, y: f.y, w: f.width, h: f.height } : null;
        delay = f.duration;
      }
      return { image: surface, delayMs: delay, release: () => {} };
    },
    close() {},
  };
}

/**
 * An animated picture as a frame source; null when it is not an animation this can open (a
 * still PNG or WebP, an unknown type), so the caller takes the still path.
 */
export async function open_animation(bytes: ArrayBuffer, type: string, useImageDecoder = has_image_decoder()): Promise<AnimatedSource | null> {
  const t = type.toLowerCase();
  if (!ANIMATED_TYPES.has(t)) return null;
  if (useImageDecoder) {
    const s = await image_decoder_source(bytes, t === 'image/apng' ? 'image/png' : t);
    if (s.count > 1) return s;
    s.close();
    return null;
  }
  if (t === 'image/gif') return gif_source(bytes);
  if (t === 'image/webp') {
    try {
      return webp_source(bytes);
    } catch (e) {
      if (e instanceof UnsupportedAnimation) return null;
      throw e;
    }
  }
  const s = await apng_source(bytes);
  return s.count > 1 ? s : null;
}
