// The meme template format: places for words (text blocks) and an optional caption bar, their
// styles and ready-made templates, and `read_template`, the one door through which every stored
// or received template text comes in. Plain data and pure functions, no drawing; a template read
// here is always safe to draw (every number finite and clamped, every id unique).

import { take_chars } from '../../lib/text';
import { stamp_id } from '../../lib/stamp_id';
import { is_obj, type Obj } from '../../lib/is_obj';

export type BlockStyle = 'classic' | 'subtitle' | 'bubble' | 'sticker' | 'plain';
export type VAlign = 'top' | 'middle' | 'bottom';
export type BubbleShapeName = 'none' | 'rounded' | 'ellipse' | 'rect' | 'thought' | 'burst';
export type TextAlign = 'left' | 'center' | 'right';

export type Effect =
  | { kind: 'outline'; width: number; color: string }
  | { kind: 'shadow'; dx: number; dy: number; blur: number; color: string }
  | { kind: 'glow'; radius: number; color: string };

export interface Point { x: number; y: number }
export interface Tail { width: number; curve: number }

export interface TextBlock {
  id: string;
  style: BlockStyle;
  hint: string;
  x: number;
  y: number;
  w: number;
  rotation: number;
  valign?: VAlign;
  /** Any text other than the known shapes draws as `rounded`. */
  shape: string;
  anchor: Point | null;
  tail: Tail | null;
  radius: number;
  fill: string;
  padding: number;
  font: string;
  weight: number;
  size: number;
  autoSize: boolean;
  color: string;
  align: TextAlign;
  uppercase: boolean;
  lineHeight: number;
  letterSpacing: number;
  effects: Effect[];
}

export interface Caption {
  hint: string;
  color: string;
  textColor: string;
  font: string;
  weight: number;
  size: number;
}

export interface MemeTemplate {
  version: 1;
  caption: Caption | null;
  layers: TextBlock[];
}

/** The user's words: place key (a block's id, or "caption") to text. */
export type Words = Record<string, string>;

export interface Slot { key: string; hint: string }

export const CAPTION_KEY = 'caption';
/** A place's words are cut here, so no text can make a drawing unbounded. */
export const MAX_PLACE_CODE_POINTS = 2000;

export function default_caption(): Caption {
  return { hint: 'When the…', color: '#ffffff', textColor: '#000000', font: 'Arial, Helvetica, sans-serif', weight: 600, size: 0.06 };
}

const BASE: Omit<TextBlock, 'id' | 'style' | 'hint'> = {
  x: 0.5, y: 0.1, w: 0.92, rotation: 0, shape: 'none', anchor: null, tail: null, radius: 0.42,
  fill: '#ffffff', padding: 0.03, font: "Impact, Anton, 'Arial Black', sans-serif", weight: 400,
  size: 0.1, autoSize: true, color: '#ffffff', align: 'center', uppercase: true, lineHeight: 1.1,
  letterSpacing: 0, effects: [{ kind: 'outline', width: 4, color: '#000000' }],
};

const STYLES: Record<BlockStyle, () => Partial<TextBlock>> = {
  classic: () => ({ hint: 'Top text', y: 0.025, valign: 'top' }),
  subtitle: () => ({
    hint: 'What they said', y: 0.96, valign: 'bottom', w: 0.9, font: 'Arial, Helvetica, sans-serif', weight: 700,
    size: 0.05, autoSize: false, color: '#ffff66', uppercase: false, lineHeight: 1.2,
    effects: [{ kind: 'outline', width: 3, color: '#000000' }],
  }),
  bubble: () => ({
    hint: 'Says…', x: 0.32, y: 0.2, w: 0.46, shape: 'rounded', anchor: { x: 0.45, y: 0.42 }, tail: { width: 0.05, curve: 0 },
    font: "Poppins, 'DM Sans', sans-serif", weight: 700, size: 0.06, color: '#363633', uppercase: false, lineHeight: 1.22,
    effects: [{ kind: 'outline', width: 3, color: '#363633' }],
  }),
  sticker: () => ({
    hint: 'Caption', y: 0.96, valign: 'bottom', w: 0.84, font: "Poppins, 'DM Sans', sans-serif", weight: 700, size: 0.07,
    uppercase: false, lineHeight: 1.22,
    effects: [{ kind: 'outline', width: 4, color: '#363633' }, { kind: 'shadow', dx: 0, dy: 2, blur: 4, color: 'rgba(54,54,51,.35)' }],
  }),
  plain: () => ({
    hint: 'Text', y: 0.5, font: 'Arial, Helvetica, sans-serif', weight: 700, size: 0.06, autoSize: false,
    color: '#000000', uppercase: false, lineHeight: 1.2, effects: [],
  }),
};

