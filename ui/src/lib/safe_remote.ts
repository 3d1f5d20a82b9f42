// Remote values checked before use: web addresses for the opener, and the member lists of
// shared binders, which arrive as arbitrary JSON.

import type { Binder, Member } from '../bridge/types';

export function is_web_address(url: string): boolean {
  if (!/^https?:\/\//i.test(url)) return false;
  try {
    const u = new URL(url);
    return u.protocol === 'http:' || u.protocol === 'https:';
  } catch {
    return false;
  }
}

export function source_host(url: string): string {
  try {
    const u = new URL(url);
    if (!u.host) return url;
    return u.host.replace(/^www\./, '');
  } catch {
    return url;
  }
}

export function binder_members(b: Pick<Binder, 'members'>): Member[] {
  if (!Array.isArray(b.members)) return [];
  const out: Member[] = [];
  for (const m of b.members) {
    if (!m || typeof m !== 'object') continue;
    const r = m as Record<string, unknown>;
    if (typeof r.id !== 'string') continue;
    out.push({
      id: r.id,
      name: typeof r.name === 'string' ? r.name : '',
      role: typeof r.role === 'string' ? r.role : 'member',
      memes: typeof r.memes === 'number' && Number.isFinite(r.memes) ? r.memes : 0,
    });
  }
  return out;
}
