// The Studio's screens as the library window mounts them: loaded on first use, since they are
// most of the page's code and never what a window shows first, so the page the windows start
// with parses less. Once the library is drawn the code is fetched in idle time, so the first
// visit to the Studio does not wait for it either.
import { lazy, Suspense, type ComponentProps } from 'react';

const load_view = () => import('./StudioView');
const load_make_templates = () => import('./tools/make_templates/MakeTemplates');

const View = lazy(() => load_view().then((m) => ({ default: m.StudioView })));
const Templates = lazy(() => load_make_templates().then((m) => ({ default: m.MakeTemplates })));

type ViewProps = ComponentProps<typeof import('./StudioView').StudioView>;
type TemplatesProps = ComponentProps<typeof import('./tools/make_templates/MakeTemplates').MakeTemplates>;

export function StudioView(p: ViewProps) {
  return <Suspense fallback={<div className="studio-loading" />}><View {...p} /></Suspense>;
}

export function MakeTemplates(p: TemplatesProps) {
  return <Suspense fallback={null}><Templates {...p} /></Suspense>;
}

let fetched = false;

/** Fetches the Studio's code when the page is idle (once; later calls do nothing). */
export function prefetch_studio(): void {
  if (fetched) return;
  fetched = true;
  const fetch_all = () => {
    load_view().catch(() => {});
    load_make_templates().catch(() => {});
  };
  if (typeof requestIdleCallback === 'function') requestIdleCallback(fetch_all, { timeout: 2000 });
  else setTimeout(fetch_all, 200);
}
