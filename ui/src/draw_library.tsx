// The library window's page: the window with its toasts, and the sync client it drives.
import type { CommandBridge } from './bridge/command_bridge';
import type { BootConfig } from './bridge/loopback_transport';
import { Toasts } from './components/Toasts';
import { draw_window } from './draw_window';
import { LibraryWindow } from './library/LibraryWindow';
import { make_sync_client } from './sync/client';

export function draw(container: HTMLElement, bridge: CommandBridge, boot: BootConfig): void {
  const sync = make_sync_client({ bridge, defaultSyncUrl: boot.syncUrl });
  draw_window(container, bridge, <><LibraryWindow sync={sync} /><Toasts /></>);
}
