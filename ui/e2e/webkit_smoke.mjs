// Smoke run of the page in WebKitGTK (the engine of the application's windows) under Xvfb,
// driven through WebKitWebDriver: the page loads and bootstraps against the real core, shows
// the library, and makes thumbnails of a GIF and a video (which needs the GIF decoder and WebP
// encoder fallbacks, since WebKitGTK lacks ImageDecoder and WebP encoding).
// Usage: node e2e/webkit_smoke.mjs [server-binary] (or QUIPSTACK_TEST_SERVER). Exit 77 = skipped.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { gif, png, webm } from './fixtures.mjs';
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

const dist = path.join(artefacts, 'dist-webkit');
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
  step = 'the library gets a picture, a GIF and a video';
  await server.callRaw('ingest_bytes', png(300, 200, [250, 180, 20]), { 'x-name': 'yellow.png' });
  await server.callRaw('ingest_bytes', gif(64, 48, 4), { 'x-name': 'wave.gif' });
  const video = webm(path.join(artefacts, 'smoke.webm'));
  if (video) await server.callRaw('ingest_bytes', video, { 'x-name': 'clip.webm' });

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
  step = 'the page loads and bootstraps';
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
  const want = video ? 3 : 2;
  await until(`${want} cards`, async () => (await js('return document.querySelectorAll(".card").length')) === want, 30000);
  const features = await js('return { imageDecoder: typeof ImageDecoder, theme: document.documentElement.dataset.theme, window: document.body.dataset.window }');
  console.log(`  WebKitGTK page: ${JSON.stringify(features)}`);

  step = 'thumbnails of the GIF and the video are made and stored as WebP';
  await until('thumbnails', async () => {
    const memes = (await server.call('bootstrap')).memes.filter((m) => m.kind === 'gif' || m.kind === 'video');
    return memes.length === want - 1 && memes.every((m) => m.thumb);
  }, 60000);
  const thumbs = (await server.call('bootstrap')).memes.filter((m) => m.thumb).map((m) => m.thumb);
  step = 'the stored thumbnails are WebP files';
  const head = await js(`return Promise.all(arguments[0].map((p) => fetch(arguments[1] + encodeURIComponent(p)).then((r) => r.arrayBuffer()).then((b) => String.fromCharCode(...new Uint8Array(b).slice(8, 12)))))`, [thumbs, `${server.base}/asset/${server.assetSecret}/`]);
  if (!head.every((h) => h === 'WEBP')) throw new Error(`thumbnails are not WebP: ${JSON.stringify(head)}`);

  step = 'a command round-trips from the page';
  await js('document.querySelector(".card").click()');
  await until('the details panel', async () => await js('return !!document.querySelector(".detail .title-field")'), 10000);
  const shot = await wd('GET', `/session/${session}/screenshot`);
  writeFileSync(path.join(artefacts, 'webkit-library.png'), Buffer.from(shot, 'base64'));
  console.log('  ok  WebKitGTK loads, bootstraps, shows thumbnails of a GIF and a video');
} catch (e) {
  failed = true;
  console.log(`FAIL: ${step}: ${e.message}`);
  if (session) {
    try {
      const shot = await wd('GET', `/session/${session}/screenshot`);
      writeFileSync(path.join(artefacts, 'webkit-failure.png'), Buffer.from(shot, 'base64'));
    } catch {}
  }
} finally {
  if (session) await wd('DELETE', `/session/${session}`).catch(() => {});
  server.stop();
  driver.kill('SIGTERM');
  xvfb.kill('SIGTERM');
  rmSync(path.join(artefacts, 'smoke.webm'), { force: true });
}
console.log(failed ? 'webkit smoke: FAILED' : 'webkit smoke: passed');
process.exit(failed ? 1 : 0);
