// The Studio editor in WebKitGTK (the engine of the application's windows) under Xvfb, driven
// through WebKitWebDriver: a GIF meme opened in the editor moves (frames decoded without
// ImageDecoder), "B&W" greys it (without canvas filters), saving keeps it a GIF of several
// frames, and the project's thumbnail is WebP (without WebP in toBlob).
// Usage: node e2e/webkit_studio.mjs [server-binary] (or QUIPSTACK_TEST_SERVER). Exit 77 = skipped.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { decompressFrames, parseGIF } from 'gifuct-js';
import { gif } from './fixtures.mjs';
import { start_server } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const uiRoot = path.resolve(here, '..');
const bin = process.argv[2] || process.env.QUIPSTACK_TEST_SERVER;
const artefacts = path.resolve(process.env.QUIPSTACK_E2E_ARTEFACTS || path.join(tmpdir(), 'quipstack-ui-e2e'));
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const skip = (why) => { console.log(`SKIP: ${why}`); process.exit(77); };
if (!bin || !existsSync(bin)) skip(`quipstack-test-server is not built (looked for ${bin || 'QUIPSTACK_TEST_SERVER'})`);
for (const tool of ['/usr/bin/Xvfb', '/usr/bin/WebKitWebDriver', MINIBROWSER]) if (!existsSync(tool)) skip(`${tool} is not installed`);
mkdirSync(artefacts, { recursive: true });

const free_port = () => new Promise((resolve) => {
  const s = createServer();
  s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
});
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const dist = path.join(artefacts, 'dist-webkit-studio');
execFileSync(path.join(uiRoot, 'node_modules/.bin/vite'), ['build', '--bypass-lock', '--outDir', dist, '--emptyOutDir', '--logLevel', 'warn'], { cwd: uiRoot, stdio: 'inherit' });

