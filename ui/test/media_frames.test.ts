// Frames without a browser: the GIF writer read back with gifuct-js, frame delays, video frame
// plans, the pixel budget, border flood cuts, transparency sampling and the WebP demuxer.
import { describe, expect, it } from 'vitest';
import { decompressFrames, parseGIF } from 'gifuct-js';
import { finish_gif, gif_delay_hundredths, new_gif_encoder, write_gif_pixels } from '../src/media/frames/gif_writer';
import { frame_delay } from '../src/media/frames/animated_source';
import { frames_size, video_frame_plan, MAX_FRAME_BYTES } from '../src/media/frames/media_frames';
import { border_flood_cut, colour_distance, fit_box, has_transparency } from '../src/media/frames/pixels';
import { webp_animation, webp_frame_file } from '../src/media/frames/webp_demux';
import { meme } from './memes';

function solid(w: number, h: number, rgba: [number, number, number, number]): Uint8ClampedArray {
  const p = new Uint8ClampedArray(w * h * 4);
  for (let i = 0; i < w * h; i++) p.set(rgba, i * 4);
  return p;
}

async function read_back(blob: Blob) {
  const buf = await blob.arrayBuffer();
  const gif = parseGIF(buf);
  return { gif, frames: decompressFrames(gif, true), bytes: new Uint8Array(buf) };
}

describe('write_gif_frame', () => {
  it('writes a looping GIF89a with the first palette global, later ones local, delays in hundredths', async () => {
    const enc = new_gif_encoder();
    write_gif_pixels(enc, solid(4, 3, [255, 0, 0, 255]), 4, 3, 100, false);
    write_gif_pixels(enc, solid(4, 3, [0, 0, 255, 255]), 4, 3, 0, false);
    write_gif_pixels(enc, solid(4, 3, [0, 255, 0, 255]), 4, 3, 1e9, false);
    const { gif, frames, bytes } = await read_back(finish_gif(enc));
    expect(gif.header.signature + gif.header.version).toBe('GIF89a');
    expect(gif.lsd.gct.exists).toBe(true);
    const images = gif.frames.filter((f) => 'image' in f) as { image: { descriptor: { lct: { exists: boolean } } }; gce: { delay: number } }[];
    expect(images.map((f) => f.image.descriptor.lct.exists)).toEqual([false, true, true]);
    expect(images.map((f) => f.gce.delay)).toEqual([10, 2, 65535]);
    expect(String.fromCharCode(...bytes.subarray(0, 200)).includes('NETSCAPE2.0')).toBe(true);
    expect(Array.from(frames[1].patch.subarray(0, 4))).toEqual([0, 0, 255, 255]);
  });

  it('keeps see-through pixels in transparent frames, with disposal 2', async () => {
    const px = solid(4, 4, [0, 0, 0, 0]);
    px.set([255, 255, 255, 255], 0);
    const enc = new_gif_encoder();
    write_gif_pixels(enc, px, 4, 4, 50, true);
    const { frames } = await read_back(finish_gif(enc));
    expect(frames[0].disposalType).toBe(2);
    expect(frames[0].patch[3]).toBe(255);
    expect(frames[0].patch[7]).toBe(0);
  });

  it.each([
    [5, 2], [20, 2], [100, 10], [104, 10], [1e12, 65535], [NaN, 10],
  ])('delay %d ms is written as %d hundredths', (ms, h) => {
    expect(gif_delay_hundredths(ms)).toBe(h);
  });
});

describe('frame delays and plans', () => {
  it.each([
    [null, 100], [0, 100], [10, 100], [11, 20], [30, 30], [70.4, 70],
  ])('a frame of %s ms shows %i ms', (ms, want) => {
    expect(frame_delay(ms)).toBe(want);
  });

  it.each([
    [40, 144], [0.05, 1], [NaN, 12], [Infinity, 12], [2, 24],
  ])('a %d s video gives %i frames', (d, n) => {
    const p = video_frame_plan(d);
    expect(p.count).toBe(n);
    expect(p.times[n - 1]).toBeCloseTo((n - 1) / 12);
  });

  it('holds at most 256 MiB of frames, scaling down to fit', () => {
    expect(frames_size(1000, 3000, 10, 520, 2048)).toEqual({ width: 520, height: 1560 });
    const s = frames_size(520, 2048, 240, 520, 2048);
    expect(s.width * s.height * 4 * 240).toBeLessThanOrEqual(MAX_FRAME_BYTES);
    expect(s.width).toBeGreaterThan(250);
  });

  it.each([
    [4000, 1000, 2048, 2048, 2048, 512],
    [100, 50, 2048, 2048, 100, 50],
    [10000, 1, 2048, 2048, 2048, 1],
  ])('fit_box %i × %i', (w, h, mw, mh, ww, wh) => {
    expect(fit_box(w, h, mw, mh)).toMatchObject({ width: ww, height: wh });
  });
});

