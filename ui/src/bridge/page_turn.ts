// A turn of the page's event loop for long work done in slices: the page decodes a large
// library, builds its search index and writes GIFs a few milliseconds at a time between input
// and drawing.

/** Lets the page draw and take input between chunks of long work. */
export function yield_to_page(): Promise<void> {
  // A posted message is a task of its own, so input and drawing get their turn, without the
  // 4 ms a chain of zero timeouts is held to (thirty yields of a GIF's writing cost 120 ms).
  if (typeof MessageChannel === 'function') {
    return new Promise((resolve) => {
      const c = new MessageChannel();
      c.port1.onmessage = () => { c.port1.close(); resolve(); };
      c.port2.postMessage(0);
    });
  }
  return new Promise((resolve) => setTimeout(resolve, 0));
}
