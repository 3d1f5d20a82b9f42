import { describe, expect, it } from 'vitest';
import { overlay_frame } from '../src/media/templates/words_layout';
import { close_up_window, is_link, opening_stretch, parse_time, site_name, stretch_ok, typed_end, typed_start } from '../src/studio/tools/shared/clipper/clip_math';
import { estimate_samples, gif_output_size, loop_order, size_line, size_text, time_text, video_frame_count, frames_clip_delay, video_frame_time } from '../src/studio/tools/shared/gif_math';
import { move_handle, move_range, press_bar } from '../src/studio/tools/shared/trim_math';
import { frames_to_look_at, group_place, group_regions, is_corner_mark, merge_frame_regions, required_hits, type DetectedRegion } from '../src/studio/pixels/regions';
import { lettering_from_measures, measure_region, outline_width, snap_colour, type Pixels, type RegionMeasure } from '../src/studio/pixels/lettering';
import { block_spec } from '../src/studio/pixels/template_specs';
import { apply_edits, bleed_colours, box_blur, cap_frames, clean_cut, fill_lasso, has_some_transparency, kept_box, smooth_over_time, tighten_cut } from '../src/studio/pixels/cut_planes';

describe('GIF maker numbers', () => {
  it.each<[Parameters<typeof gif_output_size>, { width: number; height: number }]>([
    [['square', 400, null], { width: 400, height: 400 }],
    [['wide', 400, null], { width: 400, height: 226 }],
    [['portrait', 320, null], { width: 320, height: 400 }],
    [['original', 400, null], { width: 400, height: 400 }],
    [['original', 400, { width: 640, height: 360 }], { width: 400, height: 226 }],
    // a very tall first clip stays inside width × 2048
    [['original', 520, { width: 20, height: 2000 }], { width: 20, height: 2048 }],
  ])('output size %j', (args, want) => expect(gif_output_size(...args)).toEqual(want));

  it('frame counts and times', () => {
    expect(video_frame_count(0, 10, 1, 20)).toBe(200);
    expect(video_frame_count(0, 10, 0.5, 20)).toBe(400);
    expect(video_frame_count(1, 1.01, 1, 8)).toBe(1);
    expect(video_frame_time(2, 3, 100, 1, 12)).toBe(3);
    expect(frames_clip_delay(0, 1, 1200, 3)).toBe(1200);
    expect(frames_clip_delay(0, 5, 1200, 1)).toBe(100);
    expect(frames_clip_delay(30, 5, 1200, 2)).toBe(20);
  });

  it.each<[number, Parameters<typeof loop_order>[1], number[]]>([
    [4, 'forward', [0, 1, 2, 3]],
    [4, 'reverse', [3, 2, 1, 0]],
    [10, 'boomerang', [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 8, 7, 6, 5, 4, 3, 2, 1]],
    [2, 'boomerang', [0, 1]],
  ])('loop order of %i %s', (n, loop, want) => expect(loop_order(n, loop)).toEqual(want));

  it('size estimate samples are distinct', () => {
    expect(estimate_samples([0, 1, 2, 3, 4, 5, 6, 7])).toEqual([0, 2, 4, 6]);
    expect(estimate_samples([0])).toEqual([0]);
  });

  it('texts', () => {
    expect(size_text(1_234_567)).toBe('1.2 MB');
    expect(size_text(400)).toBe('1 KB');
    expect(size_text(45_600)).toBe('46 KB');
    expect(time_text(5)).toBe('0:05.0');
    expect(time_text(95.04)).toBe('1:35.0');
    expect(time_text(59.97)).toBe('1:00.0');
    expect(size_line({ width: 400, height: 400, delays: Array(240).fill(50), loop: 'forward', estimate: 9_000_000, truncated: true }))
      .toBe('400×400 · 240 frames · 12.0s · about 9.0 MB — big for chat; try Small, fewer fps, or a shorter trim. Capped at 240 frames: trim it, or lower the frame rate.');
  });
});

