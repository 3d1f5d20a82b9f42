// A meme plus a template and the user's words becomes a finished file: a still as PNG (JPEG for
// a JPEG source), an animation as a GIF with every frame and delay kept, a video as a GIF of its
// first 12 seconds at 12 frames a second. The words are laid out once and composited on each
// frame; long work yields to the page every 4 frames and reports progress per frame.
import type { Meme } from '../../bridge/types';
import { context_2d, encode_surface, fit_width, load_picture, load_video, make_surface, release_video, seek_video, surface_cap_scale, yield_to_page } from '../surfaces';
import { media_host, type MediaHost } from '../media_host';
import { frame_delay, open_animation } from '../frames/animated_source';
import { finish_gif, new_gif_encoder, write_gif_frame } from '../frames/gif_writer';
import { has_transparency } from '../frames/pixels';
import { video_frame_plan, VIDEO_FRAME_MS } from '../frames/media_frames';
import { wait_for_fonts } from './fonts';
import { draw_words_layout, layout_size, layout_words } from './words_layout';
import type { MemeTemplate, Words } from './template';

export interface WordsRender {
  blob: Blob;
  animated: boolean;
  ext: 'png' | 'jpg' | 'gif';
}

export const STILL_RENDER_WIDTH = 1280;
export const ANIMATION_RENDER_WIDTH = 520;

/** The picture size for a source: the width limit, then the surface caps for the whole drawing. */
export function render_size(w: number, h: number, limit: number): { width: number; height: number } {
  const s = fit_width(w, h, limit);
  const k = surface_cap_scale(s.width, s.height);
  return k < 1 ? { width: Math.max(1, Math.floor(s.width * k)), height: Math.max(1, Math.floor(s.height * k)) } : s;
}

function need_host(h: MediaHost | null): MediaHost {
  if (!h) throw new Error('render failed');
  return h;
}

async function render_still(host: MediaHost, meme: Meme, t: MemeTemplate, words: Words): Promise<WordsRender> {
  const img = await load_picture(host.mediaUrl(meme));
  const size = render_size(img.naturalWidth, img.naturalHeight, STILL_RENDER_WIDTH);
  const l = layout_words(t, words, size.width, size.height);
  const total = layout_size(l);
  const s = make_surface(total.width, total.height);
  draw_words_layout(s, l, img, null);
  const jpeg = meme.mime === 'image/jpeg';
  const blob = await encode_surface(s, jpeg ? 'image/jpeg' : 'image/png', 0.92);
  return { blob, animated: false, ext: jpeg ? 'jpg' : 'png' };
}

async function render_animation(host: MediaHost, meme: Meme, t: MemeTemplate, words: Words, onProgress?: (f: number) => void): Promise<WordsRender> {
  const res = await fetch(host.mediaUrl(meme));
  if (!res.ok) throw new Error('Couldn’t load that picture.');
  const r = await words_on_animation(await res.arrayBuffer(), meme.mime || 'image/gif', t, words, onProgress);
  // A one-frame animation is a still.
  return r ?? render_still(host, meme, t, words);
}

/**
 * The words on every frame of an animation, as a GIF; null when the file is no animation.
 * Each frame keeps its delay; a transparent first frame (without a caption) keeps the GIF
 * see-through, else frames are drawn on white.
 */
export async function words_on_animation(
  bytes: ArrayBuffer, mime: string, t: MemeTemplate, words: Words, onProgress?: (f: number) => void, useImageDecoder?: boolean,
): Promise<WordsRender | null> {
  const src = await open_animation(bytes, mime, useImageDecoder);
  if (!src) return null;
  try {
    const size = render_size(src.width, src.height, ANIMATION_RENDER_WIDTH);
    const l = layout_words(t, words, size.width, size.height);
    const total = layout_size(l);
    const s = make_surface(total.width, total.height);
    const enc = new_gif_encoder();
    let transparent = false;
    for (let i = 0; i < src.count; i++) {
      const f = await src.frame(i);
      try {
        if (i === 0 && !t.caption) {
          const probe = make_surface(size.width, size.height);
          const pctx = context_2d(probe);
          pctx.drawImage(f.image, 0, 0, size.width, size.height);
          transparent = has_transparency(pctx.getImageData(0, 0, size.width, size.height).data);
        }
        draw_words_layout(s, l, f.image, transparent ? null : '#ffffff');
      } finally {
        f.release();
      }
      write_gif_frame(enc, s, frame_delay(f.delayMs), transparent);
      onProgress?.((i + 1) / src.count);
      if (i % 4 === 3) await yield_to_page();
    }
    return { blob: finish_gif(enc), animated: true, ext: 'gif' };
  } finally {
    src.close();
  }
}

async function render_video(host: MediaHost, meme: Meme, t: MemeTemplate, words: Words, onProgress?: (f: number) => void): Promise<WordsRender> {
  const v = await load_video(host.mediaUrl(meme));
  try {
    const size = render_size(v.videoWidth || 1, v.videoHeight || 1, ANIMATION_RENDER_WIDTH);
    const l = layout_words(t, words, size.width, size.height);
    const total = layout_size(l);
    const s = make_surface(total.width, total.height);
    const enc = new_gif_encoder();
    const plan = video_frame_plan(v.duration);
    for (let i = 0; i < plan.count; i++) {
      await seek_video(v, plan.times[i]);
      draw_words_layout(s, l, v, '#000000');
      write_gif_frame(enc, s, VIDEO_FRAME_MS, false);
      onProgress?.((i + 1) / plan.count);
      if (i % 4 === 3) await yield_to_page();
    }
    return { blob: finish_gif(enc), animated: true, ext: 'gif' };
  } finally {
    release_video(v);
  }
}

/**
 * The meme with the words drawn on it. Its file is read through the registered media host
 * (or `host` when given); failures carry the sentence to show.
 */
export async function render_words_on_media(
  meme: Meme, template: MemeTemplate, words: Words, onProgress?: (fraction: number) => void, host: MediaHost | null = media_host(),
): Promise<WordsRender> {
  await wait_for_fonts();
  const h = need_host(host);
  if (meme.kind === 'video') return render_video(h, meme, template, words, onProgress);
  if (meme.kind === 'gif') return render_animation(h, meme, template, words, onProgress);
  return render_still(h, meme, template, words);
}

