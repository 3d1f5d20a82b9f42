/// <reference types="node" />
// The library a page holds after any run of changes is the library a fresh whole bootstrap
// gives: random ingests, edits, tags, favourites, uses, memberships, binders, settings,
// deletions and sync applies (a shared binder's pull and the own library's, merges with what is
// there included) against the real core (quipstack-test-server); after every step the page's
// reload asks for what changed since the answer it holds and patches it, and the result is
// compared with a whole answer. The memes an ingest or an edit answers are laid on the held
// library first, as the window does (the memes then are already the whole answer's), and the
// reload is patched onto that. A failure prints the seed and the steps; QUIPSTACK_MODEL_SEED
// replays one seed.
import { spawn, type ChildProcess } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { deflateSync } from 'node:zlib';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { make_command_bridge, type CommandBridge } from '../src/bridge/command_bridge';
import type { RawBody, Transport } from '../src/bridge/transport';
import type { BootstrapData, Meme } from '../src/bridge/types';
import { answered_changes } from '../src/data/answered_memes';
import { apply_library_changes, is_changes } from '../src/data/library_changes';
import { rng } from './memes';

const SERVER = process.env.QUIPSTACK_TEST_SERVER;
const have_server = !!SERVER && existsSync(SERVER);
if (!have_server) console.log(`library model test skipped: quipstack-test-server is not built (QUIPSTACK_TEST_SERVER=${SERVER ?? ''})`);

// ---- a test server and a bridge to it ----

interface Server { base: string; secret: string; child: ChildProcess; home: string }

async function start(): Promise<Server> {
  const home = mkdtempSync(path.join(tmpdir(), 'quipstack-model-'));
  for (const d of ['data', 'config', 'cache', 'runtime', 'library']) mkdirSync(path.join(home, d), { recursive: true, mode: 0o700 });
  const env = {
    ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, 'data'), XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_CACHE_HOME: path.join(home, 'cache'), XDG_RUNTIME_DIR: path.join(home, 'runtime'), QUIP_TEST: '1',
    QUIPSTACK_SERVICE_URL: 'http://127.0.0.1:9',
  };
  const child = spawn(SERVER!, ['--data', path.join(home, 'library')], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const line = await new Promise<string>((resolve, reject) => {
    const rl = createInterface({ input: child.stdout! });
    rl.once('line', resolve);
    child.once('exit', (code) => reject(new Error(`the test server ended with ${code}`)));
  });
  const [tag, base, secret] = line.trim().split(/\s+/);
  if (tag !== 'QUIPSTACK_SERVER') throw new Error(`unexpected first line: ${line}`);
  return { base, secret, child, home };
}

class HttpTransport implements Transport {
  windowLabel = 'main' as const;
  constructor(private server: Server) {}
  private async answer(res: Response): Promise<unknown> {
    const text = await res.text();
    if (!res.ok) throw new Error(text);
    return text ? JSON.parse(text) : null;
  }
  async invoke(name: string, args: Record<string, unknown>) {
    return this.answer(await fetch(`${this.server.base}/cmd/${name}`, {
      method: 'POST', headers: { 'content-type': 'application/json', 'x-quipstack-secret': this.server.secret }, body: JSON.stringify(args),
    }));
  }
  async invokeRaw(name: string, body: RawBody, headers: Record<string, string>) {
    return this.answer(await fetch(`${this.server.base}/cmd/${name}`, {
      method: 'POST', headers: { 'content-type': 'application/octet-stream', 'x-quipstack-secret': this.server.secret, ...headers }, body: body as BodyInit,
    }));
  }
  async shell(): Promise<unknown> { throw new Error('no shell here'); }
  listen() { return () => {}; }
  assetUrl(p: string) { return p; }
}

// ---- small valid pictures, each of its own bytes ----

const CRC = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();
function crc32(b: Uint8Array): number {
  let c = 0xffffffff;
  for (const x of b) c = CRC[(c ^ x) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type: string, data: Uint8Array): Buffer {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}
function png(w: number, h: number, seed: number): Buffer {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr[8] = 8; ihdr[9] = 2;  // 8-bit RGB
  const rows = Buffer.alloc(h * (1 + 3 * w));
  for (let y = 0; y < h; y++) for (let x = 0; x < w * 3; x++) rows[y * (1 + 3 * w) + 1 + x] = (seed * 31 + x * 7 + y) & 0xff;
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(rows)), chunk('IEND', new Uint8Array())]);
}

// ---- the random steps ----

const TAGS = ['cat', 'dog', 'monday', 'mood', 'Big Mood', '#wow', 'zeta', 'éclair'];

interface World {
  bridge: CommandBridge;
  pick: <T>(list: readonly T[]) => T;
  chance: (p: number) => boolean;
  counter: { n: number };
  whole: () => Promise<BootstrapData>;
  /** The memes the step's command answered, as the window lays them on its library. */
  answered: Meme[];
}

