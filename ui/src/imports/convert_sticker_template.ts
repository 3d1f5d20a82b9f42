// Where a sticker-service template's blurbs land on the exported picture: the artwork sits on a
// 512-unit square (shrunk by the effects margin), the picture is exported with `m` pixels of
// margin around it, and each blurb becomes a text block of the meme template at the same place.
import { effect_padding } from '../media/templates/effects';
import { make_text_block, type Effect, type MemeTemplate, type TextBlock } from '../media/templates/template';
import type { StickerTemplateRecord } from './sticker_records';
import { clamp } from '../lib/clamp';


function scaled(effects: Effect[], h: number): Effect[] {
  return effects.map((e) => {
    switch (e.kind) {
      case 'outline': return { ...e, width: e.width * h };
      case 'shadow': return { ...e, dx: e.dx * h, dy: e.dy * h, blur: e.blur * h };
      case 'glow': return { ...e, radius: e.radius * h };
    }
  });
}

export function convert_sticker_template(t: StickerTemplateRecord, W: number, H: number, m: number): MemeTemplate | null {
  if (t.blurbs.length === 0 || !(W > 0) || !(H > 0)) return null;
  const shrink = 1 - (2 * effect_padding(t.effects)) / 512;
  const a = t.artwork.scale * shrink;
  const aspect = W / H;
  const s = aspect >= 1 ? a : a * aspect;
  const c = aspect >= 1 ? a / aspect : a;
  const l = t.artwork.x - s / 2;
  const u = t.artwork.y - c / 2;
  const px = (x: number) => (((x - l) / s) * W + m) / (W + 2 * m);
  const py = (y: number) => (((y - u) / c) * H + m) / (H + 2 * m);
  const h = 1 / (((W + 2 * m) / W) * s);
  const layers: TextBlock[] = [];
  for (const b of t.blurbs) {
    const overrides: Partial<TextBlock> = {
      id: b.id, hint: 'Words',
      x: clamp(px(b.x), 0.04, 0.96), y: clamp(py(b.y), 0.04, 0.96), w: clamp(b.w * h, 0.2, 1),
      rotation: b.rotation, shape: b.shape, radius: b.radius, fill: b.fill, weight: b.weight, color: b.color,
      align: b.align, lineHeight: b.lineHeight, letterSpacing: b.letterSpacing,
      anchor: b.anchor ? { x: px(b.anchor.x), y: py(b.anchor.y) } : null,
      tail: b.tail ? { width: b.tail.width * h, curve: b.tail.curve * h } : null,
      padding: b.padding * h,
      font: `${b.font}, 'DM Sans', sans-serif`,
      size: (b.autoSize === false ? b.size : 0.11) * h,
      autoSize: b.autoSize !== false,
      uppercase: false, valign: 'middle',
      effects: scaled(b.effects, h),
    };
    const block = make_text_block(b.shape === 'none' ? 'sticker' : 'bubble', overrides);
    if (block) layers.push(block);
  }
  return { version: 1, caption: null, layers };
}
