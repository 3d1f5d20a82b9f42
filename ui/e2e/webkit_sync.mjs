// Sync in WebKitGTK (the engine of the application's windows) under Xvfb through
// WebKitWebDriver: the page joins a binder shared on the stand-in sync service (a CORS
// preflight and the Authorization header, as WebKit sends them), the binder's meme arrives
// with its file; a binder listed under a malformed id is passed over while the others sync; a
// file whose body comes cut short (this engine hands such a body over without an error) is
// fetched again until it comes whole; a pairing whose list of phones cannot be read says so;
// the phone pairing dialog draws its QR code, and a phone's drop that comes cut short is stored
// only whole, then taken off the service.
// Usage: node e2e/webkit_sync.mjs [server-binary] (or QUIPSTACK_TEST_SERVER). Exit 77 = skipped.
import { createHash } from 'node:crypto';
import path from 'node:path';
import { png } from './fixtures.mjs';
import { webkit_run, webkit_session } from './harness.mjs';
import { start_sync_service } from './sync_service.mjs';

const run = webkit_run({ dist: 'dist-webkit-sync' });
const { artefacts, check } = run;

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

const server = await run.start_server();
// Something in the library changes, so the page starts a pass 1.5 s later instead of at its
// 20 s timer.
let pokes = 0;
const poke = () => server.call('upsert_binder', { binder: { id: 'poke', name: `poke ${++pokes}`, emoji: '', shared: false } });
const shared_meme = async (id, pic) => {
  const sum = createHash('sha256').update(pic).digest('hex');
  await call('PUT', `/v1/blobs/${sum}`, owner.token, pic, 'image/png');
  await call('PUT', `/v1/binders/${shared.id}/memes/${id}`, owner.token, { sha256: sum, kind: 'image', mime: 'image/png', ext: 'png', bytes: pic.length, width: 64, height: 48, title: id, slug: id, sourceUrl: null, template: null, tags: [] });
  return sum;
};
const has_file = async (sum) => (await server.call('bootstrap')).memes.some((m) => m.sha256 === sum);

