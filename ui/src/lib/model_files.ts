// Model files this build cannot download (no digest is published for them yet), as the status
// commands name them: the screens that offer a download say so before it is asked for, and how
// files put in the models folder by hand are used instead.

export interface UnavailableFile { name: string; bytes: number }

export function read_unavailable(v: unknown): UnavailableFile[] {
  const list = v && typeof v === 'object' ? (v as Record<string, unknown>).unavailable : undefined;
  if (!Array.isArray(list)) return [];
  return list.flatMap((x) => {
    const o = x && typeof x === 'object' ? (x as Record<string, unknown>) : {};
    return typeof o.name === 'string' && typeof o.bytes === 'number' ? [{ name: o.name, bytes: o.bytes }] : [];
  });
}

export function read_models_folder(v: unknown): string {
  const f = v && typeof v === 'object' ? (v as Record<string, unknown>).folder : undefined;
  return typeof f === 'string' ? f : '';
}

/** One sentence naming the files and where files of those names and sizes are used. */
export function unavailable_text(files: UnavailableFile[], folder: string): string {
  const each = files.map((f) => `${f.name} (${f.bytes.toLocaleString('en-US')} bytes)`);
  const list = each.length > 1 ? `${each.slice(0, -1).join(', ')} and ${each[each.length - 1]}` : each[0] ?? '';
  const where = folder ? `the models folder (${folder})` : 'the models folder';
  return `This build can’t download ${files.length === 1 ? 'one file it needs' : `${files.length} files it needs`} yet: ${list}. Files of those names and sizes put in ${where} are used.`;
}

/** The offer under a query while picture search is off: to turn it on, or, when this build
 *  can't download what it needs, which files those are (Settings says where they go). */
export function search_offer_text(unavailable: string[]): string {
  if (!unavailable.length) return 'Find memes by what’s in them, even untagged — turn on picture search';
  const list = unavailable.length > 1 ? `${unavailable.slice(0, -1).join(', ')} and ${unavailable[unavailable.length - 1]}` : unavailable[0];
  return `Picture search needs ${list}, which this build can’t download yet — see Settings → Search`;
}
