// Where a tool's picture comes from: a library meme's file or a dropped, pasted or chosen
// file, with the title the tool shows; and the reading of drops and pastes the tools accept.
import type { CommandBridge } from '../../../bridge/command_bridge';
import type { Meme } from '../../../bridge/types';
import { is_media_file } from '../../handed_drops';
import type { ToolStart } from '../../requests';
import { meme_name, strip_extension } from './gif_math';

export interface ToolSource { blob: Blob; title: string; meme: Meme | null }

export const MEME_DRAG_TYPE = 'application/x-quipstack';

export async function meme_blob(bridge: Pick<CommandBridge, 'readMedia'>, m: Meme): Promise<Blob> {
  return new Blob([await bridge.readMedia(m.id)], { type: m.mime });
}

export async function open_source(bridge: Pick<CommandBridge, 'readMedia'>, start: NonNullable<ToolStart>, fallback: string): Promise<ToolSource> {
  if (start.kind === 'meme') return { blob: await meme_blob(bridge, start.meme), title: meme_name(start.meme, fallback), meme: start.meme };
  return { blob: start.file, title: strip_extension(start.file.name).trim() || fallback, meme: null };
}

export { is_media_file };

/** A drop's start value: a library meme dragged inside the page, else the first picture or video. */
export function start_from_transfer(dt: DataTransfer | null, memes: Meme[]): ToolStart {
  if (!dt) return null;
  const id = dt.getData(MEME_DRAG_TYPE);
  if (id) {
    const m = memes.find((x) => x.id === id.trim());
    if (m) return { kind: 'meme', meme: m };
  }
  const file = Array.from(dt.files ?? []).find(is_media_file);
  return file ? { kind: 'file', file } : null;
}

/** The binder a tool saves into: the source meme's when it is in exactly one. */
export function source_binder(m: Meme | null): string | null {
  return m && m.binders.length === 1 ? m.binders[0] : null;
}
