// The GIF maker's arithmetic, free of the page: output size, frame counts, delays, loop order,
// the size and time texts, and the capped-run rules. Assembly and encoding call these so the
// numbers a person sees are the numbers the GIF gets.
import { stamp_id } from '../../../lib/stamp_id';

export type GifShape = 'original' | 'square' | 'portrait' | 'wide';
export type GifFit = 'fill' | 'fit';
export type GifLoop = 'forward' | 'reverse' | 'boomerang';

export const MAX_GIF_FRAMES = 240;
export const MIN_GIF_DELAY = 20;
/** The tallest output the `original` shape may ask for, whatever the first clip's proportions. */
export const MAX_GIF_HEIGHT = 2048;

export const GIF_SPEEDS = [0.5, 1, 1.5, 2, 3] as const;
export const GIF_FPS = [8, 12, 15, 20] as const;
export const GIF_WIDTHS: [number, string][] = [[240, 'Small'], [320, 'Chat'], [400, 'Medium'], [520, 'Large']];

/** Output width × height. `original` follows the first clip, fitted inside width × 2048 so a very
 *  tall clip cannot ask for frames tens of thousands of pixels high; heights are always even. */
export function gif_output_size(shape: GifShape, width: number, first: { width: number; height: number } | null): { width: number; height: number } {
  const aspect = shape === 'square' ? 1 : shape === 'portrait' ? 4 / 5 : shape === 'wide' ? 16 / 9
    : first && first.width > 0 && first.height > 0 ? first.width / first.height : 1;
  let w = width;
  let h = Math.max(2, Math.round(w / aspect / 2) * 2);
  if (h > MAX_GIF_HEIGHT) {
    h = MAX_GIF_HEIGHT;
    w = Math.max(2, Math.min(width, Math.round(h * aspect)));
  }
  return { width: w, height: h };
}

/** Frames a video clip gives for its trim at a speed and frame rate. */
export function video_frame_count(start: number, end: number, speed: number, fps: number): number {
  return Math.max(1, Math.floor(((end - start) / speed) * fps));
}

/** The video time of frame p of a trimmed clip. */
export function video_frame_time(start: number, end: number, p: number, speed: number, fps: number): number {
  return Math.min(end, start + (p * speed) / fps);
}

export function video_frame_delay(fps: number): number {
  return Math.max(MIN_GIF_DELAY, Math.round(1000 / fps));
}

/** Delay of one frame of a frames clip: a lone still shows for its hold, animations at speed. */
export function frames_clip_delay(frameDelay: number, frameCount: number, hold: number, speed: number): number {
  if (frameCount === 1) return hold;
  return Math.max(MIN_GIF_DELAY, Math.round((frameDelay || 100) / speed));
}

export function loop_order(n: number, loop: GifLoop): number[] {
  const fwd = Array.from({ length: n }, (_, i) => i);
  if (loop === 'reverse') return fwd.reverse();
  if (loop === 'boomerang' && n > 2) {
    const back: number[] = [];
    for (let i = n - 2; i >= 1; i--) back.push(i);
    return fwd.concat(back);
  }
  return fwd;
}

/** The distinct frames (of the loop order) sampled for the size estimate: 0, 25, 50 and 75 %. */
export function estimate_samples(order: number[]): number[] {
  if (!order.length) return [];
  const picks = [0, 0.25, 0.5, 0.75].map((f) => order[Math.min(order.length - 1, Math.floor(f * order.length))]);
  return [...new Set(picks)];
}

export function estimate_from_sample(sampleBytes: number, samples: number, frames: number): number {
  return samples > 0 ? Math.round((sampleBytes / samples) * frames) : 0;
}

export function size_text(bytes: number): string {
  if (bytes >= 1_000_000) return `${(bytes / 1_000_000).toFixed(1)} MB`;
  return `${Math.max(1, Math.round(bytes / 1000))} KB`;
}

/** Minutes, ":", seconds with one decimal padded to four characters ("0:05.0"). */
export function time_text(seconds: number): string {
  const s = Math.max(0, seconds);
  let m = Math.floor(s / 60);
  let rest = Math.round((s - m * 60) * 10) / 10;
  if (rest >= 60) { m += 1; rest -= 60; }
  return `${m}:${rest.toFixed(1).padStart(4, '0')}`;
}

/** The side's size line under the size choices. */
export function size_line(o: { width: number; height: number; delays: number[]; loop: GifLoop; estimate: number | null; truncated: boolean }): string {
  const order = loop_order(o.delays.length, o.loop);
  const ms = order.reduce((sum, i) => sum + o.delays[i], 0);
  let line = `${o.width}×${o.height} · ${order.length} ${order.length === 1 ? 'frame' : 'frames'} · ${(ms / 1000).toFixed(1)}s · about ${o.estimate === null ? 'weighing…' : size_text(o.estimate)}`;
  if (o.estimate !== null && o.estimate > 8_000_000) line += ' — big for chat; try Small, fewer fps, or a shorter trim.';
  if (o.truncated) line += ' Capped at 240 frames: trim it, or lower the frame rate.';
  return line;
}

/** A clip or GIF name: the file name without its extension. */
export function strip_extension(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

/** A library meme's name for the tools: title, else slug with spaces, else the fallback. */
export function meme_name(m: { title: string; slug: string }, fallback: string): string {
  return m.title.trim() || m.slug.replace(/-/g, ' ').trim() || fallback;
}

export function new_clip_id(now = Date.now()): string {
  return stamp_id('c', now);
}