export function is_block_style(s: unknown): s is BlockStyle {
  return typeof s === 'string' && Object.prototype.hasOwnProperty.call(STYLES, s);
}

/** "l" + the time in ms and a per-start counter, both in base 36. */
export function new_block_id(): string {
  return stamp_id('l');
}

/** A block of a style: base defaults, the style's values, a new id, then the caller's overrides. */
export function make_text_block(style: string, overrides: Partial<TextBlock> = {}): TextBlock | null {
  if (!is_block_style(style)) return null;
  const b: TextBlock = { ...BASE, hint: '', ...STYLES[style](), id: new_block_id(), style, ...overrides };
  b.effects = b.effects.map((e) => ({ ...e }));
  if (b.anchor) b.anchor = { ...b.anchor };
  if (b.tail) b.tail = { ...b.tail };
  return b;
}

export function default_template(): MemeTemplate {
  return {
    version: 1,
    caption: null,
    layers: [
      make_text_block('classic', { hint: 'Top text', y: 0.025, valign: 'top' })!,
      make_text_block('classic', { hint: 'Bottom text', y: 0.975, valign: 'bottom' })!,
    ],
  };
}

export function caption_template(): MemeTemplate {
  return { version: 1, caption: default_caption(), layers: [] };
}

export function template_slots(t: MemeTemplate): Slot[] {
  const out: Slot[] = [];
  if (t.caption) out.push({ key: CAPTION_KEY, hint: t.caption.hint });
  for (const l of t.layers) out.push({ key: l.id, hint: l.hint });
  return out;
}

/** Effect lists of the sticker edges, at the 512-pixel reference width. */
export const sticker_edges: Record<string, Effect[]> = {
  none: [],
  'die-cut': [{ kind: 'outline', width: 6, color: '#ffffff' }, { kind: 'shadow', dx: 0, dy: 4, blur: 8, color: 'rgba(54,54,51,.30)' }],
  'thick white': [{ kind: 'outline', width: 12, color: '#ffffff' }, { kind: 'shadow', dx: 0, dy: 5, blur: 10, color: 'rgba(54,54,51,.32)' }],
  ink: [{ kind: 'outline', width: 5, color: '#363633' }],
  'yellow pop': [{ kind: 'outline', width: 10, color: '#ffec4f' }, { kind: 'outline', width: 4, color: '#363633' }],
  glow: [{ kind: 'glow', radius: 14, color: '#ffec4f' }],
  shadow: [{ kind: 'shadow', dx: 0, dy: 6, blur: 12, color: 'rgba(54,54,51,.4)' }],
};

/** Effect lengths are at a 512-pixel reference width; this scales them to a drawn width. */
export function scale_effects(effects: Effect[], k: number): Effect[] {
  return effects.map((e) => {
    switch (e.kind) {
      case 'outline': return { ...e, width: e.width * k };
      case 'shadow': return { ...e, dx: e.dx * k, dy: e.dy * k, blur: e.blur * k };
      case 'glow': return { ...e, radius: e.radius * k };
    }
  });
}

// ---- Reading stored templates -------------------------------------------------------------

function num(v: unknown, dflt: number, lo: number, hi: number): number {
  if (typeof v !== 'number' || !Number.isFinite(v)) return dflt;
  return Math.min(hi, Math.max(lo, v));
}
function text(v: unknown, dflt: string, max = 200): string {
  return typeof v === 'string' ? take_chars(v, max) : dflt;
}
function bool(v: unknown, dflt: boolean): boolean {
  return typeof v === 'boolean' ? v : dflt;
}
function point(v: unknown, dflt: Point | null): Point | null {
  if (v === null) return null;
  if (!is_obj(v)) return dflt;
  const d = dflt ?? { x: 0.5, y: 0.5 };
  return { x: num(v.x, d.x, -1, 2), y: num(v.y, d.y, -1, 2) };
}
function tail(v: unknown, dflt: Tail | null): Tail | null {
  if (v === null) return null;
  if (!is_obj(v)) return dflt;
  const d = dflt ?? { width: 0.05, curve: 0 };
  return { width: num(v.width, d.width, 0, 1), curve: num(v.curve, d.curve, -1, 1) };
}

const MAX_EFFECT = 64;
const MAX_EFFECTS = 16;

function read_effect(v: unknown): Effect | null {
  if (!is_obj(v)) return null;
  const color = text(v.color, '#000000', 100);
  switch (v.kind) {
    case 'outline': return { kind: 'outline', width: num(v.width, 4, 0, MAX_EFFECT), color };
    case 'shadow': return {
      kind: 'shadow', dx: num(v.dx, 0, -MAX_EFFECT, MAX_EFFECT), dy: num(v.dy, 2, -MAX_EFFECT, MAX_EFFECT),
      blur: num(v.blur, 4, 0, MAX_EFFECT), color,
    };
    case 'glow': return { kind: 'glow', radius: num(v.radius, 8, 0, MAX_EFFECT), color };
    default: return null;
  }
}