describe('trim track', () => {
  const D = 10;
  it('press moves the nearer handle', () => {
    expect(press_bar({ start: 2, end: 6 }, 1, D)).toEqual({ trim: { start: 1, end: 6 }, handle: 'start' });
    expect(press_bar({ start: 2, end: 6 }, 9, D)).toEqual({ trim: { start: 2, end: 9 }, handle: 'end' });
  });
  it('keeps 0.2 s and the longest span', () => {
    expect(move_handle({ start: 2, end: 6 }, 'start', 7, D).start).toBeCloseTo(5.8);
    expect(move_handle({ start: 2, end: 6 }, 'end', 1, D).end).toBeCloseTo(2.2);
    expect(move_handle({ start: 40, end: 50 }, 'start', 5, 100, 30)).toEqual({ start: 5, end: 35 });
    expect(move_handle({ start: 40, end: 50 }, 'end', 90, 100, 30)).toEqual({ start: 60, end: 90 });
  });
  it('range drags stay inside', () => {
    expect(move_range({ start: 2, end: 6 }, 10, D)).toEqual({ start: 6, end: 10 });
    expect(move_range({ start: 2, end: 6 }, -5, D)).toEqual({ start: 0, end: 4 });
  });
});

describe('link clipper', () => {
  it.each<[string, number | null]>([
    ['12', 12], ['1.5', 1.5], ['.5', 0.5], ['1:02:03', 3723], ['0:05.5', 5.5], ['1m30s', 90], ['2m', 120], ['1h', 3600], ['3.5s', 3.5],
    ['', null], ['abc', null], ['1e3', null], ['Infinity', null], ['0x10', null], ['1:', null], ['1::2', null], ['-3', null],
  ])('parse_time(%j)', (text, want) => expect(parse_time(text)).toBe(want));

  it('links', () => {
    expect(is_link('  HTTPS://example.com/v?x=1 ')).toBe(true);
    expect(is_link('http://a b')).toBe(false);
    expect(is_link('ftp://x')).toBe(false);
  });

  it.each<[number | null, number | null, { start: number; end: number }]>([
    [100, 95, { start: 95, end: 100 }],
    [96, 95, { start: 95, end: 96 }],
    [null, 95, { start: 95, end: 100 }],
    [0, 95, { start: 95, end: 100 }],
    [-1, null, { start: 0, end: 5 }],
    [3, null, { start: 0, end: 3 }],
  ])('opening stretch of a %s s video starting at %s', (d, s, want) => expect(opening_stretch(d, s)).toEqual(want));

  it('typed times clamp', () => {
    const s = typed_start(120, 5, 60);
    expect(s.start).toBeCloseTo(59.8);
    expect(s.end).toBe(60);
    expect(typed_end(100, 10, 60)).toEqual({ start: 10, end: 60 });
    expect(typed_end(3, 10, null).end).toBeCloseTo(10.2);
    expect(stretch_ok(0, 45)).toBe(false);
    expect(stretch_ok(0, 30)).toBe(true);
    expect(close_up_window(200, 210, 600)).toEqual({ lo: 170, hi: 240 });
  });
});

const region = (o: Partial<DetectedRegion>): DetectedRegion => ({ x0: 0, y0: 0, x1: 100, y1: 20, angle: 0, length: 100, thickness: 20, score: 1, light: true, flat: false, ...o });

