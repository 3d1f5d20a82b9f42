// Thumbnails of GIFs, videos and large pictures: a still drawn 360 pixels wide, stored as WebP
// through save_thumb. GIF first frames come from the bundled decoder where the web view has no
// ImageDecoder; videos are sought to their first tenth of a second.

import type { CommandBridge } from '../bridge/command_bridge';
import type { Meme } from '../bridge/types';
import { context_2d, encode_webp, fit_width, make_canvas } from './surfaces';

export function needs_thumbnail(m: Meme): boolean {
  return m.thumb === null && (m.kind === 'gif' || m.kind === 'video' || m.bytes > 600_000);
}

type Still = { source: CanvasImageSource; width: number; height: number; release?: () => void };

function load_picture(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.crossOrigin = 'anonymous';
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('Couldn’t load that picture.'));
    img.src = url;
  });
}

function load_video(url: string): Promise<HTMLVideoElement> {
  return new Promise((resolve, reject) => {
    const v = document.createElement('video');
    v.muted = true;
    v.playsInline = true;
    v.preload = 'auto';
    v.crossOrigin = 'anonymous';
    v.onloadeddata = () => resolve(v);
    v.onerror = () => reject(new Error('Couldn’t load that video.'));
    v.src = url;
  });
}

async function video_still(url: string): Promise<Still> {
  const v = await load_video(url);
  const d = Number.isFinite(v.duration) && v.duration > 0 ? v.duration : 1;
  await new Promise<void>((resolve) => {
    v.onseeked = () => resolve();
    v.currentTime = Math.min(0.1, d / 2);
  });
  return { source: v, width: v.videoWidth, height: v.videoHeight, release: () => { v.removeAttribute('src'); v.load(); } };
}

async function gif_still(url: string): Promise<Still> {
  const bytes = await (await fetch(url)).arrayBuffer();
  const { parseGIF, decompressFrames } = await import('gifuct-js');
  const gif = parseGIF(bytes);
  const frames = decompressFrames(gif, true);
  if (!frames.length) throw new Error('no frames');
  const f = frames[0];
  const w = gif.lsd.width, h = gif.lsd.height;
  const c = make_canvas(w, h);
  const img = new ImageData(new Uint8ClampedArray(f.patch), f.dims.width, f.dims.height);
  context_2d(c).putImageData(img, f.dims.left, f.dims.top);
  return { source: c, width: w, height: h };
}

async function picture_still(url: string): Promise<Still> {
  const img = await load_picture(url);
  return { source: img, width: img.naturalWidth, height: img.naturalHeight };
}

const running = new Set<string>();

export async function make_thumbnail(bridge: CommandBridge, m: Meme): Promise<void> {
  if (running.has(m.id)) return;
  running.add(m.id);
  try {
    const url = bridge.mediaUrl(m);
    const still = m.kind === 'video' ? await video_still(url) : m.kind === 'gif' ? await gif_still(url).catch(() => picture_still(url)) : await picture_still(url);
    try {
      if (!still.width || !still.height) return;
      const size = fit_width(still.width, still.height, 360);
      const c = make_canvas(size.width, size.height);
      context_2d(c).drawImage(still.source, 0, 0, size.width, size.height);
      const blob = await encode_webp(c, 0.82);
      await bridge.saveThumb(blob, m.id, still.width, still.height);
    } finally {
      still.release?.();
    }
  } catch (e) {
    console.warn('thumbnail failed', e);
  } finally {
    running.delete(m.id);
  }
}
