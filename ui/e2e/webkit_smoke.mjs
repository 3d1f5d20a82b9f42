// Smoke run of the page in WebKitGTK (the engine of the application's windows) under Xvfb,
// driven through WebKitWebDriver: the page loads and bootstraps against the real core, shows
// the library, and makes thumbnails of a GIF and a video (which needs the GIF decoder and WebP
// encoder fallbacks, since WebKitGTK lacks ImageDecoder and WebP encoding).
// Usage: node e2e/webkit_smoke.mjs [server-binary] (or QUIPSTACK_TEST_SERVER). Exit 77 = skipped.
import { rmSync } from 'node:fs';
import path from 'node:path';
import { gif, png, webm } from './fixtures.mjs';
import { webkit_run, webkit_session } from './harness.mjs';

const run = webkit_run({ dist: 'dist-webkit' });
const { artefacts, check } = run;

const server = await run.start_server();

let browser = null;
await run.finish('webkit smoke', async () => {
  let video = null;
  await check('the library gets a picture, a GIF and a video', async () => {
    await server.callRaw('ingest_bytes', png(300, 200, [250, 180, 20]), { 'x-name': 'yellow.png' });
    await server.callRaw('ingest_bytes', gif(64, 48, 4), { 'x-name': 'wave.gif' });
    video = webm(path.join(artefacts, 'smoke.webm'));
    if (video) await server.callRaw('ingest_bytes', video, { 'x-name': 'clip.webm' });
  });

  await check('WebKitWebDriver starts a MiniBrowser session', async () => {
    browser = await webkit_session();
  });
  const { js, until } = browser;
  const want = video ? 3 : 2;
  await check('the page loads and bootstraps', async () => {
    await browser.open(server);
    await until(`${want} cards`, async () => (await js('return document.querySelectorAll(".card").length')) === want, 30000);
    const features = await js('return { imageDecoder: typeof ImageDecoder, theme: document.documentElement.dataset.theme, window: document.body.dataset.window }');
    console.log(`  WebKitGTK page: ${JSON.stringify(features)}`);
  });

  const more = 12;  // more cards than a row holds, so that the last of a row moves to the next
  await check('a meme that comes first moves the other cards along, each keeping its element', async () => {
    for (let i = 0; i < more - 1; i++) await server.callRaw('ingest_bytes', png(40 + i, 30, [20 * i, 90, 200]), { 'x-name': `blue ${i}.png` });
    await until(`${want + more - 1} cards`, async () => (await js('return document.querySelectorAll(".card").length')) === want + more - 1, 30000);
    await js('document.querySelectorAll(".card").forEach((c) => { c.__kept = true; }); return 1');
    await server.callRaw('ingest_bytes', png(120, 90, [30, 90, 200]), { 'x-name': 'blue.png' });
    await until(`${want + more} cards`, async () => (await js('return document.querySelectorAll(".card").length')) === want + more, 30000);
    const cards = await js(`return [...document.querySelectorAll(".card")].map((c) => {
      const r = c.getBoundingClientRect();
      return { kept: c.__kept === true, left: Math.round(r.left), top: Math.round(r.top), width: Math.round(r.width) };
    })`);
    // The new card is the first in the grid's order; every other card is the element it was,
    // one place further along, the last of a row now first in the next.
    const [first, ...rest] = cards;
    if (first.kept || rest.some((c) => !c.kept)) throw new Error(`cards made again: ${JSON.stringify(cards)}`);
    const rows = new Set(cards.map((c) => c.top)).size;
    const along = cards.every((c, i) => i === 0 || (c.top === cards[i - 1].top ? c.left >= cards[i - 1].left + cards[i - 1].width : c.top > cards[i - 1].top && c.left < cards[i - 1].left));
    if (rows < 2 || !along) throw new Error(`cards not laid out row after row: ${JSON.stringify(cards)}`);
  });

  await check('each subset of a font is a face of its own range, loaded only for text that needs it', async () => {
    // The cards' titles are Latin: the Latin face of the text's font is in, its Latin Extended and
    // Vietnamese faces are not (a face claiming every character would have been fetched as well).
    const faces = await js(`return [...document.fonts].filter((f) => f.family === 'Space Grotesk' && String(f.weight) === '400')
      .map((f) => ({ range: f.unicodeRange, status: f.status }))`);
    const latin = faces.filter((f) => /^U\+0-FF\b/i.test(f.range));
    if (faces.length !== 3 || latin.length !== 1 || latin[0].status !== 'loaded'
      || faces.some((f) => f !== latin[0] && f.status !== 'unloaded')) throw new Error(`Space Grotesk faces ${JSON.stringify(faces)}`);
  });

  let thumbs = [];
  await check('thumbnails of the GIF and the video are made and stored as WebP', async () => {
    await until('thumbnails', async () => {
      const memes = (await server.call('bootstrap')).memes.filter((m) => m.kind === 'gif' || m.kind === 'video');
      return memes.length === want - 1 && memes.every((m) => m.thumb);
    }, 60000);
    thumbs = (await server.call('bootstrap')).memes.filter((m) => m.thumb).map((m) => m.thumb);
  });
  await check('the stored thumbnails are WebP files', async () => {
    const head = await js(`return Promise.all(arguments[0].map((p) => fetch(arguments[1] + encodeURIComponent(p)).then((r) => r.arrayBuffer()).then((b) => String.fromCharCode(...new Uint8Array(b).slice(8, 12)))))`, [thumbs, `${server.base}/asset/${server.assetSecret}/`]);
    if (!head.every((h) => h === 'WEBP')) throw new Error(`thumbnails are not WebP: ${JSON.stringify(head)}`);
  });

  await check('a command round-trips from the page', async () => {
    await js('document.querySelector(".card").click()');
    await until('the details panel', async () => await js('return !!document.querySelector(".detail .title-field")'), 10000);
    await browser.screenshot(path.join(artefacts, 'webkit-library.png'));
  });
  console.log('  ok  WebKitGTK loads, bootstraps, shows thumbnails of a GIF and a video');
}, {
  failure: async () => {
    if (browser) await browser.screenshot(path.join(artefacts, 'webkit-failure.png')).catch(() => {});
  },
  cleanup: async () => {
    if (browser) await browser.stop();
    server.stop();
    rmSync(path.join(artefacts, 'smoke.webm'), { force: true });
  },
});
