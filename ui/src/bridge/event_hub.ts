// One listener table for core events. Both delivery paths (script evaluation in the app, and
// Server-Sent Events in tests) end in `window.__quipstackEvent(name, payload)`.

type Handler = (payload: unknown) => void;

export class EventHub {
  private handlers = new Map<string, Set<Handler>>();

  listen(name: string, handler: Handler): () => void {
    let set = this.handlers.get(name);
    if (!set) {
      set = new Set();
      this.handlers.set(name, set);
    }
    set.add(handler);
    return () => {
      set!.delete(handler);
    };
  }

  emit(name: string, payload: unknown): void {
    const set = this.handlers.get(name);
    if (!set) return;
    for (const h of [...set]) {
      try {
        h(payload);
      } catch (e) {
        console.error('event handler failed', name, e);
      }
    }
  }
}
