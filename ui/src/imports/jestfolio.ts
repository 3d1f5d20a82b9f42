// What the Jestfolio import reports, in words.

export interface JestfolioCounts {
  added: number;
  merged: number;
  binders: number;
  projects: number;
}

export interface JestfolioStatus {
  found: boolean;
  importedAt: number | null;
}

const s = (n: number) => (n === 1 ? '' : 's');

export function jestfolio_toast(c: JestfolioCounts): string {
  const parts: string[] = [];
  if (c.added) parts.push(`${c.added} new meme${s(c.added)}`);
  if (c.merged) parts.push(`${c.merged} you already had`);
  if (c.binders) parts.push(`${c.binders} binder${s(c.binders)}`);
  if (c.projects) parts.push(`${c.projects} Studio project${s(c.projects)}`);
  return parts.length ? `From Jestfolio: ${parts.join(', ')}` : 'Nothing new in Jestfolio';
}

export function read_jestfolio_status(v: unknown): JestfolioStatus | null {
  if (!v || typeof v !== 'object') return null;
  const o = v as Record<string, unknown>;
  return { found: o.found === true, importedAt: typeof o.importedAt === 'number' ? o.importedAt : null };
}

export function read_counts(v: unknown): JestfolioCounts {
  const o = (v && typeof v === 'object' ? v : {}) as Record<string, unknown>;
  const n = (k: string) => (typeof o[k] === 'number' && Number.isFinite(o[k]) ? (o[k] as number) : 0);
  return { added: n('added'), merged: n('merged'), binders: n('binders'), projects: n('projects') };
}