type Step = (w: World) => Promise<string>;

const some_meme = async (w: World) => {
  const memes = (await w.whole()).memes;
  return memes.length ? w.pick(memes) : null;
};
const own_binder = async (w: World) => {
  const binders = (await w.whole()).binders.filter((b) => !b.shared);
  return binders.length ? w.pick(binders) : null;
};

const steps: Record<string, Step> = {
  async ingest(w) {
    const n = ++w.counter.n;
    const binder = w.chance(0.3) ? await own_binder(w) : null;
    const tags = TAGS.filter(() => w.chance(0.3));
    w.answered.push(await w.bridge.ingestBytes(png(2 + (n % 3), 2, n), { name: `m${n}.png`, title: w.chance(0.7) ? `Meme ${n}` : null, tags, binder: binder?.id ?? null }));
    return `ingest m${n} into ${binder?.id ?? 'none'} tags ${tags.join(',')}`;
  },
  async edit(w) {
    const m = await some_meme(w);
    if (!m) return 'edit: no meme';
    const patch = w.pick([{ title: `Title ${++w.counter.n}` }, { slug: `slug-${w.counter.n}` }, { favorite: !m.favorite },
      { tags: TAGS.filter(() => w.chance(0.4)) }, { foundText: 'words' }, { suggestion: w.chance(0.5) ? 'a name' : null }, {}]);
    w.answered.push(await w.bridge.updateMeme(m.id, patch));
    return `edit ${m.id} ${JSON.stringify(patch)}`;
  },
  async use(w) {
    const m = await some_meme(w);
    if (!m) return 'use: no meme';
    await w.bridge.copyMeme(m.id);
    return `use ${m.id}`;
  },
  async member(w) {
    const m = await some_meme(w);
    const b = await own_binder(w);
    if (!m || !b) return 'member: none';
    const member = !m.binders.includes(b.id);
    await w.bridge.setMembership(b.id, m.id, member);
    return `member ${b.id} ${m.id} ${member}`;
  },
  async binder(w) {
    const b = await own_binder(w);
    if (b && w.chance(0.3)) {
      await w.bridge.deleteBinder(b.id, w.chance(0.5));
      return `delete binder ${b.id}`;
    }
    const id = b && w.chance(0.5) ? b.id : `b${++w.counter.n}`;
    await w.bridge.upsertBinder({ id, name: `Binder ${w.counter.n}`, emoji: '🔥', shared: false });
    return `upsert binder ${id}`;
  },
  async setting(w) {
    const value = w.pick(['dark', 'light', 'system', null]);
    await w.bridge.setSetting('theme', value);
    return `setting theme ${value}`;
  },
  async remove(w) {
    const m = await some_meme(w);
    if (!m) return 'delete: no meme';
    await w.bridge.deleteMeme(m.id);
    return `delete ${m.id}`;
  },
  async shared_pull(w) {
    // A friend's memes arriving in a shared binder: new ones, changed ones, and deletions.
    const shared = 'shared-1';
    if (!(await w.whole()).binders.some((b) => b.id === shared)) {
      await w.bridge.upsertBinder({ id: shared, name: 'Friends', emoji: '😂', shared: true });
    }
    const n = ++w.counter.n;
    const bytes = png(3, 3, 1000 + n);
    const sha = createHash('sha256').update(bytes).digest('hex');
    await w.bridge.storeBlob(bytes, sha, 'png');
    const friend = (await w.whole()).memes.filter((m) => m.ownerId === 'friend');
    const memes: unknown[] = [{
      id: `f${n}`, sha256: sha, kind: 'image', mime: 'image/png', ext: 'png', bytes: bytes.length, width: 3, height: 3,
      title: `Friend ${n}`, slug: `friend-${n}`, tags: TAGS.filter(() => w.chance(0.3)), ownerId: 'friend', ownerName: 'Fran',
      createdAt: 1_000_000 + (n % 4), deleted: false,
    }];
    if (friend.length && w.chance(0.5)) {
      const old = w.pick(friend);
      memes.push({ id: old.id, sha256: old.sha256, kind: old.kind, mime: old.mime, ext: old.ext, bytes: old.bytes, width: old.width,
        height: old.height, title: `Edited ${n}`, slug: old.slug, tags: ['cat'], ownerId: 'friend', ownerName: 'Fran',
        createdAt: old.createdAt, deleted: w.chance(0.3) });
    }
    await w.bridge.syncApply(shared, 'me', memes as never, n);
    return `shared pull ${JSON.stringify(memes.map((m) => (m as { id: string }).id))}`;
  },
  async own_pull(w) {
    // The own library from another computer: a new meme, an edit merged into one of ours, a binder.
    const n = ++w.counter.n;
    const bytes = png(4, 2, 2000 + n);
    const sha = createHash('sha256').update(bytes).digest('hex');
    await w.bridge.storeBlob(bytes, sha, 'png');
    const binder = { id: `ob${n % 3}`, name: `Other ${n}`, emoji: '📒', position: n % 5, createdAt: 5, deleted: false };
    const data = (title: string, binders: string[]) => ({ title, slug: '', sourceUrl: null, template: null, parentId: null,
      favorite: w.chance(0.5), foundText: null, tags: TAGS.filter(() => w.chance(0.3)), binders, layers: null });
    const memes: unknown[] = [{ id: `o${n}`, sha256: sha, kind: 'image', mime: 'image/png', ext: 'png', bytes: bytes.length, width: 4,
      height: 2, data: data(`Other ${n}`, [binder.id]), createdAt: 2_000_000 + (n % 3), deleted: false }];
    const mine = (await w.whole()).memes.filter((m) => m.ownerId === null);
    if (mine.length && w.chance(0.6)) {
      const m = w.pick(mine);
      memes.push({ id: m.id, sha256: m.sha256, kind: m.kind, mime: m.mime, ext: m.ext, bytes: m.bytes, width: m.width, height: m.height,
        data: data(`Merged ${n}`, m.binders.filter((b) => !b.startsWith('shared'))), createdAt: m.createdAt, deleted: w.chance(0.2) });
    }
    await w.bridge.libraryApply([binder] as never, memes as never, n);
    return `own pull ${JSON.stringify(memes.map((m) => (m as { id: string }).id))}`;
  },
};

