// Benchmarks of words on media, run in a real browser by bench/words.mjs: words on a 100-frame
// 480×270 GIF against a bare decode and encode of it (with ImageDecoder and with the bundled
// decoder), and the preview's redraw per keystroke against laying out every place afresh.
import { GIFEncoder, applyPalette, quantize } from 'gifenc';
import { open_animation, frame_delay } from '../../src/media/frames/animated_source';
import { finish_gif, new_gif_encoder, write_gif_frame } from '../../src/media/frames/gif_writer';
import { make_surface, context_2d } from '../../src/media/surfaces';
import { has_image_decoder } from '../../src/media/features';
import { words_on_animation } from '../../src/media/templates/render_words';
import { clear_layout_cache, draw_words_layout, layout_size, layout_words } from '../../src/media/templates/words_layout';
import { default_template } from '../../src/media/templates/template';
import { wait_for_fonts } from '../../src/media/templates/fonts';

function test_gif(w: number, h: number, n: number): ArrayBuffer {
  const enc = GIFEncoder();
  for (let f = 0; f < n; f++) {
    const rgba = new Uint8Array(w * h * 4);
    for (let i = 0; i < w * h; i++) {
      const x = i % w, y = (i / w) | 0;
      rgba[i * 4] = (x + f * 5) & 255; rgba[i * 4 + 1] = (y * 2) & 255; rgba[i * 4 + 2] = ((x ^ y) + f) & 255; rgba[i * 4 + 3] = 255;
    }
    const palette = quantize(rgba, 256);
    enc.writeFrame(applyPalette(rgba, palette), w, h, { palette, delay: 40 });
  }
  enc.finish();
  return enc.bytes().slice().buffer;
}

async function bare(bytes: ArrayBuffer, useID: boolean): Promise<void> {
  const src = (await open_animation(bytes, 'image/gif', useID))!;
  const s = make_surface(src.width, src.height);
  const ctx = context_2d(s);
  const enc = new_gif_encoder();
  for (let i = 0; i < src.count; i++) {
    const f = await src.frame(i);
    ctx.fillStyle = '#ffffff';
    ctx.fillRect(0, 0, s.width, s.height);
    ctx.drawImage(f.image, 0, 0, s.width, s.height);
    f.release();
    write_gif_frame(enc, s, frame_delay(f.delayMs), false);
  }
  finish_gif(enc);
  src.close();
}

const time = async (f: () => Promise<unknown>) => {
  const t0 = performance.now();
  await f();
  return performance.now() - t0;
};
const median = (a: number[]) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];
const p95 = (a: number[]) => [...a].sort((x, y) => x - y)[Math.min(a.length - 1, Math.floor(a.length * 0.95))];

async function run() {
  await wait_for_fonts();
  const out: Record<string, unknown> = {};
  const bytes = test_gif(480, 270, 100);
  console.log('bench: test GIF made');
  const t = default_template();
  const words = { [t.layers[0].id]: 'WHEN THE BENCHMARK', [t.layers[1].id]: 'FINISHES UNDER BUDGET' };
  for (const useID of has_image_decoder() ? [true, false] : [false]) {
    const name = useID ? 'ImageDecoder' : 'fallback';
    // Alternating runs, the best of three each: the machine may be busy with other work.
    let base = Infinity, withWords = Infinity;
    for (let rep = 0; rep < 3; rep++) {
      base = Math.min(base, await time(() => bare(bytes, useID)));
      withWords = Math.min(withWords, await time(() => words_on_animation(bytes, 'image/gif', t, words, undefined, useID)));
    }
    console.log(`bench: ${name} done`);
    out[name] = { bareMs: Math.round(base), wordsMs: Math.round(withWords), ratio: +(withWords / base).toFixed(2) };
  }

  // Preview: 900 px shown at pixel ratio 2, typing in one of two places.
  const W = 1800, H = 1012;
  const still = make_surface(W, H);
  const sctx = context_2d(still);
  sctx.fillStyle = '#4477aa';
  sctx.fillRect(0, 0, W, H);
  const preview = document.createElement('canvas');
  const draw = (w: Record<string, string>, fresh: boolean) => {
    if (fresh) clear_layout_cache();
    const l = layout_words(t, w, W, H);
    const size = layout_size(l);
    preview.width = size.width;
    preview.height = size.height;
    draw_words_layout(preview, l, still, null);
    context_2d(preview).getImageData(0, 0, 1, 1);
  };
  const typed = 'ONE DOES NOT SIMPLY TYPE A MEME';
  const per = (fresh: boolean) => {
    const times: number[] = [];
    for (let i = 1; i <= typed.length; i++) {
      const w = { [t.layers[0].id]: 'TOP TEXT STAYS THE SAME', [t.layers[1].id]: typed.slice(0, i) };
      const t0 = performance.now();
      draw(w, fresh);
      times.push(performance.now() - t0);
    }
    return times;
  };
  per(false);
  const edited = per(false), afresh = per(true);
  out.preview = {
    medianMs: +median(edited).toFixed(2), p95Ms: +p95(edited).toFixed(2),
    afreshMedianMs: +median(afresh).toFixed(2), ratio: +(median(edited) / median(afresh)).toFixed(2),
  };
  return out;
}

(window as unknown as { benchResult: Promise<unknown> }).benchResult = run();
