// The stealer's calls to the core, without a screen: finding words over frames, cleaning each
// frame, and the template the cleaned picture gets. `steal_quickly` (in quickly.ts) and the
// StealTool screen both go through these.
import type { CommandBridge, RegionBox } from '../../../bridge/command_bridge';
import { make_text_block, type MemeTemplate, type TextBlock } from './media_ops';
import type { Pixels } from '../../pixels/lettering';
import { frames_to_look_at, merge_frame_regions, type Box, type DetectedRegion, type FoundRegion } from '../../pixels/regions';
import { template_specs, type BlockSpec, type StolenPlace } from '../../pixels/template_specs';

/** The decoded source as the stealer needs it (the media layer's `MediaFrames`). */
export interface StealMedia {
  width: number;
  height: number;
  frames: { data: Uint8ClampedArray; delay: number }[];
  animated: boolean;
}

export type StealBridge = Pick<CommandBridge, 'stealDetect' | 'stealClean'>;

/** The same bytes as the byte array the bridge sends. */
export function bytes_of(a: Uint8ClampedArray | Uint8Array): Uint8Array {
  return new Uint8Array(a.buffer, a.byteOffset, a.byteLength);
}

/** Whether decoding kept only part of the source (a long video's start, an animation's first frames). */
export function decoded_partly(m: { partial?: boolean }): boolean {
  return m.partial === true;
}

function as_regions(v: unknown): DetectedRegion[] {
  if (!Array.isArray(v)) throw new Error('The text finder answered something unexpected.');
  return v.filter((r): r is DetectedRegion => !!r && typeof r === 'object' && Number.isFinite((r as DetectedRegion).x0));
}

export async function find_words_in_frames(bridge: StealBridge, media: StealMedia): Promise<FoundRegion[]> {
  const perFrame: DetectedRegion[][] = [];
  for (const i of frames_to_look_at(media.frames.length)) {
    perFrame.push(as_regions(await bridge.stealDetect(bytes_of(media.frames[i].data), media.width, media.height)));
  }
  return merge_frame_regions(perFrame);
}

let sequence = 0;
/** Numbers one animated cleaning run, so the core can reuse its work between its frames. */
export function next_sequence(): number {
  return ++sequence;
}

export function clean_regions(found: FoundRegion[], drawn: Box[]): RegionBox[] {
  return [
    ...found.filter((r) => r.remove).map((r) => ({ x0: r.x0, y0: r.y0, x1: r.x1, y1: r.y1 })),
    ...drawn.map((b) => ({ x0: b.x0, y0: b.y0, x1: b.x1, y1: b.y1, drawn: true })),
  ];
}

function has_marks(marks: Uint8Array | null): boolean {
  if (!marks) return false;
  for (let i = 0; i < marks.length; i++) if (marks[i]) return true;
  return false;
}

/** Each frame after painting out; null when stopped. A frame with nothing to take off is kept. */
export async function clean_frames(
  bridge: StealBridge, media: StealMedia, found: FoundRegion[], drawn: Box[], marks: Uint8Array | null,
  progress: (done: number, total: number) => void, stopped: () => boolean,
): Promise<Uint8ClampedArray[] | null> {
  const regions = clean_regions(found, drawn);
  const marked = has_marks(marks);
  const seq = media.animated ? next_sequence() : null;
  const out: Uint8ClampedArray[] = [];
  const total = media.frames.length;
  for (let i = 0; i < total; i++) {
    if (stopped()) return null;
    const f = media.frames[i].data;
    if (!regions.length && !marked) out.push(f);
    else {
      let body: Uint8ClampedArray = f;
      if (marked) {
        body = new Uint8ClampedArray(f.length + marks!.length);
        body.set(f, 0);
        body.set(marks!, f.length);
      }
      const cleaned = await bridge.stealClean(bytes_of(body), media.width, media.height, regions, seq);
      if (cleaned.length !== f.length) throw new Error('The repainting came back the wrong size.');
      out.push(cleaned);
    }
    progress(i + 1, total);
  }
  return out;
}

export interface StolenTemplate { template: MemeTemplate; places: StolenPlace[] }

/** The template of block specs: the blocks in group order, no caption. */
export function template_of_specs(specs: BlockSpec[]): MemeTemplate {
  const layers = specs
    .map((s) => make_text_block(s.style, s.overrides as Partial<TextBlock>))
    .filter((b): b is TextBlock => b !== null);
  return { version: 1, caption: null, layers };
}

export function template_from_regions(found: FoundRegion[], W: number, H: number, sample: { before: Pixels; after: Pixels } | null): StolenTemplate {
  const { specs, places } = template_specs(found, W, H, sample);
  return { template: template_of_specs(specs), places };
}

export function places_text(places: StolenPlace[]): string {
  return places.length
    ? `${places.length}: ${places.map((p) => p.hint).join(', ')}. Shown on the After picture; adjust them after saving.`
    : 'None yet — it\u2019ll save as a blank picture.';
}

export function saved_template_toast(places: number): string {
  return places ? `Saved as a template with ${places} ${places === 1 ? 'place' : 'places'} for words` : 'Saved the blank';
}
