// Sync client benchmark (not run in CI): node bench/sync.mjs <quipstack-test-server> [memes]
// 1. Pull of a shared binder of 2,000 memes (pages of 50, 20 KB files) from the stand-in
//    service into the real core, by the client as it ships, against a bare script making the
//    same requests and commands in the same order (goal: at most 1.25x).
// 2. An idle pass (nothing to send or fetch) with 10 shared binders and library sync on, in a
//    library grown to [idle memes] (default 100,000) small own memes, against the same
//    requests' bare round trips (goal: at most 1.5x); the pass must make no list_memes and no
//    bootstrap.
// Usage: node bench/sync.mjs <quipstack-test-server> [memes to pull] [idle memes]
import { randomBytes, createHash } from 'node:crypto';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { build } from 'vite';
import { start_server } from '../e2e/harness.mjs';
import { start_sync_service } from '../e2e/sync_service.mjs';
import { png } from '../e2e/fixtures.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const bin = process.argv[2] || process.env.QUIPSTACK_TEST_SERVER;
const count = Number(process.argv[3] || 2000);
const idleMemes = Number(process.argv[4] || 100_000);
if (!bin) {
  console.log('usage: node bench/sync.mjs <quipstack-test-server> [memes]');
  process.exit(2);
}
const out = mkdtempSync(path.join(tmpdir(), 'quipstack-bench-sync-'));
await build({
  root, logLevel: 'error', configFile: false,
  build: { ssr: true, outDir: out, emptyOutDir: true, rollupOptions: { input: { client: 'src/sync/client.ts', bridge: 'src/bridge/command_bridge.ts' } } },
});
const { make_sync_client } = await import(pathToFileURL(path.join(out, 'client.js')).href);
const { make_command_bridge } = await import(pathToFileURL(path.join(out, 'bridge.js')).href);

/** The page's transport over the core's loopback HTTP, as plain Node (no events). */
function transport(server) {
  const counts = new Map();
  const answer = async (res) => {
    if (!res.ok) throw new Error(await res.text());
    const type = res.headers.get('content-type') ?? '';
    return type.startsWith('application/json') ? res.json() : res.arrayBuffer();
  };
  const note = (n) => counts.set(n, (counts.get(n) ?? 0) + 1);
  return {
    counts, windowLabel: 'main',
    invoke: async (name, args) => { note(name); return answer(await fetch(`${server.base}/cmd/${name}`, { method: 'POST', headers: { 'content-type': 'application/json', 'x-quipstack-secret': server.secret }, body: JSON.stringify(args) })); },
    invokeRaw: async (name, body, headers) => { note(name); return answer(await fetch(`${server.base}/cmd/${name}`, { method: 'POST', headers: { ...headers, 'content-type': 'application/octet-stream', 'x-quipstack-secret': server.secret }, body })); },
    shell: async () => null, listen: () => () => {}, assetUrl: (p) => p,
  };
}

const svc = await start_sync_service({ pageSize: 50 });
const ownerReply = await (await fetch(`${svc.url}/v1/register`, { method: 'POST', body: JSON.stringify({ name: 'Owner' }) })).json();
const api = async (method, p, token, body) => {
  const r = await fetch(svc.url + p, { method, headers: { authorization: `Bearer ${token}`, ...(body ? { 'content-type': 'application/json' } : {}) }, body: body ? JSON.stringify(body) : undefined });
  if (!r.ok) throw new Error(`${method} ${p}: ${r.status}`);
  return r.status === 204 ? null : r.headers.get('content-type')?.includes('json') ? r.json() : Buffer.from(await r.arrayBuffer());
};

// The shared binder, filled directly in the stand-in's memory.
const big = await api('POST', '/v1/binders', ownerReply.token, { name: 'Big', emoji: '📦' });
const b = svc.state.binders.get(big.id);
for (let i = 0; i < count; i++) {
  const bytes = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), randomBytes(20 * 1024 - 8)]);
  const sha = createHash('sha256').update(bytes).digest('hex');
  svc.state.blobs.set(sha, { bytes, mime: 'image/png' });
  b.memes.set(`m${i}`, { id: `m${i}`, sha256: sha, kind: 'image', mime: 'image/png', ext: 'png', bytes: bytes.length, width: 1, height: 1, title: `meme ${i}`, slug: `meme-${i}`, sourceUrl: null, template: null, tags: ['bench'], ownerId: ownerReply.id, ownerName: 'Owner', createdAt: 1, deleted: false, seq: ++svc.state.seq });
}

async function joined_computer(name) {
  const server = await start_server(path.resolve(bin), out);
  await server.call('set_setting', { key: 'syncUrl', value: svc.url });
  const who = await (await fetch(`${svc.url}/v1/register`, { method: 'POST', body: JSON.stringify({ name }) })).json();
  const identity = { ...who, server: svc.url };
  await server.call('set_setting', { key: 'identity', value: identity });
  await api('POST', '/v1/join', who.token, { code: big.inviteCode });
  await server.call('upsert_binder', { binder: { id: big.id, name: big.name, emoji: big.emoji, shared: true, ownerId: big.ownerId, inviteCode: big.inviteCode, members: [] } });
  return { server, identity };
}

