// The picker's library when the library window's page lent it (data/library_share.ts): what that
// page holds, kept current by its patches through a subscription, with that page's functions to
// rank and filter it. Its first screen shows while the rest still comes in there.
//
// The lending page may reload (a crash of the web process takes both pages, and the shell then
// opens the picker again): whenever the picker is opened or the library changes, it looks again at
// what its opener lends. A new lender is read from then on; until it holds a library, what the
// last one lent stays shown. No lender at all (the opener gone): `lost` is called, and the picker
// loads a library of its own.

import { useEffect, useRef, useState } from 'react';
import type { CommandBridge } from '../bridge/command_bridge';
import type { BootstrapData, SettingsMap } from '../bridge/types';
import { opener_library, type LibraryShare } from '../data/library_share';
import { as_picker_tools, type PickerTools } from './picker_tools';

export interface SharedView {
  data: BootstrapData | null;
  settings: SettingsMap;
  tools: PickerTools | null;
}

function read(share: LibraryShare): SharedView {
  const s = share.current();
  return { data: s.data, settings: s.settings, tools: as_picker_tools(share.tools()) };
}

/** What `share` holds now, unless it holds no library and `before` does: `before` stays. */
export function next_view(before: SharedView, share: LibraryShare): SharedView {
  const now = read(share);
  if ((!now.data || !now.tools) && before.data) return before;
  return now;
}

export function useSharedLibrary(bridge: CommandBridge, first: LibraryShare, lost: () => void): SharedView {
  const [view, setView] = useState<SharedView>(() => read(first));
  const lostRef = useRef(lost);
  lostRef.current = lost;

  useEffect(() => {
    let share = first;
    const take = () => setView((before) => next_view(before, share));
    let off = share.subscribe(take);
    const look_again = () => {
      const now = opener_library();
      if (now === share) return;
      off();
      if (!now) {
        off = () => {};
        lostRef.current();
        return;
      }
      share = now;
      off = share.subscribe(take);
      take();
    };
    take();  // what changed between the first render and the subscription
    const stops = [bridge.listen('picker-open', look_again), bridge.listen('library-changed', look_again)];
    // A page going away leaves no listener behind in the lender (it would hold this page's realm).
    const leave = () => off();
    window.addEventListener('pagehide', leave);
    return () => {
      off();
      for (const s of stops) s();
      window.removeEventListener('pagehide', leave);
    };
  }, [bridge, first]);

  return view;
}
