// Smoke run of the Studio's tools in WebKitGTK under Xvfb (through WebKitWebDriver): a dropped
// MP4 assembles in the GIF maker and saves as a GIF, and a GIF opens in the sticker maker and
// the stealer, all without ImageDecoder (which WebKitGTK lacks).
// Usage: node e2e/webkit_studio_tools.mjs [server-binary] (or QUIPSTACK_TEST_SERVER). Exit 77 = skipped.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { gif } from './fixtures.mjs';
import { start_server } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const uiRoot = path.resolve(here, '..');
const bin = process.argv[2] || process.env.QUIPSTACK_TEST_SERVER;
const artefacts = path.resolve(process.env.QUIPSTACK_E2E_ARTEFACTS || path.join(tmpdir(), 'quipstack-ui-e2e'), 'webkit-studio-tools');
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const skip = (why) => { console.log(`SKIP: ${why}`); process.exit(77); };
if (!bin || !existsSync(bin)) skip(`quipstack-test-server is not built (looked for ${bin || 'QUIPSTACK_TEST_SERVER'})`);
for (const tool of ['/usr/bin/Xvfb', '/usr/bin/WebKitWebDriver', MINIBROWSER, '/usr/bin/ffmpeg']) if (!existsSync(tool)) skip(`${tool} is not installed`);
mkdirSync(artefacts, { recursive: true });

const free_port = () => new Promise((resolve) => {
  const s = createServer();
  s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
});
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const dist = path.join(artefacts, 'dist');
execFileSync(path.join(uiRoot, 'node_modules/.bin/vite'), ['build', '--bypass-lock', '--outDir', dist, '--emptyOutDir', '--logLevel', 'warn'], { cwd: uiRoot, stdio: 'inherit' });
const mp4 = path.join(artefacts, 'clip.mp4');
execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=20', '-t', '1', '-pix_fmt', 'yuv420p', '-c:v', 'libx264', mp4]);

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

// Drops a file (base64) on the element that `selector` names.
const DROP = `
  const [selector, b64, name, type] = arguments;
  const dt = new DataTransfer();
  dt.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], name, { type }));
  document.querySelector(selector).dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  return true;`;

let failed = false;
let session = null;
let step = 'start';
try {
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
  const until = async (what, f, ms) => {
    const end = Date.now() + ms;
    for (;;) {
      if (await f()) return;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(250);
    }
  };
  const shot = async (name) => writeFileSync(path.join(artefacts, `${name}.png`), Buffer.from(await wd('GET', `/session/${session}/screenshot`), 'base64'));
  const click = (selector, text = '') => js(`const [s, t] = arguments; const el = [...document.querySelectorAll(s)].find((e) => e.textContent.includes(t)); if (!el) return false; el.click(); return true;`, [selector, text]);
  const has = (selector, text = '') => js(`const [s, t] = arguments; return [...document.querySelectorAll(s)].some((e) => e.textContent.includes(t));`, [selector, text]);
  const tool = async (name) => {
    await until('the Studio view', async () => ((await click('.tool-head .back')) || (await click('.rail-item', 'Studio'))) && (await has('.studio-home')), 20000);
    await click(`.tool-card[data-tool="${name}"] button`);
  };

  step = 'a dropped MP4 assembles in the GIF maker and saves as a GIF';
  await tool('gif');
  await until('the GIF maker', async () => has('.gif-maker .drop-area'), 10000);
  await js(DROP, ['.gif-maker .drop-area', readFileSync(mp4).toString('base64'), 'skate.mp4', 'video/mp4']);
  await until('the assembled frames', async () => has('.size-line', '12 frames'), 60000);
  await shot('webkit-gif-maker');
  await click('.gif-maker button', 'Save GIF');
  await until('the GIF saved', async () => (await server.call('bootstrap')).memes.some((m) => m.kind === 'gif' && m.title === 'skate'), 60000);

  step = 'a GIF opens in the sticker maker without ImageDecoder';
  const wave = gif(48, 36, 6).toString('base64');
  await tool('sticker');
  await until('the sticker maker', async () => has('.sticker-maker .drop-area'), 10000);
  await js(DROP, ['.sticker-maker .drop-area', wave, 'wave.gif', 'image/gif']);
  await until('the cut stage with six frames', async () => has('.sticker-maker .scrubber', '/6'), 60000);
  await shot('webkit-sticker');

  step = 'a GIF opens in the stealer without ImageDecoder';
  await tool('steal');
  await until('the stealer', async () => has('.steal-tool .drop-area'), 10000);
  await js(DROP, ['.steal-tool .drop-area', wave, 'wave.gif', 'image/gif']);
  await until('the steal stage', async () => has('.steal-tool .steal-stage'), 60000);
  await shot('webkit-steal');
  console.log('  ok  WebKitGTK: an MP4 assembles and saves as a GIF; GIFs open in the sticker maker and the stealer');
} catch (e) {
  failed = true;
  console.log(`FAIL: ${step}: ${e.message}`);
  if (session) {
    try {
      writeFileSync(path.join(artefacts, 'webkit-failure.png'), Buffer.from(await wd('GET', `/session/${session}/screenshot`), 'base64'));
    } catch {}
  }
} finally {
  if (session) await wd('DELETE', `/session/${session}`).catch(() => {});
  server.stop();
  driver.kill('SIGTERM');
  xvfb.kill('SIGTERM');
  rmSync(mp4, { force: true });
}
console.log(failed ? 'webkit studio tools: FAILED' : 'webkit studio tools: passed');
process.exit(failed ? 1 : 0);
