// Which of the picked memes "Suggest names" runs on: only the user's own (someone else's
// names are not theirs to change), and of those only the unnamed ones when asked.
import type { Meme } from '../bridge/types';
import { is_someone_elses } from '../lib/permissions';

export function naming_scope(memes: Meme[], me: string | null, onlyUnnamed: boolean): Meme[] {
  const own = memes.filter((m) => !is_someone_elses(m, me));
  return onlyUnnamed ? own.filter((m) => m.title === '') : own;
}

/** Of the scope, the memes a run names: those without a suggestion waiting for review, whose
 *  picture can be made (a video has one only once its thumbnail is there). */
export function to_name(scope: Meme[], waiting: (m: Meme) => boolean): Meme[] {
  return scope.filter((m) => !waiting(m) && (m.kind !== 'video' || !!m.thumb));
}

/** The toast after a run where some failed: how many, and why. */
export function naming_failed_text(reasons: string[]): string {
  const distinct = [...new Set(reasons.map((r) => r.trim()).filter((r) => r !== ''))];
  const n = reasons.length;
  return `${n} couldn't be named${distinct.length ? `: ${distinct.slice(0, 3).join(' · ')}` : ''}`;
}