let browser = null;
const shot = (name) => browser.screenshot(path.join(artefacts, name));
await run.finish('webkit sync', async () => {
  for (const [key, value] of [['syncUrl', svc.url], ['displayName', 'Webkit'], ['onboarded', true]]) await server.call('set_setting', { key, value });
  await check('WebKitWebDriver starts a MiniBrowser session', async () => {
    browser = await webkit_session();
    await browser.open(server);
  });
  const { session, wd, js, until } = browser;
  const element = async (css) => Object.values(await wd('POST', `/session/${session}/element`, { using: 'css selector', value: css }))[0];
  const click_text = (text) => js('const b = [...document.querySelectorAll("button")].find((x) => x.textContent.trim() === arguments[0]); if (!b) return false; b.click(); return true;', [text]);

  await check('the page joins by the invite code', async () => {
    await until('the rail', async () => await js('return !!document.querySelector(".sync-text")'), 30000);
    await js('document.querySelector("button[title=\\"Join with a code\\"]").click()');
    await until('the join dialog', async () => await js('return !!document.querySelector("#join-code")'), 10000);
    await wd('POST', `/session/${session}/element/${await element('#join-code')}/value`, { text: shared.inviteCode });
    await until('Join enabled', async () => await js('const b = [...document.querySelectorAll("button")].find((x) => x.textContent.trim() === "Join"); return !!b && !b.disabled'), 10000);
    await click_text('Join');
  });

  await check('the shared meme arrives with its file', async () => {
    await until('the meme', async () => (await server.call('bootstrap')).memes.some((m) => m.sha256 === sha), 30000);
    await until('its card', async () => (await js('return document.querySelectorAll(".card").length')) === 1, 15000);
    if (!svc.state.log.some((l) => l.startsWith('GET /v1/blobs/'))) throw new Error('the file was not fetched');
    await shot('webkit-sync-joined.png');
  });

  const rail = () => js('return document.querySelector(".sync-text").textContent');

  await check('a binder listed under a malformed id is passed over and the others sync', async () => {
    svc.faults.add({ path: '/v1/binders', method: 'GET', count: 1000, rewrite: (list) => [{ id: 'x/../../library', name: 'Bad', emoji: '', ownerId: owner.id, inviteCode: 'AAAAA-BBBBB', members: [] }, ...list] });
    const second = await shared_meme('m-webkit-2', png(64, 48, [250, 120, 30]));
    await until('the second meme', async () => { await poke(); return has_file(second); }, 45000);
    await until('the rail in sync', async () => (await rail()) === 'Shared binders in sync', 15000);
    if ((await server.call('list_binders')).some((b) => b.id.includes('/'))) throw new Error('the malformed binder was stored');
    svc.faults.clear();
  });

  await check('a file whose body comes cut short is fetched again until it is whole', async () => {
    const thirdPic = png(64, 48, [30, 250, 120]);
    const thirdSha = createHash('sha256').update(thirdPic).digest('hex');
    // More cut answers than the passes that may fail a file's checksum before it is given up.
    svc.faults.add({ path: `/v1/blobs/${thirdSha}`, method: 'GET', short: true, count: 4 });
    await shared_meme('m-webkit-3', thirdPic);
    await until('the third meme, whole', async () => { await poke(); return has_file(thirdSha); }, 90000);
    if (svc.state.log.filter((l) => l === `GET /v1/blobs/${thirdSha}`).length < 5) throw new Error('the cut file was not fetched again');
    svc.faults.clear();
  });

  await check('a pairing whose list of phones cannot be read says so, and a new code draws', async () => {
    svc.faults.add({ path: '/v1/phones', method: 'GET', status: 500 });
    await js('[...document.querySelectorAll("button")].find((x) => x.textContent.includes("Add")).click()');
    await until('the add dialog', async () => await click_text('From your phone'), 10000);
    // No screenshot in this step: this driver's screenshot of the dialog showing its error does not
    // always answer.
    await until('the error', async () => await js('return !!document.querySelector(".phone-pairing p.error")'), 15000);
    await click_text('New code');
    await until('the QR code', async () => (await js('const s = document.querySelector("svg.qr"); return s ? s.querySelectorAll("rect").length : 0')) > 50, 15000);
    await js('document.querySelector(".dialog button[aria-label=Close]").click()');
    await until('the dialog closed', async () => await js('return !document.querySelector(".phone-pairing")'), 10000);
  });

  await check('the phone pairing dialog draws its QR code', async () => {
    await js('[...document.querySelectorAll("button")].find((x) => x.textContent.includes("Add")).click()');
    await until('the add dialog', async () => await click_text('From your phone'), 10000);
    await until('the QR code', async () => (await js('const s = document.querySelector("svg.qr"); return s ? s.querySelectorAll("rect").length : 0')) > 50, 15000);
    await shot('webkit-sync-phone.png');
  });

  await check('a drop cut short is stored only whole and then taken off the service', async () => {
    const code = await js('return document.querySelector(".code-display").textContent');
    const key = await svc.phoneClaim(code, 'Pixel');
    await until('the phone connected', async () => await js('return !!document.querySelector(".phone-connected")'), 15000);
    const dropPic = png(300, 200, [200, 30, 200]);
    const dropSha = createHash('sha256').update(dropPic).digest('hex');
    svc.faults.add({ path: /^\/v1\/drops\/[^/]+$/, method: 'GET', short: true, count: 1 });
    await svc.phoneDrop(key, dropPic, 'purple.png');
    await until('the dropped picture, whole', async () => has_file(dropSha), 45000);
    const gets = svc.state.log.filter((l) => /^GET \/v1\/drops\/./.test(l)).length;
    if (gets < 2) throw new Error(`the cut drop was fetched ${gets} time(s)`);
    const memes = (await server.call('bootstrap')).memes;
    const fromPhone = memes.filter((m) => (m.sourceUrl ?? '').startsWith('phone'));
    if (fromPhone.length !== 1 || fromPhone[0].sha256 !== dropSha) throw new Error(`the phone's memes: ${JSON.stringify(fromPhone.map((m) => [m.sha256, m.bytes]))}`);
    await until('the drop taken off the service', async () => [...svc.state.drops.values()].every((l) => l.length === 0), 15000);
    await shot('webkit-sync-drop.png');
  });
  console.log('  ok  WebKitGTK joins a shared binder through the stand-in, the meme arrives, a malformed binder id is passed over, cut files and drops are fetched again until whole, the pairing QR draws');
}, {
  failure: async () => {
    if (browser) await shot('webkit-sync-failure.png').catch(() => {});
  },
  cleanup: async () => {
    if (browser) await browser.stop();
    server.stop();
    await svc.stop();
  },
});