/** A stored effect list, checked; anything that is no list takes `dflt`. */
export function read_effects(v: unknown, dflt: Effect[]): Effect[] {
  if (!Array.isArray(v)) return dflt.map((e) => ({ ...e }));
  const out: Effect[] = [];
  for (const e of v) {
    const r = read_effect(e);
    if (r) out.push(r);
    if (out.length >= MAX_EFFECTS) break;
  }
  return out;
}

/** One stored layer over its style's defaults; every key checked and clamped. */
export function read_text_block(v: Obj): TextBlock {
  const style: BlockStyle = is_block_style(v.style) ? v.style : 'classic';
  const d = make_text_block(style)!;
  const align = v.align === 'left' || v.align === 'center' || v.align === 'right' ? v.align : d.align;
  const valign = v.valign === 'top' || v.valign === 'middle' || v.valign === 'bottom' ? v.valign : d.valign;
  const b: TextBlock = {
    id: text(v.id, d.id, 200),
    style,
    hint: text(v.hint, d.hint, MAX_PLACE_CODE_POINTS),
    x: num(v.x, d.x, -1, 2),
    y: num(v.y, d.y, -1, 2),
    w: num(v.w, d.w, 0.01, 2),
    rotation: num(v.rotation, d.rotation, -3600, 3600),
    shape: text(v.shape, d.shape, 40),
    anchor: point(v.anchor, d.anchor),
    tail: tail(v.tail, d.tail),
    radius: num(v.radius, d.radius, 0, 1),
    fill: text(v.fill, d.fill, 100),
    padding: num(v.padding, d.padding, 0, 0.5),
    font: text(v.font, d.font, 300),
    weight: num(v.weight, d.weight, 1, 1000),
    size: num(v.size, d.size, 0.001, 1),
    autoSize: bool(v.autoSize, d.autoSize),
    color: text(v.color, d.color, 100),
    align,
    uppercase: bool(v.uppercase, d.uppercase),
    lineHeight: num(v.lineHeight, d.lineHeight, 0.5, 4),
    letterSpacing: num(v.letterSpacing, d.letterSpacing, -1, 2),
    effects: read_effects(v.effects, d.effects),
  };
  if (valign !== undefined) b.valign = valign;
  return b;
}

export function read_caption(v: unknown): Caption | null {
  if (!is_obj(v)) return null;
  const d = default_caption();
  return {
    hint: text(v.hint, d.hint, MAX_PLACE_CODE_POINTS),
    color: text(v.color, d.color, 100),
    textColor: text(v.textColor, d.textColor, 100),
    font: text(v.font, d.font, 300),
    weight: num(v.weight, d.weight, 1, 1000),
    size: num(v.size, d.size, 0.005, 0.5),
  };
}

const MAX_LAYERS = 64;

/**
 * A template from its stored text or object, normalised; null when there is none: empty,
 * unparsable, a version other than 1, or layers that are no list. Layers without a text id are
 * dropped; repeated ids get a suffix so every place keeps its own words.
 */
export function read_template(value: unknown): MemeTemplate | null {
  let v = value;
  if (v === null || v === undefined || v === '') return null;
  if (typeof v === 'string') {
    try {
      v = JSON.parse(v);
    } catch {
      return null;
    }
  }
  if (!is_obj(v) || v.version !== 1 || !Array.isArray(v.layers)) return null;
  const seen = new Set<string>([CAPTION_KEY]);
  const layers: TextBlock[] = [];
  for (const l of v.layers) {
    if (!is_obj(l) || typeof l.id !== 'string') continue;
    const b = read_text_block(l);
    let id = b.id, n = 2;
    while (seen.has(id)) id = `${b.id}-${n++}`;
    b.id = id;
    seen.add(id);
    layers.push(b);
    if (layers.length >= MAX_LAYERS) break;
  }
  return { version: 1, caption: read_caption(v.caption), layers };
}

/** The words a picker query hands over ("a|b|"): piece n fills the n-th place. */
export function words_from_pieces(t: MemeTemplate, pieces: string): Words {
  const parts = pieces.split('|').map((p) => p.trim());
  const out: Words = {};
  template_slots(t).forEach((s, i) => {
    if (i < parts.length && parts[i] !== '') out[s.key] = parts[i];
  });
  return out;
}

/** The words in drawing order, blank places left out. */
export function filled_words(t: MemeTemplate, words: Words): string[] {
  return template_slots(t).map((s) => (words[s.key] ?? '').trim()).filter((w) => w !== '');
}
