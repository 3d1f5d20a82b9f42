// Start of the page: one page for both windows; `?window=picker` draws the picker.
import './styles/fonts.css';
import './styles/app.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { BridgeContext } from './bridge/bridge_context';
import { make_command_bridge } from './bridge/command_bridge';
import { LoopbackTransport } from './bridge/loopback_transport';
import { ConfirmHost } from './components/confirm';
import { ErrorBoundary } from './components/ErrorBoundary';
import { Toasts } from './components/Toasts';
import { LibraryWindow } from './library/LibraryWindow';
import { Picker } from './picker/Picker';
import { make_local_sync_client } from './sync/sync_client';

const which = new URLSearchParams(location.search).get('window') === 'picker' ? 'picker' : 'main';
document.body.setAttribute('data-window', which);

const boot = window.__QUIPSTACK__;
const root = createRoot(document.getElementById('root')!);
if (!boot) {
  root.render(<div className="empty"><h3>Quipstack</h3><p>This page runs inside the Quipstack app.</p></div>);
} else {
  const bridge = make_command_bridge(new LoopbackTransport({ ...boot, window: which }));
  const sync = make_local_sync_client();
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