const display = `:${200 + Math.floor(Math.random() * 500)}`;
const xvfb = spawn('/usr/bin/Xvfb', [display, '-screen', '0', '1280x900x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
const env = { ...process.env, DISPLAY: display, WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: '1', WEBKIT_DISABLE_COMPOSITING_MODE: '1' };
const port = await free_port();
const driver = spawn('/usr/bin/WebKitWebDriver', [`--port=${port}`], { env, stdio: 'ignore' });
const server = await start_server(path.resolve(bin), dist);
const wd = async (method, url, body) => {
  const res = await fetch(`http://127.0.0.1:${port}${url}`, { method, headers: { 'content-type': 'application/json' }, body: body ? JSON.stringify(body) : undefined });
  const json = await res.json();
  if (!res.ok) throw new Error(`${method} ${url}: ${JSON.stringify(json.value ?? json)}`);
  return json.value;
};

let failed = false;
let session = null;
let step = 'start';
try {
  step = 'the library gets a GIF';
  const wave = await server.callRaw('ingest_bytes', gif(96, 64, 6), { 'x-name': 'wave.gif', 'x-title': 'Wave' });

  step = 'WebKitWebDriver starts a MiniBrowser session';
  for (let i = 0; ; i++) {
    try {
      session = (await wd('POST', '/session', { capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] } } } })).sessionId;
      break;
    } catch (e) {
      if (i > 40) throw e;
      await sleep(250);
    }
  }
  const boot = encodeURIComponent(JSON.stringify({ secret: server.secret, assetSecret: server.assetSecret, platform: 'linux' }));
  await wd('POST', `/session/${session}/url`, { url: `${server.base}/#quipstack-boot=${boot}` });
  const js = (script, args = []) => wd('POST', `/session/${session}/execute/sync`, { script, args });
  const until = async (what, f, ms = 30000) => {
    const end = Date.now() + ms;
    for (;;) {
      const v = await f();
      if (v) return v;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(250);
    }
  };
  const shot = async (name) => writeFileSync(path.join(artefacts, `webkit-studio-${name}.png`), Buffer.from(await wd('GET', `/session/${session}/screenshot`), 'base64'));
  // The page canvas's pixel at the middle of the page.
  const centre = () => js(`const v = document.querySelector('.studio-viewport'), c = document.querySelector('.studio-page');
    const d = window.devicePixelRatio || 1, z = +v.dataset.zoom, x = (+v.dataset.ox + 48 * z) * d, y = (+v.dataset.oy + 32 * z) * d;
    return Array.from(c.getContext('2d').getImageData(Math.round(x), Math.round(y), 1, 1).data);`);

  step = 'Edit opens the GIF in the editor';
  await until('the card', async () => await js('return document.querySelectorAll(".card").length === 1'));
  await js('document.querySelector(".card").click()');
  await until('the details', async () => await js('return !!document.querySelector(".detail")'));
  await js('Array.from(document.querySelectorAll(".detail button")).find((b) => b.textContent.trim() === "Edit").click()');
  await until('the editor', async () => await js('return !!document.querySelector(".studio-shell")'));

  step = 'the GIF moves in the editor';
  await until('playback', async () => await js('return !!Array.from(document.querySelectorAll(".studio-play button")).find((b) => b.textContent === "Pause")'));
  const seen = new Set();
  await until('two different frames drawn', async () => { seen.add(JSON.stringify(await centre())); return seen.size > 1; }, 10000);
  await shot('moving');

  step = '"B&W" greys the picture';
  await js('document.querySelector(".studio-layer-row").click()');
  await until('the looks', async () => await js('return !!Array.from(document.querySelectorAll(".studio-props .chip")).find((b) => b.textContent === "B&W")'));
  await js('Array.from(document.querySelectorAll(".studio-props .chip")).find((b) => b.textContent === "B&W").click()');
  await until('a grey pixel', async () => { const [r, g, b] = await centre(); return Math.abs(r - g) < 6 && Math.abs(g - b) < 6; }, 10000);
  await shot('grey');

  step = 'Save keeps it a GIF of several frames';
  const before = (await server.call('bootstrap')).memes.find((m) => m.id === wave.id);
  await js('document.querySelector(".studio-save button[data-action=save]").click()');
  const after = await until('the new file', async () => {
    const m = (await server.call('bootstrap')).memes.find((x) => x.id === wave.id);
    return m && m.sha256 !== before.sha256 && m;
  }, 60000);
  const frames = decompressFrames(parseGIF(readFileSync(after.path).buffer), true);
  if (after.kind !== 'gif' || frames.length < 2) throw new Error(`saved as ${after.kind} with ${frames.length} frames`);
  const grey = frames[0].patch;
  const mid = (Math.floor(frames[0].dims.height / 2) * frames[0].dims.width + Math.floor(frames[0].dims.width / 2)) * 4;
  if (Math.abs(grey[mid] - grey[mid + 1]) > 8) throw new Error(`saved frame is not grey: ${Array.from(grey.slice(mid, mid + 4))}`);

  step = 'the project thumbnail is WebP';
  const project = await until('the saved project', async () => (await server.call('list_projects')).find((p) => p.memeId === wave.id && p.thumb));
  if (!String(project.thumb).startsWith('data:image/webp')) throw new Error(`thumbnail ${String(project.thumb).slice(0, 30)}`);
  const webp = Buffer.from(String(project.thumb).split(',')[1], 'base64');
  if (webp.subarray(8, 12).toString('latin1') !== 'WEBP') throw new Error('the thumbnail is not a WebP file');
  await shot('saved');
  console.log(`  ok  WebKitGTK: the GIF moves in the editor, B&W greys it, Save keeps ${frames.length} frames, the thumbnail is WebP`);
} catch (e) {
  failed = true;
  console.log(`FAIL: ${step}: ${e.message}`);
  if (session) {
    try {
      writeFileSync(path.join(artefacts, 'webkit-studio-failure.png'), Buffer.from(await wd('GET', `/session/${session}/screenshot`), 'base64'));
    } catch {}
  }
} finally {
  if (session) await wd('DELETE', `/session/${session}`).catch(() => {});
  server.stop();
  driver.kill('SIGTERM');
  xvfb.kill('SIGTERM');
}
console.log(failed ? 'webkit studio: FAILED' : 'webkit studio: passed');
process.exit(failed ? 1 : 0);