// The same requests and commands, written plainly.
async function bare_pull(server, identity) {
  let cursor = 0;
  for (let i = 0; i < 50; i++) {
    const page = await api('GET', `/v1/binders/${big.id}/changes?since=${cursor}`, identity.token);
    await server.call('upsert_binder', { binder: { ...page.binder, shared: true } });
    const live = page.memes.filter((m) => !m.deleted);
    const lacking = await server.call('missing_shas', { shas: live.map((m) => [m.sha256, m.ext]) });
    for (const sha of lacking) {
      const bytes = await api('GET', `/v1/blobs/${sha}`, identity.token);
      await server.callRaw('store_blob', bytes, { 'x-sha': sha, 'x-ext': 'png' });
    }
    const still = await server.call('missing_shas', { shas: live.map((m) => [m.sha256, m.ext]) });
    const store = still.length ? cursor : page.cursor;
    await server.call('sync_apply', { binderId: big.id, me: identity.id, memes: page.memes, cursor: store });
    if (!page.more || store === cursor) break;
    cursor = store;
  }
}

function client_for(server) {
  const t = transport(server);
  const settings = {};
  const c = make_sync_client({ bridge: make_command_bridge(t), log: () => {} });
  return { c, t, settings };
}

async function settings_of(server) {
  return (await server.call('bootstrap')).settings;
}

const time = async (f) => { const t0 = performance.now(); await f(); return performance.now() - t0; };

const bare = await joined_computer('Bare');
const tBare = await time(() => bare_pull(bare.server, bare.identity));
const real = await joined_computer('Client');
const rc = client_for(real.server);
const s = await settings_of(real.server);
rc.c.attachSettings({ read: () => s, write: async (k, v) => { s[k] = v; await real.server.call('set_setting', { key: k, value: v }); } });
const binder = (await real.server.call('list_binders')).find((x) => x.id === big.id);
const tClient = await time(() => rc.c.shared.pull(binder));
const got = (await real.server.call('list_memes')).length;
console.log(`pull of ${count} memes (pages of 50, 20 KB): client ${tClient.toFixed(0)} ms, bare ${tBare.toFixed(0)} ms, ratio ${(tClient / tBare).toFixed(2)} (goal <= 1.25); ${got} memes stored`);

// Idle pass: 10 shared binders, library sync on, nothing to do.
const idleServer = real.server;
for (let i = 0; i < 9; i++) {
  const extra = await api('POST', '/v1/binders', real.identity.token, { name: `Extra ${i}`, emoji: '' });
  await idleServer.call('upsert_binder', { binder: { id: extra.id, name: extra.name, emoji: '', shared: true, ownerId: extra.ownerId, inviteCode: extra.inviteCode, members: [] } });
}
// Grown to the idle size with small distinct pictures, eight stores at a time, all sent once.
for (let next = got; next < idleMemes;) {
  const batch = [];
  for (let k = 0; k < 8 && next < idleMemes; k++, next++) batch.push(idleServer.callRaw('ingest_bytes', png(2 + (next % 7), 2, [next & 255, (next >> 8) & 255, (next >> 16) & 255]), { 'x-name': `idle-${next}.png` }));
  await Promise.all(batch);
}
s.librarySync = true;
// Settled: the library is sent, and its feed (which holds what was just sent) read back up to
// its end, so the timed passes have nothing to do.
for (let i = 0; i < 50; i++) {
  await rc.c.round();
  const st = await idleServer.call('library_state');
  const left = await api('GET', `/v1/library/changes?since=${st.cursor}`, real.identity.token);
  if (st.pending === 0 && !left.memes.length && !left.binders.length) break;
}
rc.t.counts.clear();
const passes = 20;
const tIdle = await time(async () => { for (let i = 0; i < passes; i++) await rc.c.round(); });
const counts = Object.fromEntries(rc.t.counts);
const sharedList = (await idleServer.call('list_binders')).filter((x) => x.shared);
const tIdleBare = await time(async () => {
  for (let i = 0; i < passes; i++) {
    await idleServer.call('list_binders');
    const list = await api('GET', '/v1/binders', real.identity.token);
    for (const x of list) await idleServer.call('upsert_binder', { binder: { ...x, shared: true } });
    const st = await idleServer.call('library_state');
    const lp = await api('GET', `/v1/library/changes?since=${st.cursor}`, real.identity.token);
    await idleServer.call('library_apply', { binders: lp.binders, memes: lp.memes, cursor: lp.cursor });
    await idleServer.call('library_outbox', { limit: 50 });
    await idleServer.call('sync_outbox');
    const again = await idleServer.call('list_binders');
    for (const x of again.filter((y) => y.shared)) {
      const page = await api('GET', `/v1/binders/${x.id}/changes?since=${x.cursor}`, real.identity.token);
      await idleServer.call('upsert_binder', { binder: { ...page.binder, shared: true } });
      await idleServer.call('sync_apply', { binderId: x.id, me: real.identity.id, memes: page.memes, cursor: page.cursor });
    }
  }
});
const total = (await idleServer.call('library_state')).pending;
console.log(`idle pass (${sharedList.length} shared binders, library sync on, ${Math.max(got, idleMemes)} memes, ${total} left to send): client ${(tIdle / passes).toFixed(1)} ms, bare ${(tIdleBare / passes).toFixed(1)} ms, ratio ${(tIdle / tIdleBare).toFixed(2)} (goal <= 1.5); list_memes ${counts.list_memes ?? 0}, bootstrap ${counts.bootstrap ?? 0}`);

bare.server.stop();
real.server.stop();
await svc.stop();
