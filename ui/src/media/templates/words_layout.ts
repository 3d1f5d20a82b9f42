// A template plus the user's words laid out for one picture size, then composited over any
// frame. Blocks are drawn once per layout onto their own surfaces; drawing a frame only
// composites them, so a GIF's hundred frames cost one layout. Drawn blocks are also kept by
// (block, words, size), so typing in one place redraws only that place.
import { context_2d, make_surface, pixel_context, type Surface } from '../surfaces';
import { render_caption_bar, render_text_block, type RenderedBlock } from './text_block';
import { CAPTION_KEY, type MemeTemplate, type Words } from './template';

export interface WordsLayout {
  width: number;
  frameHeight: number;
  caption: Surface | null;
  captionHeight: number;
  blocks: RenderedBlock[];
}

const blockCache = new Map<string, RenderedBlock | null>();
const BLOCK_CACHE_SIZE = 48;

function cached_block(key: string, make: () => RenderedBlock | null): RenderedBlock | null {
  const hit = blockCache.get(key);
  if (hit !== undefined) {
    blockCache.delete(key);
    blockCache.set(key, hit);
    return hit;
  }
  const r = make();
  blockCache.set(key, r);
  if (blockCache.size > BLOCK_CACHE_SIZE) blockCache.delete(blockCache.keys().next().value!);
  return r;
}

/** Forgets every drawn block (a benchmark's baseline lays out afresh). */
export function clear_layout_cache(): void {
  blockCache.clear();
}

export function layout_words(t: MemeTemplate, words: Words, width: number, frameHeight: number): WordsLayout {
  const W = Math.max(1, Math.round(width)), H = Math.max(1, Math.round(frameHeight));
  const cap = t.caption ? render_caption_bar(t.caption, words[CAPTION_KEY] ?? '', W) : null;
  const blocks: RenderedBlock[] = [];
  for (const b of t.layers) {
    const text = words[b.id] ?? '';
    if (text.trim() === '') continue;
    const r = cached_block(JSON.stringify([b, text, W, H]), () => render_text_block(b, text, W, H));
    if (r) blocks.push(r);
  }
  return { width: W, frameHeight: H, caption: cap?.surface ?? null, captionHeight: cap?.height ?? 0, blocks };
}

/** The whole picture's size for a layout: width × (caption + frame). */
export function layout_size(l: WordsLayout): { width: number; height: number } {
  return { width: l.width, height: l.captionHeight + l.frameHeight };
}

/**
 * Draws a layout over a frame onto a surface of the layout's size (or a multiple of it, the
 * preview's pixel ratio: the drawing scales to the surface).
 */
export function draw_words_layout(surface: Surface, l: WordsLayout, frame: CanvasImageSource | null, background?: string | null): void {
  const ctx = context_2d(surface);
  const total = l.captionHeight + l.frameHeight;
  const sx = surface.width / l.width, sy = surface.height / total;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, surface.width, surface.height);
  ctx.setTransform(sx, 0, 0, sy, 0, 0);
  if (background) {
    ctx.fillStyle = background;
    ctx.fillRect(0, 0, l.width, total);
  }
  if (l.caption) ctx.drawImage(l.caption, 0, 0, l.width, l.captionHeight);
  if (frame) ctx.drawImage(frame, 0, l.captionHeight, l.width, l.frameHeight);
  for (const b of l.blocks) {
    ctx.save();
    ctx.translate(b.cx, b.cy + l.captionHeight);
    if (b.rotation) ctx.rotate((b.rotation * Math.PI) / 180);
    ctx.drawImage(b.surface, -b.half, -b.half, b.half * 2, b.half * 2);
    ctx.restore();
  }
  ctx.setTransform(1, 0, 0, 1, 0, 0);
}

/**
 * A layout's caption bar and blocks drawn once onto a transparent picture of the whole size,
 * with the pixels they touch, for laying the words over many frames in their pixels (a GIF's
 * frames are read back anyway: drawing each on a surface and reading that back costs a second
 * full copy and a draw a frame).
 */
export interface WordsOverlay {
  width: number;
  height: number;
  captionHeight: number;
  /** RGBA of the overlay (not premultiplied, as a surface reads back). */
  rgba: Uint8ClampedArray;
  /** Pixel indices where the overlay is not fully transparent. */
  touched: Uint32Array;
}

export function words_overlay(l: WordsLayout): WordsOverlay {
  const { width, height } = layout_size(l);
  const s = make_surface(width, height);
  draw_words_layout(s, l, null, null);
  const rgba = pixel_context(s).getImageData(0, 0, width, height).data;
  s.width = 0; s.height = 0;
  let n = 0;
  for (let i = 3; i < rgba.length; i += 4) if (rgba[i]) n++;
  const touched = new Uint32Array(n);
  for (let i = 3, k = 0, p = 0; i < rgba.length; i += 4, p++) if (rgba[i]) touched[k++] = p;
  return { width, height, captionHeight: l.captionHeight, rgba, touched };
}

/**
 * One frame's pixels (frame size, the layout's frame height) with the words over them, on an
 * opaque `background` where the frame is see-through: what `draw_words_layout` draws, as RGBA.
 * Without a caption bar the frame's own buffer is written and answered; `opaque` says the frame
 * has no see-through pixels (an assembled GIF's frames are drawn on black), which skips a pass.
 */
export function overlay_frame(o: WordsOverlay, frame: Uint8ClampedArray, background: [number, number, number] = [0, 0, 0], opaque = false): Uint8ClampedArray {
  let out = frame;
  if (o.captionHeight > 0) {
    out = new Uint8ClampedArray(o.width * o.height * 4);
    out.set(frame, o.captionHeight * o.width * 4);
  }
  const [br, bg, bb] = background;
  // The frame over the background; the caption rows are the overlay's own (its bar is opaque).
  if (!opaque) {
    for (let i = o.captionHeight * o.width * 4; i < out.length; i += 4) {
      const a = out[i + 3];
      if (a === 255) continue;
      out[i] = (out[i] * a + br * (255 - a) + 127) / 255;
      out[i + 1] = (out[i + 1] * a + bg * (255 - a) + 127) / 255;
      out[i + 2] = (out[i + 2] * a + bb * (255 - a) + 127) / 255;
      out[i + 3] = 255;
    }
  }
  const src = o.rgba, t = o.touched;
  for (let k = 0; k < t.length; k++) {
    const i = t[k] * 4, a = src[i + 3];
    if (a === 255) { out[i] = src[i]; out[i + 1] = src[i + 1]; out[i + 2] = src[i + 2]; out[i + 3] = 255; continue; }
    const na = 255 - a;
    out[i] = (src[i] * a + out[i] * na + 127) / 255;
    out[i + 1] = (src[i + 1] * a + out[i + 1] * na + 127) / 255;
    out[i + 2] = (src[i + 2] * a + out[i + 2] * na + 127) / 255;
    out[i + 3] = 255;
  }
  return out;
}
