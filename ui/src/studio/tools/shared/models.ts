// The stealer's on-device models: whether they are present, their download with progress, and
// warming them up once they are (a failed warm-up is harmless: the first real call loads them).
import type { CommandBridge } from '../../../bridge/command_bridge';
import { read_models_folder, read_unavailable, type UnavailableFile } from '../../../lib/model_files';
import { whole_mb } from '../../../lib/text';

/** The size of the stealer's files (the core's table), shown when the status can't be read. */
export const STEAL_MODEL_BYTES = 243_738_605;

export type StealModels =
  | { state: 'checking' }
  | { state: 'ready' }
  | { state: 'missing'; missing: number | null; unavailable?: UnavailableFile[]; folder?: string }
  | { state: 'downloading'; received: number; total: number };

type ModelBridge = Pick<CommandBridge, 'stealStatus' | 'stealDownload' | 'stealWarm' | 'listen'>;

export async function steal_models_status(bridge: ModelBridge): Promise<StealModels> {
  const s = (await bridge.stealStatus()) as { ready?: boolean; missingBytes?: number } | null;
  if (s?.ready) {
    // Warming only loads the models ahead of use: a failure shows again, with its message, at
    // the first detection.
    bridge.stealWarm().catch(() => {});
    return { state: 'ready' };
  }
  return { state: 'missing', missing: typeof s?.missingBytes === 'number' ? s.missingBytes : null, unavailable: read_unavailable(s), folder: read_models_folder(s) };
}

/** Downloads the models; `update` sees the progress. Resolves to the new state; throws on failure
 *  (the caller shows the message and goes back to `missing`). The listener is always removed. */
export async function download_steal_models(bridge: ModelBridge, missing: number | null, update: (m: StealModels) => void): Promise<StealModels> {
  update({ state: 'downloading', received: 0, total: missing ?? 0 });
  const off = bridge.listen('steal-download', (p) => {
    const v = p as { received?: number; total?: number } | null;
    if (v && typeof v.received === 'number') update({ state: 'downloading', received: v.received, total: typeof v.total === 'number' ? v.total : missing ?? 0 });
  });
  try {
    await bridge.stealDownload();
  } finally {
    off();
  }
  bridge.stealWarm().catch(() => {}); // as above: any failure shows at the first detection
  return { state: 'ready' };
}

export function model_card_text(missing: number | null): string {
  return `Stealing runs on your computer — your memes never leave it. It needs a text finder and a repainting model the first time: ${whole_mb(missing ?? STEAL_MODEL_BYTES)} MB.`;
}
