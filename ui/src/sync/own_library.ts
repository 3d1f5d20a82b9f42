// The own library: the library step of a pass (pull the change feed, then push what changed
// here, in batches), turning library sync on and off, usage, deleting the service's copy,
// link codes and claiming one, and the list of linked devices.

import type { SyncContext } from './context';
import { is_obj } from '../lib/is_obj';
import { list, obj, page as read_page, string_list, with_valid_ids, isStr, isNum } from './reply_shapes';
import { cursor_value, is_sha, seg, SyncError } from './service_http';
import type { Device, LibraryUsage, LinkCode, SyncIdentity } from './sync_client';

export const LIBRARY_PAGES = 200;
export const LIBRARY_BATCHES = 2000;
export const BATCH_SIZE = 50;
export const BACKUP_FULL = "Your library backup is full. New memes stay on this computer but won't reach your others.";

interface OutboxMeme { id: string; sha256: string; mime: string; seen: number; [k: string]: unknown }
interface OutboxBinder { id: string; seen: number; [k: string]: unknown }
interface LibraryOutbox { memes: OutboxMeme[]; binders: OutboxBinder[]; removedMemes: string[]; removedBinders: string[]; pending: number }

function without_seen<T extends { seen: number }>(x: T): Omit<T, 'seen'> {
  const { seen: _seen, ...rest } = x;
  return rest;
}

export function backing_up_text(pending: number): string {
  return `Backing up your library — ${pending.toLocaleString()} to go`;
}

function read_outbox(v: unknown): LibraryOutbox {
  const o = is_obj(v) ? v : {};
  const memes = Array.isArray(o.memes) ? (o.memes as OutboxMeme[]) : [];
  const binders = Array.isArray(o.binders) ? (o.binders as OutboxBinder[]) : [];
  const ids = (x: unknown) => (Array.isArray(x) ? x.filter(isStr) : []);
  return { memes, binders, removedMemes: ids(o.removedMemes), removedBinders: ids(o.removedBinders), pending: isNum(o.pending) ? o.pending : 0 };
}

function device(v: unknown): Device {
  const o = obj(v, { id: 'string', name: 'string' });
  return { id: o.id as string, name: o.name as string, createdAt: isNum(o.createdAt) ? o.createdAt : 0, lastSeenAt: isNum(o.lastSeenAt) ? o.lastSeenAt : null, current: o.current === true };
}

export class OwnLibrary {
  constructor(private c: SyncContext) {}

  async libraryRound(): Promise<void> {
    await this.libraryPull();
    await this.libraryPush();
  }

  async libraryPull(): Promise<void> {
    const c = this.c;
    const state = (await c.bridge.libraryState()) as { cursor?: unknown };
    let cursor = isNum(state?.cursor) && state.cursor >= 0 ? state.cursor : 0;
    const shared = c.shared;
    for (let i = 0; i < LIBRARY_PAGES; i++) {
      const p = read_page(await c.request('GET', `/v1/library/changes?since=${cursor_value(cursor)}`, undefined, { reply: 'json' }));
      const skipped = (what: string) => (id: string) => c.log(`left out a ${what} of the library backup: its id ${id} isn't valid`);
      const binders = with_valid_ids((Array.isArray(p.binders) ? p.binders : []).filter(is_obj), skipped('binder'));
      const memes = with_valid_ids(p.memes, skipped('meme'));
      const live = memes.filter((m) => !m.deleted);
      const { givenUp } = await shared.fetchFiles(live);
      const store = (await shared.stillMissing(live, givenUp)) ? cursor : p.cursor;
      await c.bridge.libraryApply(binders, memes, store);
      if (!p.more || store === cursor) break;
      cursor = store;
    }
  }

