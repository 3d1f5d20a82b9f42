// Which of the picked memes "Suggest names" runs on: only the user's own (someone else's
// names are not theirs to change), and of those only the unnamed ones when asked.
import type { Meme } from '../bridge/types';
import { is_someone_elses } from '../lib/permissions';

export function naming_scope(memes: Meme[], me: string | null, onlyUnnamed: boolean): Meme[] {
  const own = memes.filter((m) => !is_someone_elses(m, me));
  return onlyUnnamed ? own.filter((m) => m.title === '') : own;
}
