// The words of a GIF: the template of the chosen words mode, the words typed into it, and the
// same template with the words as its hints (for saving as a GIF template).
import { caption_template, default_template, type MemeTemplate } from '../shared/media_ops';

export type WordsMode = 'classic' | 'caption' | 'none';

/** The template of the chosen words mode with the typed words (or, as a template, the hints). */
export function gif_words(mode: WordsMode, top: string, bottom: string, caption: string): { template: MemeTemplate; words: Record<string, string>; hinted: MemeTemplate } {
  if (mode === 'none') { const t: MemeTemplate = { version: 1, caption: null, layers: [] }; return { template: t, words: {}, hinted: t }; }
  if (mode === 'caption') {
    const t = caption_template();
    const hinted = { ...t, caption: t.caption ? { ...t.caption, hint: caption.trim() || t.caption.hint } : null };
    return { template: t, words: { caption }, hinted };
  }
  const t = default_template();
  const [a, b] = t.layers;
  const hinted = { ...t, layers: [{ ...a, hint: top.trim() || a.hint }, { ...b, hint: bottom.trim() || b.hint }] };
  return { template: t, words: { [a.id]: top, [b.id]: bottom }, hinted };
}
