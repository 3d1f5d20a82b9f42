// The sync client against the stand-in service (ui/e2e/sync_service.mjs) and an in-memory core.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
// @ts-expect-error: a plain JavaScript module of the end-to-end tests
import { start_sync_service } from '../e2e/sync_service.mjs';
import { strand_notice, SYNCING_AFTER_MS } from '../src/sync/client';
import { code_letters, minutes_left, size_text, works_for_text } from '../src/sync/countdown';
import { title_from_drop_name } from '../src/sync/drop_title';
import { CUT_SHORT, http_request, seg, SyncError, TIME_LIMIT_MS, UNREADABLE } from '../src/sync/service_http';
import { DROP_TOO_LARGE, RETRY_FIRST_MS } from '../src/sync/phone_drops';
import { backing_up_text } from '../src/sync/own_library';
import { binder, FakeCore, meme } from './support/fake_core';

const bytes_of = (text: string) => new TextEncoder().encode(text);

type Svc = Awaited<ReturnType<typeof start_sync_service>>;
let svc: Svc;
beforeEach(async () => {
  svc = await start_sync_service();
});
afterEach(async () => {
  await svc.stop();
  vi.useRealTimers();
});

function core_at(url: string, settings: Record<string, unknown> = {}) {
  const core = new FakeCore();
  core.settings = { syncUrl: url, ...settings };
  return core;
}

