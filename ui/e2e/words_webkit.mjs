// Words on media in WebKitGTK (the engine of the application's windows) under Xvfb, driven
// through WebKitWebDriver: WebKitGTK has no ImageDecoder, so GIF, APNG and animated WebP go
// through the bundled decoders; a JPEG render stays JPEG, an MP4 meme renders, and Anton drawn
// on an off-screen surface measures as Anton.
// Usage: node e2e/words_webkit.mjs [server-binary] (or QUIPSTACK_TEST_SERVER). Exit 77 = skipped.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseGIF } from 'gifuct-js';
import { gif } from './fixtures.mjs';
import { start_server } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const uiRoot = path.resolve(here, '..');
const bin = process.argv[2] || process.env.QUIPSTACK_TEST_SERVER;
const artefacts = path.resolve(process.env.QUIPSTACK_E2E_ARTEFACTS || path.join(tmpdir(), 'quipstack-ui-e2e'));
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
const media = path.join(artefacts, 'words-webkit-media');
mkdirSync(media, { recursive: true });
/** A file made by ffmpeg from its test pattern. */
const make = (name, args) => {
  const out = path.join(media, name);
  execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=96x64:rate=10', ...args, out]);
  return readFileSync(out);
};

const dist = path.join(artefacts, 'dist-words-webkit');
execFileSync(path.join(uiRoot, 'node_modules/.bin/vite'), ['build', '--bypass-lock', '--outDir', dist, '--emptyOutDir', '--logLevel', 'warn'], { cwd: uiRoot, stdio: 'inherit' });

const display = `:${200 + Math.floor(Math.random() * 500)}`;
const xvfb = spawn('/usr/bin/Xvfb', [display, '-screen', '0', '1280x900x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
const env = { ...process.env, DISPLAY: display, WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: '1', WEBKIT_DISABLE_COMPOSITING_MODE: '1' };
const port = await free_port();
const driver = spawn('/usr/bin/WebKitWebDriver', [`--port=${port}`], { env, stdio: 'ignore' });
const server = await start_server(path.resolve(bin), dist);
const work = path.join(path.dirname(server.data), 'runtime', 'quipstack');
const work_files = () => {
  const out = new Set();
  const walk = (d) => { for (const e of readdirSync(d)) { const p = path.join(d, e); if (statSync(p).isDirectory()) walk(p); else out.add(p); } };
  if (existsSync(work)) walk(work);
  return out;
};
const wd = async (method, url, body) => {
  const res = await fetch(`http://127.0.0.1:${port}${url}`, { method, headers: { 'content-type': 'application/json' }, body: body ? JSON.stringify(body) : undefined });
  const json = await res.json();
  if (!res.ok) throw new Error(`${method} ${url}: ${JSON.stringify(json.value ?? json)}`);
  return json.value;
};

let failed = false;
let session = null;
let step = 'start';
const frames_of = (file) => parseGIF(new Uint8Array(readFileSync(file)).buffer).frames.filter((f) => 'image' in f).length;
try {
  step = 'the library gets a GIF, an APNG, an animated WebP, a JPEG and an MP4';
  const one = (r) => (Array.isArray(r) ? r[0] : r);
  const cases = [
    { name: 'wave.gif', bytes: gif(64, 48, 4), frames: 4 },
    { name: 'pattern.png', bytes: make('pattern.png', ['-t', '0.5', '-plays', '0', '-f', 'apng']), frames: 5 },
    { name: 'pattern.webp', bytes: make('pattern.webp', ['-t', '0.5', '-c:v', 'libwebp_anim', '-loop', '0']), frames: 5 },
    { name: 'clip.mp4', bytes: make('clip.mp4', ['-t', '1', '-c:v', 'libx264', '-pix_fmt', 'yuv420p']), frames: 12 },
  ];
  for (const c of cases) c.id = one(await server.callRaw('ingest_bytes', c.bytes, { 'x-name': c.name })).id;
  const jpeg = one(await server.callRaw('ingest_bytes', make('still.jpg', ['-frames:v', '1']), { 'x-name': 'still.jpg' }));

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
  await until('the cards', async () => (await js('return document.querySelectorAll(".card").length')) === 5);

  step = 'Anton on an off-screen surface measures as Anton';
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
    step = `${c.name} gets words, its ${c.frames} frames intact`;
    await open_and(c.id, 'Keep', `hi ${c.name}`);
    const kept = await until('the kept GIF', async () => (await server.call('bootstrap')).memes.find((m) => m.parentId === c.id), 60000);
    if (kept.kind !== 'gif') throw new Error(`kept as ${kept.kind}`);
    const n = frames_of(kept.path);
    if (n !== c.frames) throw new Error(`${n} frames`);
    console.log(`  ok  ${c.name}: words on ${n} frames`);
  }
  const shot = await wd('GET', `/session/${session}/screenshot`);
  writeFileSync(path.join(artefacts, 'words-webkit.png'), Buffer.from(shot, 'base64'));

  step = 'a JPEG render is JPEG';
  const before = work_files();
  await open_and(jpeg.id, 'Copy', 'jpeg words');
  const made = await until('the render', async () => [...work_files()].filter((f) => !before.has(f) && f.endsWith('.jpg')).at(0));
  const head = readFileSync(made).subarray(0, 3);
  if (head[0] !== 0xff || head[1] !== 0xd8 || head[2] !== 0xff) throw new Error('the render is not JPEG');
  console.log('  ok  a JPEG render is JPEG');
  const errors = await js('return window.__words_errors ?? null');
  if (errors) throw new Error(String(errors));
} catch (e) {
  failed = true;
  console.log(`FAIL: ${step}: ${e.message}`);
  if (session) {
    try {
      const shot = await wd('GET', `/session/${session}/screenshot`);
      writeFileSync(path.join(artefacts, 'words-webkit-failure.png'), Buffer.from(shot, 'base64'));
    } catch {}
  }
} finally {
  if (session) await wd('DELETE', `/session/${session}`).catch(() => {});
  server.stop();
  driver.kill('SIGTERM');
  xvfb.kill('SIGTERM');
  rmSync(media, { recursive: true, force: true });
}
console.log(failed ? 'words in WebKitGTK: FAILED' : 'words in WebKitGTK: passed');
process.exit(failed ? 1 : 0);
