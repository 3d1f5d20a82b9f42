// Drawn text blocks of text layers, cached by page size, words and style, and the text
// measurement the document's geometry is given.
import { render_text_block, type RenderedBlock } from '../../media/templates/text_block';
import type { TextBlock } from '../doc/text_api';
import type { TextMeasure } from '../doc/types';
import { CostCache } from './lru';

const blocks = new CostCache<string, RenderedBlock | null>(Infinity, 200);

/** A text layer's block drawn at the page size, centred on its point (valign as middle). */
export function drawn_block(style: TextBlock, text: string, W: number, H: number): RenderedBlock | null {
  const key = `${W}x${H}\u0000${text}\u0000${JSON.stringify(style)}`;
  let r = blocks.get(key);
  if (r === undefined) {
    r = render_text_block({ ...style, x: 0.5, y: 0.5, valign: 'middle', rotation: 0 }, text, W, H);
    blocks.set(key, r, 1);
  }
  return r;
}

export const canvas_measure: TextMeasure = (block, text, W, H) => {
  const r = drawn_block(block, text, W, H);
  return r ? { w: r.box.w * W, h: r.box.h * H } : { w: 0, h: 0 };
};
