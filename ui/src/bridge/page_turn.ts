// A turn of the page's event loop for long work done in slices: the page decodes a large
// library, builds its search index and writes GIFs a few milliseconds at a time between input
// and drawing.

/** What a turn's message carries, so that the page's own turns are told from other messages. */
const TURN = '__quipstackPageTurn';

/** The turns waiting for their message, first asked first. */
const waiting: (() => void)[] = [];
/** The window whose messages are listened to (one page's, but tests change it). */
let listening: unknown = null;

function on_message(e: MessageEvent) {
  if (e.source !== window || e.data !== TURN) return;
  e.stopImmediatePropagation();
  waiting.shift()?.();
}

/** Lets the page draw and take input between chunks of long work. */
export function yield_to_page(): Promise<void> {
  // A message posted to the page's own window is a task of its own, so input and drawing get
  // their turn, without the 4 ms a chain of zero timeouts is held to (thirty yields of a GIF's
  // writing cost 120 ms). It stays in the web process: WebKitGTK carries a MessageChannel's
  // messages through another process, half a millisecond a turn, where this takes a fortieth of
  // that (a large library's index is built in a thousand slices).
  if (typeof window !== 'undefined' && typeof window.postMessage === 'function' && typeof window.addEventListener === 'function') {
    if (listening !== window) {
      listening = window;
      window.addEventListener('message', on_message);
    }
    return new Promise((resolve) => {
      waiting.push(resolve);
      window.postMessage(TURN, '*');
    });
  }
  if (typeof MessageChannel === 'function') {
    return new Promise((resolve) => {
      const c = new MessageChannel();
      c.port1.onmessage = () => { c.port1.close(); resolve(); };
      c.port2.postMessage(0);
    });
  }
  return new Promise((resolve) => setTimeout(resolve, 0));
}
