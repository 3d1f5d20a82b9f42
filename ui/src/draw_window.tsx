// Draws a window's page around its content: what both windows share (the bridge's context,
// the error fallback, the confirm question). draw_library.tsx and draw_picker.tsx, loaded by
// main.tsx after it has asked for the library, give the content, so that the core builds the
// answer while the window's code is fetched and run, and each window loads only its own code.
import { StrictMode, type ReactNode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { BridgeContext } from './bridge/bridge_context';
import type { CommandBridge } from './bridge/command_bridge';
import { ConfirmHost } from './components/confirm';
import { ErrorBoundary } from './components/ErrorBoundary';
import { set_media_host } from './media/media_host';

export function draw_window(container: HTMLElement, bridge: CommandBridge, content: ReactNode): void {
  // Decoded videos play from work-folder copies: WebKitGTK stalls on videos from blob: addresses.
  set_media_host({ mediaUrl: bridge.mediaUrl, thumbUrl: bridge.thumbUrl, renderPath: (b, n) => bridge.renderPath(b, n) });
  // Drawn at once, in this task: a render left to the scheduler runs in a task of its own, and
  // the engine may lay out and paint the empty page in between, a frame's work before the
  // window's first.
  const root = createRoot(container);
  flushSync(() => root.render(
    <StrictMode>
      <BridgeContext.Provider value={bridge}>
        <ErrorBoundary fallback={<div className="empty"><h3>Something went wrong drawing this window.</h3></div>}>
          {content}
        </ErrorBoundary>
        <ConfirmHost />
      </BridgeContext.Provider>
    </StrictMode>,
  ));
}