describe('finding words', () => {
  it('frames looked at and hits needed', () => {
    expect(frames_to_look_at(100)).toEqual([0, 25, 50, 74, 99]);
    expect(frames_to_look_at(1)).toEqual([0]);
    expect(frames_to_look_at(2)).toEqual([0, 1]);
    expect(required_hits(5)).toBe(3);
    expect(required_hits(2)).toBe(2);
  });

  it('merges regions seen on enough frames, in reading order', () => {
    const top = region({ x0: 10, y0: 10, x1: 200, y1: 40 });
    const bottom = region({ x0: 20, y0: 300, x1: 210, y1: 330 });
    const flicker = region({ x0: 300, y0: 150, x1: 400, y1: 180 });
    const tiny = region({ x0: 5, y0: 5, x1: 9, y1: 9, thickness: 4 });
    const found = merge_frame_regions([[bottom, top, flicker], [top, { ...bottom, x1: 215 }], [top, bottom, tiny], [top, bottom], [top]]);
    expect(found.map((r) => [r.id, r.y0, r.x1, r.remove])).toEqual([[0, 10, 200, true], [1, 300, 215, true]]);
  });

  it('corner marks', () => {
    expect(is_corner_mark({ x0: 900, y0: 975, x1: 990, y1: 995 }, 1000, 1000)).toBe(true);
    expect(is_corner_mark({ x0: 400, y0: 975, x1: 600, y1: 995 }, 1000, 1000)).toBe(false);
    expect(is_corner_mark({ x0: 900, y0: 900, x1: 990, y1: 995 }, 1000, 1000)).toBe(false);
  });

  it('groups lines of one caption but not of very different thickness', () => {
    const a = region({ x0: 100, y0: 10, x1: 500, y1: 50, thickness: 40 });
    const b = region({ x0: 120, y0: 60, x1: 480, y1: 100, thickness: 40 });
    const thin = region({ x0: 120, y0: 105, x1: 480, y1: 120, thickness: 15 });
    expect(group_regions([b, a, thin]).map((g) => g.length)).toEqual([2, 1]);
  });

  it('places, hints and alignment', () => {
    const W = 1000, H = 1000;
    const top = group_place([region({ x0: 100, y0: 20, x1: 900, y1: 80, thickness: 60, length: 800 })], W, H);
    expect([top.hint, top.valign, top.y, top.align]).toEqual(['Top text', 'top', 0.02, 'center']);
    expect(top.w).toBeCloseTo(0.896);
    const left = group_place([region({ x0: 20, y0: 480, x1: 200, y1: 520 })], W, H);
    expect([left.hint, left.valign]).toEqual(['Left', 'middle']);
    const br = group_place([region({ x0: 700, y0: 900, x1: 950, y1: 960 })], W, H);
    expect([br.hint, br.valign, br.y]).toEqual(['Bottom right', 'bottom', 0.96]);
    const ragged = group_place([region({ x0: 100, x1: 600, y0: 400 }), region({ x0: 102, x1: 300, y0: 430, y1: 450 }), region({ x0: 101, x1: 800, y0: 460, y1: 480 })], W, H);
    expect(ragged.align).toBe('left');
  });
});

/** A picture of `w` × `h` filled with `bg`, with `draw` painting RGB into it. */
function picture(w: number, h: number, bg: [number, number, number], draw?: (x: number, y: number) => [number, number, number] | null): Pixels {
  const data = new Uint8ClampedArray(w * h * 4);
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) {
    const c = draw?.(x, y) ?? bg;
    data.set([c[0], c[1], c[2], 255], (y * w + x) * 4);
  }
  return { data, width: w, height: h };
}

