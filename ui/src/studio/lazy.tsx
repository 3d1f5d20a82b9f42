// The Studio's screens as the library window mounts them: most of the page's code and never
// what a window shows first, so they load on first use (lib/lazy_part.tsx).
import { lazy_part } from '../lib/lazy_part';

export const StudioView = lazy_part(() => import('./StudioView').then((m) => m.StudioView), <div className="studio-loading" />);
export const MakeTemplates = lazy_part(() => import('./tools/make_templates/MakeTemplates').then((m) => m.MakeTemplates));
