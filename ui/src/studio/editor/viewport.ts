// The viewport's numbers: the fit, zooming about a point, and page ↔ screen coordinates.
import type { PagePoint, ScreenPoint } from '../doc/types';

export interface View { zoom: number; ox: number; oy: number }

export const clamp_zoom = (z: number) => Math.max(0.05, Math.min(8, z));

export function fit_view(vw: number, vh: number, pw: number, ph: number, crop: boolean): View {
  const m = crop ? 140 : 80;
  const zoom = Math.max(0.05, Math.min((vw - m) / pw, (vh - m) / ph, 2));
  return { zoom, ox: (vw - pw * zoom) / 2, oy: (vh - ph * zoom) / 2 };
}

/** A new zoom kept about a screen point. */
export function zoom_about(v: View, zoom: number, at: ScreenPoint): View {
  const z = clamp_zoom(zoom);
  const px = (at.x - v.ox) / v.zoom, py = (at.y - v.oy) / v.zoom;
  return { zoom: z, ox: at.x - px * z, oy: at.y - py * z };
}

export const to_page = (v: View, s: ScreenPoint): PagePoint => ({ x: (s.x - v.ox) / v.zoom, y: (s.y - v.oy) / v.zoom });
export const to_screen = (v: View, p: PagePoint): ScreenPoint => ({ x: p.x * v.zoom + v.ox, y: p.y * v.zoom + v.oy });
