// An in-memory transport for unit tests: records every call, answers from handlers that the
// test sets, and lets the test emit events.

import { EventHub } from './event_hub';
import type { RawBody, Transport } from './transport';

export interface RecordedCall {
  name: string;
  args?: Record<string, unknown>;
  body?: RawBody;
  headers?: Record<string, string>;
}

type Handler = (call: RecordedCall) => unknown;

export class FakeTransport implements Transport {
  readonly windowLabel: 'main' | 'picker';
  readonly calls: RecordedCall[] = [];
  private handlers = new Map<string, Handler>();
  private hub = new EventHub();

  constructor(label: 'main' | 'picker' = 'main') {
    this.windowLabel = label;
  }

  on(name: string, h: Handler): this {
    this.handlers.set(name, h);
    return this;
  }

  emit(event: string, payload: unknown = null) {
    this.hub.emit(event, payload);
  }

  private answer(call: RecordedCall): Promise<unknown> {
    this.calls.push(call);
    const h = this.handlers.get(call.name);
    if (!h) return Promise.reject(new Error(`Command ${call.name} not found`));
    try {
      return Promise.resolve(h(call));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  invoke(name: string, args: Record<string, unknown>) {
    return this.answer({ name, args });
  }
  invokeRaw(name: string, body: RawBody, headers: Record<string, string>) {
    return this.answer({ name, body, headers });
  }
  shell(op: string, args: Record<string, unknown>) {
    return this.answer({ name: `shell:${op}`, args });
  }
  listen(event: string, handler: (payload: unknown) => void) {
    return this.hub.listen(event, handler);
  }
  assetUrl(path: string) {
    return `asset://${encodeURIComponent(path)}`;
  }
}