describe('requests', () => {
  it('an expired time limit is status 0, so a hung service reads as offline', async () => {
    vi.useFakeTimers();
    const hang = (_: string, init: RequestInit) => new Promise<Response>((_r, reject) => init.signal!.addEventListener('abort', () => reject(new Error('aborted'))));
    const p = http_request(hang, { base: 'http://x', method: 'GET', path: '/v1/binders', token: null, reply: 'json' }).catch((e) => e);
    await vi.advanceTimersByTimeAsync(TIME_LIMIT_MS + 1);
    const e = (await p) as SyncError;
    expect(e).toBeInstanceOf(SyncError);
    expect(e.status).toBe(0);
  });

  it.each([
    ['a JSON error', { status: 409, body: { error: 'Taken.' } }, 'Taken.'],
    ['JSON without error', { status: 409, body: { nope: 1 } }, 'Server said 409'],
  ])('%s', async (_, fault, want) => {
    svc.faults.add({ path: '/v1/binders', ...fault });
    const core = core_at(svc.url, { identity: { id: 'x', name: 'x', token: 't', server: svc.url } });
    await expect(core.client().request('GET', '/v1/binders')).rejects.toMatchObject({ message: want, status: fault.status });
  });

  it('a non-JSON error page gives "Server said" and the status', async () => {
    svc.faults.add({ path: '/v1/binders', status: 502, nonJson: true });
    const core = core_at(svc.url);
    await expect(core.client().request('GET', '/v1/binders')).rejects.toMatchObject({ message: 'Server said 502', status: 502 });
  });

  it('a cut JSON body the client would use is refused whole', async () => {
    const core = core_at(svc.url);
    const c = core.client();
    await c.ensureIdentity('A');
    svc.faults.add({ path: '/v1/join', cut: true });
    await expect(c.join('ABCDE-23456')).rejects.toBeInstanceOf(SyncError);
    expect(core.calls('upsert_binder')).toHaveLength(0);
  });

  it.each([
    ['raw bytes shorter than declared', 'application/octet-stream', 'abc', '9', CUT_SHORT, 0],
    ['JSON shorter than declared', 'application/json', '[]', '40', CUT_SHORT, 0],
    ['raw bytes longer than declared', 'application/octet-stream', 'abcdef', '3', CUT_SHORT, 0],
    ['a compressed body (its length is not the read one)', 'application/octet-stream', 'abcdef', '3', null, 200],
    ['a body of its declared length', 'application/octet-stream', 'abc', '3', null, 200],
  ])('%s', async (_, type, body, length, message, status) => {
    // Some engines hand the page a body cut by a dropped connection without an error.
    const compressed = _.startsWith('a compressed');
    const fetcher = async () => new Response(body, { headers: { 'content-type': type, 'content-length': length, ...(compressed ? { 'content-encoding': 'gzip' } : {}) } });
    const p = http_request(fetcher, { base: 'http://x', method: 'GET', path: '/v1/blobs/x', token: null, reply: 'auto' });
    if (message) await expect(p).rejects.toMatchObject({ message, status });
    else expect(new TextDecoder().decode(await p as ArrayBuffer)).toBe(body);
  });

  it('a reply over its size limit is refused unread', async () => {
    let cancelled = false;
    const stream = new ReadableStream({ pull: () => {}, cancel: () => { cancelled = true; } });
    const fetcher = async () => new Response(stream, { headers: { 'content-type': 'application/octet-stream', 'content-length': String(300 * 1024 * 1024) } });
    await expect(http_request(fetcher, { base: 'http://x', method: 'GET', path: '/v1/drops/d', token: null, reply: 'auto', maxBytes: { bytes: 10, message: 'Too big.' } }))
      .rejects.toMatchObject({ name: 'ReplyTooLarge', message: 'Too big.' });
    expect(cancelled).toBe(true);
  });

  it('a reply of the wrong shape stores nothing', async () => {
    const core = core_at(svc.url);
    const c = core.client();
    await c.ensureIdentity('A');
    svc.faults.add({ path: '/v1/join', status: 200, body: { name: 'no id' } });
    await expect(c.join('ABCDE-23456')).rejects.toMatchObject({ message: UNREADABLE });
    expect(core.calls('upsert_binder')).toHaveLength(0);
  });

  it('a success whose fields go unused is not read, whatever its body', async () => {
    const core = core_at(svc.url);
    const c = core.client();
    await c.ensureIdentity('A');
    const bid = await c.share('One', '', null);
    await c.idle();
    core.memes.push(meme('m', { binders: [bid] }));
    core.outbox.additions = [[bid, 'm']];
    svc.faults.add({ path: `/v1/binders/${bid}/memes/m`, status: 200, nonJson: true });
    await c.round();
    expect(core.marks).toContainEqual({ binderId: bid, memeId: 'm', op: 'added' });
    expect(c.status().state).toBe('idle');
  });

  it.each(['../../../library', '', 'a/b', 'x'.repeat(129), 'id?x=1'])('refuses the path id %j unsent', (id) => {
    expect(() => seg(id)).toThrow(SyncError);
  });

  it('a remote id with a path in it never turns a removal into DELETE /v1/library', async () => {
    const core = core_at(svc.url);
    const c = core.client();
    await c.ensureIdentity('A');
    await c.share('B', '😂', null);
    const bid = core.binders[0].id;
    core.outbox.removals = [[bid, '../../../library']];
    svc.state.log.length = 0;
    await c.round();
    expect(svc.state.log.filter((l: string) => l.startsWith('DELETE'))).toEqual([]);
  });

  it('trailing slashes of the base change nothing; register without a name sends "Someone"', async () => {
    const core = core_at(`${svc.url}///`);
    const id = await core.client().ensureIdentity();
    expect(id.name).toBe('Someone');
    expect(id.server).toBe(svc.url);
  });
});

