// The page's steps of start-up (script run, bootstrap asked and answered, library drawn), each
// sent once to the application's shell with the time it happened by the page's own clock: the
// shell writes them to its start-up trace when that is on, and starts the work it holds back
// until the library is drawn. A page outside the application (no shell channel) sends nothing.

const reported = new Set<string>();

/** Reports `step` once per page life; later calls with the same step are ignored. */
export function trace_step(step: string, at: number = performance.timeOrigin + performance.now()): void {
  const cfg = typeof window === 'undefined' ? undefined : window.__QUIPSTACK__;
  if (typeof cfg?.shell !== 'function' || reported.has(step)) return;
  reported.add(step);
  // The trace only measures the start; a shell that does not take it changes nothing the user sees.
  cfg.shell('startup.trace', { step, at }).catch(() => {});
}

/** Reports `step` once the frame being made now has been painted (at once without frames). */
export function trace_painted(step: string): void {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => requestAnimationFrame(() => trace_step(step)));
  else trace_step(step);
}

let drawn = false;
let drawing = false;
const after_drawn: (() => void)[] = [];

/** The window has rendered its library: once the browser has painted that frame, reports
 * "library drawn" and runs the work that waited for it (see `after_library_drawn`). */
export function library_drawn(): void {
  if (drawn || drawing) return;
  drawing = true;
  // Committed: what the first render made is in the page; the frames that paint it follow.
  trace_step('library committed');
  const done = () => {
    drawn = true;
    trace_step('library drawn');
    for (const f of after_drawn.splice(0)) f();
  };
  // The first callback runs before the next frame is drawn, the second before the one after:
  // by then the first has been painted. (A hidden page draws no frames: its work waits.)
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => requestAnimationFrame(done));
  else done();
}

/** Runs `f` once the window has drawn its library (at once when it has), so that work no first
 * frame needs does not hold that frame back; answers a function that cancels it. */
export function after_library_drawn(f: () => void): () => void {
  if (drawn) {
    f();
    return () => {};
  }
  after_drawn.push(f);
  return () => {
    const i = after_drawn.indexOf(f);
    if (i >= 0) after_drawn.splice(i, 1);
  };
}

/** Settles once the window has drawn its library, or after `limit_ms` at most: a hidden page
 * draws no frames. */
export function library_drawn_within(limit_ms: number): Promise<void> {
  return new Promise((done) => {
    const timer = setTimeout(done, limit_ms);
    after_library_drawn(() => {
      clearTimeout(timer);
      done();
    });
  });
}
