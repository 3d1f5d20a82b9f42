// Media files as lists of RGBA frames with delays, and back: what the Studio's tools work on.
// Frames are decoded one at a time and drawn at the reduced size at once, so memory stays
// within the caps; on top of the size caps the whole list holds at most 256 MiB of pixels,
// frames being scaled down to fit.
import { context_2d, load_picture, load_video, make_surface, pixel_context, release_video, seek_video, yield_to_page, encode_surface, type Surface } from '../surfaces';
import { frame_delay, open_animation, type AnimatedSource } from './animated_source';
import { fit_box, has_transparency } from './pixels';
import { finish_gif, new_gif_encoder, write_gif_pixels } from './gif_writer';
import { playable_url } from '../media_host';

export interface MediaFrame {
  data: Uint8ClampedArray;
  /** ms the frame shows; 0 for a still. */
  delay: number;
}

export interface MediaFrames {
  width: number;
  height: number;
  frames: MediaFrame[];
  animated: boolean;
  transparent: boolean;
  /** Decoding kept only part of the source (a video's first 12 s, an animation's first 240 frames). */
  partial?: boolean;
}

export const STILL_MAX = 2048;
export const ANIMATION_MAX_W = 520;
export const ANIMATION_MAX_H = 2048;
export const MAX_ANIMATION_FRAMES = 240;
export const VIDEO_FPS = 12;
export const VIDEO_MAX_SECONDS = 12;
export const MAX_FRAME_BYTES = 256 * 1024 * 1024;

/** The size every frame is drawn at: the caps, then the pixel budget for `count` frames. */
export function frames_size(w: number, h: number, count: number, maxW: number, maxH: number): { width: number; height: number } {
  const box = fit_box(w, h, maxW, maxH);
  const bytes = box.width * box.height * 4 * count;
  if (bytes <= MAX_FRAME_BYTES) return { width: box.width, height: box.height };
  const s = Math.sqrt(MAX_FRAME_BYTES / bytes);
  const width = Math.floor(box.width * s), height = Math.floor(box.height * s);
  if (width < 1 || height < 1) throw new Error('That file has too many frames to open.');
  return { width, height };
}

/** How a video is sampled: frame count from its length (1 s when unknown), 12 a second, 12 s at most. */
export function video_frame_plan(duration: number): { count: number; times: number[] } {
  const d = Number.isFinite(duration) && duration > 0 ? duration : 1;
  const count = Math.max(1, Math.floor(Math.min(d, VIDEO_MAX_SECONDS) * VIDEO_FPS));
  return { count, times: Array.from({ length: count }, (_, i) => i / VIDEO_FPS) };
}

/** The delay of a video frame at 12 a second. */
export const VIDEO_FRAME_MS = Math.round(1000 / VIDEO_FPS);

function read_pixels(s: Surface): Uint8ClampedArray {
  return pixel_context(s).getImageData(0, 0, s.width, s.height).data;
}

async function decode_still(blob: Blob): Promise<{ image: CanvasImageSource; width: number; height: number; release: () => void }> {
  if (typeof createImageBitmap === 'function') {
    try {
      const b = await createImageBitmap(blob);
      return { image: b, width: b.width, height: b.height, release: () => b.close() };
    } catch {
      // Some web views refuse some blobs here but decode them as a picture element.
    }
  }
  const url = URL.createObjectURL(blob);
  try {
    const img = await load_picture(url);
    return { image: img, width: img.naturalWidth, height: img.naturalHeight, release: () => {} };
  } finally {
    URL.revokeObjectURL(url);
  }
}

/** How wide animations and videos are decoded (the tools' 520 unless a caller needs more). */
export interface DecodeOptions { maxWidth?: number }

async function animation_frames(src: AnimatedSource, maxW: number): Promise<MediaFrames> {
  const count = Math.min(src.count, MAX_ANIMATION_FRAMES);
  const { width, height } = frames_size(src.width, src.height, count, maxW, ANIMATION_MAX_H);
  const s = make_surface(width, height);
  const ctx = pixel_context(s);
  const frames: MediaFrame[] = [];
  for (let i = 0; i < count; i++) {
    const f = await src.frame(i);
    try {
      ctx.clearRect(0, 0, width, height);
      ctx.drawImage(f.image, 0, 0, width, height);
    } finally {
      f.release();
    }
    frames.push({ data: read_pixels(s), delay: frame_delay(f.delayMs) });
    if (i % 4 === 3) await yield_to_page();
  }
  return { width, height, frames, animated: frames.length > 1, transparent: has_transparency(frames[0].data), partial: src.count > MAX_ANIMATION_FRAMES };
}

