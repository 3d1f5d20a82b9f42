// Shared binders: the binder list, pushing local additions, removals and edits, pulling each
// binder's change feed with the files it needs, and the binder operations of the dialogs.

import type { Binder, Meme } from '../bridge/types';
import type { FetchResult, SharedFiles, SyncContext } from './context';
import { list, obj, page as read_page, remote_binder, string_list, with_valid_ids, type RemoteBinder } from './reply_shapes';
import { cursor_value, is_id, is_sha, seg, sha_seg, SyncError } from './service_http';

export const PAGES_PER_BINDER = 50;
export const MISSING_SLICE = 100;
/** Downloads that fail their checksum this many passes stop holding a cursor back. */
export const CHECKSUM_TRIES = 3;

interface Outbox { additions: [string, string][]; removals: [string, string][]; dirty: string[] }

function pairs(v: unknown): [string, string][] {
  if (!Array.isArray(v)) return [];
  return v.filter((p): p is [string, string] => Array.isArray(p) && typeof p[0] === 'string' && typeof p[1] === 'string');
}

export function payload(m: Meme) {
  return {
    sha256: m.sha256, kind: m.kind, mime: m.mime, ext: m.ext, bytes: m.bytes, width: m.width, height: m.height,
    title: m.title, slug: m.slug, sourceUrl: m.sourceUrl, template: m.template, tags: m.tags,
  };
}

/** A failure of one removal or edit that must end the pass (else it counts as done). */
function fatal(e: unknown): boolean {
  return !(e instanceof SyncError) || e.status === 0 || e.status >= 500;
}


export class SharedBinders implements SharedFiles {
  /** Checksum failures per digest, across passes. */
  private badChecksums = new Map<string, number>();
  /** Digests the service answered 404 or 410 for. */
  private gone = new Set<string>();

  constructor(private c: SyncContext) {}

  /** Stores a binder the service sent; its id is checked first, as for every path it takes. */
  async storeBinder(b: RemoteBinder): Promise<void> {
    seg(b.id);
    await this.c.bridge.upsertBinder({ id: b.id, name: b.name, emoji: b.emoji, ownerId: b.ownerId, inviteCode: b.inviteCode, members: b.members, shared: true });
  }

  async refreshBinders(): Promise<void> {
    // Only binders shared before the list was asked for may be dropped: one shared or joined
    // while the request was out is not in its answer yet.
    const before = (await this.c.bridge.listBinders()).filter((b) => b.shared && !!b.ownerId);
    const listed = list(await this.c.request('GET', '/v1/binders', undefined, { reply: 'json' }), remote_binder);
    // A binder of a malformed id could never be pulled, and stored it would end every pass;
    // it is left out and the others sync.
    const reply = listed.filter((b) => {
      if (is_id(b.id)) return true;
      this.c.log(`left out a shared binder the sync server listed: its id ${JSON.stringify(String(b.id).slice(0, 80))} isn't valid`);
      return false;
    });
    for (const b of reply) await this.storeBinder(b);
    const ids = new Set(reply.map((b) => b.id));
    for (const b of before) if (!ids.has(b.id)) await this.c.bridge.deleteBinder(b.id, true);
  }

  async uploadBlob(sha: string, bytes: ArrayBuffer | Uint8Array, mime: string): Promise<void> {
    await this.c.request('PUT', `/v1/blobs/${sha_seg(sha)}`, bytes, {
      reply: 'none', contentType: mime, transfer: true, errorFallback: (s) => `Upload failed (${s})`,
    });
  }

  /** Reads a meme's file for upload; null (logged) when the core can't read it. */
  async readFile(m: Meme): Promise<ArrayBuffer | null> {
    try {
      return await this.c.bridge.readMedia(m.id);
    } catch (e) {
      this.c.log(`couldn't read the file of ${m.id} for sync: ${e instanceof Error ? e.message : String(e)}`);
      return null;
    }
  }

  /** Asks which digests the service lacks, in slices; answers the set it lacks. */
  async missingOnService(shas: string[]): Promise<Set<string>> {
    const out = new Set<string>();
    for (let i = 0; i < shas.length; i += MISSING_SLICE) {
      const slice = shas.slice(i, i + MISSING_SLICE);
      const r = obj(await this.c.request('POST', '/v1/blobs/missing', { shas: slice }, { reply: 'json' }), { missing: 'list' });
      for (const s of string_list(r.missing)) out.add(s);
    }
    return out;
  }

