// Test support for the Studio: a text measure without a page.
import type { TextMeasure } from '../src/studio/doc/types';

/** Lines of the words times the pitch; width capped by the block's width. */
export const measure: TextMeasure = (b, text, W) => {
  const lines = text.split('\n').length;
  const size = b.size * W;
  return { w: Math.min(b.w * W, text.length * size * 0.6), h: lines * size * b.lineHeight };
};
