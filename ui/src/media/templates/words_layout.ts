// A template plus the user's words laid out for one picture size, then composited over any
// frame. Blocks are drawn once per layout onto their own surfaces; drawing a frame only
// composites them, so a GIF's hundred frames cost one layout. Drawn blocks are also kept by
// (block, words, size), so typing in one place redraws only that place.
import { context_2d, type Surface } from '../surfaces';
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
