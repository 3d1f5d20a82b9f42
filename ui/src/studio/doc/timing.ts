// Time in a document: how long a page of animated layers lasts, the step its frames take, and
// which frame of a media shows at a time.
import type { ImageLayer, StudioDoc } from './types';

/** Frame delays of a decoded media (ms; one 0 for a still). */
export type Delays = readonly number[];

export const MAX_DOC_MS = 15_000;

export function media_duration(delays: Delays): number {
  let s = 0;
  for (const d of delays) s += d;
  return s;
}

/** Index of the frame shown at time t (ms): t modulo the duration, walking the delays. */
export function frame_index(delays: Delays, t: number): number {
  const total = media_duration(delays);
  if (delays.length <= 1 || total <= 0) return 0;
  let r = ((t % total) + total) % total;
  for (let i = 0; i < delays.length; i++) {
    if (r < delays[i]) return i;
    r -= delays[i];
  }
  return delays.length - 1;
}

type DelaysOf = (l: ImageLayer) => Delays | null;

function animated_delays(doc: StudioDoc, delaysOf: DelaysOf): Delays[] {
  const out: Delays[] = [];
  for (const l of doc.layers) {
    if (l.kind !== 'image' || !l.visible || !l.path) continue;
    const d = delaysOf(l);
    if (d && d.length > 1 && media_duration(d) > 0) out.push(d);
  }
  return out;
}

/** The longest duration among visible animated pictures, at most 15 s; 0 for a still page. */
export function doc_duration(doc: StudioDoc, delaysOf: DelaysOf): number {
  let m = 0;
  for (const d of animated_delays(doc, delaysOf)) m = Math.max(m, media_duration(d));
  return Math.min(MAX_DOC_MS, m);
}

/** The shortest frame delay among the animated pictures, within 40..100 ms. */
export function frame_step(doc: StudioDoc, delaysOf: DelaysOf): number {
  let m = Infinity;
  for (const d of animated_delays(doc, delaysOf)) for (const x of d) if (x > 0) m = Math.min(m, x);
  return Math.max(40, Math.min(100, Number.isFinite(m) ? m : 100));
}
