// The library window's parts that its first frame does not show, loaded on first use
// (lib/lazy_part.tsx): the dialogs, the side panels of one or several memes and the viewer.
// Once the library is drawn, their code and the Studio's is fetched in idle time.
import { lazy_part, prefetch_when_idle } from '../lib/lazy_part';
import { MakeTemplates, StudioView } from '../studio/lazy';

export const WindowDialogs = lazy_part(() => import('./WindowDialogs').then((m) => m.WindowDialogs));
export const DetailPanel = lazy_part(() => import('./DetailPanel').then((m) => m.DetailPanel));
export const BulkPanel = lazy_part(() => import('./BulkPanel').then((m) => m.BulkPanel));
export const Viewer = lazy_part(() => import('./Viewer').then((m) => m.Viewer));

let fetched = false;

/** Fetches every part's code when the page is idle (once; later calls do nothing). */
export function prefetch_window_parts(): void {
  if (fetched) return;
  fetched = true;
  prefetch_when_idle([WindowDialogs, DetailPanel, BulkPanel, Viewer, StudioView, MakeTemplates]);
}
