// Turns what the user dropped or pasted into library memes: files through ingest_bytes in
// order, else files named by path (a drop from another program, which the desktop shell
// takes) through ingest_paths, else the one link found through ingest_url.

import type { CommandBridge } from '../bridge/command_bridge';
import type { Meme } from '../bridge/types';
import { extract_drop_link, NOTHING_TO_DROP, type DropText } from './drop_links';

export interface DropData extends DropText {
  files: File[];
  paths?: string[];
}

export function read_data_transfer(dt: DataTransfer | null): DropData {
  if (!dt) return { files: [] };
  const get = (t: string) => {
    try {
      return dt.getData(t) || undefined;
    } catch {
      return undefined;
    }
  };
  return { files: Array.from(dt.files ?? []), html: get('text/html'), uriList: get('text/uri-list'), text: get('text/plain') };
}

export async function drop_ingest(bridge: Pick<CommandBridge, 'ingestBytes' | 'ingestUrl' | 'ingestPaths'>, data: DropData, binderId: string | null): Promise<Meme[]> {
  if (data.files.length > 0) {
    const out: Meme[] = [];
    for (const f of data.files) out.push(await bridge.ingestBytes(f, { name: f.name, binder: binderId }));
    return out;
  }
  if (data.paths && data.paths.length > 0) return bridge.ingestPaths(data.paths, binderId);
  const link = extract_drop_link(data);
  if (!link) throw new Error(NOTHING_TO_DROP);
  return bridge.ingestUrl(link, binderId);
}

/** A paste: the page's own clipboard data first (files, else the one link in it), else
 *  whatever the core finds on the system clipboard; the first failure is the one reported. */
export async function paste_ingest(bridge: Pick<CommandBridge, 'ingestBytes' | 'ingestUrl' | 'ingestPaths' | 'ingestClipboard'>, data: DropData, binderId: string | null): Promise<Meme[]> {
  try {
    return await drop_ingest(bridge, data, binderId);
  } catch (first) {
    try {
      return await bridge.ingestClipboard(binderId);
    } catch {
      throw first;
    }
  }
}