describe('identity', () => {
  it('callers at once share one registration', async () => {
    const core = core_at(svc.url);
    const c = core.client();
    const [a, b] = await Promise.all([c.ensureIdentity('A'), c.ensureIdentity('A'), c.share('S', '😂', null)]);
    expect(a.id).toBe(b.id);
    expect(svc.state.log.filter((l: string) => l === 'POST /v1/register')).toHaveLength(1);
  });

  it('an identity of another server is replaced first, its binders stranded, its token never sent here', async () => {
    const core = core_at(svc.url, { identity: { id: 'old', name: 'Old', token: 'old-token', server: 'http://127.0.0.1:9' } });
    core.binders = [binder('b1', { shared: true, ownerId: 'old', name: 'Office' })];
    const seen: string[] = [];
    const fetcher = (u: string, init: RequestInit) => {
      seen.push(String((init.headers as Record<string, string>).Authorization ?? ''));
      return fetch(u, init);
    };
    const c = core.client({ fetch: fetcher });
    const notices: string[] = [];
    c.onNotice = (t) => notices.push(t);
    await c.round();
    expect(svc.state.log[0]).toBe('POST /v1/register');
    expect(seen.some((h) => h.includes('old-token'))).toBe(false);
    expect(core.binders[0].shared).toBe(false);
    expect(notices).toEqual([strand_notice(['Office'], 'shared on a different sync server')]);
    expect(core.restarts).toBe(1);
    expect(c.status().state).toBe('idle');
  });

  it('reads its own writes at once, and gives way to a later value the window shows', async () => {
    const core = core_at(svc.url);
    const shown: Record<string, unknown> = { syncUrl: svc.url };
    const c = core.client();
    c.attachSettings({ read: () => shown, write: async () => {} }); // the window has not re-read yet
    await c.write('librarySync', true);
    expect(c.setting('librarySync')).toBe(true);
    shown.librarySync = false; // another screen's later value
    expect(c.setting('librarySync')).toBe(false);
  });

  it('an identity without a server is pinned to the base it is first read at', async () => {
    const core = core_at(svc.url, { identity: { id: 'p', name: 'P', token: 'tok' } });
    core.client().identity();
    expect((core.settings.identity as { server: string }).server).toBe(svc.url);
  });

  it.each([
    [['Office'], 'Office was shared on a different sync server, so it\'s private now — everything\'s still in it. Share again to invite people.'],
    [['A', 'B'], 'A, B were shared on a different sync server, so they\'re private now — everything\'s still in them. Share again to invite people.'],
  ])('strand notice for %j', (names, want) => {
    expect(strand_notice(names, 'shared on a different sync server')).toBe(want);
  });

  it('a 401 of the binder list rehomes only when the token itself is refused', async () => {
    const core = core_at(svc.url);
    const c = core.client();
    const first = await c.ensureIdentity('A');
    svc.faults.add({ path: '/v1/binders', method: 'GET', status: 401 });
    await c.round();
    expect(c.identity()!.id).toBe(first.id);
    expect(c.status().state).toBe('error');
    // Now the service forgets the token: one re-registration, one retry, no loop.
    svc.state.tokens.clear();
    await c.round();
    expect(c.identity()!.id).not.toBe(first.id);
    expect(svc.state.log.filter((l: string) => l === 'POST /v1/register')).toHaveLength(2);
    expect(c.status().state).toBe('idle');
  });
});

describe('passes', () => {
  it('kicks during a pass give exactly one more pass', async () => {
    const core = core_at(svc.url);
    // The clock stands still, so "quiet for 2 s after a pass" holds however slow the machine is.
    const c = core.client({ now: () => 1_000_000 });
    await c.ensureIdentity('A');
    svc.state.log.length = 0;
    c.kick(); c.kick(); c.kick();
    await c.idle();
    expect(svc.state.log.filter((l: string) => l === 'GET /v1/binders')).toHaveLength(2);
    expect(c.ownChange()).toBe(true); // quiet for 2 s after a pass
  });

  it('a short pass never reports syncing; a stopped service reads offline', async () => {
    const core = core_at(svc.url);
    const c = core.client();
    await c.ensureIdentity('A');
    const states: string[] = [];
    c.onStatus = (s) => states.push(s.state);
    // "Syncing" shows only after a second of a pass; with the page's timers stopped the pass is
    // short however long the machine takes to answer (the network runs on its own timers).
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const pass = c.round();
    await vi.advanceTimersByTimeAsync(SYNCING_AFTER_MS - 1);
    await pass;
    vi.useRealTimers();
    expect(states).toEqual(['idle']);
    await svc.stop();
    await c.round();
    expect(c.status()).toMatchObject({ state: 'offline' });
    svc = await start_sync_service();
  });
});

/** Two computers of two people on one service. */
async function two() {
  const a = core_at(svc.url);
  const b = core_at(svc.url);
  const ca = a.client();
  const cb = b.client();
  await ca.ensureIdentity('Ann');
  await cb.ensureIdentity('Bob');
  return { a, b, ca, cb };
}

