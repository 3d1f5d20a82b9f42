// The Studio tools' benchmark bodies, bundled as they ship and run in Chromium by studio_tools.mjs.
import { encode_gif } from '../src/studio/tools/gif/encode';
import { assemble_gif_frames, release_assembled } from '../src/studio/tools/gif/assemble';
import type { VideoClip } from '../src/studio/tools/gif/clips';
import { default_template, draw_words_layout, finish_gif, layout_words, load_video, make_surface, new_gif_encoder, pixel_context, seek_video, write_gif_frame, write_gif_pixels } from '../src/studio/tools/shared/media_ops';
import { stamp_disc } from '../src/studio/pixels/cut_planes';
import { draw_cut_view } from '../src/studio/tools/sticker/cut_view';
import { make_command_bridge } from '../src/bridge/command_bridge';
import { LoopbackTransport, type BootConfig } from '../src/bridge/loopback_transport';
import { steal_quickly } from '../src/studio/tools/shared/quickly';

function frames(n: number, w: number, h: number) {
  const out = [];
  for (let f = 0; f < n; f++) {
    const s = make_surface(w, h);
    const ctx = pixel_context(s);
    const g = ctx.createLinearGradient(0, 0, w, h);
    g.addColorStop(0, `hsl(${(f * 3) % 360} 70% 50%)`);
    g.addColorStop(1, `hsl(${(f * 3 + 120) % 360} 70% 40%)`);
    ctx.fillStyle = g;
    ctx.fillRect(0, 0, w, h);
    ctx.fillStyle = '#fff';
    ctx.fillRect((f * 5) % w, h / 3, 60, 60);
    out.push(s);
  }
  return out;
}

const ROUNDS = 7;

/** Rounds of the baseline and the measured work, alternating, each its own time (ms). */
async function alternate(rounds: number, bare: () => Promise<number>, ours: () => Promise<number>) {
  const b: number[] = [], o: number[] = [];
  for (let i = 0; i < rounds; i++) { b.push(await bare()); o.push(await ours()); }
  return { bare: b, ours: o };
}

async function gif_bench() {
  const W = 400, H = 400, N = 120;
  const fs = frames(N, W, H);
  const delays = fs.map(() => 50);
  const t = default_template();
  const words = { [t.layers[0].id]: 'WHEN THE BENCHMARK', [t.layers[1].id]: 'FINALLY RUNS' };
  const layout = layout_words(t, words, W, H);
  // The baseline: the finished frames' pixels (the words already drawn on them, as the GIF shows
  // them, in memory) quantised and written: the same pixels through the same writer, nothing
  // drawn or read back.
  const finished = fs.map((f) => {
    const s = make_surface(W, H);
    draw_words_layout(s, layout, f, '#000000');
    return pixel_context(s).getImageData(0, 0, W, H).data;
  });
  const bare = async () => {
    const t0 = performance.now();
    const enc = new_gif_encoder();
    for (const px of finished) write_gif_pixels(enc, px, W, H, 50, false);
    finish_gif(enc);
    return performance.now() - t0;
  };
  const ours = async () => {
    const t0 = performance.now();
    await encode_gif({ width: W, height: H, frames: fs, delays, truncated: false }, layout, 'forward');
    return performance.now() - t0;
  };
  await bare(); await ours();
  return { frames: N, ...(await alternate(ROUNDS, bare, ours)) };
}

