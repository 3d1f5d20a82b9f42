// A small reader of animated WebP files (RIFF with ANIM and ANMF chunks): it lists the frames
// and wraps each one's image data as a standalone still WebP, which every web view can decode.
// This is how WebKitGTK, which has no ImageDecoder, reads animated WebP frame by frame.

export interface WebpFrame {
  x: number;
  y: number;
  width: number;
  height: number;
  /** ms */
  duration: number;
  /** Alpha-blend over the canvas (else replace the frame's rectangle). */
  blend: boolean;
  /** Clear the rectangle to transparent before the next frame. */
  dispose: boolean;
  /** The frame's image chunks (ALPH, VP8 or VP8L), headers included. */
  chunks: Uint8Array[];
  alpha: boolean;
}

export interface WebpAnimation { width: number; height: number; frames: WebpFrame[] }

const u24 = (b: Uint8Array, o: number) => b[o] | (b[o + 1] << 8) | (b[o + 2] << 16);
const u32 = (b: Uint8Array, o: number) => (b[o] | (b[o + 1] << 8) | (b[o + 2] << 16) | (b[o + 3] << 24)) >>> 0;
const tag = (b: Uint8Array, o: number) => String.fromCharCode(b[o], b[o + 1], b[o + 2], b[o + 3]);

function* chunks(b: Uint8Array, start: number, end: number): Generator<{ id: string; at: number; size: number }> {
  let o = start;
  while (o + 8 <= end) {
    const size = u32(b, o + 4);
    if (o + 8 + size > end) return;
    yield { id: tag(b, o), at: o, size };
    o += 8 + size + (size & 1);
  }
}

/** The frames of an animated WebP; null for a still WebP or anything that is not WebP. */
export function webp_animation(b: Uint8Array): WebpAnimation | null {
  if (b.length < 12 || tag(b, 0) !== 'RIFF' || tag(b, 8) !== 'WEBP') return null;
  const end = Math.min(b.length, 8 + u32(b, 4));
  let width = 0, height = 0;
  const frames: WebpFrame[] = [];
  for (const c of chunks(b, 12, end)) {
    const d = c.at + 8;
    if (c.id === 'VP8X' && c.size >= 10) {
      width = u24(b, d + 4) + 1;
      height = u24(b, d + 7) + 1;
    } else if (c.id === 'ANMF' && c.size >= 16) {
      const flags = b[d + 15];
      const inner: Uint8Array[] = [];
      let alpha = false;
      for (const s of chunks(b, d + 16, d + c.size)) {
        if (s.id === 'ALPH' || s.id === 'VP8 ' || s.id === 'VP8L') {
          inner.push(b.subarray(s.at, s.at + 8 + s.size + (s.size & 1)));
          if (s.id === 'ALPH') alpha = true;
        }
      }
      frames.push({
        x: u24(b, d) * 2, y: u24(b, d + 3) * 2, width: u24(b, d + 6) + 1, height: u24(b, d + 9) + 1,
        duration: u24(b, d + 12), blend: (flags & 2) === 0, dispose: (flags & 1) === 1, chunks: inner, alpha,
      });
    }
  }
  if (frames.length === 0 || !width || !height) return null;
  return { width, height, frames };
}

/** One frame as a file of its own: RIFF/WEBP, a VP8X header when it has an alpha chunk. */
export function webp_frame_file(f: WebpFrame): Uint8Array {
  const parts: Uint8Array[] = [];
  if (f.alpha) {
    const x = new Uint8Array(18);
    x.set([0x56, 0x50, 0x38, 0x58, 10, 0, 0, 0, 0x10]);
    const w = f.width - 1, h = f.height - 1;
    x.set([w & 255, (w >> 8) & 255, (w >> 16) & 255, h & 255, (h >> 8) & 255, (h >> 16) & 255], 12);
    parts.push(x);
  }
  parts.push(...f.chunks);
  const body = parts.reduce((a, p) => a + p.length, 0);
  const out = new Uint8Array(12 + body);
  out.set([0x52, 0x49, 0x46, 0x46]);
  const size = 4 + body;
  out.set([size & 255, (size >> 8) & 255, (size >> 16) & 255, (size >>> 24) & 255], 4);
  out.set([0x57, 0x45, 0x42, 0x50], 8);
  let o = 12;
  for (const p of parts) {
    out.set(p, o);
    o += p.length;
  }
  return out;
}