describe('shared binders', () => {
  it('a meme shared by one arrives with its file at the other, and an addition goes back', async () => {
    const { a, b, ca, cb } = await two();
    const bid = await ca.share('Office', '😂', null);
    const m = meme('m1', { binders: [bid] });
    a.memes.push(m);
    a.media.add(m.sha256);
    a.outbox.additions = [[bid, 'm1']];
    await ca.round();
    const code = a.binders.find((x) => x.id === bid)!.inviteCode!;
    await cb.join(code.toLowerCase());
    await cb.idle();
    expect(b.media.has(m.sha256)).toBe(true);
    const page = b.applied.find((p) => p.binderId === bid && p.memes.length)!;
    expect((page.memes[0] as { id: string }).id).toBe('m1');
    expect(a.marks).toContainEqual({ binderId: bid, memeId: 'm1', op: 'added' });
  });

  it('asks for missing files in slices of 100 and uploads a file shared twice once', async () => {
    const core = core_at(svc.url);
    const c = core.client();
    await c.ensureIdentity('A');
    const b1 = await c.share('One', '', null);
    const b2 = await c.share('Two', '', null);
    await c.idle();
    for (let i = 0; i < 250; i++) core.memes.push(meme(`m${i}`, { binders: [b1] }));
    core.outbox.additions = core.memes.map((m) => [b1, m.id] as [string, string]);
    core.outbox.additions.push([b2, 'm0']);
    svc.state.log.length = 0;
    await c.round();
    expect(svc.state.log.filter((l: string) => l === 'POST /v1/blobs/missing')).toHaveLength(3);
    expect(svc.state.log.filter((l: string) => l === `PUT /v1/blobs/${core.memes[0].sha256}`)).toHaveLength(1);
  }, 30_000);

  it('a binder listed under a malformed id is left out and logged; the others sync', async () => {
    const owner = core_at(svc.url);
    const co = owner.client();
    await co.ensureIdentity('Owner');
    const bid = await co.share('Good', '', null);
    const m = meme('g1', { binders: [bid] });
    owner.memes.push(m);
    owner.outbox.additions = [[bid, 'g1']];
    await co.idle();
    await co.round();
    const code = owner.binders.find((x) => x.id === bid)!.inviteCode!;
    const core = core_at(svc.url);
    const lines: string[] = [];
    const c = core.client({ log: (l) => lines.push(l) });
    await c.join(code);
    await c.idle();
    const good = svc.state.binders.get(bid);
    const listed = [{ id: 'x/../../library', name: 'Bad', emoji: '', ownerId: 'o', inviteCode: 'c', members: [] },
      { id: bid, name: good.name, emoji: '', ownerId: good.ownerId, inviteCode: good.inviteCode, members: [] }];
    for (let pass = 0; pass < 2; pass++) {
      svc.faults.add({ path: '/v1/binders', method: 'GET', status: 200, body: listed });
      await c.round();
      expect(c.status().state).toBe('idle');
    }
    expect(core.calls('upsert_binder').some((x) => JSON.stringify(x).includes('library'))).toBe(false);
    expect(core.binders.map((b) => b.id)).toEqual([bid]);
    expect(core.media.has(m.sha256)).toBe(true);
    expect(lines.some((l) => l.includes("x/../../library") && l.includes("isn't valid"))).toBe(true);
  });

  it.each([['a shared binder', 'pull'], ['the library backup', 'libraryPull']])('a meme of %s under a malformed id is left out', async (_, how) => {
    const core = core_at(svc.url, { librarySync: true });
    const c = core.client();
    await c.ensureIdentity('A');
    const bid = await c.share('One', '', null);
    await c.idle();
    const page = { memes: [{ id: '../x', deleted: true }, { id: 'ok-1', deleted: true }], binders: [{ id: 'a/b' }, { id: 'b-1' }], cursor: 3, more: false };
    svc.faults.add({ path: how === 'pull' ? `/v1/binders/${bid}/changes` : '/v1/library/changes', status: 200, body: page });
    if (how === 'pull') await c.shared.pull(core.binders.find((b) => b.id === bid)!);
    else await c.library.libraryPull();
    const sent = core.calls(how === 'pull' ? 'sync_apply' : 'library_apply').at(-1)!.args!;
    expect((sent.memes as { id: string }[]).map((x) => x.id)).toEqual(['ok-1']);
    if (how !== 'pull') expect((sent.binders as { id: string }[]).map((x) => x.id)).toEqual(['b-1']);
  });

  it('a file the core can not read leaves its meme queued and the rest goes on', async () => {
    const core = core_at(svc.url);
    const c = core.client();
    await c.ensureIdentity('A');
    const bid = await c.share('One', '', null);
    core.memes.push(meme('bad', { binders: [bid] }), meme('good', { binders: [bid] }));
    core.unreadable.add('bad');
    core.outbox.additions = [[bid, 'bad'], [bid, 'good']];
    await c.idle();
    await c.round();
    expect(core.outbox.additions).toEqual([[bid, 'bad']]);
    expect(c.status().state).toBe('idle');
  });

  it('a dirty meme of someone else sends tags alone; clean is guarded by updatedAt', async () => {
    const core = core_at(svc.url);
    const c = core.client();
    const me = await c.ensureIdentity('A');
    const bid = await c.share('One', '', null);
    const mine = meme('mine', { binders: [bid], updatedAt: 77 });
    core.memes.push(mine);
    core.outbox.additions = [[bid, 'mine']];
    await c.idle();
    await c.round();
    // Someone else's meme in the binder (stored on the service as theirs).
    svc.state.binders.get(bid).memes.set('theirs', { id: 'theirs', ownerId: 'other', tags: [], seq: ++svc.state.seq });
    core.memes.push(meme('theirs', { binders: [bid], ownerId: 'other', tags: ['lol'], updatedAt: 5 }));
    core.outbox.dirty = ['theirs', 'mine'];
    svc.state.log.length = 0;
    await c.round();
    expect(svc.state.binders.get(bid).memes.get('theirs').tags).toEqual(['lol']);
    expect(svc.state.log.filter((l: string) => l.startsWith('PUT /v1/blobs'))).toEqual([]);
    expect(core.marks).toContainEqual({ binderId: '', memeId: 'theirs', op: 'clean', updatedAt: 5 });
    expect(core.marks).toContainEqual({ binderId: '', memeId: 'mine', op: 'clean', updatedAt: 77 });
    expect(me.id).toBeTruthy();
  });

  it.each([[404, 'counts as done'], [503, 'stays queued and ends the pass']])('a removal answered %i %s', async (status) => {
    const core = core_at(svc.url);
    const c = core.client();
    await c.ensureIdentity('A');
    const bid = await c.share('One', '', null);
    await c.idle();
    core.outbox.removals = [[bid, 'gone']];
    svc.faults.add({ path: `/v1/binders/${bid}/memes/gone`, status });
    await c.round();
    expect(core.outbox.removals.length).toBe(status === 404 ? 0 : 1);
    expect(c.status().state).toBe(status === 404 ? 'idle' : 'error');
  });

  it('a binder shared while the list was out is not dropped', async () => {
    const core = core_at(svc.url);
    const c = core.client();
    await c.ensureIdentity('A');
    await c.idle();
    // The list answers before a binder shared meanwhile is known to it.
    core.t.on('list_binders', () => structuredClone(core.binders));
    const fetcher = async (u: string, init: RequestInit) => {
      const r = await fetch(u, init);
      if (u.endsWith('/v1/binders') && init.method === 'GET') core.binders.push(binder('fresh', { shared: true, ownerId: 'x' }));
      return r;
    };
    const c2 = core.client({ fetch: fetcher });
    await c2.round();
    expect(core.binders.some((b) => b.id === 'fresh')).toBe(true);
  });

  it('a file gone from the service stops holding the cursor back; a corrupt one after three passes', async () => {
    const { a, b, ca, cb } = await two();
    const bid = await ca.share('Office', '😂', null);
    a.memes.push(meme('m1', { binders: [bid] }));
    a.outbox.additions = [[bid, 'm1']];
    await ca.idle();
    await ca.round();
    await cb.join(a.binders.find((x) => x.id === bid)!.inviteCode!);
    await cb.idle();
    const sha1 = a.memes[0].sha256;
    expect(b.media.has(sha1)).toBe(true);
    // A second meme whose blob is corrupt on the service.
    a.memes.push(meme('m2', { binders: [bid] }));
    a.outbox.additions = [[bid, 'm2']];
    await ca.round();
    const sha2 = a.memes[1].sha256;
    svc.state.blobs.get(sha2).bytes = bytes_of('corrupt');
    const cursorAfter = () => b.binders.find((x) => x.id === bid)!.cursor;
    const before = cursorAfter();
    await cb.round();
    await cb.round();
    expect(cursorAfter()).toBe(before);
    await cb.round();
    expect(cursorAfter()).toBeGreaterThan(before);
  });
});

