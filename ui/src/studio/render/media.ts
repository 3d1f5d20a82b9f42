// Media of image layers, decoded once per path into frame surfaces with their delays, through
// the media layer's frame decoder (so GIFs and animated PNGs move in WebKitGTK too, which has no
// ImageDecoder). Kept in a cache bounded by decoded bytes; a failed load is forgotten so it is
// tried again; an editor that closes releases them.
import { decode_media_frames, MAX_ANIMATION_FRAMES, VIDEO_FPS, VIDEO_MAX_SECONDS } from '../../media/frames/media_frames';
import { make_surface, context_2d, MEDIA_WAIT_MS, type Surface } from '../../media/surfaces';
import type { ImageLayer } from '../doc/types';
import { CostCache, load_once } from './lru';

export interface StudioMedia {
  frames: Surface[];
  delays: number[];
  width: number;
  height: number;
  /** The decoder stopped at its cap (240 frames, 12 s of video): the media is longer. */
  cut: boolean;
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

async function decode(url: string, type: string): Promise<StudioMedia> {
  const sentence = type.startsWith('video/') ? 'Couldn’t load that video.' : 'Couldn’t load that picture.';
  const res = await with_timeout(fetch(url), MEDIA_WAIT_MS, sentence).catch(() => { throw new Error(sentence); });
  if (!res.ok) throw new Error(sentence);
  const blob = new Blob([await res.arrayBuffer()], { type });
  const m = await decode_media_frames(blob, type);
  const frames = m.frames.map((f) => {
    const s = make_surface(m.width, m.height);
    context_2d(s).putImageData(new ImageData(new Uint8ClampedArray(f.data), m.width, m.height), 0, 0);
    return s;
  });
  const cap = type.startsWith('video/') ? VIDEO_FPS * VIDEO_MAX_SECONDS : MAX_ANIMATION_FRAMES;
  return { frames, delays: m.frames.map((f) => f.delay), width: m.width, height: m.height, cut: frames.length >= cap };
}

/** The media of a layer, decoding it on first use. */
export function load_media(l: Pick<ImageLayer, 'path' | 'mediaKind' | 'mime'>, urlOf: UrlOf): Promise<StudioMedia> {
  const path = l.path;
  if (!path) return Promise.reject(new Error('Couldn’t load that picture.'));
  return load_once(ready, loading, path, () => decode(urlOf(path), type_of(l)), (m) => m.width * m.height * 4 * m.frames.length);
}

/** The media of a path when it is decoded, else undefined (drawing never waits). */
export function media_now(path: string | null): StudioMedia | undefined {
  return path ? ready.get(path) : undefined;
}

/** Frees every decoded media (the editor closed). */
export function release_media(): void {
  ready.clear();
}
