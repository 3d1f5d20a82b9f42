// Smoke run of the Studio's tools in WebKitGTK under Xvfb (through WebKitWebDriver): a dropped
// MP4 assembles in the GIF maker and saves as a GIF, and a GIF opens in the sticker maker (whose
// undo and redo answer its buttons and keys) and the stealer, all without ImageDecoder (which
// WebKitGTK lacks). Files dropped from another program (the shell's desktop-drop event, with
// the files' paths) and pictures pasted with Ctrl+V (which this engine hands the page with no
// data, so the core reads the clipboard) reach the GIF maker and the sticker maker.
// Usage: node e2e/webkit_studio_tools.mjs [server-binary] (or QUIPSTACK_TEST_SERVER). Exit 77 = skipped.
import { execFileSync } from 'node:child_process';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { gif, png } from './fixtures.mjs';
import { webkit_run, webkit_session } from './harness.mjs';

const run = webkit_run({ folder: 'webkit-studio-tools', tools: ['/usr/bin/ffmpeg', '/usr/bin/xdotool'] });
const { artefacts, check } = run;

const mp4 = path.join(artefacts, 'clip.mp4');
execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=20', '-t', '1', '-pix_fmt', 'yuv420p', '-c:v', 'libx264', mp4]);

const server = await run.start_server();

// Drops a file (base64) on the element that `selector` names.
const DROP = `
  const [selector, b64, name, type] = arguments;
  const dt = new DataTransfer();
  dt.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], name, { type }));
  document.querySelector(selector).dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  return true;`;