  async push(): Promise<void> {
    const c = this.c;
    const raw = (await c.bridge.syncOutbox()) as Partial<Outbox>;
    const box: Outbox = { additions: pairs(raw?.additions), removals: pairs(raw?.removals), dirty: Array.isArray(raw?.dirty) ? raw!.dirty.filter((x) => typeof x === 'string') : [] };
    if (!box.additions.length && !box.removals.length && !box.dirty.length) return;
    const memes = new Map((await c.bridge.listMemes()).map((m) => [m.id, m]));
    const me = c.identity()?.id ?? '';

    // Media first.
    const bySha = new Map<string, Meme>();
    for (const [, mid] of box.additions) {
      const m = memes.get(mid);
      if (m && is_sha(m.sha256) && !bySha.has(m.sha256)) bySha.set(m.sha256, m);
    }
    const unreadable = new Set<string>();
    const missing = await this.missingOnService([...bySha.keys()]);
    for (const sha of missing) {
      const m = bySha.get(sha);
      if (!m) continue;
      const bytes = await this.readFile(m);
      if (!bytes) {
        unreadable.add(sha);
        continue;
      }
      await this.uploadBlob(sha, bytes, m.mime);
    }

    for (const [bid, mid] of box.additions) {
      const m = memes.get(mid);
      // A meme whose file couldn't be read stays queued; the rest of the queue goes on.
      if (!m || unreadable.has(m.sha256)) continue;
      try {
        await c.request('PUT', `/v1/binders/${seg(bid)}/memes/${seg(mid)}`, payload(m), { reply: 'none' });
        await c.bridge.syncMark(bid, mid, 'added');
      } catch (e) {
        if (e instanceof SyncError && (e.status === 400 || e.status === 403 || e.status === 404)) await c.bridge.syncMark(bid, mid, 'rejected');
        else throw e;
      }
    }

    for (const [bid, mid] of box.removals) {
      try {
        await c.request('DELETE', `/v1/binders/${seg(bid)}/memes/${seg(mid)}`, undefined, { reply: 'none' });
      } catch (e) {
        if (fatal(e)) throw e;
      }
      await c.bridge.syncMark(bid, mid, 'removed');
    }

    const shared = (await c.bridge.listBinders()).filter((b) => b.shared);
    for (const mid of box.dirty) {
      const m = memes.get(mid);
      if (!m) continue;
      const targets = shared.filter((b) => m.binders.includes(b.id));
      const own = !m.ownerId || m.ownerId === me;
      if (targets.length && own) {
        if ((await this.missingOnService([sha_seg(m.sha256)])).has(m.sha256)) {
          const bytes = await this.readFile(m);
          if (!bytes) continue; // stays dirty; the file may be readable next pass
          await this.uploadBlob(m.sha256, bytes, m.mime);
        }
      }
      for (const b of targets) {
        try {
          await c.request('PUT', `/v1/binders/${seg(b.id)}/memes/${seg(mid)}`, own ? payload(m) : { tags: m.tags }, { reply: 'none' });
        } catch (e) {
          if (fatal(e)) throw e;
        }
      }
      // Guarded: an edit made since list_memes read the meme keeps it marked.
      await c.bridge.call('sync_mark', { binderId: '', memeId: mid, op: 'clean', updatedAt: m.updatedAt });
    }
  }

  /** Downloads the files of incoming memes that this computer lacks; never fails for one file. */
  async fetchFiles(incoming: { sha256?: unknown; ext?: unknown }[]): Promise<FetchResult> {
    const c = this.c;
    const givenUp = new Set<string>();
    const wanted = incoming.filter((m): m is { sha256: string; ext: string } => is_sha(m.sha256) && typeof m.ext === 'string');
    if (!wanted.length) return { givenUp };
    const lacking = new Set(await c.bridge.missingShas(wanted.map((m) => [m.sha256, m.ext])));
    const done = new Set<string>();
    for (const m of wanted) {
      if (!lacking.has(m.sha256) || done.has(m.sha256)) continue;
      done.add(m.sha256);
      if (this.gone.has(m.sha256)) {
        givenUp.add(m.sha256);
        continue;
      }
      try {
        const bytes = await c.request('GET', `/v1/blobs/${sha_seg(m.sha256)}`, undefined, { transfer: true });
        if (!(bytes instanceof ArrayBuffer)) throw new SyncError("The sync server sent a reply Quipstack can't read.", 200);
        try {
          await c.bridge.storeBlob(bytes, m.sha256, m.ext);
          this.badChecksums.delete(m.sha256);
        } catch (e) {
          const n = (this.badChecksums.get(m.sha256) ?? 0) + 1;
          this.badChecksums.set(m.sha256, n);
          if (n >= CHECKSUM_TRIES) givenUp.add(m.sha256);
          throw e;
        }
      } catch (e) {
        if (e instanceof SyncError && (e.status === 404 || e.status === 410)) {
          this.gone.add(m.sha256);
          givenUp.add(m.sha256);
        }
        c.log(`couldn't fetch ${m.sha256}: ${e instanceof Error ? e.message : String(e)}`);
      }
    }
    return { givenUp };
  }

