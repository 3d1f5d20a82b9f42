// Media of image layers, decoded once per path into frame surfaces with their delays, through
// the media layer's frame decoder (so GIFs and animated PNGs move in WebKitGTK too, which has no
// ImageDecoder). Kept in a cache bounded by decoded bytes; a failed load is forgotten so it is
// tried again; an editor that closes releases them. Animated media are decoded as wide as an
// export draws them (at least 720 pixels), and again, wider, when a layer grows past that.
import { ANIMATION_MAX_H, decode_media_frames, MAX_ANIMATION_FRAMES, VIDEO_FPS, VIDEO_MAX_SECONDS } from '../../media/frames/media_frames';
import { make_surface, context_2d, MEDIA_WAIT_MS, type Surface } from '../../media/surfaces';
import type { ImageLayer, StudioDoc } from '../doc/types';
import { CostCache } from './lru';

export interface StudioMedia {
  frames: Surface[];
  delays: number[];
  width: number;
  height: number;
  /** The decoder stopped at its cap (240 frames, 12 s of video): the media is longer. */
  cut: boolean;
  /** The widest an animation was allowed to decode at (it is narrower when the source is). */
  maxWidth: number;
}

/** The longer side of an animated export, in pixels. */
export const ANIMATED_EXPORT_SIDE = 640;
/** The narrowest animated media are decoded at: a video's frames are sampled 720 wide. */
export const STUDIO_ANIMATION_W = 720;
const WIDTH_STEP = 240;

/**
 * How wide a layer's animation is decoded: as wide as an animated export draws the layer (its
 * width times its scale, times the export's factor), at least 720, in steps of 240 so that small
 * scale changes decode nothing again, at most 2048.
 */
export function media_width_for(l: Pick<ImageLayer, 'w' | 't'>, doc: Pick<StudioDoc, 'width' | 'height'>): number {
  const f = Math.min(1, ANIMATED_EXPORT_SIDE / Math.max(1, doc.width, doc.height));
  const drawn = Math.abs(l.w * l.t.scaleX) * f;
  return Math.min(ANIMATION_MAX_H, Math.max(STUDIO_ANIMATION_W, Math.ceil(drawn / WIDTH_STEP) * WIDTH_STEP));
}

/** Whether decoded media serve a layer drawn `width` wide: decoded that wide, or at the source's own width. */
export function wide_enough(m: Pick<StudioMedia, 'width' | 'maxWidth' | 'frames'>, width: number): boolean {
  return m.frames.length <= 1 || m.maxWidth >= width || m.width < m.maxWidth;
}

export type UrlOf = (path: string) => string;

const MEDIA_BYTES = 768 * 1024 * 1024;
const ready = new CostCache<string, StudioMedia>(MEDIA_BYTES, Infinity, (m) => {
  for (const f of m.frames) { f.width = 0; f.height = 0; }
});
const loading = new Map<string, Promise<StudioMedia>>();

function with_timeout<T>(p: Promise<T>, ms: number, sentence: string): Promise<T> {
  return new Promise((resolve, reject) => {
    const t = setTimeout(() => reject(new Error(sentence)), ms);
    p.then((v) => { clearTimeout(t); resolve(v); }, (e) => { clearTimeout(t); reject(e); });
  });
}

function type_of(l: Pick<ImageLayer, 'mediaKind' | 'mime'>): string {
  if (l.mime) return l.mime;
  return l.mediaKind === 'gif' ? 'image/gif' : l.mediaKind === 'video' ? 'video/mp4' : 'image/png';
}

async function decode(url: string, type: string, maxWidth: number): Promise<StudioMedia> {
  const sentence = type.startsWith('video/') ? 'Couldn’t load that video.' : 'Couldn’t load that picture.';
  const res = await with_timeout(fetch(url), MEDIA_WAIT_MS, sentence).catch(() => { throw new Error(sentence); });
  if (!res.ok) throw new Error(sentence);
  const blob = new Blob([await res.arrayBuffer()], { type });
  const m = await decode_media_frames(blob, type, { maxWidth });
  const frames = m.frames.map((f) => {
    const s = make_surface(m.width, m.height);
    context_2d(s).putImageData(new ImageData(new Uint8ClampedArray(f.data), m.width, m.height), 0, 0);
    return s;
  });
  const cap = type.startsWith('video/') ? VIDEO_FPS * VIDEO_MAX_SECONDS : MAX_ANIMATION_FRAMES;
  return { frames, delays: m.frames.map((f) => f.delay), width: m.width, height: m.height, cut: frames.length >= cap, maxWidth };
}

const cost = (m: StudioMedia) => m.width * m.height * 4 * m.frames.length;

/**
 * The media of a layer, decoding it on first use, and again when it is wanted wider than it was
 * decoded (the narrower copy is drawn meanwhile). A failed load is forgotten.
 */
export function load_media(l: Pick<ImageLayer, 'path' | 'mediaKind' | 'mime'>, urlOf: UrlOf, width = STUDIO_ANIMATION_W): Promise<StudioMedia> {
  const path = l.path;
  if (!path) return Promise.reject(new Error('Couldn’t load that picture.'));
  const have = ready.get(path);
  if (have && wide_enough(have, width)) return Promise.resolve(have);
  const key = `${path}\u0000${width}`;
  let p = loading.get(key);
  if (!p) {
    p = decode(urlOf(path), type_of(l), width).then((m) => {
      loading.delete(key);
      const cur = ready.get(path);
      if (cur && cur.maxWidth >= m.maxWidth) { for (const f of m.frames) { f.width = 0; f.height = 0; } return cur; }
      ready.set(path, m, cost(m));
      return m;
    }, (e) => { loading.delete(key); throw e; });
    loading.set(key, p);
  }
  return p;
}

/** The media of a path when it is decoded, else undefined (drawing never waits). */
export function media_now(path: string | null): StudioMedia | undefined {
  return path ? ready.get(path) : undefined;
}

/** Frees every decoded media (the editor closed). */
export function release_media(): void {
  ready.clear();
}