describe('pixels', () => {
  it('samples every fourth pixel for transparency', () => {
    const p = solid(8, 1, [1, 2, 3, 255]);
    p[4 * 1 + 3] = 0;
    expect(has_transparency(p)).toBe(false);
    p[4 * 4 + 3] = 100;
    expect(has_transparency(p)).toBe(true);
  });

  it('measures colour distance on red, green and blue', () => {
    expect(colour_distance([0, 0, 0, 0], [3, 4, 0, 255])).toBe(5);
  });

  const picture = (rows: string[], colours: Record<string, [number, number, number, number]>) => {
    const h = rows.length, w = rows[0].length;
    const p = new Uint8ClampedArray(w * h * 4);
    rows.forEach((r, y) => [...r].forEach((c, x) => p.set(colours[c], (y * w + x) * 4)));
    return { p, w, h };
  };
  const shown = (cut: Uint8Array, w: number) => Array.from({ length: cut.length / w }, (_, y) => Array.from(cut.subarray(y * w, y * w + w), (v) => (v ? '#' : '.')).join(''));
  const C = { w: [255, 255, 255, 255], k: [0, 0, 0, 255], g: [235, 235, 235, 255], t: [200, 0, 0, 0] } as Record<string, [number, number, number, number]>;

  it.each([
    ['keeps exactly the shape on white', ['wwwww', 'wkkkw', 'wkwkw', 'wkkkw', 'wwwww'], ['.....', '.###.', '.###.', '.###.', '.....']],
    ['loses a subject part that touches the border in the background colour', ['wwwww', 'wkkkw', 'wkkkw', 'wwwww'], ['.....', '.###.', '.###.', '.....']],
    ['follows a gentle gradient and floods through transparency', ['wgt', 'gkt', 'ttt'], ['...', '.#.', '...']],
  ])('%s', (_, rows, want) => {
    const { p, w, h } = picture(rows, C);
    expect(shown(border_flood_cut(p, w, h), w)).toEqual(want);
  });

  it('stops at the drift limit however gentle the steps', () => {
    // A white frame round a ramp darker in steps of 15 (26 apart in RGB): each step is within the tolerance,
    // but the flood from the white border stops where the ramp has drifted past the limit from white.
    const w = 14, h = 4;
    const p = new Uint8ClampedArray(w * h * 4);
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        const v = y === 0 || y === h - 1 || x === w - 1 ? 255 : 255 - 15 * x;
        p.set([v, v, v, 255], (y * w + x) * 4);
      }
    }
    expect(shown(border_flood_cut(p, w, h, 32, 200), w)[1]).toBe('........#####.');
    expect(shown(border_flood_cut(p, w, h), w)[1]).toBe('....#########.');
  });
});

