// The edits the side panels and the editor's keys make, each a pure function of a document
// (or a layer) returning a new one.
import { contain_fit, cover_fit, DEFAULT_ADJUST, drawing_layer, shape_layer, text_layer } from './constructors';
import { new_layer_id } from './ids';
import { find_layer, insert_layer, move_layer, update_layer } from './layers';
import { shift_doc } from './crop';
import { make_text_block, type Effect, type TextBlock, type TextStyleName } from './text_api';
import type {
  Adjust, ImageLayer, LayerId, PagePoint, ShapeKind, ShapeLayer, StudioDoc, StudioLayer, TextLayer,
} from './types';

export const swatch_colours = [
  '#ffffff', '#000000', '#363633', '#ffec4f', '#ff5a5f', '#4f9dff', '#3dbf7a', '#ffff66', '#ffc2d1',
  '#b8dcff', '#c6f2d9', '#dcd0ff',
];
export const brush_swatches = ['#000000', '#ffffff', '#ff5a5f', '#ffec4f', '#3dbf7a', '#4f9dff', '#dcd0ff'];
export const same_colour = (a: string | null | undefined, b: string | null | undefined) => !!a && !!b && a.toLowerCase() === b.toLowerCase();
/** The custom colour field shows the colour when it is a #rrggbb value, else white. */
export const custom_colour_value = (c: string | null | undefined) => (c && /^#[0-9a-f]{6}$/i.test(c) ? c : '#ffffff');

export const studio_fonts: [string, string][] = [
  ["Impact, Anton, 'Arial Black', sans-serif", 'Impact'],
  ['Anton, Impact, sans-serif', 'Anton'],
  ['Arial, Helvetica, sans-serif', 'Arial'],
  ["Poppins, 'DM Sans', sans-serif", 'Poppins'],
  ["'DM Sans', sans-serif", 'DM Sans'],
  ["'Comic Sans MS', 'Comic Neue', cursive", 'Comic Sans'],
  ['Georgia, serif', 'Georgia'],
  ["'Courier New', monospace", 'Courier'],
];
/** The font list offered for a font: the fixed ones plus the font itself when it is not among them. */
export function font_options(font: string): [string, string][] {
  if (studio_fonts.some(([v]) => v === font)) return studio_fonts;
  const first = font.split(',')[0].trim().replace(/^['"]|['"]$/g, '') || font;
  return [...studio_fonts, [font, first]];
}

export const style_labels: [TextStyleName, string][] = [
  ['classic', 'Classic'], ['subtitle', 'Subtitle'], ['bubble', 'Speech bubble'], ['sticker', 'Sticker caption'], ['plain', 'Plain text'],
];
export const blend_labels: [StudioLayer['blend'], string][] = [
  ['source-over', 'Normal'], ['multiply', 'Multiply'], ['screen', 'Screen'], ['overlay', 'Overlay'], ['darken', 'Darken'],
  ['lighten', 'Lighten'], ['color-dodge', 'Dodge'], ['color-burn', 'Burn'], ['difference', 'Difference'],
  ['exclusion', 'Exclusion'], ['hue', 'Hue'], ['color', 'Colour'], ['luminosity', 'Luminosity'],
];
export const bubble_labels: [string, string][] = [
  ['none', 'None — just text'], ['rounded', 'Rounded'], ['ellipse', 'Oval'], ['rect', 'Box'], ['thought', 'Thought'], ['burst', 'Shout'],
];

export const picture_looks: [string, Partial<Adjust>][] = [
  ['Original', {}],
  ['B&W', { grayscale: 100, contrast: 120 }],
  ['Vintage', { sepia: 70, contrast: 90, brightness: 105, saturate: 80 }],
  ['Deep fried', { saturate: 400, contrast: 220, brightness: 115 }],
  ['Cursed', { hue: 180, saturate: 160, contrast: 130 }],
  ['Negative', { invert: 100 }],
  ['Washed', { contrast: 70, brightness: 120, saturate: 60 }],
  ['Pixel', { pixelate: 30 }],
];
export const look_adjust = (values: Partial<Adjust>): Adjust => ({ ...DEFAULT_ADJUST, ...values });
export const look_chosen = (a: Adjust, values: Partial<Adjust>) =>
  (Object.keys(DEFAULT_ADJUST) as (keyof Adjust)[]).every((k) => a[k] === (values[k] ?? DEFAULT_ADJUST[k]));

export const adjust_sliders: [keyof Adjust, string, number, number][] = [
  ['brightness', 'Brightness', 0, 250], ['contrast', 'Contrast', 0, 300], ['saturate', 'Saturation', 0, 500],
  ['hue', 'Hue', -180, 180], ['blur', 'Blur', 0, 30], ['grayscale', 'Grey', 0, 100], ['sepia', 'Sepia', 0, 100],
  ['invert', 'Invert', 0, 100], ['pixelate', 'Pixelate', 0, 80],
];

export const page_presets: [string, number, number][] = [
  ['Square', 1080, 1080], ['Wide', 1200, 675], ['Story', 1080, 1920], ['Classic', 800, 800],
];

const TAIL_ANCHOR = { x: 0.62, y: 0.7 };
const has_tail = (b: TextBlock | null) => !!b && !!b.tail;

// ---- Text style ----

export function choose_style(l: TextLayer, style: TextStyleName): TextLayer {
  const fresh = make_text_block(style, {});
  if (!fresh) return l;
  const block = make_text_block(style, {
    id: l.style.id, x: 0.5, y: 0.5, valign: 'middle', rotation: 0, autoSize: false, w: l.style.w, size: l.style.size,
    anchor: has_tail(fresh) ? { ...TAIL_ANCHOR } : null,
  });
  return block ? { ...l, style: block } : l;
}

const outline_of = (b: TextBlock) => b.effects.find((e): e is Extract<Effect, { kind: 'outline' }> => e.kind === 'outline') ?? null;

export function outline_width(b: TextBlock): number {
  return outline_of(b)?.width ?? 0;
}

/** Above 0 one outline of that width replaces every outline, first in the list; 0 removes them. */
export function set_outline(b: TextBlock, width: number): TextBlock {
  const rest = b.effects.filter((e) => e.kind !== 'outline');
  if (width <= 0) return { ...b, effects: rest };
  const colour = outline_of(b)?.color ?? '#000000';
  return { ...b, effects: [{ kind: 'outline', width, color: colour }, ...rest] };
}

export function set_outline_colour(b: TextBlock, colour: string): TextBlock {
  return { ...b, effects: b.effects.map((e) => (e.kind === 'outline' ? { ...e, color: colour } : e)) };
}

export const has_effect = (b: TextBlock, kind: 'shadow' | 'glow') => b.effects.some((e) => e.kind === kind);

export function toggle_effect(b: TextBlock, kind: 'shadow' | 'glow'): TextBlock {
  if (has_effect(b, kind)) return { ...b, effects: b.effects.filter((e) => e.kind !== kind) };
  const e: Effect = kind === 'shadow'
    ? { kind: 'shadow', dx: 0, dy: 6, blur: 10, color: 'rgba(0,0,0,.55)' }
    : { kind: 'glow', radius: 12, color: '#ffec4f' };
  return { ...b, effects: [...b.effects, e] };
}

export function choose_bubble(b: TextBlock, shape: string): TextBlock {
  if (shape === 'none') return { ...b, shape, anchor: null };
  return { ...b, shape, anchor: b.anchor ?? { ...TAIL_ANCHOR }, tail: b.tail ?? { width: 0.05, curve: 0 } };
}

export const toggle_tail = (b: TextBlock): TextBlock => ({ ...b, anchor: b.anchor ? null : { ...TAIL_ANCHOR } });

/** Folds a text layer's scale into its style (size, width, padding, tail, anchor, effects). */
export function fold_text_scale(l: TextLayer): TextLayer {
  const k = Math.abs(l.t.scaleX);
  if (k === 1) return l;
  const s = l.style;
  const effects = s.effects.map((e): Effect => {
    if (e.kind === 'outline') return { ...e, width: e.width * k };
    if (e.kind === 'shadow') return { ...e, dx: e.dx * k, dy: e.dy * k, blur: e.blur * k };
    return { ...e, radius: e.radius * k };
  });
  return {
    ...l,
    t: { ...l.t, scaleX: Math.sign(l.t.scaleX) || 1, scaleY: Math.sign(l.t.scaleY) || 1 },
    style: {
      ...s, size: s.size * k, w: Math.min(3, s.w * k), padding: s.padding * k, effects,
      tail: s.tail ? { width: s.tail.width * k, curve: s.tail.curve * k } : null,
      anchor: s.anchor ? { x: 0.5 + (s.anchor.x - 0.5) * k, y: 0.5 + (s.anchor.y - 0.5) * k } : null,
    },
  };
}

// ---- Pictures ----

export function fit_page(l: ImageLayer, doc: StudioDoc, cover: boolean): ImageLayer {
  const s = (cover ? cover_fit : contain_fit)(l.w, l.h, doc.width, doc.height);
  return { ...l, t: { x: doc.width / 2, y: doc.height / 2, scaleX: s, scaleY: s, rotation: 0 } };
}

export function fill_frame(l: ImageLayer): ImageLayer {
  if (!l.frame) return l;
  const f = l.frame, s = cover_fit(l.w, l.h, f.w, f.h);
  return { ...l, t: { ...l.t, x: f.x + f.w / 2, y: f.y + f.h / 2, scaleX: s, scaleY: s } };
}

export const is_empty_panel = (l: StudioLayer): boolean => l.kind === 'image' && !l.path;
export const moves = (l: ImageLayer) => l.mediaKind !== 'image' && l.mediaKind !== 'sticker';

// ---- Shapes ----

export function set_shape_kind(l: ShapeLayer, shape: ShapeKind): ShapeLayer {
  return { ...l, shape };
}
export const toggle_fill = (l: ShapeLayer): ShapeLayer => ({ ...l, fill: l.fill ? null : '#ffec4f' });
export const toggle_stroke = (l: ShapeLayer): ShapeLayer => ({ ...l, stroke: l.stroke ? null : '#363633' });

// ---- Any layer ----

/** Sets both scale factors to s, keeping their signs (mirrors stay mirrored). */
export function set_scale<L extends StudioLayer>(l: L, s: number): L {
  const sx = l.t.scaleX < 0 ? -s : s, sy = l.t.scaleY < 0 ? -s : s;
  return { ...l, t: { ...l.t, scaleX: sx, scaleY: sy } };
}
export const centre_layer = <L extends StudioLayer>(l: L, doc: StudioDoc): L => ({ ...l, t: { ...l.t, x: doc.width / 2, y: doc.height / 2 } });
export const straighten = <L extends StudioLayer>(l: L): L => ({ ...l, t: { ...l.t, rotation: 0 } });
export const to_front = (doc: StudioDoc, id: LayerId) => move_layer(doc, id, doc.layers.length);
export const to_back = (doc: StudioDoc, id: LayerId) => move_layer(doc, id, 0);

export function step_layer(doc: StudioDoc, id: LayerId, by: 1 | -1): StudioDoc {
  const i = doc.layers.findIndex((l) => l.id === id);
  return i < 0 ? doc : move_layer(doc, id, i + by);
}

/** A deep copy with a new id, named "… copy", moved by (20, 20), right above the source. */
export function duplicate_layer(doc: StudioDoc, id: LayerId): { doc: StudioDoc; id: LayerId | null } {
  const src = find_layer(doc, id);
  if (!src) return { doc, id: null };
  const copy = structuredClone(src) as StudioLayer;
  copy.id = new_layer_id();
  copy.name = src.name + ' copy';
  copy.t = { ...copy.t, x: copy.t.x + 20, y: copy.t.y + 20 };
  if (copy.kind === 'image' && copy.frame) copy.frame = { ...copy.frame, x: copy.frame.x + 20, y: copy.frame.y + 20 };
  return { doc: insert_layer(doc, copy, id), id: copy.id };
}

/** Renames a layer: the trimmed name, the old one when empty. */
export function rename_layer(doc: StudioDoc, id: LayerId, name: string): StudioDoc {
  const n = name.trim();
  const l = find_layer(doc, id);
  if (!l || !n || n === l.name) return doc;
  return update_layer(doc, id, { name: n });
}

/** A layer row dropped on another row takes that row's position in the list. */
export function drop_row(doc: StudioDoc, dragged: LayerId, onto: LayerId): StudioDoc {
  const to = doc.layers.findIndex((l) => l.id === onto);
  return to < 0 || dragged === onto ? doc : move_layer(doc, dragged, to);
}

/** What a layer row shows: words for text, " (empty)" after an empty panel's name. */
export function row_label(l: StudioLayer): string {
  if (l.kind === 'text') return l.text.trim() ? l.text : 'Text';
  if (is_empty_panel(l)) return l.name + ' (empty)';
  return l.name;
}

// ---- Page ----

/** A new page size with everything kept centred; sides clamped to 16..4096. */
export function resize_page(doc: StudioDoc, width: number, height: number): StudioDoc {
  const w = Math.max(16, Math.min(4096, Math.round(width) || doc.width));
  const h = Math.max(16, Math.min(4096, Math.round(height) || doc.height));
  if (w === doc.width && h === doc.height) return doc;
  return shift_doc(doc, w, h, (w - doc.width) / 2, (h - doc.height) / 2);
}
export const toggle_background = (doc: StudioDoc): StudioDoc => ({ ...doc, background: doc.background ? null : '#ffffff' });

// ---- Adding layers ----

export function add_text(doc: StudioDoc): { doc: StudioDoc; id: LayerId } {
  const l = text_layer(doc, 'classic', 'Your text here', null, { size: 0.065, w: 0.6 });
  return { doc: insert_layer(doc, l), id: l.id };
}

export function add_box(doc: StudioDoc): { doc: StudioDoc; id: LayerId } {
  const l = shape_layer(doc, 'rect');
  return { doc: insert_layer(doc, l), id: l.id };
}

export function add_drawing(doc: StudioDoc, above: LayerId | null): { doc: StudioDoc; id: LayerId } {
  const l = drawing_layer(doc);
  return { doc: insert_layer(doc, l, above), id: l.id };
}

/** The words tool's place for words at a page point. */
export function words_at(doc: StudioDoc, p: PagePoint): TextLayer {
  const third = doc.height / 3;
  const [label, valign] = p.y < third ? ['Top text', 'top'] as const : p.y > 2 * third ? ['Bottom text', 'bottom'] as const : ['Words', 'middle'] as const;
  const l = text_layer(doc, 'classic', label, p, { size: 0.085, w: 0.92, hint: label, valign });
  return { ...l, slot: true, name: 'Place for words: ' + label };
}

export function text_at(doc: StudioDoc, p: PagePoint): TextLayer {
  return text_layer(doc, 'classic', 'Your text here', p, { size: 0.065, w: 0.5 });
}
