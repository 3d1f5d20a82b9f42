// A paste on the library window saves what the clipboard holds: the page's own clipboard data
// first (files, else the one link in it), else whatever the core finds on the system clipboard.
// Pastes into text fields, over a dialog or onto the Studio are left to them.
import { useEffect, useRef } from 'react';
import type { CommandBridge } from '../bridge/command_bridge';
import { error_text } from '../bridge/transport';
import type { Binder, Meme } from '../bridge/types';
import { error_toast, toast } from '../components/toast_bus';
import { saved_text } from '../dialogs/saved_text';
import { dialog_open, in_field } from '../lib/keys/layers';
import type { View } from '../lib/views';
import { paste_ingest, read_data_transfer } from '../lib/drop_ingest';
import type { Answered } from '../data/use_library_data';
import { in_frame_after_next } from './flash';

export interface PasteState {
  view: View;
  currentBinder: Binder | null;
  dialogOpen: boolean;
}

// `answered` shows the stored memes as soon as the ingest answers, before the reload.
export function usePasteIngest(bridge: CommandBridge, state: PasteState, flash: (ids: string[]) => void, answered: Answered) {
  const live = useRef(state);
  live.current = state;
  useEffect(() => {
    const onPaste = async (e: ClipboardEvent) => {
      const s = live.current;
      if (in_field(e) || s.dialogOpen || dialog_open() || s.view.kind === 'studio') return;
      e.preventDefault();
      const binderId = s.currentBinder?.id ?? null;
      const data = read_data_transfer(e.clipboardData);
      let arrived: Meme[];
      try {
        arrived = await answered(paste_ingest(bridge, data, binderId));
      } catch (err) {
        error_toast(error_text(err));
        return;
      }
      in_frame_after_next(() => {
        toast(saved_text(arrived.length));
        flash(arrived.map((m) => m.id));
      });
    };
    document.addEventListener('paste', onPaste);
    return () => document.removeEventListener('paste', onPaste);
  }, [bridge, flash, answered]);
}