describe('own library', () => {
  it('pushes 120 memes in batches of 50, 50, 20 with the backing-up message before the first two', async () => {
    const core = core_at(svc.url, { librarySync: true });
    const c = core.client();
    await c.ensureIdentity('A');
    await c.idle();
    const all = Array.from({ length: 120 }, (_, i) => meme(`l${i}`));
    core.memes.push(...all);
    const out = (m: ReturnType<typeof meme>) => ({ id: m.id, sha256: m.sha256, kind: m.kind, mime: m.mime, ext: m.ext, bytes: m.bytes, width: 1, height: 1, createdAt: 1, data: {}, seen: 1 });
    core.libraryBatches = [0, 50, 100].map((from) => ({ memes: all.slice(from, from + 50).map(out), binders: [], removedMemes: [], removedBinders: [], pending: 120 - from }));
    const messages: string[] = [];
    c.onStatus = (s) => s.message && messages.push(s.message);
    await c.round();
    expect(messages).toEqual([backing_up_text(120), backing_up_text(70)]);
    expect(svc.state.log.filter((l: string) => l === 'POST /v1/library/push')).toHaveLength(3);
    expect(svc.state.libraries.get(c.identity()!.id).memes.size).toBe(120);
  }, 30_000);

  it('a meme whose file can not be read is neither sent nor marked: it stays queued', async () => {
    const core = core_at(svc.url, { librarySync: true });
    const c = core.client();
    await c.ensureIdentity('A');
    await c.idle();
    const ms = [meme('bad'), meme('good')];
    core.memes.push(...ms);
    core.unreadable.add('bad');
    core.libraryBatches = [{ memes: ms.map((m) => ({ id: m.id, sha256: m.sha256, mime: m.mime, ext: 'png', bytes: 20, data: {}, seen: 3 })), binders: [], removedMemes: [], removedBinders: [], pending: 2 }];
    await c.round();
    expect(c.status().state).toBe('idle');
    expect([...svc.state.libraries.get(c.identity()!.id).memes.keys()]).toEqual(['good']);
    const marked = core.marks.filter((x) => 'library' in x).flatMap((x) => (x as { library: { memes: [string, number][] } }).library.memes);
    expect(marked).toEqual([['good', 3]]);
  });

  it('a full backup ends the pass with its message after marking what was stored', async () => {
    const core = core_at(svc.url, { librarySync: true });
    const c = core.client();
    await c.ensureIdentity('A');
    await c.idle();
    svc.state.quota = 30;
    const ms = [meme('a'), meme('b')];
    core.memes.push(...ms);
    core.libraryBatches = [{ memes: ms.map((m) => ({ id: m.id, sha256: m.sha256, mime: m.mime, ext: 'png', bytes: 20, data: {}, seen: 3 })), binders: [], removedMemes: [], removedBinders: [], pending: 2 }];
    await c.round();
    expect(c.status()).toMatchObject({ state: 'error', message: "Your library backup is full. New memes stay on this computer but won't reach your others." });
    expect(core.marks.at(-1)).toEqual({ library: { memes: [['a', 3]], binders: [], removedMemes: [], removedBinders: [] } });
  });

  it('a link code claimed on another computer makes it the same person and turns library sync on', async () => {
    const { a, b, ca, cb } = await two();
    b.binders = [binder('bb', { shared: true, ownerId: cb.identity()!.id, name: 'Mine' })];
    const code = await ca.linkCode();
    expect(a.settings.librarySync).toBe(true);
    const id = await cb.claimLink(code.code);
    expect(id.id).toBe(ca.identity()!.id);
    expect(b.settings.librarySync).toBe(true);
    expect(b.binders[0].shared).toBe(false);
    expect(b.restarts).toBe(1);
    await expect(cb.claimLink(code.code)).rejects.toMatchObject({ status: 404 });
    expect((await ca.devices()).map((d) => d.name).sort()).toEqual(['Computer', 'test-box']);
  });
});

