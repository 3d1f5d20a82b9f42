// Drops onto the library window, saved into the library: onto the window (into the view's
// binder) or onto a rail binder, from the page's own drag events, and drops the desktop shell
// took (WebKitGTK gives the page no files from other programs). The window's own cards coming
// back are added to the rail binder they were dropped on; anywhere else they stay as they are.
// Nothing is taken while the Studio is shown: it has drops of its own, and the shell's are handed
// to it.
import { useEffect, useRef, useState, type DragEvent, type MutableRefObject } from 'react';
import type { CommandBridge } from '../bridge/command_bridge';
import { error_text } from '../bridge/transport';
import type { Binder, Meme } from '../bridge/types';
import { error_toast, toast } from '../components/toast_bus';
import type { View } from '../lib/views';
import { sublist } from '../lib/derived_lists';
import { hand_drop } from '../studio/handed_drops';
import { added_text, binder_at, read_desktop_drop } from './desktop_drop';
import { drop_ingest, read_data_transfer, type DropData } from '../lib/drop_ingest';
import type { Answered } from '../data/use_library_data';
import type { OwnDrag } from './use_drag_out';
import { in_frame_after_next } from './flash';

export interface DropState {
  view: View;
  currentBinder: Binder | null;
  binders: Binder[];
  memes: Meme[] | null;
}

export interface DropIngest {
  /** Whether something from outside is held over the window, and the rail binder under it. */
  hover: boolean;
  target: string | null;
  setTarget: (id: string | null) => void;
  /** The window's drag events. */
  onDragOver: (e: DragEvent) => void;
  onDragLeave: (e: DragEvent) => void;
  onDrop: (e: DragEvent) => void;
  onBinderDrop: (b: Binder, e: DragEvent) => void;
}

// `answered` shows the stored memes as soon as the ingest answers, before the reload.
export function useDropIngest(bridge: CommandBridge, state: DropState, own: MutableRefObject<OwnDrag>, flash: (ids: string[]) => void, answered: Answered): DropIngest {
  const [hover, setHover] = useState(false);
  const [target, setTarget] = useState<string | null>(null);
  const ingest = async (data: DropData, b: Binder | null, onRail: boolean) => {
    try {
      const arrived = await answered(drop_ingest(bridge, data, b?.id ?? null));
      in_frame_after_next(() => {
        toast((arrived.length === 1 ? 'Saved' : `Saved ${arrived.length} memes`) + (onRail && b ? ` to ${b.name}` : ''));
        flash(arrived.map((m) => m.id));
      });
    } catch (e) {
      error_toast(error_text(e));
    }
  };
  const leave = () => {
    setHover(false);
    setTarget(null);
  };
  const studio = state.view.kind === 'studio';
  const external = (e: DragEvent) => !studio && !own.current.active && Array.from(e.dataTransfer?.types ?? []).some((t) => t === 'Files' || t.startsWith('text/'));

  const live = useRef({ state, ingest });
  live.current = { state, ingest };
  useEffect(() => bridge.listen('desktop-drop', (p) => {
    const d = read_desktop_drop(p);
    const { state: s, ingest: save } = live.current;
    if (!d) return;
    if (s.view.kind === 'studio') {
      if (!d.own) hand_drop({ x: d.x, y: d.y, ...d.data });
      return;
    }
    setHover(false);
    setTarget(null);
    const railId = binder_at(d.x, d.y);
    const rail = s.binders.find((b) => b.id === railId) ?? null;
    if (!d.own) {
      save(d.data, rail ?? s.currentBinder, !!rail);
      return;
    }
    const ids = own.current.ids;
    own.current = { ids: [], active: false };
    if (!rail || ids.length === 0) return;
    // The dragged memes as the library holds them now, found by their places (a few of them)
    // rather than by reading every meme of the library for the binder's members.
    const dragged = new Set(ids);
    const now = sublist(s.memes ?? [], `dragged ${ids.join(' ')}`, (m) => dragged.has(m.id), dragged);
    const members = new Set(now.filter((m) => m.binders.includes(rail.id)).map((m) => m.id));
    (async () => {
      for (const id of ids) if (!members.has(id)) await bridge.setMembership(rail.id, id, true);
      toast(added_text(ids.length, rail.name));
    })().catch((e) => error_toast(error_text(e)));
  }), [bridge, own]);

  return {
    hover,
    target,
    setTarget,
    onDragOver: (e) => {
      if (!external(e)) return;
      e.preventDefault();
      if (!hover) setHover(true);
    },
    onDragLeave: (e) => {
      if (!e.relatedTarget || !(e.currentTarget as Node).contains(e.relatedTarget as Node)) leave();
    },
    onDrop: (e) => {
      if (studio) return;
      e.preventDefault();
      leave();
      ingest(read_data_transfer(e.dataTransfer), state.currentBinder, false);
    },
    onBinderDrop: (b, e) => {
      leave();
      ingest(read_data_transfer(e.dataTransfer), b, true);
    },
  };
}
