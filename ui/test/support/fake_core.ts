// An in-memory stand-in of the core's sync-related commands for the sync client's tests:
// memes, binders, settings, the shared outbox and the library outbox, recorded marks and
// applied pages. Only what the client calls is modelled.
// @ts-ignore: Node's own module (the tests run in Node; the page's types don't list it)
import { createHash } from 'node:crypto';
import { make_command_bridge } from '../../src/bridge/command_bridge';
import { FakeTransport, type RecordedCall } from '../../src/bridge/fake_transport';
import type { Binder, Meme, SettingsMap } from '../../src/bridge/types';
import { make_sync_client, type SyncOptions } from '../../src/sync/client';

export const sha = (bytes: Uint8Array | string) => createHash('sha256').update(bytes).digest('hex');

export function meme(id: string, over: Partial<Meme> = {}): Meme {
  const bytes = new TextEncoder().encode(`file of ${id}`);
  return {
    id, sha256: sha(bytes), kind: 'image', mime: 'image/png', ext: 'png', bytes: bytes.length, width: 1, height: 1, title: id, slug: id,
    sourceUrl: null, template: null, parentId: null, favorite: false, useCount: 0, lastUsedAt: null, ownerId: null, ownerName: null,
    thumb: null, dirty: false, createdAt: 1, updatedAt: 1, foundText: null, suggestion: null, describedAt: null, tags: [], binders: [], path: `/m/${id}.png`, ...over,
  };
}

export function binder(id: string, over: Partial<Binder> = {}): Binder {
  return { id, name: id, emoji: '', shared: false, ownerId: null, inviteCode: null, members: [], cursor: 0, position: 0, createdAt: 1, count: 0, ...over };
}

export class FakeCore {
  t = new FakeTransport();
  memes: Meme[] = [];
  binders: Binder[] = [];
  settings: SettingsMap = {};
  files = new Map<string, Uint8Array>(); // meme id -> bytes
  media = new Set<string>();             // digests present here
  outbox = { additions: [] as [string, string][], removals: [] as [string, string][], dirty: [] as string[] };
  libraryBatches: unknown[] = [];
  libraryCursor = 0;
  marks: Record<string, unknown>[] = [];
  applied: { binderId?: string; cursor: number; memes: unknown[] }[] = [];
  restarts = 0;
  unreadable = new Set<string>();
  refuseIngest: string | null = null;
  ingested: RecordedCall[] = [];

  constructor() {
    const t = this.t;
    t.on('list_binders', () => structuredClone(this.binders));
    t.on('list_memes', () => structuredClone(this.memes));
    t.on('upsert_binder', (c) => {
      const b = c.args!.binder as Binder;
      const i = this.binders.findIndex((x) => x.id === b.id);
      const next = { ...(i >= 0 ? this.binders[i] : binder(b.id)), ...b };
      if (i >= 0) this.binders[i] = next; else this.binders.push(next);
      return null;
    });
    t.on('delete_binder', (c) => {
      this.binders = this.binders.filter((b) => b.id !== c.args!.id);
      return null;
    });
    t.on('set_membership', (c) => {
      const m = this.memes.find((x) => x.id === c.args!.memeId);
      if (m && c.args!.member) m.binders.push(c.args!.binderId as string);
      return null;
    });
    t.on('set_setting', (c) => {
      this.settings[c.args!.key as string] = c.args!.value;
      return null;
    });
    t.on('sync_outbox', () => structuredClone(this.outbox));
    t.on('sync_mark', (c) => {
      this.marks.push(c.args!);
      const { binderId, memeId, op } = c.args as Record<string, string>;
      if (op === 'added' || op === 'rejected') this.outbox.additions = this.outbox.additions.filter(([b, m]) => !(b === binderId && m === memeId));
      if (op === 'removed') this.outbox.removals = this.outbox.removals.filter(([b, m]) => !(b === binderId && m === memeId));
      if (op === 'clean') this.outbox.dirty = this.outbox.dirty.filter((m) => m !== memeId);
      return null;
    });
    t.on('missing_shas', (c) => (c.args!.shas as [string, string][]).map(([s]) => s).filter((s) => !this.media.has(s)));
    t.on('store_blob', (c) => {
      const want = c.headers!['x-sha'];
      const got = sha(new Uint8Array(c.body as ArrayBuffer));
      if (got !== want) throw new Error("The downloaded file didn't match its checksum.");
      this.media.add(want);
      return null;
    });
    t.on('sync_apply', (c) => {
      this.applied.push({ binderId: c.args!.binderId as string, cursor: c.args!.cursor as number, memes: c.args!.memes as unknown[] });
      const b = this.binders.find((x) => x.id === c.args!.binderId);
      if (b) b.cursor = c.args!.cursor as number;
      return 0;
    });
    t.on('read_media', (c) => {
      const id = c.args!.id as string;
      if (this.unreadable.has(id)) throw new Error('No such file or directory');
      const m = this.memes.find((x) => x.id === id);
      const bytes = this.files.get(id) ?? new TextEncoder().encode(`file of ${id}`);
      if (!m) throw new Error('no meme');
      return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
    });
    t.on('library_state', () => ({ cursor: this.libraryCursor, pending: 0 }));
    t.on('library_outbox', () => this.libraryBatches.shift() ?? { memes: [], binders: [], removedMemes: [], removedBinders: [], pending: 0 });
    t.on('library_mark', (c) => {
      this.marks.push({ library: c.args!.sent });
      return null;
    });
    t.on('library_apply', (c) => {
      this.applied.push({ cursor: c.args!.cursor as number, memes: c.args!.memes as unknown[] });
      this.libraryCursor = c.args!.cursor as number;
      return null;
    });
    t.on('library_restart', () => {
      this.restarts++;
      return null;
    });
    t.on('device_name', () => 'test-box');
    t.on('ingest_bytes', (c) => {
      this.ingested.push(c);
      if (this.refuseIngest) throw new Error(this.refuseIngest);
      return meme(`in-${this.ingested.length}`);
    });
  }

  bridge = () => make_command_bridge(this.t);

  /** A client whose settings port is this core's settings map. */
  client(o: Partial<SyncOptions> = {}) {
    const c = make_sync_client({ bridge: this.bridge(), log: () => {}, ...o });
    c.attachSettings({ read: () => this.settings, write: async (k, v) => { this.settings[k] = v; } });
    return c;
  }

  calls(name: string) {
    return this.t.calls.filter((c) => c.name === name);
  }
}
