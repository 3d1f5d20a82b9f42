// Sync in WebKitGTK (the engine of the application's windows) under Xvfb through
// WebKitWebDriver: the page joins a binder shared on the stand-in sync service (a CORS
// preflight and the Authorization header, as WebKit sends them), the binder's meme arrives
// with its file, and the phone pairing dialog draws its QR code.
// Usage: node e2e/webkit_sync.mjs [server-binary] (or QUIPSTACK_TEST_SERVER). Exit 77 = skipped.
import { createHash } from 'node:crypto';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { png } from './fixtures.mjs';
import { start_server } from './harness.mjs';
import { start_sync_service } from './sync_service.mjs';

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

const dist = path.join(artefacts, 'dist-webkit-sync');
execFileSync(path.join(uiRoot, 'node_modules/.bin/vite'), ['build', '--bypass-lock', '--outDir', dist, '--emptyOutDir', '--logLevel', 'warn'], { cwd: uiRoot, stdio: 'inherit' });

const svc = await start_sync_service();
// The owner is a plain script talking to the service: a binder with one picture in it.
const call = async (method, p, token, body, type = 'application/json') => {
  const r = await fetch(svc.url + p, { method, headers: { ...(token ? { authorization: `Bearer ${token}` } : {}), ...(body ? { 'content-type': type } : {}) }, body: body && type === 'application/json' ? JSON.stringify(body) : body });
  if (!r.ok) throw new Error(`${method} ${p}: ${r.status}`);
  return r.status === 204 ? null : r.json();
};
const owner = await call('POST', '/v1/register', null, { name: 'Owner' });
const shared = await call('POST', '/v1/binders', owner.token, { name: 'From WebKit', emoji: '🌐' });
const pic = png(64, 48, [30, 120, 250]);
const sha = createHash('sha256').update(pic).digest('hex');
await call('PUT', `/v1/blobs/${sha}`, owner.token, pic, 'image/png');
await call('PUT', `/v1/binders/${shared.id}/memes/${'m-webkit-1'}`, owner.token, { sha256: sha, kind: 'image', mime: 'image/png', ext: 'png', bytes: pic.length, width: 64, height: 48, title: 'blue', slug: 'blue', sourceUrl: null, template: null, tags: [] });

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
const shot = async (name) => writeFileSync(path.join(artefacts, name), Buffer.from(await wd('GET', `/session/${session}/screenshot`), 'base64'));
try {
  for (const [key, value] of [['syncUrl', svc.url], ['displayName', 'Webkit'], ['onboarded', true]]) await server.call('set_setting', { key, value });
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
  const element = async (css) => Object.values(await wd('POST', `/session/${session}/element`, { using: 'css selector', value: css }))[0];
  const click_text = (text) => js('const b = [...document.querySelectorAll("button")].find((x) => x.textContent.trim() === arguments[0]); if (!b) return false; b.click(); return true;', [text]);

  step = 'the page joins by the invite code';
  await until('the rail', async () => await js('return !!document.querySelector(".sync-text")'), 30000);
  await js('document.querySelector("button[title=\\"Join with a code\\"]").click()');
  await until('the join dialog', async () => await js('return !!document.querySelector("#join-code")'), 10000);
  await wd('POST', `/session/${session}/element/${await element('#join-code')}/value`, { text: shared.inviteCode });
  await until('Join enabled', async () => await js('const b = [...document.querySelectorAll("button")].find((x) => x.textContent.trim() === "Join"); return !!b && !b.disabled'), 10000);
  await click_text('Join');
  step = 'the shared meme arrives with its file';
  await until('the meme', async () => (await server.call('bootstrap')).memes.some((m) => m.sha256 === sha), 30000);
  await until('its card', async () => (await js('return document.querySelectorAll(".card").length')) === 1, 15000);
  if (!svc.state.log.some((l) => l.startsWith('GET /v1/blobs/'))) throw new Error('the file was not fetched');
  await shot('webkit-sync-joined.png');

  step = 'the phone pairing dialog draws its QR code';
  await js('[...document.querySelectorAll("button")].find((x) => x.textContent.includes("Add")).click()');
  await until('the add dialog', async () => await click_text('From your phone'), 10000);
  await until('the QR code', async () => (await js('const s = document.querySelector("svg.qr"); return s ? s.querySelectorAll("rect").length : 0')) > 50, 15000);
  await shot('webkit-sync-phone.png');
  console.log('  ok  WebKitGTK joins a shared binder through the stand-in, the meme arrives, the pairing QR draws');
} catch (e) {
  failed = true;
  console.log(`FAIL: ${step}: ${e.message}`);
  if (session) await shot('webkit-sync-failure.png').catch(() => {});
} finally {
  if (session) await wd('DELETE', `/session/${session}`).catch(() => {});
  server.stop();
  await svc.stop();
  driver.kill('SIGTERM');
  xvfb.kill('SIGTERM');
}
console.log(failed ? 'webkit sync: FAILED' : 'webkit sync: passed');
process.exit(failed ? 1 : 0);
