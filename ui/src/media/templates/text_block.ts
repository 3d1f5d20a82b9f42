// Drawing one place's words: sizing and breaking the lines, the bubble and its tail, then the
// effects, all on the block's own square surface so the caller only composites it (centred on
// the block's centre, turned by its rotation). Also the caption bar above a picture.
import { context_2d, make_surface, surface_cap_scale, type Ctx2D, type Surface } from '../surfaces';
import { apply_effects, effect_padding } from './effects';
import { bubble_bounds, bubble_path, bubble_shape } from './bubble';
import { css_font, fit_text_size, layout_text_lines, type TextLines } from './text_layout';
import { take_chars } from '../../lib/text';
import { MAX_PLACE_CODE_POINTS, scale_effects, type Caption, type Effect, type TextBlock } from './template';

/** Where a drawn block sits: for hit-testing and outlines in the Studio. */
export interface BlockBox {
  id: string;
  /** Centre x, fraction of the width. */
  x: number;
  /** Centre y, fraction of the frame height. */
  y: number;
  w: number;
  h: number;
  rotation: number;
}

export interface RenderedBlock {
  surface: Surface;
  /** Half the side of the square surface, in picture pixels. */
  half: number;
  cx: number;
  cy: number;
  rotation: number;
  box: BlockBox;
}

/** Lines drawn centred vertically on their pitch; aligned within the widest line. */
export function draw_lines(ctx: Ctx2D, t: TextLines, align: 'left' | 'center' | 'right', left: number, top: number, color: string): void {
  ctx.font = css_font(t.font);
  if ('letterSpacing' in ctx) (ctx as { letterSpacing: string }).letterSpacing = `${t.font.letterSpacing * t.font.size}px`;
  ctx.fillStyle = color;
  ctx.textBaseline = 'middle';
  ctx.textAlign = align;
  const x = align === 'left' ? left : align === 'right' ? left + t.width : left + t.width / 2;
  t.lines.forEach((l, i) => {
    if (l.text !== '') ctx.fillText(l.text, x, top + t.pitch * (i + 0.5));
  });
}

export interface BlockMetrics {
  /** Lines, box size, effects (scaled) and the point in pixels the block centres on. */
  lines: TextLines;
  boxW: number;
  boxH: number;
  cx: number;
  cy: number;
  effects: Effect[];
}

export interface BlockSizing {
  /** Size range for automatic sizing and the fixed size, in pixels. */
  min: number;
  max: number;
  fixed: number;
  maxW: number;
  maxH: number;
}

function prepare_text(block: TextBlock, text: string, upper: boolean): string {
  const t = take_chars(text, MAX_PLACE_CODE_POINTS);
  return upper && block.uppercase ? t.toUpperCase() : t;
}

/**
 * Draws a block's words sized by `sizing`, centred at (cx, cy) in pixels, with the tail tip
 * given in picture pixels relative to the centre (before turning). Null when there is nothing
 * to draw. `scaleX`/`scaleY` turn the block's fractions into pixels.
 */
