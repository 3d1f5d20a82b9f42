// Assembling the GIF's frames from the clips: each video sought on an element of its own (never
// the one the trim editor plays), each picture drawn cover- or fit-scaled on black at the output
// size. Runs are numbered by the caller; a stop request ends a run before its next video frame.
import { MAX_GIF_FRAMES, frames_clip_delay, gif_output_size, video_frame_count, video_frame_delay, video_frame_time, type GifFit, type GifShape } from '../shared/gif_math';
import type { GifClip } from './clips';
import { load_video, make_surface, pixel_context, release_video, seek_video, type Surface } from '../shared/media_ops';

export interface GifSettings { shape: GifShape; fit: GifFit; speed: number; fps: number; width: number }

export interface AssembledGif { width: number; height: number; frames: Surface[]; delays: number[]; truncated: boolean }

function draw_scaled(target: Surface, src: CanvasImageSource, sw: number, sh: number, fit: GifFit): void {
  // Frames live in memory and are read back when written: keep them on the CPU.
  const ctx = pixel_context(target);
  const W = target.width, H = target.height;
  ctx.fillStyle = '#000000';
  ctx.fillRect(0, 0, W, H);
  if (!sw || !sh) return;
  const k = fit === 'fill' ? Math.max(W / sw, H / sh) : Math.min(W / sw, H / sh);
  const w = sw * k, h = sh * k;
  ctx.drawImage(src, (W - w) / 2, (H - h) / 2, w, h);
}

/** Frees an assembly's pictures at once (up to 240 surfaces), rather than whenever the page collects them. */
export function release_assembled(a: AssembledGif): void {
  for (const f of a.frames) { f.width = 0; f.height = 0; }
  a.frames.length = 0;
}

/** Frames the clips give (before the 240 cap). */
export function planned_frames(clips: GifClip[], s: Pick<GifSettings, 'speed' | 'fps'>): number {
  return clips.reduce((n, c) => n + (c.kind === 'video' ? video_frame_count(c.start, c.end, s.speed, s.fps) : c.pictures.length), 0);
}

export async function assemble_gif_frames(
  clips: GifClip[], s: GifSettings, progress: (done: number, total: number) => void, stopped: () => boolean,
): Promise<AssembledGif | null> {
  const first = clips[0];
  const size = gif_output_size(s.shape, s.width, first ? (first.kind === 'video' ? first : first.media) : null);
  const total = Math.min(MAX_GIF_FRAMES, planned_frames(clips, s));
  const out: AssembledGif = { ...size, frames: [], delays: [], truncated: false };
  const push = (src: CanvasImageSource, w: number, h: number, delay: number): boolean => {
    if (out.frames.length >= MAX_GIF_FRAMES) { out.truncated = true; return false; }
    const f = make_surface(size.width, size.height);
    draw_scaled(f, src, w, h, s.fit);
    out.frames.push(f);
    out.delays.push(delay);
    progress(out.frames.length, total);
    return true;
  };
  for (const c of clips) {
    if (c.kind === 'frames') {
      for (let i = 0; i < c.pictures.length; i++) {
        if (!push(c.pictures[i], c.media.width, c.media.height, frames_clip_delay(c.media.frames[i].delay, c.pictures.length, c.hold, s.speed))) return out;
      }
      continue;
    }
    const v = await load_video(c.url);
    try {
      const n = video_frame_count(c.start, c.end, s.speed, s.fps);
      for (let p = 0; p < n; p++) {
        if (stopped()) { release_assembled(out); return null; }
        const t = video_frame_time(c.start, c.end, p, s.speed, s.fps);
        if (!(Math.abs(v.currentTime - t) < 0.001 && v.readyState >= 2)) await seek_video(v, t);
        if (!push(v, v.videoWidth, v.videoHeight, video_frame_delay(s.fps))) return out;
      }
    } finally {
      release_video(v);
    }
  }
  if (planned_frames(clips, s) > MAX_GIF_FRAMES) out.truncated = true;
  return out;
}
