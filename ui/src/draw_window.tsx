// Draws one window's page: the library window or the picker, with what both share (the bridge's
// context, toasts, the confirm question). Loaded by main.tsx after it has asked for the library,
// so that the core builds the answer while this, most of the page's code, is fetched and run.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { BridgeContext } from './bridge/bridge_context';
import type { CommandBridge } from './bridge/command_bridge';
import type { BootConfig } from './bridge/loopback_transport';
import { ConfirmHost } from './components/confirm';
import { ErrorBoundary } from './components/ErrorBoundary';
import { Toasts } from './components/Toasts';
import { set_media_host } from './media/media_host';
import { LibraryWindow } from './library/LibraryWindow';
import { Picker } from './picker/Picker';
import { make_sync_client } from './sync/client';

export function draw_window(container: HTMLElement, bridge: CommandBridge, boot: BootConfig, which: 'main' | 'picker'): void {
  // Decoded videos play from work-folder copies: WebKitGTK stalls on videos from blob: addresses.
  set_media_host({ mediaUrl: bridge.mediaUrl, thumbUrl: bridge.thumbUrl, renderPath: (b, n) => bridge.renderPath(b, n) });
  const sync = make_sync_client({ bridge, defaultSyncUrl: boot.syncUrl });
  createRoot(container).render(
    <StrictMode>
      <BridgeContext.Provider value={bridge}>
        <ErrorBoundary fallback={<div className="empty"><h3>Something went wrong drawing this window.</h3></div>}>
          {which === 'picker' ? <Picker /> : <><LibraryWindow sync={sync} /><Toasts /></>}
        </ErrorBoundary>
        <ConfirmHost />
      </BridgeContext.Provider>
    </StrictMode>,
  );
}
