// The transport over the core's loopback HTTP server: commands are POST /cmd/<name> carrying
// the per-run secret, shell operations go to the shell's channel (or POST /shell/<op>), events arrive through
// window.__quipstackEvent (script evaluation by the shell, or the /events stream otherwise).

import { EventHub } from './event_hub';
import { trace_step } from './startup_trace';
import type { RawBody, Transport } from './transport';

export interface BootConfig {
  secret: string;
  assetSecret: string;
  base: string;
  window: 'main' | 'picker';
  platform: string;
  /** Set by the shell when it delivers events itself; otherwise the page opens /events. */
  events?: 'script' | 'sse';
  /** The sync service's address when the setting `syncUrl` is unset (QUIPSTACK_SYNC_URL). */
  syncUrl?: string;
  /** The application shell's own channel for shell operations (dialogs, drag-out, opener...). */
  shell?: (op: string, args: Record<string, unknown>) => Promise<unknown>;
}

declare global {
  interface Window {
    __QUIPSTACK__?: BootConfig;
    __quipstackEvent?: (name: string, payload: unknown) => void;
  }
}

async function read_answer(res: Response): Promise<unknown> {
  if (!res.ok) {
    const text = await res.text();
    throw new Error(text || `The core answered ${res.status}.`);
  }
  const type = res.headers.get('content-type') ?? '';
  if (type.startsWith('application/json')) return res.json();
  return res.arrayBuffer();
}

export class LoopbackTransport implements Transport {
  readonly windowLabel: 'main' | 'picker';
  private hub = new EventHub();

  constructor(private config: BootConfig) {
    this.windowLabel = config.window;
    window.__quipstackEvent = (name, payload) => this.hub.emit(name, payload);
    if (config.events !== 'script' && typeof EventSource !== 'undefined') this.openEventStream();
  }

  private openEventStream() {
    const url = `${this.config.base}/events?secret=${encodeURIComponent(this.config.secret)}`;
    const source = new EventSource(url);
    const known = new Set<string>();
    // SSE needs one listener per event name; the core's names are few and fixed.
    for (const name of [
      'library-changed', 'picker-open', 'collected', 'navigate', 'join-binder', 'search-seen',
      'search-download', 'steal-download', 'video-tools-download', 'video-link-progress',
      'library-progress', 'updater-progress',
    ]) {
      known.add(name);
      source.addEventListener(name, (ev) => {
        const data = (ev as MessageEvent).data as string;
        let payload: unknown = null;
        try {
          payload = data === '' ? null : JSON.parse(data);
        } catch {
          payload = data;
        }
        this.hub.emit(name, payload);
      });
    }
  }

  private headers(extra: Record<string, string>): Record<string, string> {
    return {
      'x-quipstack-secret': this.config.secret,
      'x-quipstack-window': this.config.window,
      ...extra,
    };
  }

  async invoke(name: string, args: Record<string, unknown>): Promise<unknown> {
    const res = await fetch(`${this.config.base}/cmd/${name}`, {
      method: 'POST',
      headers: this.headers({ 'content-type': 'application/json' }),
      body: JSON.stringify(args),
    });
    if (name === 'bootstrap') trace_step('bootstrap answer arriving');
    return read_answer(res);
  }

  async invokeRaw(name: string, body: RawBody, headers: Record<string, string>): Promise<unknown> {
    const res = await fetch(`${this.config.base}/cmd/${name}`, {
      method: 'POST',
      headers: this.headers({ ...headers, 'content-type': 'application/octet-stream' }),
      body: body as BodyInit,
    });
    return read_answer(res);
  }

  async shell(op: string, args: Record<string, unknown>): Promise<unknown> {
    // Inside the application the shell answers over its script-message channel; a page that
    // the shell did not open (a browser in tests) has only the bridge route.
    if (typeof this.config.shell === 'function') return this.config.shell(op, args);
    const res = await fetch(`${this.config.base}/shell/${op}`, {
      method: 'POST',
      headers: this.headers({ 'content-type': 'application/json' }),
      body: JSON.stringify(args),
    });
    return read_answer(res);
  }

  listen(event: string, handler: (payload: unknown) => void): () => void {
    return this.hub.listen(event, handler);
  }

  assetUrl(path: string): string {
    return `${this.config.base}/asset/${this.config.assetSecret}/${encodeURIComponent(path)}`;
  }
}