  async libraryPush(): Promise<void> {
    const c = this.c;
    const shared = c.shared;
    for (let i = 0; i < LIBRARY_BATCHES; i++) {
      const box = read_outbox(await c.bridge.libraryOutbox(BATCH_SIZE));
      if (!box.memes.length && !box.binders.length && !box.removedMemes.length && !box.removedBinders.length) return;
      if (box.pending > box.memes.length) c.setStatus({ state: 'syncing', message: backing_up_text(box.pending) });

      // Media: the first meme of each missing digest is read and sent.
      const first = new Map<string, OutboxMeme>();
      for (const m of box.memes) if (is_sha(m.sha256) && !first.has(m.sha256)) first.set(m.sha256, m);
      const localOnly = new Set<string>();
      // Files that could not be read now: their memes are neither sent nor acknowledged, so
      // they stay queued and go once the file reads again.
      const unreadable = new Set<string>();
      if (first.size) {
        const missing = await shared.missingOnService([...first.keys()]);
        for (const sha of missing) {
          const m = first.get(sha);
          if (!m) continue;
          let bytes: ArrayBuffer | null = null;
          try {
            bytes = await c.bridge.readMedia(m.id);
          } catch (e) {
            c.log(`couldn't read the file of ${m.id} for the library backup: ${e instanceof Error ? e.message : String(e)}`);
            unreadable.add(sha);
            continue;
          }
          try {
            await shared.uploadBlob(sha, bytes, m.mime);
          } catch (e) {
            if (e instanceof SyncError && e.status === 413) localOnly.add(sha);
            else throw e;
          }
        }
      }

      const sent = box.memes.filter((m) => !localOnly.has(m.sha256) && !unreadable.has(m.sha256));
      const reply = obj(await c.request('POST', '/v1/library/push', {
        memes: sent.map(without_seen), binders: box.binders.map(without_seen),
        removedMemes: box.removedMemes, removedBinders: box.removedBinders,
      }, { reply: 'json' }), { accepted: 'list' });
      const accepted = new Set(string_list(reply.accepted));
      const rejected = Array.isArray(reply.rejected) ? reply.rejected.filter(is_obj) : [];
      const refused = new Set(rejected.filter((r) => r.status === 400 || r.status === 413).map((r) => String(r.id)));
      const binderIds = new Set(Array.isArray(reply.binders) ? reply.binders.filter(isStr) : []);
      const ackMemes = box.memes.filter((m) => accepted.has(m.id) || refused.has(m.id) || localOnly.has(m.sha256));
      const ackBinders = box.binders.filter((b) => binderIds.has(b.id));
      const removedMemes = Array.isArray(reply.removedMemes) ? reply.removedMemes.filter(isStr) : [];
      const removedBinders = Array.isArray(reply.removedBinders) ? reply.removedBinders.filter(isStr) : [];
      await c.bridge.libraryMark({
        memes: ackMemes.map((m) => [m.id, m.seen]), binders: ackBinders.map((b) => [b.id, b.seen]), removedMemes, removedBinders,
      });
      if (rejected.some((r) => r.status === 507)) throw new SyncError(BACKUP_FULL, 507);
      if (!ackMemes.length && !ackBinders.length && !removedMemes.length && !removedBinders.length) return;
    }
  }

  async setLibrarySync(on: boolean): Promise<void> {
    if (on) await this.c.ensureIdentity();
    await this.c.write('librarySync', on);
    if (on) this.c.kick();
  }

  async libraryInfo(): Promise<LibraryUsage | null> {
    if (!this.c.identity()) return null;
    const r = obj(await this.c.request('GET', '/v1/library', undefined, { reply: 'json' }), { bytes: 'number', quota: 'number' });
    return { bytes: r.bytes as number, quota: r.quota as number };
  }

  async deleteLibraryBackup(): Promise<void> {
    await this.c.request('DELETE', '/v1/library', undefined, { reply: 'none' });
    await this.c.write('librarySync', false);
    await this.c.bridge.libraryRestart();
  }

  async linkCode(): Promise<LinkCode> {
    await this.c.ensureIdentity();
    const r = obj(await this.c.request('POST', '/v1/devices', undefined, { reply: 'json' }), { code: 'string', expiresAt: 'number' });
    if (this.c.setting('librarySync') !== true) await this.setLibrarySync(true);
    return { code: r.code as string, expiresAt: r.expiresAt as number };
  }

  async claimLink(code: string): Promise<SyncIdentity> {
    const c = this.c;
    let name = 'Computer';
    try {
      const n = await c.bridge.deviceName();
      if (typeof n === 'string' && n.trim() !== '') name = n;
    } catch {
      // the default name serves
    }
    const base = c.base();
    const r = obj(await c.request('POST', '/v1/devices/claim', { code, name }, { token: '', reply: 'json' }), { id: 'string', name: 'string', token: 'string' });
    const id: SyncIdentity = { id: r.id as string, name: r.name as string, token: r.token as string, server: base };
    await c.become(id);
    await c.write('librarySync', true);
    c.kick();
    return id;
  }

  async devices(): Promise<Device[]> {
    if (!this.c.identity()) return [];
    return list(await this.c.request('GET', '/v1/devices', undefined, { reply: 'json' }), device);
  }

  async forgetDevice(id: string): Promise<void> {
    await this.c.request('DELETE', `/v1/devices/${seg(id)}`, undefined, { reply: 'none' });
  }
}
