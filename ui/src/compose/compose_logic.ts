// The rules of the compose panel as plain functions: the quick template of memes that have
// none, field labels, file names and titles of renders, when a render may be reused, and the
// preview's size. The panel (ComposeDialog.tsx) only wires these to the screen.
import type { Meme } from '../bridge/types';
import { take_chars } from '../lib/text';
import { filled_words, make_text_block, read_template, template_slots, type MemeTemplate, type TextBlock, type Words } from '../media/templates/template';

export type QuickPlace = 'top' | 'bottom' | 'both';
export type QuickSize = 's' | 'm' | 'l';
export type QuickColour = 'white' | 'black' | 'yellow';
export interface QuickChoices { place: QuickPlace; size: QuickSize; colour: QuickColour }
export const DEFAULT_QUICK: QuickChoices = { place: 'both', size: 'm', colour: 'white' };

export const QUICK_SIZES: Record<QuickSize, number> = { s: 0.07, m: 0.1, l: 0.14 };
export const QUICK_COLOURS: Record<QuickColour, { text: string; outline: string }> = {
  white: { text: '#ffffff', outline: '#000000' },
  black: { text: '#000000', outline: '#ffffff' },
  yellow: { text: '#ffe94d', outline: '#000000' },
};

export function quick_template(q: QuickChoices): MemeTemplate {
  const c = QUICK_COLOURS[q.colour];
  const common: Partial<TextBlock> = { size: QUICK_SIZES[q.size], color: c.text, effects: [{ kind: 'outline', width: 4, color: c.outline }] };
  const layers: TextBlock[] = [];
  if (q.place !== 'bottom') layers.push(make_text_block('classic', { ...common, id: 'quick-top', hint: 'Top text', y: 0.025, valign: 'top' })!);
  if (q.place !== 'top') layers.push(make_text_block('classic', { ...common, id: 'quick-bottom', hint: 'Bottom text', y: 0.975, valign: 'bottom' })!);
  return { version: 1, caption: null, layers };
}

/** The template in use: the meme's own (read and checked), else the quick one. */
export function template_in_use(m: Pick<Meme, 'template'>, q: QuickChoices): { template: MemeTemplate; own: boolean } {
  const own = read_template(m.template);
  return own ? { template: own, own: true } : { template: quick_template(q), own: false };
}

export function field_label(index: number, hint: string, count: number): string {
  return count > 1 ? `${index + 1}. ${hint}` : hint;
}

export function has_words(t: MemeTemplate, w: Words): boolean {
  return filled_words(t, w).length > 0;
}

/** A render's file name (no extension): the words, else the slug, the title, "meme". */
export function render_name(t: MemeTemplate, w: Words, m: Pick<Meme, 'slug' | 'title'>): string {
  const words = take_chars(filled_words(t, w).join(' '), 40).trim();
  return words || m.slug || m.title || 'meme';
}

/** The title a kept render gets: the non-blank places joined by " — ". */
export function kept_title(t: MemeTemplate, w: Words): string {
  return filled_words(t, w).join(' — ').trim();
}

/**
 * What a render depends on: the meme (id and contents), the template in use (quick choices
 * included) and the words. A render is reused only while this is unchanged.
 */
export function render_key(m: Pick<Meme, 'id' | 'sha256'>, t: MemeTemplate, w: Words): string {
  const words: Words = {};
  for (const s of template_slots(t)) words[s.key] = w[s.key] ?? '';
  return JSON.stringify([m.id, m.sha256, t, words]);
}

/** Index of the next empty field after `from`, or -1. */
export function next_empty(values: string[], from: number): number {
  for (let i = from + 1; i < values.length; i++) if (values[i].trim() === '') return i;
  return -1;
}

/** The preview's shown size for a picture in an area (28 pixels kept free each way). */
export function preview_size(w: number, h: number, areaW: number, areaH: number): { width: number; height: number } {
  const scale = Math.min((areaW - 28) / w, (areaH - 28) / h, 900 / w);
  const width = Math.max(120, Math.round(w * scale));
  return { width, height: Math.max(1, Math.round((width / w) * h)) };
}