describe('phones and drops', () => {
  it('pairs, keeps the phones setting in step and collects drops with their sources', async () => {
    const core = core_at(svc.url);
    const c = core.client({ webAddress: 'https://quipstack.test' });
    const p = await c.pairPhone();
    expect(p.link).toBe(`https://quipstack.test/drop#${p.code}`);
    const key = await svc.phoneClaim(p.code, 'Pixel');
    expect((await c.phones()).map((x) => x.name)).toEqual(['Pixel']);
    expect(core.settings.phones).toBe(true);
    await svc.phoneDrop(key, bytes_of('png bytes'), 'my_cat_meme.PNG');
    const [x, y] = await Promise.all([c.collectDrops(), c.collectDrops()]);
    expect(x).toBe(y);
    expect(svc.state.log.filter((l: string) => l === 'GET /v1/drops')).toHaveLength(1);
    expect(core.ingested[0].headers).toMatchObject({ 'x-name': 'my_cat_meme.PNG', 'x-title': 'my%20cat%20meme', 'x-source': 'phone%3APixel' });
    expect(svc.state.drops.get(c.identity()!.id)).toEqual([]);
    await c.forgetPhone((await c.phones())[0].id);
    expect(core.settings.phones).toBe(false);
  });

  it.each([
    ['refused by the core', (core: FakeCore) => { core.refuseIngest = "That isn't an image, GIF or video Quipstack can read."; }, 1],
    ['a download answered 404', () => svc.faults.add({ path: /^\/v1\/drops\/[^/]+$/, method: 'GET', status: 404 }), 0],
    ['a download answered 503', () => svc.faults.add({ path: /^\/v1\/drops\/[^/]+$/, method: 'GET', status: 503 }), 1],
    ['a download answered 429', () => svc.faults.add({ path: /^\/v1\/drops\/[^/]+$/, method: 'GET', status: 429 }), 1],
    ['a store that fails otherwise', (core: FakeCore) => { core.refuseIngest = 'disk full'; }, 1],
  ])('a drop %s: left on the service or not', async (_, arrange, left) => {
    const core = core_at(svc.url);
    const c = core.client();
    const p = await c.pairPhone();
    const key = await svc.phoneClaim(p.code);
    await svc.phoneDrop(key, bytes_of('zzz'), 'x.bin');
    arrange(core);
    expect(await c.collectDrops()).toEqual([]);
    expect(svc.state.drops.get(c.identity()!.id)).toHaveLength(left);
  });

  it('a cut download stores nothing and keeps the drop; the next collection stores it whole', async () => {
    const core = core_at(svc.url);
    let cut = true;
    const cutting = async (url: string, init: RequestInit) => {
      const res = await fetch(url, init);
      if (!cut || !/\/v1\/drops\/[^/]+$/.test(url) || init.method !== 'GET') return res;
      cut = false;
      const whole = new Uint8Array(await res.arrayBuffer());
      return new Response(whole.slice(0, whole.length >> 1), { headers: res.headers });
    };
    const c = core.client({ fetch: cutting });
    const key = await svc.phoneClaim((await c.pairPhone()).code);
    await svc.phoneDrop(key, bytes_of('a picture of many bytes'), 'cat.png');
    expect(await c.collectDrops()).toEqual([]);
    expect(core.ingested).toHaveLength(0);
    expect(svc.state.drops.get(c.identity()!.id)).toHaveLength(1);
    expect(await c.collectDrops()).toHaveLength(1);
    expect(new TextDecoder().decode(core.ingested[0].body as ArrayBuffer)).toBe('a picture of many bytes');
    expect(svc.state.drops.get(c.identity()!.id)).toEqual([]);
  });

  it.each([
    ['the core refuses it', (core: FakeCore) => { core.refuseIngest = 'That file is over 200 MB.'; }, 'That file is over 200 MB.'],
    ['it declares more than the core stores', () => {}, DROP_TOO_LARGE],
  ])('a drop that fails for a lasting reason (%s) waits, says so once, and is kept', async (why, arrange, reason) => {
    const core = core_at(svc.url);
    let now = 1_000_000;
    const huge = why.startsWith('it declares');
    const sized = async (url: string, init: RequestInit) => {
      const res = await fetch(url, init);
      if (!huge || !/\/v1\/drops\/[^/]+$/.test(url) || init.method !== 'GET') return res;
      await res.arrayBuffer();
      return new Response(new ReadableStream({ pull: () => {} }), { headers: { 'content-type': 'application/octet-stream', 'content-length': String(201 * 1024 * 1024) } });
    };
    const notices: string[] = [];
    const c = core.client({ now: () => now, fetch: sized });
    c.onNotice = (t) => notices.push(t);
    const key = await svc.phoneClaim((await c.pairPhone()).code);
    await svc.phoneDrop(key, bytes_of('big'), 'clip.mp4');
    arrange(core);
    const downloads = () => svc.state.log.filter((l: string) => /^GET \/v1\/drops\/./.test(l)).length;
    for (let i = 0; i < 3; i++) {
      expect(await c.collectDrops()).toEqual([]);
      now += 5000;
    }
    expect(downloads()).toBe(1);
    expect(notices).toEqual([`“clip.mp4” from your phone couldn't be added: ${reason} It waits on Quipstack's server and is tried again later.`]);
    now += RETRY_FIRST_MS;
    await c.collectDrops();
    expect(downloads()).toBe(2);
    expect(notices).toHaveLength(1);
    expect(svc.state.drops.get(c.identity()!.id)).toHaveLength(1);
  });

  it.each([
    ['IMG_20240101_120000.jpg', ''], ['Screenshot 2024-01-01.png', ''], ['screen shot.png', ''], ['PXL_1.mp4', ''],
    ['12_34-56.gif', ''], ['.png', ''], ['Pictures of cats.jpg', ''], ['my_cat_meme.PNG', 'my cat meme'],
    ['a'.repeat(100), 'a'.repeat(80)], ['😀'.repeat(90), '😀'.repeat(80)], ['big__gap.webm', 'big gap'],
  ])('title of %j is %j', (name, want) => {
    expect(title_from_drop_name(name)).toBe(want);
  });
});

