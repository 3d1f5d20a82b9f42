// Cutting every frame through the cut-out service, four requests in flight, each frame keeping
// its own place. The service's reply is trusted only as a PNG whose header says at most
// 2048 × 2048 (read before anything decodes it); the first failure stops further calls and every
// frame still without a cut gets the border flood cut.

export const MAX_CUT_SIDE = 2048;
export const CUT_FAILED = 'Couldn\u2019t cut that one out.';
export const CUT_TOO_LARGE = `${CUT_FAILED} The cutter\u2019s answer was larger than ${MAX_CUT_SIDE} \u00d7 ${MAX_CUT_SIDE}.`;

/** The cutter answered, but its answer cannot be used (not a picture, too large). */
export class CutRefused extends Error {}
export const ROUGH_SUFFIX = ' Rough cut for now \u2014 brush to fix it.';

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

/** Width and height from a PNG's header, or null when the bytes are not a PNG. */
export function png_header_size(b: Uint8Array): { width: number; height: number } | null {
  if (b.length < 24) return null;
  for (let i = 0; i < 8; i++) if (b[i] !== PNG_SIGNATURE[i]) return null;
  if (String.fromCharCode(b[12], b[13], b[14], b[15]) !== 'IHDR') return null;
  const v = new DataView(b.buffer, b.byteOffset, b.byteLength);
  return { width: v.getUint32(16), height: v.getUint32(20) };
}

/** Throws the cutter's failure unless the reply is a PNG of an acceptable size. */
export function check_cut_reply(b: Uint8Array): void {
  const s = png_header_size(b);
  if (!s || s.width < 1 || s.height < 1) throw new CutRefused(CUT_FAILED);
  if (s.width > MAX_CUT_SIDE || s.height > MAX_CUT_SIDE) throw new CutRefused(CUT_TOO_LARGE);
}

export interface CutRun {
  cuts: (Uint8Array | null)[];
  /** The first failure's message, when the service failed. */
  failure: string | null;
  /** The first failure was an answer refused here, not a cutter that couldn't be reached. */
  refused: boolean;
  stopped: boolean;
}

/** Cuts frames 0..n−1 with `cut_one`, `lanes` at a time; null cuts are left for the flood. */
export async function cut_frames(
  n: number, cut_one: (i: number) => Promise<Uint8Array>, o: { lanes?: number; progress?: (done: number) => void; stopped?: () => boolean } = {},
): Promise<CutRun> {
  const cuts: (Uint8Array | null)[] = new Array(n).fill(null);
  let next = 0, done = 0;
  let failure: string | null = null;
  let refused = false;
  let stopped = false;
  const lane = async () => {
    while (!failure && !stopped) {
      if (o.stopped?.()) { stopped = true; return; }
      const i = next++;
      if (i >= n) return;
      try {
        cuts[i] = await cut_one(i);
      } catch (e) {
        if (!failure) {
          failure = e instanceof Error && e.message ? e.message : CUT_FAILED;
          refused = e instanceof CutRefused;
        }
        return;
      }
      o.progress?.(++done);
    }
  };
  await Promise.all(Array.from({ length: Math.min(o.lanes ?? 4, Math.max(1, n)) }, lane));
  return { cuts, failure, refused, stopped };
}

/** The note beside a rough cut: why the cutter's cut is missing. */
export function rough_note(refused: boolean): string {
  return refused
    ? 'Rough cut \u2014 the cutter answered, but its cut couldn\u2019t be used. The brush and lasso will fix it.'
    : 'Rough cut \u2014 the cutter couldn\u2019t be reached. The brush and lasso will fix it, or try again when you\u2019re back online.';
}

/** Every frame's cut: the service's where it answered, else the flood cut of that frame. */
export function with_flood_fallback(run: CutRun, flood: (i: number) => Uint8Array): Uint8Array[] {
  return run.cuts.map((c, i) => c ?? flood(i));
}
