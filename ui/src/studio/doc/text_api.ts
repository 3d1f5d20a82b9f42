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
