// End-to-end run of the Studio's home and tools in Chromium against the real core
// (quipstack-test-server): projects on the home, the template stealer with the real runtime and
// text detector and a LaMa stand-in, Make templates, the sticker maker against a local cutter
// stand-in (working, down and lying), the GIF maker from an ffmpeg-made video, and the link
// clipper against a scripted yt-dlp. Usage: node e2e/studio_tools.mjs [server-binary]
// (or QUIPSTACK_TEST_SERVER); screenshots go to QUIPSTACK_E2E_ARTEFACTS. Exit 77 = skipped.
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { gif, png } from './fixtures.mjs';
import { chromium_run, open_window } from './harness.mjs';
import { make_stealer_models, stealer_assets_present } from './stealer_models.mjs';

const run = chromium_run({
  folder: 'studio-tools',
  wait_ms: 15000,
  needs: [['ffmpeg', existsSync('/usr/bin/ffmpeg')], ['the ONNX test assets (scripts/install-deps.sh)', stealer_assets_present()]],
});
const { artefacts, check, until } = run;

// The video tools: a scripted yt-dlp that reports a 100-second video starting at 95 s and
// "downloads" an ffmpeg-made clip, and FFmpeg itself.
function make_tools(dir, clip) {
  mkdirSync(path.join(dir, 'ffmpeg'), { recursive: true });
  symlinkSync('/usr/bin/ffmpeg', path.join(dir, 'ffmpeg', 'ffmpeg'));
  const script = path.join(dir, 'yt-dlp');
  writeFileSync(script, `#!/bin/sh
for a in "$@"; do
  if [ "$a" = "-J" ]; then echo '{"title":"Skate trick","duration":100,"extractor_key":"Example"}'; exit 0; fi
done
out=""; prev=""
for a in "$@"; do
  if [ "$prev" = "-o" ]; then out="$a"; fi
  prev="$a"
done
echo "frame=1 time=00:00:01.50 bitrate=1"
cp "${clip}" "$(echo "$out" | sed 's/%(ext)s/mp4/')"
`);
  chmodSync(script, 0o755);
}

const clipMp4 = path.join(artefacts, 'clip.mp4');
execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=20', '-t', '2', '-pix_fmt', 'yuv420p', '-c:v', 'libx264', clipMp4]);

// The cutter stand-in: answers a PNG whose alpha keeps the middle; "down" and "lying" modes.
let cutterMode = 'ok';
let cutterCalls = 0;
const cutPng = (() => {
  const w = 60, h = 60;
  const b = png(w, h, [0, 0, 0]);
  return b;
})();
const cutter = createServer((req, res) => {
  cutterCalls++;
  req.resume();
  req.on('end', () => {
    if (cutterMode === 'down') { res.writeHead(503, { 'content-type': 'application/json' }); res.end('{"error":"The cutter is resting."}'); return; }
    if (cutterMode === 'lying') { res.writeHead(200, { 'content-type': 'image/png' }); res.end('<html>not a picture</html>'); return; }
    res.writeHead(200, { 'content-type': 'image/png' });
    res.end(cutPng);
  });
});
await new Promise((r) => cutter.listen(0, '127.0.0.1', r));

