// The Studio editor in WebKitGTK (the engine of the application's windows) under Xvfb, driven
// through WebKitWebDriver: a GIF meme opened in the editor moves (frames decoded without
// ImageDecoder), "B&W" greys it (without canvas filters), undo and redo (the bar's buttons and
// the keys) take the grey back and bring it again (the bar saying "Saved" back at the opened state), saving keeps it a GIF of several frames, and the project's thumbnail is WebP (without WebP in toBlob). Picking the brush or the
// shapes keeps the page where it is (their options bar takes no room of the viewport's).
// Usage: node e2e/webkit_studio.mjs [server-binary] (or QUIPSTACK_TEST_SERVER). Exit 77 = skipped.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { decompressFrames, parseGIF } from 'gifuct-js';
import { gif } from './fixtures.mjs';
import { webkit_run, webkit_session } from './harness.mjs';

const run = webkit_run({ dist: 'dist-webkit-studio' });
const { artefacts, check } = run;

const server = await run.start_server();

let browser = null;
await run.finish('webkit studio', async () => {
  let wave = null;
  await check('the library gets a GIF', async () => {
    wave = await server.callRaw('ingest_bytes', gif(96, 64, 6), { 'x-name': 'wave.gif', 'x-title': 'Wave' });
  });

  await check('WebKitWebDriver starts a MiniBrowser session', async () => {
    browser = await webkit_session();
    await browser.open(server);
  });
  const { js, until } = browser;
  const shot = (name) => browser.screenshot(path.join(artefacts, `webkit-studio-${name}.png`));
  // The page canvas's pixel at the middle of the page.
  const centre = () => js(`const v = document.querySelector('.studio-viewport'), c = document.querySelector('.studio-page');
    const d = window.devicePixelRatio || 1, z = +v.dataset.zoom, x = (+v.dataset.ox + 48 * z) * d, y = (+v.dataset.oy + 32 * z) * d;
    return Array.from(c.getContext('2d').getImageData(Math.round(x), Math.round(y), 1, 1).data);`);

  await check('Edit opens the GIF in the editor', async () => {
    await until('the card', async () => await js('return document.querySelectorAll(".card").length === 1'));
    await js('document.querySelector(".card").click()');
    await until('the details', async () => await js('return !!document.querySelector(".detail")'));
    await js('Array.from(document.querySelectorAll(".detail button")).find((b) => b.textContent.trim() === "Edit").click()');
    await until('the editor', async () => await js('return !!document.querySelector(".studio-shell")'));
  });

  await check('the GIF moves in the editor', async () => {
    await until('playback', async () => await js('return !!Array.from(document.querySelectorAll(".studio-play button")).find((b) => b.textContent === "Pause")'));
    const seen = new Set();
    await until('two different frames drawn', async () => { seen.add(JSON.stringify(await centre())); return seen.size > 1; }, 10000);
    await shot('moving');
  });

  await check('"B&W" greys the picture', async () => {
    await js('document.querySelector(".studio-layer-row").click()');
    await until('the looks', async () => await js('return !!Array.from(document.querySelectorAll(".studio-props .chip")).find((b) => b.textContent === "B&W")'));
    await js('Array.from(document.querySelectorAll(".studio-props .chip")).find((b) => b.textContent === "B&W").click()');
    await until('a grey pixel', async () => { const [r, g, b] = await centre(); return Math.abs(r - g) < 6 && Math.abs(g - b) < 6; }, 10000);
    await shot('grey');
  });

  await check('undo takes the grey back and redo brings it again, by button and by key', async () => {
    const grey_now = async () => { const [r, g, b] = await centre(); return Math.abs(r - g) < 6 && Math.abs(g - b) < 6; };
    const bar = (title) => js(`document.querySelector('.studio-shell button[title^="${title}"]').click(); return 1;`);
    const status = () => js('return document.querySelector(".studio-status")?.textContent ?? ""');
    const ctrl_key = (key, shift) => js(`document.body.dispatchEvent(new KeyboardEvent('keydown', { key: '${key}', ctrlKey: true, shiftKey: ${shift}, bubbles: true, cancelable: true })); return 1;`);
    for (const [how, undo, redo] of [['the bar', () => bar('Undo'), () => bar('Redo')], ['Ctrl+Z and Ctrl+Shift+Z', () => ctrl_key('z', false), () => ctrl_key('Z', true)]]) {
      await undo();
      await until(`the colour back (${how})`, async () => !(await grey_now()), 10000);
      // Back at the state it was opened in, which is the library's: nothing is unsaved.
      await until(`"Saved" in the bar (${how})`, async () => (await status()) === 'Saved', 10000);
      if (how === 'the bar') await shot('undone');
      await redo();
      await until(`the grey again (${how})`, grey_now, 10000);
      await until(`"Unsaved changes" in the bar (${how})`, async () => (await status()) === 'Unsaved changes', 10000);
    }
  });

  let frames = [];
  await check('Save keeps it a GIF of several frames', async () => {
    const before = (await server.call('bootstrap')).memes.find((m) => m.id === wave.id);
    await js('document.querySelector(".studio-save button[data-action=save]").click()');
    const after = await until('the new file', async () => {
      const m = (await server.call('bootstrap')).memes.find((x) => x.id === wave.id);
      return m && m.sha256 !== before.sha256 && m;
    }, 60000);
    frames = decompressFrames(parseGIF(readFileSync(after.path).buffer), true);
    if (after.kind !== 'gif' || frames.length < 2) throw new Error(`saved as ${after.kind} with ${frames.length} frames`);
    const grey = frames[0].patch;
    const mid = (Math.floor(frames[0].dims.height / 2) * frames[0].dims.width + Math.floor(frames[0].dims.width / 2)) * 4;
    if (Math.abs(grey[mid] - grey[mid + 1]) > 8) throw new Error(`saved frame is not grey: ${Array.from(grey.slice(mid, mid + 4))}`);
  });

  await check('picking the brush and the shapes keeps the page where it is', async () => {
    const view = () => js(`const v = document.querySelector('.studio-viewport'); return [v.dataset.zoom, v.dataset.ox, v.dataset.oy, v.getBoundingClientRect().top];`);
    const still = await view();
    for (const tool of ['brush', 'shape', 'eraser', 'move']) {
      await js(`document.querySelector('.studio-toolbox [data-tool="${tool}"]').click(); return 1;`);
      await new Promise((r) => setTimeout(r, 300));
      const now = await view();
      if (JSON.stringify(now) !== JSON.stringify(still)) throw new Error(`with the ${tool} the page moved: ${JSON.stringify(still)} → ${JSON.stringify(now)}`);
      if (tool === 'brush') await shot('brush-bar');
    }
  });

  await check('the project thumbnail is WebP', async () => {
    const project = await until('the saved project', async () => (await server.call('list_projects')).find((p) => p.memeId === wave.id && p.thumb));
    if (!String(project.thumb).startsWith('data:image/webp')) throw new Error(`thumbnail ${String(project.thumb).slice(0, 30)}`);
    const webp = Buffer.from(String(project.thumb).split(',')[1], 'base64');
    if (webp.subarray(8, 12).toString('latin1') !== 'WEBP') throw new Error('the thumbnail is not a WebP file');
    await shot('saved');
  });
  console.log(`  ok  WebKitGTK: the GIF moves in the editor, B&W greys it, undo and redo take it back and again, Save keeps ${frames.length} frames, the thumbnail is WebP, tools keep the page where it is`);
}, {
  failure: async () => {
    if (browser) await browser.screenshot(path.join(artefacts, 'webkit-studio-failure.png')).catch(() => {});
  },
  cleanup: async () => {
    if (browser) await browser.stop();
    server.stop();
  },
});
