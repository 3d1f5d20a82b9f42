// The words of a shared binder's invitation: the join link, the invite text to paste to
// someone, and a member's line in the list.
import type { Binder } from '../bridge/types';

export function join_link(code: string): string {
  return `quipstack://join/${code}`;
}

export function invite_text(b: Binder): string {
  const code = b.inviteCode ?? '';
  return `Join my Quipstack binder “${b.name}”: open Quipstack → Join a binder → ${code}\n(or click ${join_link(code)})`;
}

export function member_line(role: string, memes: number): string {
  return `${role === 'owner' ? 'Owner' : 'Member'} · ${memes} ${memes === 1 ? 'meme' : 'memes'}`;
}
