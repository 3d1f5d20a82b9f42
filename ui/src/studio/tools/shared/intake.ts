// What reaches a tool from other programs: files dropped from a file manager (the shell hands
// them over as paths, see ../../handed_drops.ts) and pastes. WebKitGTK gives a paste of a
// picture copied in another program no files and no types at all, so an empty paste asks the
// core for the system clipboard. Files only the core can read (paths, the system clipboard)
// come back as the memes it stored them as; the tool opens those as it opens a library meme.
import { useEffect, useRef } from 'react';
import type { CommandBridge } from '../../../bridge/command_bridge';
import { error_text } from '../../../bridge/transport';
import type { Meme } from '../../../bridge/types';
import { error_toast } from '../../../components/toast_bus';
import { dialog_open, in_field } from '../../../lib/keys/layers';
import { is_media_file, media_paths, take_handed_drops, type HandedDrop } from '../../handed_drops';
import type { ToolStart } from '../../requests';
import { is_link } from './clipper/clip_math';

export type Start = NonNullable<ToolStart>;
type Core = Pick<CommandBridge, 'ingestPaths' | 'ingestClipboard'>;

const is_media_meme = (m: Meme) => m.kind === 'image' || m.kind === 'gif' || m.kind === 'video' || m.kind === 'sticker';
const meme_starts = (ms: Meme[]): Start[] => ms.filter(is_media_meme).map((meme) => ({ kind: 'meme', meme }));

/** The first line of a dropped or pasted text when it is one web link. */
export function link_of(text: string | undefined): string | null {
  const first = (text ?? '').split('\n').map((l) => l.trim()).find((l) => l && !l.startsWith('#')) ?? '';
  return is_link(first) ? first : null;
}

/** What a drop from another program starts: its pictures, else the memes its files became. */
export async function handed_starts(core: Core, d: HandedDrop): Promise<Start[]> {
  const files = d.files.filter(is_media_file);
  if (files.length) return files.map((file) => ({ kind: 'file', file }));
  const paths = media_paths(d.paths ?? []);
  if (!paths.length) return [];
  return meme_starts(await core.ingestPaths(paths, null));
}

/** The pasted files of a clipboard event's data (as files, or as file items). */
export function pasted_files(dt: DataTransfer | null): File[] {
  if (!dt) return [];
  const files = Array.from(dt.files ?? []);
  if (!files.length) for (const it of Array.from(dt.items ?? [])) if (it.kind === 'file') { const f = it.getAsFile(); if (f) files.push(f); }
  return files.filter(is_media_file);
}

/** Whether a paste carries nothing the page can read: the picture is on the system clipboard. */
export function empty_paste(dt: DataTransfer | null): boolean {
  return !dt || (Array.from(dt.types ?? []).length === 0 && Array.from(dt.files ?? []).length === 0);
}

export interface Intake {
  /** Whether the tool takes anything now (false while it works, or when it has what it needs). */
  active: boolean;
  /** Pictures, videos or memes to open, in order. */
  onStarts: (starts: Start[]) => void;
  /** A web link dropped or pasted (the GIF maker's clipper); without it links are ignored. */
  onLink?: (url: string) => void;
}

/**
 * Drops from other programs and pastes outside text fields and dialogs reach the tool while it
 * is mounted and active. Failures of the core's part are error toasts.
 */
export function useToolIntake(core: Core, intake: Intake): void {
  const live = useRef(intake);
  live.current = intake;
  useEffect(() => {
    const deliver = (p: Promise<Start[]>) => p.then((s) => { if (s.length) live.current.onStarts(s); }, (e) => error_toast(error_text(e)));
    const dropped = (d: HandedDrop) => {
      const i = live.current;
      if (!i.active) return false;
      const link = i.onLink && !d.files.length && !(d.paths ?? []).length ? link_of(d.uriList) ?? link_of(d.text) : null;
      if (link) { i.onLink!(link); return true; }
      deliver(handed_starts(core, d));
      return true;
    };
    const pasted = (e: ClipboardEvent) => {
      const i = live.current;
      if (!i.active || in_field(e) || dialog_open() || document.querySelector('.scrim')) return;
      const dt = e.clipboardData;
      const files = pasted_files(dt);
      if (files.length) { e.preventDefault(); i.onStarts(files.map((file) => ({ kind: 'file', file }))); return; }
      const link = i.onLink ? link_of(dt?.getData('text/plain')) : null;
      if (link) { e.preventDefault(); i.onLink!(link); return; }
      if (!empty_paste(dt)) return;
      e.preventDefault();
      deliver(core.ingestClipboard(null).then(meme_starts));
    };
    const drop_off = take_handed_drops(dropped);
    document.addEventListener('paste', pasted);
    return () => { drop_off(); document.removeEventListener('paste', pasted); };
  }, [core]);
}
