// Texts of the settings sections of the sync client: the link code's deep link, how much of
// the backup is used, when a phone was connected and last sent something, and their dates.
import { size_text } from './countdown';
import type { LibraryUsage, Phone } from './sync_client';

/** A day as the user's locale writes it. */
export const date = (ms: number) => new Date(ms).toLocaleDateString();

export function link_deep_link(code: string): string {
  return `quipstack://link/${code}`;
}

export function usage_hint(u: LibraryUsage | null): string {
  const base = 'Your memes — names, tags, favourites, binders and Studio layers too — are kept on Quipstack and the same on every computer you link.';
  return u ? `${base} ${size_text(u.bytes)} of ${size_text(u.quota)} used.` : base;
}

export function phone_hint(p: Phone): string {
  const last = p.lastUsedAt && p.lastUsedAt !== p.createdAt ? ` · last sent ${date(p.lastUsedAt)}` : '';
  return `Connected ${date(p.createdAt)}${last}`;
}
