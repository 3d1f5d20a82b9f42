// The finished picture of a document: a still (PNG, or JPEG when crunched on a solid page) or
// a GIF of its animation; the deep-fry crunch; the project thumbnail; and the content box.
import { finish_gif, new_gif_encoder, write_gif_frame } from '../../media/frames/gif_writer';
import { wait_for_fonts } from '../../media/templates/fonts';
import { context_2d, encode_surface, encode_webp, load_picture, make_surface, pixel_context, yield_to_page, type Surface } from '../../media/surfaces';
import { content_box, parse_hex } from '../doc/crop';
import { doc_duration, frame_step, MAX_DOC_MS } from '../doc/timing';
import type { PageRect, StudioDoc } from '../doc/types';
import { delays_of, draw_studio_doc, prepare_doc_media } from './draw';
import { filtered } from './filters';
import { ANIMATED_EXPORT_SIDE, media_now, type UrlOf } from './media';

export interface ExportResult {
  blob: Blob;
  animated: boolean;
  ext: 'png' | 'jpg' | 'gif';
  width: number;
  height: number;
  /** Media left out: a video past 12 s, a GIF past 240 frames, a page past 15 s. */
  shortened: boolean;
}

function sized(doc: StudioDoc, longest: number) {
  const f = Math.min(1, longest / Math.max(doc.width, doc.height));
  return { f, w: Math.max(1, Math.round(doc.width * f)), h: Math.max(1, Math.round(doc.height * f)) };
}

/** Whether the document's animation is longer than what an export holds. */
export function export_shortens(doc: StudioDoc): boolean {
  let longest = 0;
  for (const l of doc.layers) {
    if (l.kind !== 'image' || !l.visible || !l.path) continue;
    const m = media_now(l.path);
    if (!m || m.frames.length < 2) continue;
    if (m.cut) return true;
    longest = Math.max(longest, m.delays.reduce((a, b) => a + b, 0));
  }
  return longest > MAX_DOC_MS;
}

async function decode_blob(b: Blob): Promise<CanvasImageSource> {
  if (typeof createImageBitmap === 'function') return createImageBitmap(b);
  const url = URL.createObjectURL(b);
  try { return await load_picture(url); } finally { URL.revokeObjectURL(url); }
}

/** The deep-fry look: punchier colours, noise, then repeated JPEG at falling quality. */
export async function crunch_surface(s: Surface, a: number, random: () => number = Math.random): Promise<Surface> {
  if (a <= 0) return s;
  const out = filtered(s, s.width, s.height, { saturate: 100 + 300 * a, contrast: 100 + 120 * a, brightness: 100 + 10 * a }, 0);
  const ctx = pixel_context(out);
  const px = ctx.getImageData(0, 0, out.width, out.height);
  const d = px.data, n = 24 * a;
  for (let i = 0; i < d.length; i += 4) {
    const o = (random() * 2 - 1) * n;
    d[i] += o; d[i + 1] += o; d[i + 2] += o;
  }
  ctx.putImageData(px, 0, 0);
  const q = Math.max(0.05, 0.5 - 0.45 * a);
  for (let i = 0; i < Math.ceil(4 * a); i++) {
    const jpg = await encode_surface(out, 'image/jpeg', q);
    const img = await decode_blob(jpg);
    ctx.clearRect(0, 0, out.width, out.height);
    ctx.drawImage(img, 0, 0, out.width, out.height);
    if ('close' in img && typeof img.close === 'function') img.close();
  }
  return out;
}

export async function export_studio_doc(doc: StudioDoc, urlOf: UrlOf, o: { hideSlots?: boolean; onProgress?: (f: number) => void } = {}): Promise<ExportResult> {
  await wait_for_fonts();
  await prepare_doc_media(doc, urlOf);
  const duration = doc_duration(doc, delays_of);
  const shortened = duration > 0 && export_shortens(doc);
  if (duration === 0) {
    const { f, w, h } = sized(doc, 2048);
    const s = make_surface(w, h);
    draw_studio_doc(context_2d(s), doc, { scale: f, time: 0, hideSlots: o.hideSlots });
    const done = await crunch_surface(s, doc.crunch);
    const jpeg = doc.crunch > 0 && !!doc.background;
    const blob = await encode_surface(done, jpeg ? 'image/jpeg' : 'image/png', 0.85).catch(() => { throw new Error('Export failed'); });
    o.onProgress?.(1);
    return { blob, animated: false, ext: jpeg ? 'jpg' : 'png', width: w, height: h, shortened: false };
  }
  const { f, w, h } = sized(doc, ANIMATED_EXPORT_SIDE);
  const step = frame_step(doc, delays_of);
  const frames = Math.max(1, Math.round(duration / step));
  const s = make_surface(w, h);
  const ctx = pixel_context(s);
  draw_studio_doc(ctx, doc, { scale: f, time: 0, hideSlots: o.hideSlots });
  let transparent = false;
  if (!doc.background) {
    const d = ctx.getImageData(0, 0, w, h).data;
    for (let i = 3; i < d.length; i += 16) if (d[i] < 250) { transparent = true; break; }
  }
  const enc = new_gif_encoder();
  for (let n = 0; n < frames; n++) {
    if (n > 0) draw_studio_doc(ctx, doc, { scale: f, time: n * step, hideSlots: o.hideSlots });
    const frame = doc.crunch > 0 ? await crunch_surface(s, doc.crunch) : s;
    write_gif_frame(enc, frame, step, transparent);
    o.onProgress?.((n + 1) / frames);
    if (n % 3 === 2) await yield_to_page();
  }
  return { blob: finish_gif(enc), animated: true, ext: 'gif', width: w, height: h, shortened };
}

/** A WebP data URL of the page at time 0 with panels shown, at most 320 pixels on its longer side. */
export async function project_thumbnail(doc: StudioDoc, urlOf: UrlOf): Promise<string> {
  await wait_for_fonts();
  await prepare_doc_media(doc, urlOf).catch((e) => console.warn('thumbnail media', e));
  const { f, w, h } = sized(doc, 320);
  const s = make_surface(w, h);
  draw_studio_doc(context_2d(s), doc, { scale: f, time: 0, showPanels: true });
  const blob = await encode_webp(s, 0.8);
  return await new Promise<string>((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result));
    r.onerror = () => reject(new Error('render failed'));
    r.readAsDataURL(blob);
  });
}

function background_rgb(ctx: ReturnType<typeof pixel_context>, colour: string): [number, number, number] | null {
  // The surface says how it reads the colour (#rrggbb), whatever the colour's form.
  ctx.fillStyle = '#000000';
  ctx.fillStyle = colour;
  return parse_hex(String(ctx.fillStyle));
}

/** The box of everything drawn on the page at a time, or null when there is nothing. */
export function crop_to_content(doc: StudioDoc, time: number): PageRect | null {
  const { f, w, h } = sized(doc, 1200);
  const s = make_surface(w, h);
  const ctx = pixel_context(s);
  draw_studio_doc(ctx, doc, { scale: f, time });
  const bg = doc.background ? background_rgb(ctx, doc.background) : null;
  const px = ctx.getImageData(0, 0, w, h).data;
  return content_box(px, w, h, f, bg, doc);
}
