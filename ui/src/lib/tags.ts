// Typed tags and slugs as the panels turn them into values.

export function normalize_tags(text: string): string[] {
  return text
    .split(/[,\r\n]/)
    .map((p) => p.trim().replace(/^#/, '').toLowerCase().replace(/\s+/g, '-'))
    .filter((p) => p !== '');
}

/** Existing tags followed by the new ones, without repeats. */
export function add_tags(existing: string[], added: string[]): string[] {
  const out = [...existing];
  for (const t of added) if (!out.includes(t)) out.push(t);
  return out;
}

/** What the slug field shows while typing: lower case, other runs become one "-". */
export function slug_typing(text: string): string {
  return text.toLowerCase().replace(/[^a-z0-9-]+/g, '-');
}