  /** Whether any live meme's file is still missing here (files given up on don't count). */
  async stillMissing(live: { sha256?: unknown; ext?: unknown }[], givenUp: Set<string>): Promise<boolean> {
    const wanted = live.filter((m): m is { sha256: string; ext: string } => is_sha(m.sha256) && typeof m.ext === 'string');
    if (!wanted.length) return false;
    const lacking = await this.c.bridge.missingShas(wanted.map((m) => [m.sha256, m.ext]));
    return lacking.some((s) => !givenUp.has(s));
  }

  async pull(b: Binder): Promise<void> {
    const c = this.c;
    const me = c.identity()?.id ?? '';
    let cursor = typeof b.cursor === 'number' && b.cursor >= 0 ? b.cursor : 0;
    for (let i = 0; i < PAGES_PER_BINDER; i++) {
      const p = read_page(await c.request('GET', `/v1/binders/${seg(b.id)}/changes?since=${cursor_value(cursor)}`, undefined, { reply: 'json' }));
      if (p.binder !== undefined && p.binder !== null) {
        const rb = remote_binder(p.binder);
        if (rb.id === b.id) await this.storeBinder(rb);
      }
      const memes = with_valid_ids(p.memes, (id) => c.log(`left out a meme of a shared binder: its id ${id} isn't valid`));
      const live = memes.filter((m) => !m.deleted);
      const { givenUp } = await this.fetchFiles(live);
      const store = (await this.stillMissing(live, givenUp)) ? cursor : p.cursor;
      await c.bridge.syncApply(b.id, me, memes, store);
      if (!p.more || store === cursor) break;
      cursor = store;
    }
  }

  // ---- binder operations

  async share(name: string, emoji: string, existingId: string | null): Promise<string> {
    const c = this.c;
    await c.ensureIdentity();
    const body: Record<string, unknown> = { name, emoji };
    if (existingId) body.id = existingId;
    const b = remote_binder(await c.request('POST', '/v1/binders', body, { reply: 'json' }));
    seg(b.id);
    await this.storeBinder(b);
    if (existingId && b.id !== existingId) {
      for (const m of await c.bridge.listMemes()) {
        if (m.binders.includes(existingId)) await c.bridge.setMembership(b.id, m.id, true);
      }
      await c.bridge.deleteBinder(existingId, false);
    }
    c.kick();
    return b.id;
  }

  async join(code: string): Promise<string> {
    const c = this.c;
    await c.ensureIdentity();
    const b = remote_binder(await c.request('POST', '/v1/join', { code: code.trim() }, { reply: 'json' }));
    seg(b.id);
    await this.storeBinder(b);
    c.kick();
    return b.id;
  }

  async leave(b: Binder): Promise<void> {
    await this.c.request('POST', `/v1/binders/${seg(b.id)}/leave`, undefined, { reply: 'none' });
    await this.c.bridge.deleteBinder(b.id, true);
  }

  async destroy(b: Binder): Promise<void> {
    await this.c.request('DELETE', `/v1/binders/${seg(b.id)}`, undefined, { reply: 'none' });
    await this.c.bridge.deleteBinder(b.id, true);
  }

  async update(b: Binder, name: string, emoji: string): Promise<void> {
    const r = remote_binder(await this.c.request('PATCH', `/v1/binders/${seg(b.id)}`, { name, emoji }, { reply: 'json' }));
    await this.storeBinder(r);
  }

  async resetInvite(b: Binder): Promise<void> {
    const r = remote_binder(await this.c.request('POST', `/v1/binders/${seg(b.id)}/invite`, undefined, { reply: 'json' }));
    await this.storeBinder(r);
  }

  async removeMember(b: Binder, memberId: string): Promise<void> {
    const r = remote_binder(await this.c.request('DELETE', `/v1/binders/${seg(b.id)}/members/${seg(memberId)}`, undefined, { reply: 'json' }));
    await this.storeBinder(r);
    this.c.kick();
  }
}