export function draw_block_surface(
  block: TextBlock, text: string, sizing: BlockSizing, effects: Effect[], padScale: { x: number; y: number },
  place: (boxH: number) => { cx: number; cy: number; tip: { x: number; y: number } | null },
): { surface: Surface; half: number; cx: number; cy: number; boxW: number; boxH: number } | null {
  const size = block.autoSize
    ? fit_text_size(sizing.min, sizing.max, sizing.maxW, sizing.maxH, (s) => layout_text_lines(text, block.font, block.weight, s, block.lineHeight, block.letterSpacing, sizing.maxW))
    : sizing.fixed;
  const lines = layout_text_lines(text, block.font, block.weight, size, block.lineHeight, block.letterSpacing, sizing.maxW);
  if (lines.lines.length === 0) return null;
  const hasShape = block.shape !== 'none';
  const pad = hasShape ? block.padding * padScale.x : 0;
  const boxW = lines.width + 2 * pad, boxH = lines.height + 2 * pad;
  const { cx, cy, tip } = place(boxH);
  let localTip: { x: number; y: number } | null = null;
  if (hasShape && tip) {
    const r = (-block.rotation * Math.PI) / 180;
    localTip = { x: tip.x * Math.cos(r) - tip.y * Math.sin(r), y: tip.x * Math.sin(r) + tip.y * Math.cos(r) };
  }
  const tail = block.tail ? { width: block.tail.width * padScale.x, curve: block.tail.curve * padScale.x } : null;
  const geo = bubble_shape(block.shape, boxW, boxH, block.radius, localTip, tail);
  // The drawing is made and edged on a surface tight around what it covers (the effects' cost
  // grows with its area), then set on the block's square, which is centred on the block so it
  // turns about its centre.
  const bb = bubble_bounds(geo);
  const room = effect_padding(effects) + 4;
  const x0 = Math.min(bb.x0 - geo.bleed, -boxW / 2) - room, x1 = Math.max(bb.x1 + geo.bleed, boxW / 2) + room;
  const y0 = Math.min(bb.y0 - geo.bleed, -boxH / 2) - room, y1 = Math.max(bb.y1 + geo.bleed, boxH / 2) + room;
  const half = Math.max(-x0, x1, -y0, y1);
  // A hostile size shrinks the drawing rather than failing to make its surface.
  const k = surface_cap_scale(half * 2, half * 2);
  const tight = make_surface((x1 - x0) * k, (y1 - y0) * k);
  const ctx = context_2d(tight);
  ctx.setTransform(k, 0, 0, k, -x0 * k, -y0 * k);
  if (geo.ops.length) {
    ctx.fillStyle = block.fill;
    ctx.fill(bubble_path(geo), 'nonzero');
  }
  draw_lines(ctx, lines, block.align, -lines.width / 2, -lines.height / 2, block.color);
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  const edged = apply_effects(tight, k < 1 ? scale_effects(effects, k) : effects);
  const side = Math.ceil(half * 2 * k);
  const drawn = make_surface(side, side);
  context_2d(drawn).drawImage(edged, (x0 + half) * k, (y0 + half) * k);
  return { surface: drawn, half, cx, cy, boxW, boxH };
}

/** One block of a template on a W × H picture; null for blank words. */
export function render_text_block(block: TextBlock, text: string, W: number, H: number): RenderedBlock | null {
  const t = prepare_text(block, text, true);
  if (t.trim() === '') return null;
  const k = W / 512;
  const effects = scale_effects(block.effects, k);
  const sizing: BlockSizing = {
    min: W * 0.03, max: W * Math.max(block.size, 0.04), fixed: block.size * W, maxW: block.w * W, maxH: H * 0.3,
  };
  const r = draw_block_surface(block, t, sizing, effects, { x: W, y: W }, (boxH) => {
    let cy = block.y * H;
    if (block.valign === 'top') cy += boxH / 2;
    else if (block.valign === 'bottom') cy -= boxH / 2;
    const cx = block.x * W;
    const tip = block.anchor ? { x: (block.anchor.x - block.x) * W, y: block.anchor.y * H - cy } : null;
    return { cx, cy, tip };
  });
  if (!r) return null;
  return {
    surface: r.surface, half: r.half, cx: r.cx, cy: r.cy, rotation: block.rotation,
    box: { id: block.id, x: r.cx / W, y: r.cy / H, w: r.boxW / W, h: r.boxH / H, rotation: block.rotation },
  };
}

/** The caption bar for a W-wide picture: its surface and height; null for blank words. */
export function render_caption_bar(caption: Caption, text: string, W: number): { surface: Surface; height: number } | null {
  const t = take_chars(text, MAX_PLACE_CODE_POINTS);
  if (t.trim() === '') return null;
  const lines = layout_text_lines(t, caption.font, caption.weight, caption.size * W, 1.25, 0, W * 0.9);
  const m = W * 0.045;
  const height = Math.ceil(lines.height + 2 * m);
  const surface = make_surface(W, height);
  const ctx = context_2d(surface);
  const k = surface.height / height;
  ctx.setTransform(k, 0, 0, k, 0, 0);
  ctx.fillStyle = caption.color;
  ctx.fillRect(0, 0, W, height);
  // Centred in the box W × 0.05 .. W × 0.95: the widest line's box starts at the box's middle.
  draw_lines(ctx, lines, 'center', W * 0.05 + (W * 0.9 - lines.width) / 2, m, caption.textColor);
  return { surface, height };
}
