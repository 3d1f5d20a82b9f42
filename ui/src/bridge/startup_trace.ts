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
  cfg.shell('startup.trace', { step, at }).catch(() => {});
}

/** Reports `step` once the browser has painted the frame that follows it. */
export function trace_after_paint(step: string): void {
  const cfg = typeof window === 'undefined' ? undefined : window.__QUIPSTACK__;
  if (typeof cfg?.shell !== 'function' || reported.has(step)) return;
  // The first callback runs before the next frame is drawn, the second before the one after:
  // by then the first has been painted.
  requestAnimationFrame(() => requestAnimationFrame(() => trace_step(step)));
}
