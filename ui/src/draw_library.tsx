// The library window's page: the window with its toasts, and the sync client it drives.
import type { CommandBridge } from './bridge/command_bridge';
import type { BootConfig } from './bridge/loopback_transport';
import { Toasts } from './components/Toasts';
import { lend_tools } from './data/library_share';
import { draw_window } from './draw_window';
import { LibraryWindow } from './library/LibraryWindow';
import { PICKER_TOOLS } from './picker/picker_tools';
import { make_sync_client } from './sync/client';

export function draw(container: HTMLElement, bridge: CommandBridge, boot: BootConfig): void {
  // The picker's page this one opens ranks and filters the library lent it with these.
  lend_tools(PICKER_TOOLS);
  const sync = make_sync_client({ bridge, defaultSyncUrl: boot.syncUrl });
  draw_window(container, bridge, <><LibraryWindow sync={sync} /><Toasts /></>);
}
