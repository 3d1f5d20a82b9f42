// Words on media in WebKitGTK (the engine of the application's windows) under Xvfb, driven
// through WebKitWebDriver: WebKitGTK has no ImageDecoder, so GIF, APNG and animated WebP go
// through the bundled decoders; a JPEG render stays JPEG, an MP4 meme renders, and Anton drawn
// on an off-screen surface measures as Anton.
// Usage: node e2e/words_webkit.mjs [server-binary] (or QUIPSTACK_TEST_SERVER). Exit 77 = skipped.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import path from 'node:path';
import { parseGIF } from 'gifuct-js';
import { gif } from './fixtures.mjs';
import { sleep, webkit_run, webkit_session } from './harness.mjs';

const run = webkit_run({ dist: 'dist-words-webkit', tools: ['/usr/bin/ffmpeg'] });
const { artefacts, check } = run;

const media = path.join(artefacts, 'words-webkit-media');
mkdirSync(media, { recursive: true });
/** A file made by ffmpeg from its test pattern. */
const make = (name, args) => {
  const out = path.join(media, name);
  execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=96x64:rate=10', ...args, out]);
  return readFileSync(out);
};

const server = await run.start_server();
const work = path.join(path.dirname(server.data), 'runtime', 'quipstack');
const work_files = () => {
  const out = new Set();
  const walk = (d) => { for (const e of readdirSync(d)) { const p = path.join(d, e); if (statSync(p).isDirectory()) walk(p); else out.add(p); } };
  if (existsSync(work)) walk(work);
  return out;
};

let browser = null;
const frames_of = (file) => parseGIF(new Uint8Array(readFileSync(file)).buffer).frames.filter((f) => 'image' in f).length;
await run.finish('words in WebKitGTK', async () => {
  const one = (r) => (Array.isArray(r) ? r[0] : r);
  const cases = [
    { name: 'wave.gif', bytes: gif(64, 48, 4), frames: 4 },
    { name: 'pattern.png', bytes: make('pattern.png', ['-t', '0.5', '-plays', '0', '-f', 'apng']), frames: 5 },
    { name: 'pattern.webp', bytes: make('pattern.webp', ['-t', '0.5', '-c:v', 'libwebp_anim', '-loop', '0']), frames: 5 },
    { name: 'clip.mp4', bytes: make('clip.mp4', ['-t', '1', '-c:v', 'libx264', '-pix_fmt', 'yuv420p']), frames: 12 },
  ];
  let jpeg = null;
  await check('the library gets a GIF, an APNG, an animated WebP, a JPEG and an MP4', async () => {
    for (const c of cases) c.id = one(await server.callRaw('ingest_bytes', c.bytes, { 'x-name': c.name })).id;
    jpeg = one(await server.callRaw('ingest_bytes', make('still.jpg', ['-frames:v', '1']), { 'x-name': 'still.jpg' }));
  });

  await check('WebKitWebDriver starts a MiniBrowser session', async () => {
    browser = await webkit_session();
    await browser.open(server);
    await browser.until('the cards', async () => (await browser.js('return document.querySelectorAll(".card").length')) === 5);
  });
  const { session, wd, js, until } = browser;

  await check('Anton on an off-screen surface measures as Anton', async () => {
    const widths = await wd('POST', `/session/${session}/execute/async`, {
      script: `const done = arguments[arguments.length - 1];
        document.fonts.load('400 40px Anton').then(() => document.fonts.ready).then(() => {
          const m = (ctx, f) => { ctx.font = f; return ctx.measureText('WHEN THE MEME HITS').width; };
          const off = typeof OffscreenCanvas === 'function' ? new OffscreenCanvas(4, 4).getContext('2d') : null;
          const page = document.createElement('canvas').getContext('2d');
          done({ off: off && m(off, '400 40px Anton'), page: m(page, '400 40px Anton'), fallback: m(page, '400 40px sans-serif') });
        }, (e) => done({ error: String(e) }));`,
      args: [],
    });
    if (!widths.off || Math.abs(widths.off - widths.page) > 0.5 || Math.abs(widths.page - widths.fallback) < 5) throw new Error(`Anton widths ${JSON.stringify(widths)}`);
  });

  const open_and = async (id, button, words) => {
    await js(`[...document.querySelectorAll('.rail-item')].find((e) => e.textContent.includes('Everything'))?.click()`);
    await until('the details', async () => js(`const c = document.querySelector('.card[data-id="${id}"]');
      if (!c) return false;
      if (!c.classList.contains('selected') || !document.querySelector('.detail .title-field')) { c.click(); return false; }
      return true;`));
    await js(`[...document.querySelectorAll('.detail .main-actions button')].find((b) => b.textContent.includes('Add words')).click()`);
    await until('the compose panel', async () => js('return !!document.querySelector(".compose canvas[data-preview]")'));
    await js(`const el = document.querySelector('.compose-field input');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, arguments[0]);
      el.dispatchEvent(new Event('input', { bubbles: true }));`, [words]);
    await sleep(200);
    await js(`[...document.querySelectorAll('.compose button')].find((b) => b.textContent.trim() === arguments[0]).click()`, [button]);
  };

  for (const c of cases) {
    await check(`${c.name} gets words, its ${c.frames} frames intact`, async () => {
      await open_and(c.id, 'Keep', `hi ${c.name}`);
      const kept = await until('the kept GIF', async () => (await server.call('bootstrap')).memes.find((m) => m.parentId === c.id), 60000);
      if (kept.kind !== 'gif') throw new Error(`kept as ${kept.kind}`);
      const n = frames_of(kept.path);
      if (n !== c.frames) throw new Error(`${n} frames`);
    });
  }
  await browser.screenshot(path.join(artefacts, 'words-webkit.png'));

  await check('the template fonts are in for every script they cover before words are drawn', async () => {
    // Each subset is a face of its own range; words in Vietnamese or Polish need more than the Latin one.
    const anton = await js(`return [...document.fonts].filter((f) => f.family === 'Anton').map((f) => f.status)`);
    if (anton.length !== 3 || anton.some((s) => s !== 'loaded')) throw new Error(`Anton faces ${JSON.stringify(anton)}`);
  });

  await check('a JPEG render is JPEG', async () => {
    const before = work_files();
    await open_and(jpeg.id, 'Copy', 'jpeg words');
    const made = await until('the render', async () => [...work_files()].filter((f) => !before.has(f) && f.endsWith('.jpg')).at(0));
    const head = readFileSync(made).subarray(0, 3);
    if (head[0] !== 0xff || head[1] !== 0xd8 || head[2] !== 0xff) throw new Error('the render is not JPEG');
    const errors = await js('return window.__words_errors ?? null');
    if (errors) throw new Error(String(errors));
  });
}, {
  failure: async () => {
    if (browser) await browser.screenshot(path.join(artefacts, 'words-webkit-failure.png')).catch(() => {});
  },
  cleanup: async () => {
    if (browser) await browser.stop();
    server.stop();
    rmSync(media, { recursive: true, force: true });
  },
});
