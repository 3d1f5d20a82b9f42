// The one door from the Studio document to the template and text-block module of the media
// layer: every Studio file imports text blocks, templates and effects from here.
// Interim shapes until the media module's own exports land; then this file only re-exports.

export type Effect =
  | { kind: 'outline'; width: number; color: string }
  | { kind: 'shadow'; dx: number; dy: number; blur: number; color: string }
  | { kind: 'glow'; radius: number; color: string };

export type TextStyleName = 'classic' | 'subtitle' | 'bubble' | 'sticker' | 'plain';

export interface TextBlock {
  id: string;
  style: TextStyleName;
  hint: string;
  x: number;
  y: number;
  w: number;
  rotation: number;
  valign?: 'top' | 'middle' | 'bottom';
  shape: string;
  anchor: { x: number; y: number } | null;
  tail: { width: number; curve: number } | null;
  radius: number;
  fill: string;
  padding: number;
  font: string;
  weight: number;
  size: number;
  autoSize: boolean;
  color: string;
  align: 'left' | 'center' | 'right';
  uppercase: boolean;
  lineHeight: number;
  letterSpacing: number;
  effects: Effect[];
}

export interface MemeTemplate {
  version: 1;
  caption: Record<string, unknown> | null;
  layers: TextBlock[];
}

import { new_layer_id } from './ids';

const BASE: Omit<TextBlock, 'id' | 'style' | 'hint'> = {
  x: 0.5, y: 0.1, w: 0.92, rotation: 0, shape: 'none', anchor: null, tail: null, radius: 0.42,
  fill: '#ffffff', padding: 0.03, font: "Impact, Anton, 'Arial Black', sans-serif", weight: 400,
  size: 0.1, autoSize: true, color: '#ffffff', align: 'center', uppercase: true, lineHeight: 1.1,
  letterSpacing: 0, effects: [{ kind: 'outline', width: 4, color: '#000000' }],
};

const STYLES: Record<TextStyleName, Partial<TextBlock>> = {
  classic: { hint: 'Top text', y: 0.025, valign: 'top' },
  subtitle: {
    hint: 'What they said', y: 0.96, valign: 'bottom', w: 0.9, font: 'Arial, Helvetica, sans-serif', weight: 700,
    size: 0.05, autoSize: false, color: '#ffff66', uppercase: false, lineHeight: 1.2,
    effects: [{ kind: 'outline', width: 3, color: '#000000' }],
  },
  bubble: {
    hint: 'Says…', x: 0.32, y: 0.2, w: 0.46, shape: 'rounded', anchor: { x: 0.45, y: 0.42 }, tail: { width: 0.05, curve: 0 },
    font: "Poppins, 'DM Sans', sans-serif", weight: 700, size: 0.06, color: '#363633', uppercase: false, lineHeight: 1.22,
    effects: [{ kind: 'outline', width: 3, color: '#363633' }],
  },
  sticker: {
    hint: 'Caption', y: 0.96, valign: 'bottom', w: 0.84, font: "Poppins, 'DM Sans', sans-serif", weight: 700, size: 0.07,
    uppercase: false, lineHeight: 1.22,
    effects: [{ kind: 'outline', width: 4, color: '#363633' }, { kind: 'shadow', dx: 0, dy: 2, blur: 4, color: 'rgba(54,54,51,.35)' }],
  },
  plain: {
    hint: 'Text', y: 0.5, font: 'Arial, Helvetica, sans-serif', weight: 700, size: 0.06, autoSize: false, color: '#000000',
    uppercase: false, lineHeight: 1.2, effects: [],
  },
};

export function make_text_block(style: string, overrides: Partial<TextBlock> = {}): TextBlock | null {
  const s = STYLES[style as TextStyleName];
  if (!s) return null;
  return structuredClone({ ...BASE, hint: '', ...s, id: new_layer_id(), style: style as TextStyleName, ...overrides }) as TextBlock;
}

export function read_template(value: unknown): MemeTemplate | null {
  let v = value;
  if (v === null || v === undefined || v === '') return null;
  if (typeof v === 'string') {
    try { v = JSON.parse(v); } catch { return null; }
  }
  if (!v || typeof v !== 'object') return null;
  const t = v as { version?: unknown; layers?: unknown; caption?: unknown };
  if (t.version !== 1 || !Array.isArray(t.layers)) return null;
  const layers: TextBlock[] = [];
  for (const l of t.layers) {
    if (!l || typeof l !== 'object' || typeof (l as { id?: unknown }).id !== 'string') continue;
    const st = typeof (l as { style?: unknown }).style === 'string' ? (l as { style: string }).style : 'classic';
    const b = make_text_block(st, l as Partial<TextBlock>) ?? make_text_block('classic', l as Partial<TextBlock>);
    if (b) layers.push(b);
  }
  return { version: 1, caption: t.caption && typeof t.caption === 'object' ? (t.caption as Record<string, unknown>) : null, layers };
}

export const sticker_edges: Record<string, Effect[]> = {
  none: [],
  'die-cut': [{ kind: 'outline', width: 6, color: '#ffffff' }, { kind: 'shadow', dx: 0, dy: 4, blur: 8, color: 'rgba(54,54,51,.30)' }],
  'thick white': [{ kind: 'outline', width: 12, color: '#ffffff' }, { kind: 'shadow', dx: 0, dy: 5, blur: 10, color: 'rgba(54,54,51,.32)' }],
  ink: [{ kind: 'outline', width: 5, color: '#363633' }],
  'yellow pop': [{ kind: 'outline', width: 10, color: '#ffec4f' }, { kind: 'outline', width: 4, color: '#363633' }],
  glow: [{ kind: 'glow', radius: 14, color: '#ffec4f' }],
  shadow: [{ kind: 'shadow', dx: 0, dy: 6, blur: 12, color: 'rgba(54,54,51,.4)' }],
};