describe('lettering', () => {
  // Five white capital blocks (24 px tall, 8 px strokes) with a 3 px black outline on grey.
  const W = 200, H = 60;
  const inLetter = (x: number, y: number, grow: number) => {
    if (y < 18 - grow || y >= 42 + grow) return false;
    for (let k = 0; k < 5; k++) {
      const x0 = 20 + k * 32;
      if (x >= x0 - grow && x < x0 + 16 + grow) {
        const inner = x >= x0 + 6 - (grow ? -grow : 0) && x < x0 + 10 + (grow ? -grow : 0) && y >= 24 && y < 36;
        return grow ? true : !inner || true;
      }
    }
    return false;
  };
  const before = picture(W, H, [120, 120, 120], (x, y) => (inLetter(x, y, 0) ? [255, 255, 255] : inLetter(x, y, 3) ? [0, 0, 0] : null));
  const after = picture(W, H, [120, 120, 120]);

  it('reads fill, outline and its depth from a drawn caption', () => {
    const m = measure_region(before, after, { x0: 17, y0: 15, x1: 183, y1: 45, angle: 0 })!;
    expect(m).not.toBeNull();
    expect(m.fill).toEqual([255, 255, 255]);
    expect(m.edge).toEqual([0, 0, 0]);
    expect(m.edgeDepth).toBeGreaterThanOrEqual(2);
    expect(m.edgeDepth).toBeLessThanOrEqual(4);
    expect(m.core).toBeGreaterThanOrEqual(22);
  });

  it('gives no measure for a region without ink or too small', () => {
    expect(measure_region(after, after, { x0: 10, y0: 10, x1: 100, y1: 40 })).toBeNull();
    expect(measure_region(before, after, { x0: 0, y0: 0, x1: 3, y1: 3 })).toBeNull();
  });

  it.each<[string, number[], string]>([
    ['white', [250, 252, 248], '#ffffff'], ['black', [20, 30, 10], '#000000'], ['red', [220, 30, 30], '#dc1e1e'], ['grey', [128, 128, 128], '#808080'],
  ])('snaps %s', (_l, c, want) => expect(snap_colour(c as [number, number, number])).toBe(want));

  it('outline widths at the 512 reference', () => {
    expect(outline_width(3, 1024)).toBe(2);
    expect(outline_width(40, 1024)).toBe(12);
    expect(outline_width(0, 1024)).toBe(1);
  });

  const measure = (o: Partial<RegionMeasure>): RegionMeasure => ({ fill: [255, 255, 255], edge: [0, 0, 0], edgeDepth: 4, core: 40, ...o });
  it('faces', () => {
    expect(lettering_from_measures([measure({}), measure({}), measure({ edge: null })], 1000)!.face).toBe('impact');
    const plain = lettering_from_measures([measure({ edge: null }), measure({ edge: null })], 1000)!;
    expect([plain.face, plain.outline]).toEqual(['bold', null]);
    expect(lettering_from_measures([measure({ weight: 0.3, density: 0.8, pitch: 0.5, caps: true })], 1000)!.face).toBe('impact');
    expect(lettering_from_measures([measure({ weight: 0.17, density: 0.3, pitch: 0.8, caps: true })], 1000)!.face).toBe('bold');
    expect(lettering_from_measures([measure({ weight: 0.17, density: 0.3, pitch: 0.8, caps: false })], 1000)!.face).toBe('regular');
    expect(lettering_from_measures([], 1000)).toBeNull();
  });
  it('size from the letter height', () => {
    const l = lettering_from_measures([measure({ core: 79 })], 1000)!;
    expect(l.uppercase).toBe(true);
    expect(l.size).toBeCloseTo(0.1);
    expect(lettering_from_measures([measure({ core: 1 })], 1000)!.size).toBe(0.025);
  });

  it('blocks without an estimate follow the detector', () => {
    const g = group_place([region({ x0: 100, y0: 20, x1: 900, y1: 80, thickness: 50 })], 1000, 1000);
    expect(block_spec(g, 1000, null).style).toBe('classic');
    const dark = block_spec({ ...g, light: false }, 1000, null);
    expect(dark.style).toBe('plain');
    expect(dark.overrides.color).toBe('#000000');
    expect(dark.overrides.effects).toEqual([{ kind: 'outline', width: 3, color: '#ffffff' }]);
    expect(block_spec({ ...g, light: false, flat: true }, 1000, null).overrides.effects).toEqual([]);
    const bold = block_spec(g, 1000, { face: 'bold', uppercase: false, size: 0.05, color: '#112233', outline: null });
    expect([bold.style, bold.overrides.weight, bold.overrides.font]).toEqual(['plain', 700, 'Arial, Helvetica, sans-serif']);
  });
});

