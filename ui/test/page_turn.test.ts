// A turn of the page: a message the page posts to its own window, which wakes the turns in the
// order they were asked and is kept from the page's other message listeners, while every other
// message reaches them and wakes no turn.
import { afterEach, describe, expect, it } from 'vitest';
import { yield_to_page } from '../src/bridge/page_turn';

type Listener = (e: { source: unknown; data: unknown; stopImmediatePropagation(): void }) => void;

/** A window whose posted messages arrive in tasks of their own, to its listeners in turn. */
function fake_window() {
  const listeners: Listener[] = [];
  const w = {
    addEventListener: (type: string, f: Listener) => { if (type === 'message') listeners.push(f); },
    postMessage: (data: unknown) => { setTimeout(() => w.deliver(w, data), 0); },
    deliver(source: unknown, data: unknown) {
      let stopped = false;
      const e = { source, data, stopImmediatePropagation: () => { stopped = true; } };
      for (const f of listeners) {
        if (stopped) break;
        f(e);
      }
    },
  };
  return w;
}

const g = globalThis as { window?: unknown };
const tick = () => new Promise((r) => setTimeout(r, 5));

describe('a turn of the page', () => {
  afterEach(() => { g.window = undefined; });

  it('wakes turns in the order asked, one a message, and keeps its messages to itself', async () => {
    const w = fake_window();
    g.window = w;
    const seen: unknown[] = [];
    const woke: number[] = [];
    void yield_to_page().then(() => woke.push(1));
    w.addEventListener('message', (e) => seen.push(e.data));
    void yield_to_page().then(() => woke.push(2));
    await tick();
    expect(woke).toEqual([1, 2]);
    expect(seen).toEqual([]);
  });

  it('lets other messages through and wakes no turn for them', async () => {
    const w = fake_window();
    g.window = w;
    const seen: unknown[] = [];
    w.addEventListener('message', (e) => seen.push(e.data));
    let woke = false;
    const turn = yield_to_page().then(() => { woke = true; });
    // Another window's message, and one of this window's own that is not a turn, come first.
    w.deliver({}, '__quipstackPageTurn');
    w.deliver(w, 'hello');
    expect(seen).toEqual(['__quipstackPageTurn', 'hello']);
    expect(woke).toBe(false);
    await turn;
    expect(woke).toBe(true);
  });

  it('takes a turn without a window too', async () => {
    g.window = undefined;
    await yield_to_page();
  });
});