describe('webp_animation', () => {
  const chunk = (id: string, body: number[]) => {
    const out = [...id].map((c) => c.charCodeAt(0));
    const n = body.length;
    out.push(n & 255, (n >> 8) & 255, (n >> 16) & 255, n >>> 24, ...body);
    if (n & 1) out.push(0);
    return out;
  };
  const u24 = (v: number) => [v & 255, (v >> 8) & 255, (v >> 16) & 255];
  const file = (chunks: number[][]) => {
    const body = [...'WEBP'].map((c) => c.charCodeAt(0)).concat(...chunks);
    return new Uint8Array(chunk('RIFF', body));
  };

  it('lists frames with their place, size, delay, blend and disposal, and rebuilds each as a still', () => {
    const vp8 = chunk('VP8L', [0x2f, 1, 2, 3, 4]);
    const alph = chunk('ALPH', [0, 9]);
    const f = file([
      chunk('VP8X', [0x12, 0, 0, 0, ...u24(99), ...u24(49)]),
      chunk('ANIM', [0, 0, 0, 0, 0, 0]),
      chunk('ANMF', [...u24(5), ...u24(0), ...u24(9), ...u24(19), ...u24(70), 0b01, ...vp8]),
      chunk('ANMF', [...u24(0), ...u24(1), ...u24(99), ...u24(49), ...u24(0), 0b10, ...alph, ...vp8]),
    ]);
    const a = webp_animation(f)!;
    expect(a.width).toBe(100);
    expect(a.height).toBe(50);
    expect(a.frames.map(({ x, y, width, height, duration, blend, dispose, alpha }) => ({ x, y, width, height, duration, blend, dispose, alpha }))).toEqual([
      { x: 10, y: 0, width: 10, height: 20, duration: 70, blend: true, dispose: true, alpha: false },
      { x: 0, y: 2, width: 100, height: 50, duration: 0, blend: false, dispose: false, alpha: true },
    ]);
    const still = webp_frame_file(a.frames[1]);
    expect(String.fromCharCode(...still.subarray(0, 4), ...still.subarray(8, 16))).toBe('RIFFWEBPVP8X');
    expect(still[4] | (still[5] << 8)).toBe(still.length - 8);
  });

  it('answers null for a still WebP and for other files', () => {
    expect(webp_animation(file([chunk('VP8L', [0x2f, 0, 0, 0])]))).toBeNull();
    expect(webp_animation(new Uint8Array([1, 2, 3]))).toBeNull();
  });
});

describe('thumbnails', () => {
  it.each([
    [{ kind: 'image', bytes: 500_000 }, false],
    [{ kind: 'image', bytes: 700_000 }, true],
    [{ kind: 'gif', bytes: 10 }, true],
    [{ kind: 'video', bytes: 10, thumb: '/t.webp' }, false],
  ] as const)('%j needs one: %s', async (over, want) => {
    const { needs_thumbnail } = await import('../src/media/thumbnail');
    expect(needs_thumbnail(meme(over))).toBe(want);
  });

  it('is not tried again after a failure until the file changes', async () => {
    const { make_thumbnail, needs_thumbnail } = await import('../src/media/thumbnail');
    const m = meme({ kind: 'gif' });
    const bridge = { mediaUrl: () => { throw new Error('unreadable'); } } as unknown as Parameters<typeof make_thumbnail>[0];
    const warn = console.warn;
    console.warn = () => {};
    try {
      await make_thumbnail(bridge, m);
    } finally {
      console.warn = warn;
    }
    expect(needs_thumbnail(m)).toBe(false);
    expect(needs_thumbnail({ ...m, sha256: 'c'.repeat(64) })).toBe(true);
  });
});

// WebKitGTK can fire a video's first frame before the video knows its size: a still taken then
// would have no size and the video would be marked as failed (load_video waits for it).
describe('video_size_known', () => {
  const video = () => Object.assign(new EventTarget(), { videoWidth: 0, videoHeight: 0 });

  it('waits for a size change that gives the video a size', async () => {
    const { video_size_known } = await import('../src/media/surfaces');
    const v = video();
    let known = false;
    const wait = video_size_known(v as unknown as HTMLVideoElement, 5000).then(() => { known = true; });
    v.dispatchEvent(new Event('resize'));  // a change that still leaves it without a size
    await new Promise((r) => setTimeout(r, 10));
    expect(known).toBe(false);
    Object.assign(v, { videoWidth: 64, videoHeight: 48 });
    v.dispatchEvent(new Event('resize'));
    await wait;
    expect(known).toBe(true);
  });

  it('answers at once when the size is known, and gives up after its wait', async () => {
    const { video_size_known } = await import('../src/media/surfaces');
    await video_size_known(Object.assign(video(), { videoWidth: 2, videoHeight: 2 }) as unknown as HTMLVideoElement, 1e9);
    const started = Date.now();
    await video_size_known(video() as unknown as HTMLVideoElement, 20);
    expect(Date.now() - started).toBeGreaterThanOrEqual(15);
  });
});
