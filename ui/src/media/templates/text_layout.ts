// Line breaking and automatic sizing of a place's words. Pure: text is measured by an injected
// measurer (the web view's 2D context in the app, a fixed-width one under Vitest), so layout
// can be checked without a browser.

export interface FontSpec {
  /** The family list, as CSS writes it. */
  family: string;
  weight: number;
  /** Pixels. */
  size: number;
  /** In em. */
  letterSpacing: number;
}

/** Width in pixels of one line of text in a font. */
export type MeasureText = (text: string, font: FontSpec) => number;

export interface TextLine { text: string; width: number }
export interface TextLines {
  lines: TextLine[];
  /** The widest line. */
  width: number;
  height: number;
  pitch: number;
  font: FontSpec;
}

export function css_font(f: FontSpec): string {
  return `${Math.round(f.weight)} ${f.size}px ${f.family}`;
}

let measureCtx: CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null = null;

/** Measures with the web view's own text metrics (letter spacing where the context has it). */
export const canvas_measurer: MeasureText = (text, font) => {
  if (!measureCtx) {
    measureCtx = typeof OffscreenCanvas === 'function'
      ? new OffscreenCanvas(1, 1).getContext('2d')
      : document.createElement('canvas').getContext('2d');
    if (!measureCtx) throw new Error('2d context unavailable');
  }
  const ctx = measureCtx;
  ctx.font = css_font(font);
  const spaced = 'letterSpacing' in ctx;
  if (spaced) (ctx as { letterSpacing: string }).letterSpacing = `${font.letterSpacing * font.size}px`;
  const w = ctx.measureText(text).width;
  // Without native letter spacing the gaps are added by hand, as the drawing does.
  return spaced || font.letterSpacing === 0 ? w : w + font.letterSpacing * font.size * Math.max(0, [...text].length - 1);
};

let segmenter: Intl.Segmenter | null | undefined;
/** The grapheme clusters of a word, so a break never splits an emoji or a surrogate pair. */
export function graphemes(s: string): string[] {
  if (segmenter === undefined) segmenter = typeof Intl !== 'undefined' && 'Segmenter' in Intl ? new Intl.Segmenter(undefined, { granularity: 'grapheme' }) : null;
  if (segmenter) return Array.from(segmenter.segment(s), (x) => x.segment);
  return Array.from(s);
}

/**
 * Greedy line breaking: paragraphs at line breaks (a blank one stays as an empty line), words
 * at runs of white space, and a word wider than the line broken between graphemes.
 */
export function layout_text_lines(
  text: string, family: string, weight: number, size: number, lineHeight: number, letterSpacing: number,
  maxWidth: number, measure: MeasureText = canvas_measurer,
): TextLines {
  const font: FontSpec = { family, weight, size, letterSpacing };
  const m = (s: string) => measure(s, font);
  const lines: TextLine[] = [];
  const push = (t: string) => lines.push({ text: t, width: t === '' ? 0 : m(t) });
  for (const para of text.split(/\r\n|\r|\n/)) {
    const words = para.split(/\s+/).filter((w) => w !== '');
    if (words.length === 0) {
      lines.push({ text: '', width: 0 });
      continue;
    }
    let line = '';
    for (const word of words) {
      const tryLine = line === '' ? word : `${line} ${word}`;
      if (m(tryLine) <= maxWidth) {
        line = tryLine;
        continue;
      }
      if (line !== '') {
        push(line);
        line = '';
      }
      if (m(word) <= maxWidth) {
        line = word;
        continue;
      }
      let piece = '';
      for (const g of graphemes(word)) {
        if (piece !== '' && m(piece + g) > maxWidth) {
          push(piece);
          piece = g;
        } else piece += g;
      }
      line = piece;
    }
    if (line !== '') push(line);
  }
  const pitch = size * lineHeight;
  const width = lines.reduce((a, l) => Math.max(a, l.width), 0);
  return { lines, width, height: lines.length * pitch, pitch, font };
}

/**
 * The largest size between min and max whose lines fit maxWidth × maxHeight: max when it fits,
 * else ten halvings of the interval; min when nothing fits.
 */
export function fit_text_size(
  min: number, max: number, maxWidth: number, maxHeight: number, lay: (size: number) => { width: number; height: number },
): number {
  const fits = (s: number) => {
    const r = lay(s);
    return r.width <= maxWidth && r.height <= maxHeight;
  };
  if (fits(max)) return max;
  let lo = min, hi = max, best = min;
  for (let i = 0; i < 10; i++) {
    const mid = (lo + hi) / 2;
    if (fits(mid)) {
      best = mid;
      lo = mid;
    } else hi = mid;
  }
  return best;
}
