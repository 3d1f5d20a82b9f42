// Who may change what in shared binders, by the meme's and the binder's owner against `me`.

import type { Binder, Meme } from '../bridge/types';

export function is_someone_elses(m: Pick<Meme, 'ownerId'>, me: string | null): boolean {
  return m.ownerId !== null && m.ownerId !== '' && m.ownerId !== me;
}

/** Only whoever added a meme, or the binder's owner, can take it out of a shared binder. */
export function may_take_out(m: Pick<Meme, 'ownerId'>, b: Pick<Binder, 'shared' | 'ownerId'>, me: string | null): boolean {
  return !(b.shared && is_someone_elses(m, me) && b.ownerId !== me);
}

/** The user's own meme, or one whose every shared binder is owned by the user. */
export function may_delete(m: Pick<Meme, 'ownerId' | 'binders'>, binders: Binder[], me: string | null): boolean {
  if (!is_someone_elses(m, me)) return true;
  return binders.filter((b) => b.shared && m.binders.includes(b.id)).every((b) => me !== null && b.ownerId === me);
}
