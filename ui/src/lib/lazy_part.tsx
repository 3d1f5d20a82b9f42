// Parts of a window that its first frame never shows (the Studio, dialogs, side panels, the
// viewer), loaded on first use so that the page a window starts with parses less. Once the
// window has drawn its library their code is fetched in idle time, so the first use of one does
// not wait for it either.
import { lazy, Suspense, type ComponentType, type JSX, type ReactNode } from 'react';

export interface LazyPart<P> {
  (props: P): JSX.Element;
  /** Starts fetching the part's code (a module already fetched is not fetched again). */
  prefetch(): void;
}

/** A component drawn by the one `load` gives, once its module is in; `fallback` until then. */
export function lazy_part<P extends object>(load: () => Promise<ComponentType<P>>, fallback: ReactNode = null): LazyPart<P> {
  const Inner = lazy(() => load().then((component) => ({ default: component })));
  const part = (props: P) => <Suspense fallback={fallback}><Inner {...props} /></Suspense>;
  // A prefetch only warms the cache: when the part is drawn, its own load tries again and a
  // failure then reaches the window's error boundary.
  return Object.assign(part, { prefetch: () => { load().catch(() => {}); } });
}

/** Fetches the parts' code when the page is idle. */
export function prefetch_when_idle(parts: readonly { prefetch(): void }[]): void {
  const fetch_all = () => parts.forEach((p) => p.prefetch());
  if (typeof requestIdleCallback === 'function') requestIdleCallback(fetch_all, { timeout: 2000 });
  else setTimeout(fetch_all, 200);
}
