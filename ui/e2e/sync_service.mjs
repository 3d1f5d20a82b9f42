// A stand-in for the maker's sync service, for tests: node:http on 127.0.0.1, everything in
// memory. It answers the endpoints the client uses (people and tokens, shared binders with
// owner rules and change feeds, digest-checked blobs, the own library with a quota, one-use
// expiring link and pairing codes, devices, phones and drops) plus a phone side (claim a
// pairing code, send a drop), CORS for the page's loopback origin, and fault controls.
//
//   const svc = await start_sync_service();  svc.url ... svc.faults.add({...}) ... await svc.stop();
import { createHash, randomBytes, randomUUID } from 'node:crypto';
import { createServer } from 'node:http';

const sha256 = (b) => createHash('sha256').update(b).digest('hex');
const code = () => {
  const a = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
  const pick = () => Array.from(randomBytes(5), (x) => a[x % a.length]).join('');
  return `${pick()}-${pick()}`;
};
const norm = (c) => String(c ?? '').toUpperCase().replace(/[^A-Z0-9]/g, '');

export async function start_sync_service({ port = 0, pageSize = 50, quota = 1e9, codeLifeMs = 10 * 60_000, maxBlob = 50 * 1024 * 1024 } = {}) {
  const s = {
    pageSize, quota, codeLifeMs, maxBlob,
    seq: 0,
    people: new Map(),   // id -> { id, name }
    tokens: new Map(),   // token -> { person, device?, phone? }
    devices: new Map(),  // person -> [{ id, name, createdAt, lastSeenAt, token }]
    binders: new Map(),  // id -> { id, name, emoji, ownerId, inviteCode, members: Set, memes: Map }
    blobs: new Map(),    // sha -> { bytes, mime }
    libraries: new Map(), // person -> { memes: Map, binders: Map }
    linkCodes: new Map(), pairCodes: new Map(),
    phones: new Map(),   // person -> [{ id, name, createdAt, lastUsedAt, key }]
    drops: new Map(),    // person -> [{ id, name, phone, bytes }]
    log: [],
  };
  const rules = [];
  const faults = {
    /** { path: string|RegExp, method?, status?, count = 1, hang?, cut?, nonJson?, body?, short?, rewrite? }
     *  `short`: the real answer under its full Content-Length, but only its first half, and the
     *  connection closed cleanly (as a dropped mobile link leaves it); `rewrite(value)`: the real
     *  JSON answer passed through the function. */
    add(r) { rules.push({ count: 1, ...r }); },
    clear() { rules.length = 0; },
    missingBlob(sha) { s.blobs.delete(sha); },
  };
  const person_of = (req) => {
    const h = req.headers.authorization ?? '';
    const m = /^Bearer (.+)$/.exec(h);
    const t = m && s.tokens.get(m[1]);
    return t && !t.phone ? t : null;
  };
  const library = (pid) => {
    if (!s.libraries.has(pid)) s.libraries.set(pid, { memes: new Map(), binders: new Map() });
    return s.libraries.get(pid);
  };
  const lib_bytes = (pid) => [...library(pid).memes.values()].filter((m) => !m.deleted).reduce((n, m) => n + (m.bytes ?? 0), 0);
  const binder_out = (b) => ({
    id: b.id, name: b.name, emoji: b.emoji, ownerId: b.ownerId, inviteCode: b.inviteCode,
    members: [...b.members].map((id) => ({ id, name: s.people.get(id)?.name ?? '', role: id === b.ownerId ? 'owner' : 'member', memes: [...b.memes.values()].filter((m) => !m.deleted && m.ownerId === id).length })),
  });
  const new_device = (pid, name) => {
    const token = randomBytes(24).toString('hex');
    const d = { id: randomUUID(), name, createdAt: Date.now(), lastSeenAt: Date.now(), token };
    if (!s.devices.has(pid)) s.devices.set(pid, []);
    s.devices.get(pid).push(d);
    s.tokens.set(token, { person: pid, device: d.id });
    return { token, device: d };
  };
  const feed = (items, since) => {
    const after = [...items].filter((x) => x.seq > since).sort((a, b) => a.seq - b.seq);
    const page = after.slice(0, s.pageSize);
    return { page, cursor: page.length ? page[page.length - 1].seq : since, more: after.length > page.length };
  };
  const strip = ({ seq: _s, ...rest }) => rest;

  async function handle(req, res, body) {
    const url = new URL(req.url, 'http://x');
    const p = url.pathname;
    const M = req.method;
    const json = () => { try { return JSON.parse(body.toString('utf8') || 'null'); } catch { return null; } };
    const send = (status, v) => {
      if (v === undefined) { res.writeHead(status); res.end(); return; }
      res.writeHead(status, { 'content-type': 'application/json; charset=utf-8' });
      res.end(JSON.stringify(v));
    };
    const fail = (status, error) => send(status, { error });
    let m;

    // Phone side (the drop page's calls).
    if (M === 'POST' && p === '/phone/claim') {
      const { code: c, name } = json() ?? {};
      const entry = s.pairCodes.get(norm(c));
      if (!entry || entry.used || entry.expiresAt < Date.now()) return fail(404, 'That code has run out.');
      entry.used = true;
      const key = randomBytes(24).toString('hex');
      const ph = { id: randomUUID(), name: name || 'Phone', createdAt: Date.now(), lastUsedAt: null, key };
      if (!s.phones.has(entry.person)) s.phones.set(entry.person, []);
      s.phones.get(entry.person).push(ph);
      s.tokens.set(key, { person: entry.person, phone: ph.id });
      return send(200, { key });
    }
    if (M === 'POST' && p === '/phone/drop') {
      const t = s.tokens.get((/^Bearer (.+)$/.exec(req.headers.authorization ?? '') ?? [])[1]);
      if (!t || !t.phone) return fail(401, 'Unknown phone.');
      const ph = s.phones.get(t.person)?.find((x) => x.id === t.phone);
      if (!ph) return fail(401, 'Unknown phone.');
      ph.lastUsedAt = Date.now();
      if (!s.drops.has(t.person)) s.drops.set(t.person, []);
      const d = { id: randomUUID(), name: decodeURIComponent(String(req.headers['x-name'] ?? '')), phone: ph.name, bytes: body };
      s.drops.get(t.person).push(d);
      return send(200, { id: d.id });
    }

    if (M === 'POST' && p === '/v1/register') {
      const { name } = json() ?? {};
      const id = randomUUID();
      s.people.set(id, { id, name: String(name ?? 'Someone') });
      const { token } = new_device(id, 'Computer');
      return send(200, { id, name: s.people.get(id).name, token, plan: 'free' });
    }
    if (M === 'POST' && p === '/v1/devices/claim') {
      const { code: c, name } = json() ?? {};
      const entry = s.linkCodes.get(norm(c));
      if (!entry || entry.used || entry.expiresAt < Date.now()) return fail(404, 'That code has run out or was used already.');
      entry.used = true;
      const { token } = new_device(entry.person, String(name ?? 'Computer'));
      return send(200, { id: entry.person, name: s.people.get(entry.person).name, token });
    }

    const who = person_of(req);
    if (!who) return fail(401, 'Unknown key.');
    const me = who.person;
    const dev = s.devices.get(me)?.find((d) => d.id === who.device);
    if (dev) dev.lastSeenAt = Date.now();

    if (p === '/v1/me') {
      if (M === 'GET') return send(200, { ...s.people.get(me) });
      if (M === 'PATCH') { s.people.get(me).name = String(json()?.name ?? ''); return send(200, {}); }
    }
    if (p === '/v1/binders') {
      if (M === 'GET') return send(200, [...s.binders.values()].filter((b) => b.members.has(me)).map(binder_out));
      if (M === 'POST') {
        const { id, name, emoji } = json() ?? {};
        const bid = typeof id === 'string' && !s.binders.has(id) ? id : randomUUID();
        const b = { id: bid, name: String(name ?? ''), emoji: String(emoji ?? ''), ownerId: me, inviteCode: code(), members: new Set([me]), memes: new Map() };
        s.binders.set(bid, b);
        return send(200, binder_out(b));
      }
    }
    if (M === 'POST' && p === '/v1/join') {
      const c = norm(json()?.code);
      const b = [...s.binders.values()].find((x) => norm(x.inviteCode) === c);
      if (!b) return fail(404, "That invite code doesn't match a binder.");
      b.members.add(me);
      return send(200, binder_out(b));
    }
    if ((m = /^\/v1\/binders\/([^/]+)(\/.*)?$/.exec(p))) {
      const b = s.binders.get(m[1]);
      if (!b || !b.members.has(me)) return fail(404, 'No such binder.');
      const rest = m[2] ?? '';
      const owner = b.ownerId === me;
      if (rest === '' && M === 'PATCH') {
        if (!owner) return fail(403, 'Only the owner can rename it.');
        const v = json() ?? {};
        b.name = String(v.name ?? b.name); b.emoji = String(v.emoji ?? b.emoji);
        return send(200, binder_out(b));
      }
      if (rest === '' && M === 'DELETE') {
        if (!owner) return fail(403, 'Only the owner can delete it.');
        s.binders.delete(b.id);
        return send(204);
      }
      if (rest === '/leave' && M === 'POST') {
        b.members.delete(me);
        for (const x of b.memes.values()) if (x.ownerId === me && !x.deleted) { x.deleted = true; x.seq = ++s.seq; }
        return send(204);
      }
      if (rest === '/invite' && M === 'POST') {
        if (!owner) return fail(403, 'Only the owner can make a new code.');
        b.inviteCode = code();
        return send(200, binder_out(b));
      }
      if ((m = /^\/members\/([^/]+)$/.exec(rest)) && M === 'DELETE') {
        if (!owner) return fail(403, 'Only the owner can remove people.');
        b.members.delete(m[1]);
        for (const x of b.memes.values()) if (x.ownerId === m[1] && !x.deleted) { x.deleted = true; x.seq = ++s.seq; }
        return send(200, binder_out(b));
      }
      if ((m = /^\/memes\/([^/]+)$/.exec(rest))) {
        const mid = m[1];
        const cur = b.memes.get(mid);
        if (M === 'PUT') {
          const v = json() ?? {};
          if (cur && !cur.deleted && cur.ownerId !== me) {
            if (Array.isArray(v.tags)) { cur.tags = v.tags; cur.seq = ++s.seq; }
            return send(204);
          }
          if (!s.blobs.has(v.sha256)) return fail(400, 'Upload the file first.');
          const meme = { ...v, id: mid, ownerId: me, ownerName: s.people.get(me)?.name ?? '', createdAt: cur?.createdAt ?? Date.now(), deleted: false, seq: ++s.seq };
          b.memes.set(mid, meme);
          return send(204);
        }
        if (M === 'DELETE') {
          if (!cur || cur.deleted) return fail(404, 'Not in this binder.');
          if (cur.ownerId !== me && !owner) return fail(403, 'Not yours to remove.');
          cur.deleted = true; cur.seq = ++s.seq;
          return send(204);
        }
      }
      if (rest === '/changes' && M === 'GET') {
        const f = feed(b.memes.values(), Number(url.searchParams.get('since') ?? 0));
        return send(200, { binder: binder_out(b), memes: f.page.map(strip), cursor: f.cursor, more: f.more });
      }
    }
    if (M === 'POST' && p === '/v1/blobs/missing') {
      const shas = json()?.shas ?? [];
      return send(200, { missing: shas.filter((x) => !s.blobs.has(x)) });
    }
    if ((m = /^\/v1\/blobs\/([0-9a-f]{64})$/.exec(p))) {
      if (M === 'PUT') {
        if (body.length > s.maxBlob) return fail(413, 'That file is too large.');
        if (sha256(body) !== m[1]) return fail(400, "The file doesn't match its digest.");
        s.blobs.set(m[1], { bytes: body, mime: req.headers['content-type'] ?? 'application/octet-stream' });
        return send(204);
      }
      if (M === 'GET') {
        const bl = s.blobs.get(m[1]);
        if (!bl) return fail(404, 'No such file.');
        res.writeHead(200, { 'content-type': bl.mime, 'content-length': bl.bytes.length });
        return res.end(bl.bytes);
      }
    }
    if (p === '/v1/library') {
      if (M === 'GET') return send(200, { bytes: lib_bytes(me), quota: s.quota });
      if (M === 'DELETE') { s.libraries.delete(me); return send(204); }
    }
    if (M === 'GET' && p === '/v1/library/changes') {
      const lib = library(me);
      const since = Number(url.searchParams.get('since') ?? 0);
      const fm = feed(lib.memes.values(), since);
      const top = fm.cursor;
      const binders = [...lib.binders.values()].filter((x) => x.seq > since && (x.seq <= top || !fm.more)).map(strip);
      return send(200, { binders, memes: fm.page.map(strip), cursor: Math.max(top, ...binders.map(() => 0)), more: fm.more });
    }
    if (M === 'POST' && p === '/v1/library/push') {
      const v = json() ?? {};
      const lib = library(me);
      const out = { accepted: [], rejected: [], binders: [], removedMemes: [], removedBinders: [] };
      for (const x of v.memes ?? []) {
        if (!s.blobs.has(x.sha256)) { out.rejected.push({ id: x.id, status: 400 }); continue; }
        const old = lib.memes.get(x.id);
        if (lib_bytes(me) - (old && !old.deleted ? old.bytes ?? 0 : 0) + (x.bytes ?? 0) > s.quota) { out.rejected.push({ id: x.id, status: 507 }); continue; }
        lib.memes.set(x.id, { ...x, deleted: false, seq: ++s.seq });
        out.accepted.push(x.id);
      }
      for (const x of v.binders ?? []) { lib.binders.set(x.id, { ...x, deleted: false, seq: ++s.seq }); out.binders.push(x.id); }
      // A removal of something the service never had still goes out whole, as a deleted record.
      const noMeme = (id) => ({ id, sha256: '0'.repeat(64), kind: 'image', mime: 'image/png', ext: 'png', bytes: 0, width: null, height: null, createdAt: 0, data: null });
      const noBinder = (id) => ({ id, name: '', emoji: '', position: 0, createdAt: 0 });
      for (const id of v.removedMemes ?? []) { const o = lib.memes.get(id); lib.memes.set(id, { ...(o ?? noMeme(id)), deleted: true, seq: ++s.seq }); out.removedMemes.push(id); }
      for (const id of v.removedBinders ?? []) { const o = lib.binders.get(id); lib.binders.set(id, { ...(o ?? noBinder(id)), deleted: true, seq: ++s.seq }); out.removedBinders.push(id); }
      return send(200, out);
    }
    if (p === '/v1/devices') {
      if (M === 'POST') {
        const c = code();
        const expiresAt = Date.now() + s.codeLifeMs;
        s.linkCodes.set(norm(c), { person: me, expiresAt, used: false });
        return send(200, { code: c, expiresAt });
      }
      if (M === 'GET') return send(200, (s.devices.get(me) ?? []).map((d) => ({ id: d.id, name: d.name, createdAt: d.createdAt, lastSeenAt: d.lastSeenAt, current: d.id === who.device })));
    }
    if ((m = /^\/v1\/devices\/([^/]+)$/.exec(p)) && M === 'DELETE') {
      const list = s.devices.get(me) ?? [];
      const d = list.find((x) => x.id === m[1]);
      if (!d) return fail(404, 'No such device.');
      s.devices.set(me, list.filter((x) => x !== d));
      s.tokens.delete(d.token);
      return send(204);
    }
    if (p === '/v1/phones') {
      if (M === 'POST') {
        const c = code();
        const expiresAt = Date.now() + s.codeLifeMs;
        s.pairCodes.set(norm(c), { person: me, expiresAt, used: false });
        return send(200, { code: c, expiresAt });
      }
      if (M === 'GET') return send(200, (s.phones.get(me) ?? []).map(({ key: _k, ...ph }) => ph));
    }
    if ((m = /^\/v1\/phones\/([^/]+)$/.exec(p)) && M === 'DELETE') {
      const list = s.phones.get(me) ?? [];
      const ph = list.find((x) => x.id === m[1]);
      if (!ph) return fail(404, 'No such phone.');
      s.phones.set(me, list.filter((x) => x !== ph));
      s.tokens.delete(ph.key);
      return send(204);
    }
    if (M === 'GET' && p === '/v1/drops') return send(200, (s.drops.get(me) ?? []).map(({ bytes: _b, ...d }) => d));
    if ((m = /^\/v1\/drops\/([^/]+)$/.exec(p))) {
      const list = s.drops.get(me) ?? [];
      const d = list.find((x) => x.id === m[1]);
      if (!d) return fail(404, 'No such drop.');
      if (M === 'GET') { res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': d.bytes.length }); return res.end(d.bytes); }
      if (M === 'DELETE') { s.drops.set(me, list.filter((x) => x !== d)); return send(204); }
    }
    return fail(404, 'No such endpoint.');
  }

  const cors = (req, res) => {
    const o = req.headers.origin;
    if (o && /^http:\/\/(127\.0\.0\.1|localhost)(:\d+)?$/.test(o)) {
      res.setHeader('Access-Control-Allow-Origin', o);
      res.setHeader('Vary', 'Origin');
    }
  };

  // Runs the real handler into a stand-in response, then sends what the rule makes of it.
  async function answer_changed(req, res, body, rule) {
    const got = { status: 200, headers: {}, parts: [] };
    const fake = {
      headersSent: false,
      setHeader: (k, v) => { got.headers[k.toLowerCase()] = v; },
      writeHead: (status, headers = {}) => { got.status = status; for (const [k, v] of Object.entries(headers)) got.headers[k.toLowerCase()] = v; },
      write: (b) => { got.parts.push(Buffer.from(b)); },
      end: (b) => { if (b !== undefined) got.parts.push(Buffer.from(b)); },
    };
    await handle(req, fake, body);
    let out = Buffer.concat(got.parts);
    if (rule.rewrite) out = Buffer.from(JSON.stringify(rule.rewrite(JSON.parse(out.toString('utf8')))));
    const headers = { ...got.headers, 'content-length': out.length };
    for (const k of ['access-control-allow-origin', 'vary']) { const v = res.getHeader(k); if (v !== undefined) headers[k] = v; }
    res.writeHead(got.status, headers);
    if (!rule.short) return res.end(out);
    res.write(out.subarray(0, out.length >> 1));
    res.socket.end();
  }

  const server = createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      cors(req, res);
      if (req.method === 'OPTIONS') {
        res.writeHead(204, {
          'Access-Control-Allow-Methods': 'GET, POST, PUT, PATCH, DELETE',
          'Access-Control-Allow-Headers': 'authorization, content-type, x-name',
          'Access-Control-Max-Age': '600',
        });
        return res.end();
      }
      const path = new URL(req.url, 'http://x').pathname;
      s.log.push(`${req.method} ${path}${new URL(req.url, 'http://x').search}`);
      const rule = rules.find((r) => r.count > 0 && (!r.method || r.method === req.method) && (typeof r.path === 'string' ? r.path === path : r.path.test(path)));
      if (rule && (rule.short || rule.rewrite)) {
        rule.count--;
        return answer_changed(req, res, Buffer.concat(chunks), rule);
      }
      if (rule) {
        rule.count--;
        if (rule.hang) return; // never answers
        if (rule.cut) { res.writeHead(200, { 'content-type': 'application/json', 'content-length': '1000' }); res.write('{"memes": ['); return res.destroy(); }
        if (rule.nonJson) { res.writeHead(rule.status ?? 500, { 'content-type': 'text/html' }); return res.end('<h1>Bad gateway</h1>'); }
        res.writeHead(rule.status ?? 500, { 'content-type': 'application/json' });
        return res.end(JSON.stringify(rule.body ?? { error: `Fault ${rule.status ?? 500}` }));
      }
      Promise.resolve(handle(req, res, Buffer.concat(chunks))).catch((e) => {
        if (!res.headersSent) { res.writeHead(500, { 'content-type': 'application/json' }); res.end(JSON.stringify({ error: String(e) })); }
      });
    });
  });
  await new Promise((r) => server.listen(port, '127.0.0.1', r));
  const url = `http://127.0.0.1:${server.address().port}`;
  return {
    url, state: s, faults,
    /** The phone side: claims a pairing code and answers a key that can send drops. */
    async phoneClaim(c, name = 'Pixel') {
      const r = await fetch(`${url}/phone/claim`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ code: c, name }) });
      if (!r.ok) throw new Error(`claim failed: ${r.status}`);
      return (await r.json()).key;
    },
    async phoneDrop(key, bytes, name = '') {
      const r = await fetch(`${url}/phone/drop`, { method: 'POST', headers: { authorization: `Bearer ${key}`, 'x-name': encodeURIComponent(name) }, body: bytes });
      if (!r.ok) throw new Error(`drop failed: ${r.status}`);
    },
    stop: () => new Promise((r) => { server.closeAllConnections?.(); server.close(() => r()); }),
    /** Stops answering (the service is unreachable) and starts again on the same port, state kept. */
    pause: () => new Promise((r) => { server.closeAllConnections?.(); server.close(() => r()); }),
    resume: () => new Promise((r) => server.listen(Number(new URL(url).port), '127.0.0.1', r)),
  };
}