async function video_frames(blob: Blob, maxW: number): Promise<MediaFrames> {
  const { url, release } = await playable_url(blob, 'clip');
  let v: HTMLVideoElement | null = null;
  try {
    v = await load_video(url);
    const plan = video_frame_plan(v.duration);
    const { width, height } = frames_size(v.videoWidth || 1, v.videoHeight || 1, plan.count, maxW, ANIMATION_MAX_H);
    const s = make_surface(width, height);
    const ctx = pixel_context(s);
    const frames: MediaFrame[] = [];
    for (const t of plan.times) {
      await seek_video(v, t);
      ctx.drawImage(v, 0, 0, width, height);
      frames.push({ data: read_pixels(s), delay: VIDEO_FRAME_MS });
    }
    const partial = Number.isFinite(v.duration) && v.duration > VIDEO_MAX_SECONDS;
    return { width, height, frames, animated: frames.length > 1, transparent: false, partial };
  } finally {
    if (v) release_video(v);
    release();
  }
}

/** A picture, animation or video file as frames (see the caps above). */
export async function decode_media_frames(file: Blob, type: string = file.type, o: DecodeOptions = {}): Promise<MediaFrames> {
  const t = (type || '').toLowerCase();
  const maxW = o.maxWidth ?? ANIMATION_MAX_W;
  if (t.startsWith('video/')) return video_frames(file, maxW);
  const src = await open_animation(await file.arrayBuffer(), t);
  if (src) {
    try {
      if (src.count > 1) return await animation_frames(src, maxW);
    } finally {
      src.close();
    }
  }
  const still = await decode_still(file);
  try {
    const { width, height } = fit_box(still.width, still.height, STILL_MAX);
    const s = make_surface(width, height);
    pixel_context(s).drawImage(still.image, 0, 0, width, height);
    const data = read_pixels(s);
    return { width, height, frames: [{ data, delay: 0 }], animated: false, transparent: has_transparency(data) };
  } finally {
    still.release();
  }
}

/** A still of a file at its full size: the first frame of an animation, a video's frame at `at` s. */
export async function first_frame(file: Blob, type: string = file.type, videoAt = 0.1): Promise<{ surface: Surface; width: number; height: number }> {
  const t = (type || '').toLowerCase();
  if (t.startsWith('video/')) {
    const { url, release } = await playable_url(file, 'clip');
    let v: HTMLVideoElement | null = null;
    try {
      v = await load_video(url);
      return await video_still(v, videoAt);
    } finally {
      if (v) release_video(v);
      release();
    }
  }
  const src = await open_animation(await file.arrayBuffer(), t);
  if (src) {
    try {
      const f = await src.frame(0);
      try {
        const surface = make_surface(src.width, src.height);
        context_2d(surface).drawImage(f.image, 0, 0, src.width, src.height);
        return { surface, width: src.width, height: src.height };
      } finally {
        f.release();
      }
    } finally {
      src.close();
    }
  }
  const still = await decode_still(file);
  try {
    const surface = make_surface(still.width, still.height);
    context_2d(surface).drawImage(still.image, 0, 0, still.width, still.height);
    return { surface, width: still.width, height: still.height };
  } finally {
    still.release();
  }
}

/** A loaded video's frame at min(at, half its length) as a surface of its full size. */
export async function video_still(v: HTMLVideoElement, at = 0.1): Promise<{ surface: Surface; width: number; height: number }> {
  const d = Number.isFinite(v.duration) && v.duration > 0 ? v.duration : 1;
  await seek_video(v, Math.min(at, d / 2));
  const width = v.videoWidth, height = v.videoHeight;
  if (!width || !height) throw new Error('Couldn’t load that video.');
  const surface = make_surface(width, height);
  context_2d(surface).drawImage(v, 0, 0, width, height);
  return { surface, width, height };
}

/** Frames back to a file: PNG for a still, GIF for an animation. */
export async function encode_frames(m: MediaFrames, pixels: Uint8ClampedArray[] = m.frames.map((f) => f.data)): Promise<Blob> {
  if (!m.animated) {
    const s = make_surface(m.width, m.height);
    context_2d(s).putImageData(new ImageData(new Uint8ClampedArray(pixels[0]), m.width, m.height), 0, 0);
    return encode_surface(s, 'image/png').catch(() => { throw new Error('Couldn’t save the picture.'); });
  }
  const enc = new_gif_encoder();
  for (let i = 0; i < pixels.length; i++) {
    write_gif_pixels(enc, pixels[i], m.width, m.height, m.frames[i]?.delay || 100, m.transparent);
    if (i % 4 === 3) await yield_to_page();
  }
  return finish_gif(enc);
}

