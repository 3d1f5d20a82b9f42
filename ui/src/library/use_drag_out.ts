// The window's own drag-out: cards dragged from the grid to another program, through the
// shell (the page gives it the files' paths and an icon). `own` keeps the memes of the last
// drag-out until the next one, since the shell reports where it ended when it comes back onto
// the window, and whether a drag is still going on (so the window's drop rules leave it alone).
import { useCallback, useEffect, useRef, type MutableRefObject } from 'react';
import type { CommandBridge } from '../bridge/command_bridge';
import { error_text } from '../bridge/transport';
import type { Meme } from '../bridge/types';
import { error_toast } from '../components/toast_bus';

export interface OwnDrag { ids: string[]; active: boolean }

export function useDragOut(bridge: CommandBridge): { dragOut: (m: Meme, all?: Meme[]) => Promise<void>; own: MutableRefObject<OwnDrag> } {
  const own = useRef<OwnDrag>({ ids: [], active: false });
  const dragOut = useCallback(async (m: Meme, all: Meme[] = [m]) => {
    try {
      const paths: string[] = [];
      for (const x of all) paths.push(await bridge.dragPath(x.id));
      const path = paths[all.indexOf(m)] ?? paths[0];
      const icon = m.thumb ?? (m.kind === 'image' || m.kind === 'sticker' || m.kind === 'gif' ? m.path : path);
      own.current = { ids: all.map((x) => x.id), active: true };
      await bridge.startDrag(paths, icon);
    } catch (e) {
      error_toast(error_text(e));
    }
  }, [bridge]);
  // A move with no button down means the drag is over, wherever it ended.
  useEffect(() => {
    const over = (e: { buttons: number }) => { if (e.buttons === 0) own.current.active = false; };
    window.addEventListener('mousemove', over);
    return () => window.removeEventListener('mousemove', over);
  }, []);
  return { dragOut, own };
}