describe('codes and sizes', () => {
  it.each([[61_000, 2, 'minutes'], [60_000, 1, 'minute'], [-5, 0, 'minutes']])('%i ms left read %i %s', (left, n, word) => {
    expect(minutes_left(1000 + left, 1000)).toBe(n);
    expect(works_for_text(1000 + left, 1000)).toBe(`Works for ${n} more ${word}, once.`);
  });
  it.each([[999_999_999, '1000 MB'], [1_000_000_000, '1.0 GB'], [100, '1 MB']])('%i bytes read %s', (b, want) => {
    expect(size_text(b)).toBe(want);
  });
  it.each([['abcde-2345', 9], ['ABCDE-23456', 10], ['abcd-1234', 8]])('%s holds %i letters and digits', (t, n) => {
    expect(code_letters(t)).toBe(n);
  });
});

describe('settings written while a reload is out', () => {
  it('stay laid over that reload and go once a later one answers', async () => {
    const { PendingSettings } = await import('../src/lib/settings_overlay');
    const p = new PendingSettings();
    const stored = { identity: null };
    const h = p.begin('identity', { id: 'new' });
    // Reload 1 was sent before the write landed; it is confirmed while that reload is out.
    p.confirmed(h, 1);
    p.answered(1);
    expect(p.lay_over(stored)).toEqual({ identity: { id: 'new' } });
    p.answered(2); // sent after the confirmation: it holds the value itself
    expect(p.lay_over(stored)).toEqual(stored);
    const r = p.begin('phones', true);
    p.refused('phones', r);
    expect(p.size).toBe(0);
  });
});