async function video_bench(url: string) {
  const fps = 12, start = 0, end = 3;
  const n = Math.floor((end - start) * fps);
  const s = make_surface(400, 226);
  const ctx = pixel_context(s);
  // The bare loop: a video element of its own, loaded, sought frame by frame and drawn onto a
  // surface of the output size (the frames kept, as an assembly keeps them).
  const bare = async () => {
    const t0 = performance.now();
    const v = await load_video(url);
    const kept = [];
    for (let p = 0; p < n; p++) {
      await seek_video(v, start + p / fps);
      const f = make_surface(400, 226);
      pixel_context(f).drawImage(v, 0, 0, 400, 226);
      kept.push(f);
    }
    v.removeAttribute('src'); v.load();
    for (const f of kept) { f.width = 0; f.height = 0; }
    return (performance.now() - t0) / n;
  };
  void ctx;
  const probe = await load_video(url);
  const clip = { kind: 'video', id: 'b', name: 'b', url, video: probe, width: probe.videoWidth, height: probe.videoHeight, duration: probe.duration, start, end } as VideoClip;
  const ours = async () => {
    const t0 = performance.now();
    const r = await assemble_gif_frames([clip], { shape: 'original', fit: 'fill', speed: 1, fps, width: 400 }, () => {}, () => false);
    const per = (performance.now() - t0) / (r?.frames.length ?? 1);
    if (r) release_assembled(r);
    return per;
  };
  await bare(); await ours();
  return { frames: n, ...(await alternate(ROUNDS, bare, ours)) };
}

function brush_bench() {
  const W = 2048, H = 2048;
  const cut = new Uint8Array(W * H).fill(255);
  const edits = new Uint8Array(W * H);
  const px = new Uint8ClampedArray(W * H * 4).fill(200);
  const c = document.createElement('canvas');
  c.width = W; c.height = H;
  const ctx = c.getContext('2d')!;
  const full = new ImageData(px, W, H);
  const times: number[] = [], base: number[] = [];
  for (let i = 0; i < 40; i++) {
    const t0 = performance.now();
    ctx.putImageData(full, 0, 0);
    base.push(performance.now() - t0);
    const t1 = performance.now();
    const r = stamp_disc(edits, W, H, 200 + i * 30, 1000, 22, 2);
    draw_cut_view(ctx, px, cut, edits, W, H, r);
    times.push(performance.now() - t1);
  }
  const q = (a: number[], p: number) => [...a].sort((x, y) => x - y)[Math.floor(p * (a.length - 1))];
  return { median: q(times, 0.5), p95: q(times, 0.95), base: q(base, 0.5) };
}

/** steal_quickly on a 100-frame GIF with a caption, against the time spent inside its core calls. */
async function steal_bench(boot: BootConfig) {
  const bridge = make_command_bridge(new LoopbackTransport({ ...boot, window: 'main' }));
  const W = 320, H = 240;
  const enc = new_gif_encoder();
  const s = make_surface(W, H);
  const ctx = pixel_context(s);
  for (let f = 0; f < 100; f++) {
    ctx.fillStyle = '#3a6ea5'; ctx.fillRect(0, 0, W, H);
    ctx.fillStyle = '#704214'; ctx.fillRect(60 + f, 90, 80, 80);
    ctx.font = 'bold 34px sans-serif'; ctx.textAlign = 'center'; ctx.lineWidth = 5; ctx.strokeStyle = '#000'; ctx.fillStyle = '#fff';
    ctx.strokeText('WHEN IT MOVES', W / 2, 44); ctx.fillText('WHEN IT MOVES', W / 2, 44);
    write_gif_frame(enc, s, 60, false);
  }
  const meme = await bridge.ingestBytes(finish_gif(enc), { title: 'Bench GIF', distinct: true });
  let core = 0;
  const timed = <A extends unknown[], R>(f: (...a: A) => Promise<R>) => async (...a: A): Promise<R> => {
    const t0 = performance.now();
    try { return await f(...a); } finally { core += performance.now() - t0; }
  };
  const b = { ...bridge, readMedia: timed(bridge.readMedia), stealDetect: timed(bridge.stealDetect), stealClean: timed(bridge.stealClean), updateMeme: timed(bridge.updateMeme), ingestBytes: timed(bridge.ingestBytes) };
  const t0 = performance.now();
  const r = await steal_quickly(b, meme, null, null);
  return { total: performance.now() - t0, core, kind: r.kind };
}

(window as unknown as { bench: unknown }).bench = { gif_bench, video_bench, brush_bench, steal_bench };