const WEIGHTS: [string, number][] = [['ingest', 5], ['edit', 4], ['use', 1], ['member', 3], ['binder', 2], ['setting', 1],
  ['remove', 2], ['shared_pull', 2], ['own_pull', 2]];

describe.skipIf(!have_server)('the patched library against a whole bootstrap', () => {
  let server: Server;
  beforeAll(async () => { server = await start(); });
  afterAll(() => {
    server?.child.kill('SIGTERM');
    if (server) rmSync(server.home, { recursive: true, force: true });
  });

  const seeds = process.env.QUIPSTACK_MODEL_SEED ? [Number(process.env.QUIPSTACK_MODEL_SEED)] : [1, 2, 3];
  it.each(seeds)('seed %i', async (seed) => {
    const bridge = make_command_bridge(new HttpTransport(server));
    const random = rng(seed);
    const total = WEIGHTS.reduce((s, [, k]) => s + k, 0);
    const w: World = {
      bridge,
      pick: (list) => list[Math.floor(random() * list.length)],
      chance: (p) => random() < p,
      counter: { n: seed * 1000 },
      whole: () => bridge.bootstrap(),
      answered: [],
    };
    let held = await bridge.bootstrap();
    const done: string[] = [];
    let patched = 0, laid = 0, confirmed = 0;
    for (let i = 0; i < 60; i++) {
      let roll = random() * total;
      const name = WEIGHTS.find(([, k]) => (roll -= k) < 0)?.[0] ?? 'ingest';
      try {
        done.push(await steps[name](w));
      } catch (e) {
        done.push(`${name} refused: ${(e as Error).message}`);
      }
      const why = `seed ${seed}, after step ${i + 1}:\n  ${done.join('\n  ')}`;
      const was_laid = w.answered.length > 0;
      if (was_laid) {
        const changes = answered_changes(held, w.answered);
        w.answered = [];
        const early = changes && apply_library_changes(held, changes);
        expect(early, why).not.toBeNull();
        expect(early!.memes, why).toStrictEqual((await bridge.bootstrap()).memes);
        expect(early!.version, why).toBe(held.version);
        held = early!;
        laid++;
      }
      const answer = await bridge.bootstrap(held.version);
      const next = is_changes(answer) ? apply_library_changes(held, answer) : answer;
      if (is_changes(answer)) patched++;
      if (was_laid && next && next.memes === held.memes) confirmed++;
      const whole = await bridge.bootstrap();
      expect(next, why).not.toBeNull();
      const { version: _a, ...got } = next!;
      const { version: _b, ...want } = whole;
      expect(got, why).toStrictEqual(want);
      expect(next!.version, why).toBe(whole.version);
      held = next!;
    }
    if (process.env.QUIPSTACK_MODEL_PRINT) console.log(done.join("\n"));
    // The reloads were answered with changes, not whole answers.
    if (process.env.QUIPSTACK_MODEL_PRINT) console.log({ patched, laid, confirmed });
    expect(patched).toBeGreaterThan(50);
    // Every ingest's and edit's answer was laid on the library early, and the reload after it
    // found the same records and kept the list.
    expect(laid).toBeGreaterThan(10);
    expect(confirmed).toBe(laid);
  }, 120_000);
});