const server = await run.start_server({ env: { QUIPSTACK_SERVICE_URL: `http://127.0.0.1:${cutter.address().port}` } });
make_stealer_models(path.join(server.data, 'models'));
make_tools(path.join(server.data, 'tools'), clipMp4);
const context = await run.start_browser();
const profile = context.profileDir;
let main;
await run.finish('studio tools', async () => {
  main = await open_window(context, server, 'main');
  const toast = (text, ms = 20000) => main.locator('.toast', { hasText: text }).first().waitFor({ timeout: ms });
  const memes = async () => (await server.call('bootstrap')).memes;
  const ingest = (bytes, title, extra = {}) => server.callRaw('ingest_bytes', bytes, { 'x-title': title, 'x-distinct': '1', ...extra });
  const shot = (name) => main.screenshot({ path: path.join(artefacts, `${name}.png`) });
  const studio = async () => {
    if (await main.locator('.tool-head .back').count()) await main.locator('.tool-head .back').click();
    else await main.locator('.rail-item', { hasText: 'Studio' }).click();
    await main.locator('.studio-home').waitFor();
  };
  const openDetails = async (title) => {
    await main.locator('.rail-item', { hasText: 'Everything' }).click();
    await main.locator('.card', { hasText: title }).first().click();
    await main.locator('.detail').waitFor();
  };

  // A meme with two captions, drawn by the page in heavy white capitals with a black outline.
  const captioned = Buffer.from(await main.evaluate(async () => {
    const c = new OffscreenCanvas(640, 480);
    const ctx = c.getContext('2d');
    const g = ctx.createLinearGradient(0, 0, 640, 480);
    g.addColorStop(0, '#3a6ea5'); g.addColorStop(1, '#8fbc8f');
    ctx.fillStyle = g; ctx.fillRect(0, 0, 640, 480);
    ctx.fillStyle = '#704214'; ctx.fillRect(220, 160, 200, 180);
    ctx.font = 'bold 56px sans-serif'; ctx.textAlign = 'center'; ctx.lineWidth = 6; ctx.strokeStyle = '#000'; ctx.fillStyle = '#fff';
    for (const [t, y] of [['WHEN THE CODE', 70], ['FINALLY WORKS', 440]]) { ctx.strokeText(t, 320, y); ctx.fillText(t, 320, y); }
    const b = await c.convertToBlob({ type: 'image/png' });
    return Array.from(new Uint8Array(await b.arrayBuffer()));
  }));
  const twoCaptions = await ingest(captioned, 'Two captions');
  const plainA = await ingest(png(64, 48, [200, 40, 40]), 'Plain red');
  const plainB = await ingest(png(64, 48, [40, 40, 200]), 'Plain blue');
  const templ = await ingest(png(64, 48, [40, 200, 40]), 'Has a template', { 'x-template': encodeURIComponent(JSON.stringify({ version: 1, caption: null, layers: [] })) });
  const video = await ingest(readFileSync(clipMp4), 'Clip video');
  await main.reload();
  await main.locator('.card').first().waitFor();

  await check('the home lists an unsaved project of a meme, and Discard restores its saved copy', async () => {
    const doc = (name) => JSON.stringify({ version: 1, id: 'pe2e', name, width: 200, height: 100, background: '#ffffff', layers: [], crunch: 0, memeId: plainA.id });
    await server.call('save_project', { id: 'pe2e', name: 'Saved state', doc: doc('Saved state'), thumb: null, memeId: plainA.id, unsaved: false });
    await server.call('save_project', { id: 'pe2e', name: 'Working copy', doc: doc('Working copy'), thumb: null, memeId: plainA.id, unsaved: true });
    await studio();
    const card = main.locator('.project-card', { hasText: 'Working copy' });
    await card.locator('text=Changes to a meme in your binder').waitFor();
    await shot('studio-home');
    await main.locator('.studio-card.layout').first().scrollIntoViewIfNeeded();
    await shot('studio-layouts');
    await card.locator('button[title="Discard"]').click();
    await main.locator('.confirm-yes').click();
    await card.waitFor({ state: 'detached' });
    const kept = JSON.parse(await server.call('get_project', { id: 'pe2e' }));
    if (kept.name !== 'Saved state') throw new Error(`discard left ${kept.name}`);
  });

  await check('the stealer takes both captions off and saves a template with two places', async () => {
    await openDetails('Two captions');
    await main.locator('.detail button', { hasText: 'Steal template' }).click();
    await main.locator('.steal-tool .chip', { hasText: 'Text 2' }).waitFor({ timeout: 60000 });
    await main.locator('.steal-tool button', { hasText: 'Save template' }).and(main.locator(':enabled')).waitFor({ timeout: 60000 });
    await shot('steal-after');
    await main.locator('.steal-tool button', { hasText: 'Save template' }).click();
    await toast('Saved as a template with 2 places for words');
    const made = (await memes()).find((m) => m.title === 'Two captions' && m.id !== twoCaptions.id);
    const t = JSON.parse(made.template);
    if (t.layers.length !== 2) throw new Error(`${t.layers.length} places`);
    await main.locator('.steal-tool', { hasText: 'Stolen.' }).waitFor();
  });

  await check('with every found region kept, the stealer saves the blank', async () => {
    await main.locator('.steal-tool button', { hasText: 'Steal another' }).click();
    await main.locator('.steal-tool .remix-card').first().waitFor();
    await main.locator(`.steal-tool .remix-card[title="Two captions"]`).first().click();
    await main.locator('.steal-tool .chip', { hasText: 'Text 1' }).waitFor({ timeout: 60000 });
    while (await main.locator('.steal-tool .chip.off').count()) await main.locator('.steal-tool .chip.off').first().click();
    // Undo gives the last kept region back to what comes off; keeping it again is a new step.
    await main.locator('.steal-tool button', { hasText: /^Undo$/ }).click();
    await until('Undo to take the last region off again', async () => (await main.locator('.steal-tool .chip.off').count()) === 1);
    await main.locator('.steal-tool .chip.off').first().click();
    await main.locator('.steal-tool button', { hasText: /^Clean/ }).click();
    await main.locator('.steal-tool', { hasText: 'None yet — it’ll save as a blank picture.' }).waitFor();
    await main.locator('.steal-tool button', { hasText: 'Save template' }).and(main.locator(':enabled')).waitFor({ timeout: 60000 });
    await main.locator('.steal-tool button', { hasText: 'Save template' }).click();
    await toast('Saved the blank');
  });

  await check('a 24-place template and a 200-box mask reach the core', async () => {
    const layers = Array.from({ length: 24 }, (_, i) => ({ id: `l${i}`, style: 'classic', hint: `Place number ${i}`, x: 0.5, y: i / 24, w: 0.5, rotation: 0, autoSize: true }));
    const m = await ingest(png(32, 32, [9, 9, 9]), 'Many places', { 'x-template': encodeURIComponent(JSON.stringify({ version: 1, caption: null, layers })) });
    if (JSON.parse(m.template).layers.length !== 24) throw new Error('the 24 places did not survive');
    const w = 64, h = 64;
    const boxes = Array.from({ length: 200 }, (_, i) => ({ x0: i % 60, y0: (i * 7) % 60, x1: (i % 60) + 3, y1: ((i * 7) % 60) + 3, drawn: true }));
    const res = await fetch(`${server.base}/cmd/steal_clean`, {
      method: 'POST',
      headers: { 'content-type': 'application/octet-stream', 'x-quipstack-secret': server.secret, 'x-width': String(w), 'x-height': String(h), 'x-regions': encodeURIComponent(JSON.stringify(boxes)) },
      body: Buffer.alloc(w * h * 4, 200),
    });
    if (!res.ok) throw new Error(`steal_clean answered ${res.status}: ${await res.text()}`);
    if ((await res.arrayBuffer()).byteLength !== w * h * 4) throw new Error('wrong clean size');
  });

  await check('Make templates over a template, a video and two pictures', async () => {
    await main.locator('.rail-item', { hasText: 'Everything' }).click();
    for (const t of ['Has a template', 'Clip video', 'Plain red', 'Plain blue']) await main.locator('.card', { hasText: t }).first().click({ modifiers: ['Control'] });
    await main.locator('.bulk button', { hasText: 'Make templates' }).click();
    const dlg = main.locator('.dialog', { hasText: 'Make templates' });
    await dlg.locator('text=Leaving out 1 already is a template and 1 video.').waitFor();
    await dlg.locator('button', { hasText: 'Make 2 templates' }).and(main.locator(':enabled')).waitFor({ timeout: 20000 });
    await dlg.locator('button', { hasText: 'Make 2 templates' }).click();
    await dlg.locator('button', { hasText: 'Done' }).waitFor({ timeout: 60000 });
    if ((await dlg.locator('.result-row').count()) !== 2) throw new Error('two rows expected');
    await dlg.locator('text=No words on it · now has top and bottom text').first().waitFor();
    await shot('make-templates');
    await dlg.locator('button', { hasText: 'Done' }).click();
    const red = (await memes()).find((m) => m.id === plainA.id);
    if (JSON.parse(red.template).layers.length !== 2) throw new Error('the picture did not get top and bottom text');
  });

  await check('a sticker is cut by the cutter stand-in and saved', async () => {
    await openDetails('Plain blue');
    await main.locator('.detail button', { hasText: 'Make sticker' }).click();
    await main.locator('.sticker-maker .cut-stage').waitFor({ timeout: 30000 });
    await shot('sticker');
    // A brush stroke is one step: undone by Ctrl+Z, redone by the button, undone again by the
    // button so the cut is saved as the cutter made it; X swaps the brush between Erase and Keep.
    const button = (label) => main.locator('.sticker-maker .tool-side button', { hasText: new RegExp(`^${label}$`) });
    const enabled = async (label) => button(label).isEnabled();
    const stage = await main.locator('.sticker-maker .cut-stage canvas').boundingBox();
    await main.mouse.move(stage.x + stage.width * 0.3, stage.y + stage.height * 0.5);
    await main.mouse.down();
    await main.mouse.move(stage.x + stage.width * 0.5, stage.y + stage.height * 0.5, { steps: 4 });
    await main.mouse.up();
    await until('the stroke to be undoable', async () => (await enabled('Undo')) && !(await enabled('Redo')));
    await main.keyboard.press('Control+z');
    await until('Ctrl+Z to undo the stroke', async () => !(await enabled('Undo')) && (await enabled('Redo')));
    await button('Redo').click();
    await until('Redo to bring it back', async () => (await enabled('Undo')) && !(await enabled('Redo')));
    await button('Undo').click();
    await until('Undo to take it off', async () => !(await enabled('Undo')));
    await main.keyboard.press('x');
    await until('X to choose Keep', async () => (await button('Keep').getAttribute('class')) === 'chip on');
    await main.keyboard.press('x');
    await until('X again to choose Erase', async () => (await button('Erase').getAttribute('class')) === 'chip on');
    await main.locator('.sticker-maker button', { hasText: 'Save sticker' }).click();
    await toast('Sticker saved to your binder');
    const s = (await memes()).find((m) => m.kind === 'sticker');
    if (!s) throw new Error('no sticker meme');
  });

  for (const mode of ['down', 'lying']) {
    await check(`with the cutter ${mode}, one toast and a rough cut of every frame`, async () => {
      await until('the last run\'s toast to go', async () => (await main.locator('.toast', { hasText: 'Rough cut for now' }).count()) === 0, 15000);
      cutterMode = mode;
      cutterCalls = 0;
      await main.locator('.sticker-maker button', { hasText: 'Make another' }).first().click();
      const gifBytes = gif(40, 30, 10);
      await main.evaluate((b64) => {
        const dt = new DataTransfer();
        dt.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], 'wave.gif', { type: 'image/gif' }));
        document.querySelector('.sticker-maker .drop-area').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
      }, gifBytes.toString('base64'));
      await main.locator('.sticker-maker .cut-stage').waitFor({ timeout: 30000 });
      await main.locator('.sticker-maker', { hasText: 'Rough cut' }).first().waitFor();
      const toasts = await main.locator('.toast', { hasText: 'Rough cut for now' }).count();
      if (toasts !== 1) throw new Error(`${toasts} toasts`);
      if (cutterCalls > 4) throw new Error(`${cutterCalls} cutter calls after the first failure`);
      await main.locator('.sticker-maker .scrubber', { hasText: '/10' }).waitFor();
    });
  }
  cutterMode = 'ok';

  await check('the GIF maker assembles a video at 12 fps in boomerang and saves it', async () => {
    await studio();
    await main.locator('.tool-card[data-tool="gif"] button').click();
    await main.evaluate((b64) => {
      const dt = new DataTransfer();
      dt.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], 'skate.mp4', { type: 'video/mp4' }));
      document.querySelector('.gif-maker .drop-area').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    }, readFileSync(clipMp4).toString('base64'));
    await main.locator('.gif-maker .trim-editor').waitFor({ timeout: 20000 });
    await main.locator('.gif-maker .chip', { hasText: 'Boomerang' }).click();
    await main.locator('.gif-maker .chip', { hasText: 'Square' }).click();
    await main.locator('.gif-maker .chip', { hasText: 'None' }).click();
    // 2 s at 12 fps = 24 frames; boomerang plays 24 + 22.
    await main.locator('.size-line', { hasText: '400×400 · 46 frames' }).waitFor({ timeout: 30000 });
    await main.locator('.size-line', { hasText: 'KB' }).waitFor({ timeout: 20000 });
    await shot('gif-maker');
    await main.locator('.gif-maker button', { hasText: 'Save GIF' }).click();
    await toast('GIF saved');
    const g = (await memes()).find((m) => m.kind === 'gif' && m.title === 'skate');
    const file = path.join(server.data, g.path.startsWith('/') ? path.relative(server.data, g.path) : g.path);
    const frames = execFileSync('identify', [existsSync(g.path) ? g.path : file]).toString().trim().split('\n');
    if (frames.length !== 46 || !frames[0].includes('400x400')) throw new Error(`identify: ${frames.length} frames, ${frames[0]}`);
  });

  await check('template mode saves the GIF without words and the typed texts as hints', async () => {
    await main.locator('.gif-maker button', { hasText: 'Keep tweaking' }).click();
    await main.locator('.gif-maker .chip', { hasText: 'Top & bottom' }).click();
    await main.locator('.gif-maker input[role="switch"]').check();
    await main.locator('.gif-maker input[placeholder="Top text hint"]').fill('Me at 9am');
    await main.locator('.gif-maker input[placeholder="What\'s this GIF called?"]').fill('Skate template');
    await main.locator('.gif-maker button', { hasText: 'Save GIF' }).and(main.locator(':enabled')).click();
    await toast('Saved as a GIF template');
    const g = (await memes()).find((m) => m.title === 'Skate template');
    const hints = JSON.parse(g.template).layers.map((l) => l.hint);
    if (hints.join('|') !== 'Me at 9am|Bottom text') throw new Error(hints.join('|'));
  });

  await check('the clipper reads a link at its own start and gets the stretch', async () => {
    await main.locator('.gif-maker button', { hasText: 'Keep tweaking' }).click();
    await main.locator('.gif-maker .clip-tile.link').click();
    const dlg = main.locator('.dialog', { hasText: 'From a video link' });
    await dlg.locator('input[type=url]').fill('https://video.example/watch?v=abc&t=95');
    await dlg.locator('button', { hasText: 'Look' }).click();
    await dlg.locator('text=Skate trick').waitFor({ timeout: 20000 });
    await dlg.locator('input').nth(1).waitFor();
    const from = await dlg.locator('label', { hasText: 'From' }).locator('input').inputValue();
    const to = await dlg.locator('label', { hasText: 'To' }).locator('input').inputValue();
    if (from !== '1:35.0' || to !== '1:40.0') throw new Error(`${from} – ${to}`);
    await dlg.locator('label', { hasText: 'To' }).locator('input').fill('abc');
    await dlg.locator('label', { hasText: 'To' }).locator('input').press('Enter');
    if (await dlg.locator('label', { hasText: 'To' }).locator('input').inputValue() !== '1:40.0') throw new Error('abc changed the stretch');
    await shot('clipper');
    await dlg.locator('button', { hasText: 'Get these 5.0s' }).click();
    await dlg.waitFor({ state: 'detached', timeout: 30000 });
    await until('a second clip tile', async () => (await main.locator('.gif-maker .clip-tile:not(.add):not(.link)').count()) === 2, 30000);
  });
}, {
  failure: async () => {
    if (main) await main.screenshot({ path: path.join(artefacts, 'failure.png') }).catch(() => {});
  },
  cleanup: async () => {
    await context.close().catch(() => {});
    server.stop();
    cutter.close();
    rmSync(profile, { recursive: true, force: true });
  },
});