describe('sticker planes', () => {
  it('caps frames keeping the full length', () => {
    const frames = Array.from({ length: 100 }, (_, i) => ({ data: new Uint8ClampedArray(4), delay: 40, i }));
    const capped = cap_frames(frames);
    expect(capped.length).toBe(48);
    expect(capped.reduce((s, f) => s + f.delay, 0)).toBe(4000);
    expect(capped[1].i).toBe(2);
    expect(cap_frames(frames.slice(0, 10))).toHaveLength(10);
  });

  it('own transparency', () => {
    const px = new Uint8ClampedArray(100 * 4).fill(255);
    expect(has_some_transparency(px)).toBe(false);
    px[3] = px[7] = px[11] = 0;
    expect(has_some_transparency(px)).toBe(true);
  });

  it('smooths over time by the median of neighbours', () => {
    const [a, b, c] = smooth_over_time([new Uint8Array([0]), new Uint8Array([255]), new Uint8Array([0])]);
    expect([a[0], b[0], c[0]]).toEqual([0, 0, 0]);
  });

  it('drops a speck and fills a hole', () => {
    const w = 100, h = 100;
    const plane = new Uint8Array(w * h);
    for (let y = 20; y < 80; y++) for (let x = 20; x < 80; x++) plane[y * w + x] = 255;
    for (let y = 45; y < 48; y++) for (let x = 45; x < 48; x++) plane[y * w + x] = 0; // hole of 9 px (0.09 %)
    for (let y = 2; y < 5; y++) for (let x = 90; x < 93; x++) plane[y * w + x] = 255; // speck of 9 px
    const out = clean_cut(plane, w, h);
    expect(out[46 * w + 46]).toBe(255);
    expect(out[3 * w + 91]).toBe(0);
    expect(out[50 * w + 50]).toBe(255);
  });

  it('tightens a rough cut to the real edge', () => {
    const w = 40, h = 40;
    const px = picture(w, h, [255, 255, 255], (x, y) => (x >= 15 && x < 25 && y >= 15 && y < 25 ? [200, 0, 0] : null)).data;
    const rough = new Uint8Array(w * h);
    for (let y = 5; y < 35; y++) for (let x = 5; x < 35; x++) rough[y * w + x] = 255;
    const t = tighten_cut(px, rough, w, h);
    expect(t[10 * w + 10]).toBe(0);
    expect(t[20 * w + 20]).toBe(255);
    expect(kept_box([t], w, h)).toEqual({ x: 15, y: 15, w: 10, h: 10 });
  });

  it('lasso fills pixel centres even-odd', () => {
    const plane = new Uint8Array(10 * 10);
    fill_lasso(plane, 10, 10, [{ x: 2, y: 2 }, { x: 6, y: 2 }, { x: 6, y: 6 }, { x: 2, y: 6 }], 1);
    expect(plane.reduce((s, v) => s + v, 0)).toBe(16);
    expect(plane[2 * 10 + 2]).toBe(1);
    expect(plane[6 * 10 + 6]).toBe(0);
  });

  it('edits over the cut', () => {
    expect(Array.from(apply_edits(new Uint8Array([100, 100, 100]), new Uint8Array([0, 1, 2])))).toEqual([100, 255, 0]);
    expect(kept_box([new Uint8Array(4)], 2, 2)).toBeNull();
  });

  it('bleeds the subject colour into soft edges', () => {
    const px = new Uint8ClampedArray([10, 20, 30, 255, 200, 200, 200, 255, 200, 200, 200, 255]);
    const out = bleed_colours(px, new Uint8Array([255, 128, 0]), 3, 1);
    expect(Array.from(out.slice(4, 8))).toEqual([10, 20, 30, 255]);
    expect(Array.from(out.slice(8, 12))).toEqual([200, 200, 200, 255]);
  });

  it('box blur radius equals softness', () => {
    const p = new Uint8Array([0, 0, 255, 0, 0]);
    expect(Array.from(box_blur(p, 5, 1, 0))).toEqual([0, 0, 255, 0, 0]);
    expect(Array.from(box_blur(p, 5, 1, 1))).toEqual([0, 85, 85, 85, 0]);
  });
});

describe('texts people read', () => {
  it.each([
    ['https://www.youtube.com/watch?v=x', 'youtube', 'YouTube'],
    ['https://youtu.be/x', 'youtube', 'YouTube'],
    ['https://clips.twitch.tv/abc', 'twitch:clips', 'Twitch'],
    ['https://old.reddit.com/r/a/comments/b', 'Reddit', 'Reddit'],
    ['https://x.com/a/status/1', 'twitter', 'X'],
    ['https://www.example.org/v.mp4', 'generic', 'example.org'],
    ['not a link', 'generic', 'generic'],
  ])('%s on %s is shown as %s', (link, extractor, want) => expect(site_name(link, extractor)).toBe(want));
  it('one frame is a frame', () => {
    expect(size_line({ width: 20, height: 2048, delays: [1200], loop: 'forward', estimate: 5000, truncated: false })).toBe('20×2048 · 1 frame · 1.2s · about 5 KB');
  });
});

describe('words laid over a frame in its pixels', () => {
  // A 2 × 2 picture: a caption row over a one-row frame; the overlay's bar is opaque, its word
  // pixel half see-through.
  const overlay = {
    width: 2, height: 2, captionHeight: 1,
    rgba: new Uint8ClampedArray([10, 20, 30, 255, 10, 20, 30, 255, 0, 0, 0, 0, 255, 255, 255, 128]),
    touched: new Uint32Array([0, 1, 3]),
  };
  it('keeps the bar, lays the words over the frame, and puts a see-through frame on black', () => {
    const frame = new Uint8ClampedArray([100, 100, 100, 255, 0, 0, 200, 0]);
    const out = Array.from(overlay_frame(overlay, frame));
    expect(out.slice(0, 8)).toEqual([10, 20, 30, 255, 10, 20, 30, 255]);
    expect(out.slice(8, 12)).toEqual([100, 100, 100, 255]);
    // The frame's see-through pixel is black, then half white over it.
    expect(out.slice(12, 16)).toEqual([128, 128, 128, 255]);
  });
});
