// Start of the page: one page for both windows; `?window=picker` draws the picker.
import './styles/fonts.css';
import './styles/app.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { BridgeContext } from './bridge/bridge_context';
import { make_command_bridge } from './bridge/command_bridge';
import { LoopbackTransport, type BootConfig } from './bridge/loopback_transport';
import { ConfirmHost } from './components/confirm';
import { ErrorBoundary } from './components/ErrorBoundary';
import { Toasts } from './components/Toasts';
import { set_media_host } from './media/media_host';
import { LibraryWindow } from './library/LibraryWindow';
import { Picker } from './picker/Picker';
import { make_sync_client } from './sync/client';
import { start_bootstrap } from './data/use_library_data';
import { trace_step } from './bridge/startup_trace';

const which = new URLSearchParams(location.search).get('window') === 'picker' ? 'picker' : 'main';
document.body.setAttribute('data-window', which);

// The shell gives the page its secrets in a script run at document start. A page driven by a
// test through WebDriver, which cannot run such a script, may pass them in the address's
// fragment instead; the base is always this page's own origin.
function boot_from_fragment(): BootConfig | undefined {
  const m = /^#quipstack-boot=(.+)$/.exec(location.hash);
  if (!m) return undefined;
  try {
    const v = JSON.parse(decodeURIComponent(m[1])) as Partial<BootConfig>;
    if (typeof v.secret !== 'string' || typeof v.assetSecret !== 'string') return undefined;
    return { secret: v.secret, assetSecret: v.assetSecret, base: location.origin, window: which, platform: String(v.platform ?? 'linux') };
  } catch {
    return undefined;
  }
}

trace_step('navigation started', performance.timeOrigin);
trace_step('script running');
const boot = window.__QUIPSTACK__ ?? boot_from_fragment();
const root = createRoot(document.getElementById('root')!);
if (!boot) {
  root.render(<div className="empty"><h3>Quipstack</h3><p>This page runs inside the Quipstack app.</p></div>);
} else {
  const bridge = make_command_bridge(new LoopbackTransport({ ...boot, window: which }));
  // The library is asked for before anything is drawn, so the core builds it while the page renders.
  start_bootstrap(bridge);
  // Decoded videos play from work-folder copies: WebKitGTK stalls on videos from blob: addresses.
  set_media_host({ mediaUrl: bridge.mediaUrl, thumbUrl: bridge.thumbUrl, renderPath: (b, n) => bridge.renderPath(b, n) });
  const sync = make_sync_client({ bridge, defaultSyncUrl: boot.syncUrl });
  root.render(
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