let browser = null;
await run.finish('webkit studio tools', async () => {
  await check('WebKitWebDriver starts a MiniBrowser session', async () => {
    browser = await webkit_session();
    await browser.open(server);
  });
  const { js, until } = browser;
  const shot = (name) => browser.screenshot(path.join(artefacts, `${name}.png`));
  const click = (selector, text = '') => js(`const [s, t] = arguments; const el = [...document.querySelectorAll(s)].find((e) => e.textContent.includes(t)); if (!el) return false; el.click(); return true;`, [selector, text]);
  const has = (selector, text = '') => js(`const [s, t] = arguments; return [...document.querySelectorAll(s)].some((e) => e.textContent.includes(t));`, [selector, text]);
  const tool = async (name) => {
    await until('the Studio view', async () => ((await click('.tool-head .back')) || (await click('.rail-item', 'Studio'))) && (await has('.studio-home')), 20000);
    await click(`.tool-card[data-tool="${name}"] button`);
  };

  await check('a dropped MP4 assembles in the GIF maker and saves as a GIF', async () => {
    await tool('gif');
    await until('the GIF maker', async () => has('.gif-maker .drop-area'), 10000);
    await js(DROP, ['.gif-maker .drop-area', readFileSync(mp4).toString('base64'), 'skate.mp4', 'video/mp4']);
    await until('the assembled frames', async () => has('.size-line', '12 frames'), 60000);
    await shot('webkit-gif-maker');
    await click('.gif-maker button', 'Save GIF');
    await until('the GIF saved', async () => (await server.call('bootstrap')).memes.some((m) => m.kind === 'gif' && m.title === 'skate'), 60000);
  });

  const wave = gif(48, 36, 6).toString('base64');
  await check('a GIF opens in the sticker maker without ImageDecoder', async () => {
    await tool('sticker');
    await until('the sticker maker', async () => has('.sticker-maker .drop-area'), 10000);
    await js(DROP, ['.sticker-maker .drop-area', wave, 'wave.gif', 'image/gif']);
    await until('the cut stage with six frames', async () => has('.sticker-maker .scrubber', '/6'), 60000);
    await shot('webkit-sticker');
  });

  await check('the sticker maker undoes and redoes, by its buttons and by the keys', async () => {
    // Which of Undo and Redo can be pressed, as "undo redo" with a dash for a greyed one.
    const can = () => js(`return ['Undo', 'Redo'].map((t) => [...document.querySelectorAll('.sticker-maker .tool-side button')].find((b) => b.textContent === t)).map((b, i) => (b && !b.disabled ? ['undo', 'redo'][i] : '-')).join(' ');`);
    const ctrl_key = (key, shift) => js(`document.body.dispatchEvent(new KeyboardEvent('keydown', { key: '${key}', ctrlKey: true, shiftKey: ${shift}, bubbles: true, cancelable: true })); return 1;`);
    const steps = [
      ['opened', null, '- -'],
      ['Keep everything', () => click('.sticker-maker button', 'Keep everything'), 'undo -'],
      ['Undo', () => click('.sticker-maker button', 'Undo'), '- redo'],
      ['Redo', () => click('.sticker-maker button', 'Redo'), 'undo -'],
      ['Ctrl+Z', () => ctrl_key('z', false), '- redo'],
      ['Ctrl+Shift+Z', () => ctrl_key('Z', true), 'undo -'],
    ];
    for (const [what, act, want] of steps) {
      if (act) await act();
      await until(`after ${what}: ${want}`, async () => (await can()) === want, 10000);
    }
  });

  await check('a GIF opens in the stealer without ImageDecoder', async () => {
    await tool('steal');
    await until('the stealer', async () => has('.steal-tool .drop-area'), 10000);
    await js(DROP, ['.steal-tool .drop-area', wave, 'wave.gif', 'image/gif']);
    await until('the steal stage', async () => has('.steal-tool .steal-stage'), 60000);
    await shot('webkit-steal');
  });
  console.log('  ok  WebKitGTK: an MP4 assembles and saves as a GIF; GIFs open in the sticker maker (undo and redo answer) and the stealer');

  // What the shell sends when files from another program are let go over the window.
  const desktop_drop = (selector, paths) => js(`const [s, paths] = arguments; const r = document.querySelector(s).getBoundingClientRect();
    window.__quipstackEvent('desktop-drop', { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2), own: false, paths }); return true;`, [selector, paths]);
  // A real Ctrl+V in the window, after a picture went on the clipboard (the test server's
  // clipboard, which the core reads; this engine gives the page's paste event nothing of it).
  const env = { ...process.env, DISPLAY: browser.display };
  const paste_picture = async (name, rgb) => {
    await server.callRaw('copy_render', png(40, 30, rgb), { 'x-name': name });
    const win = execFileSync('xdotool', ['search', '--onlyvisible', '--class', 'MiniBrowser'], { env }).toString().trim().split('\n')[0];
    execFileSync('xdotool', ['windowfocus', '--sync', win], { env });
    execFileSync('xdotool', ['key', '--window', win, 'ctrl+v'], { env });
  };
  const wavePath = path.join(artefacts, 'wave from the file manager.gif');
  writeFileSync(wavePath, gif(48, 36, 6));
  const clips = () => js(`return document.querySelectorAll('.gif-maker .clip-tile:not(.add):not(.link)').length;`);

  await check('a GIF dropped from another program becomes a clip in the GIF maker', async () => {
    await tool('gif');
    await until('the GIF maker', async () => has('.gif-maker .drop-area'), 10000);
    await shot('webkit-gif-start');
    await desktop_drop('.gif-maker .drop-area', [wavePath]);
    await until('the dropped GIF assembled', async () => has('.size-line', '6 frames'), 60000);
    await shot('webkit-gif-desktop-drop');
  });

  await check('a picture pasted with Ctrl+V becomes another clip in the GIF maker', async () => {
    const before = await clips();
    await paste_picture('pasted red', [220, 40, 40]);
    await until('the pasted picture as a clip', async () => (await clips()) === before + 1, 30000);
    await shot('webkit-gif-paste');
  });

  await check('a GIF dropped from another program opens in the sticker maker', async () => {
    await tool('sticker');
    await until('the sticker maker', async () => has('.sticker-maker .drop-area'), 10000);
    await shot('webkit-sticker-start');
    await desktop_drop('.sticker-maker .drop-area', [wavePath]);
    await until('the cut stage with six frames', async () => has('.sticker-maker .scrubber', '/6'), 60000);
    await shot('webkit-sticker-desktop-drop');
  });

  await check('a picture pasted with Ctrl+V opens in the sticker maker', async () => {
    await tool('sticker');
    await until('the sticker maker', async () => has('.sticker-maker .drop-area'), 10000);
    await paste_picture('pasted blue', [40, 40, 220]);
    await until('the pasted picture on the cut stage', async () => has('.sticker-maker .cut-stage'), 60000);
    await shot('webkit-sticker-paste');
  });
  console.log('  ok  WebKitGTK: files dropped from another program and pictures pasted reach the GIF maker and the sticker maker');
}, {
  failure: async () => {
    if (browser) await browser.screenshot(path.join(artefacts, 'webkit-failure.png')).catch(() => {});
  },
  cleanup: async () => {
    if (browser) await browser.stop();
    server.stop();
    rmSync(mp4, { force: true });
  },
});
