// What the library window says about one meme: its kind in a sentence, the question before it
// is deleted, where it came from, and the toast after it was copied out.
import type { Binder, Meme } from '../bridge/types';
import { source_host } from '../lib/safe_remote';

export function kind_word(m: Meme): string {
  return m.kind === 'gif' ? 'GIF' : m.kind === 'image' ? 'picture' : m.kind;
}

export function delete_question(m: Meme, binders: Binder[]): string {
  const shared = binders.filter((b) => b.shared && m.binders.includes(b.id)).map((b) => b.name);
  return `Delete this ${kind_word(m)}?` + (shared.length ? ` It will also be removed from ${shared.join(', ')} for everyone.` : '');
}

export function source_label(src: string): string {
  if (src.startsWith('phone')) return src.slice(6) || 'A phone';
  return source_host(src);
}

export function copy_toast(m: Meme): string {
  return m.kind === 'gif' || m.kind === 'video' ? 'Copied as a file — paste it into any chat and it still moves' : 'Copied — paste it anywhere';
}
