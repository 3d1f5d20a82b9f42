// Files chosen in the Add dialog are stored one at a time, so that each one that fails is named
// with its reason (the core's answer for several files keeps only what was stored).

import type { CommandBridge } from '../bridge/command_bridge';
import { error_text } from '../bridge/transport';
import type { Meme } from '../bridge/types';

export interface FileFailure { name: string; reason: string }
export interface AddedFiles { memes: Meme[]; failures: FileFailure[] }

export function file_name(path: string): string {
  const parts = path.split('/');
  return parts[parts.length - 1] || path;
}

export async function ingest_each(bridge: Pick<CommandBridge, 'ingestPaths'>, paths: string[], binderId: string | null): Promise<AddedFiles> {
  const out: AddedFiles = { memes: [], failures: [] };
  for (const p of paths) {
    try {
      out.memes.push(...(await bridge.ingestPaths([p], binderId)));
    } catch (e) {
      out.failures.push({ name: file_name(p), reason: error_text(e) });
    }
  }
  return out;
}

/** The heading over the list of files that were not saved. */
export function failures_heading(failed: number, saved: number): string {
  const files = failed === 1 ? 'file' : 'files';
  if (saved === 0) return failed === 1 ? "That file couldn't be saved:" : `None of the ${failed} files could be saved:`;
  return `${failed} ${files} couldn't be saved:`;
}
