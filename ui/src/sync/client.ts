// The client of the sync service: the base address and credential rule, this computer's
// identity (register, rehome, become, rename, adopt, run one at a time), the pass and its
// scheduling, and the status the rail shows. Shared binders, the own library and phone drops
// are in their own files; each works through the `SyncContext` (context.ts) this class hands them.

import type { CommandBridge } from '../bridge/command_bridge';
import type { Binder, Meme } from '../bridge/types';
import { DEFAULT_SYNC_URL } from '../lib/settings';
import type { Device, LibraryUsage, LinkCode, Pairing, Phone, SettingsPort, SyncClient, SyncIdentity, SyncStatus } from './sync_client';
import { http_request, is_id, SyncError, type Fetcher } from './service_http';
import { obj } from './reply_shapes';
import { SharedBinders } from './shared_binders';
import { OwnLibrary } from './own_library';
import { PhoneDrops } from './phone_drops';
import type { RequestOptions, SyncContext } from './context';

export interface SyncOptions {
  bridge: CommandBridge;
  /** The service address used when the setting `syncUrl` is unset or empty. */
  defaultSyncUrl?: string;
  /** The maker's web address (the phone drop page lives under it). */
  webAddress?: string;
  fetch?: Fetcher;
  now?: () => number;
  /** The diagnostic log. */
  log?: (line: string) => void;
}

export const QUIET_MS = 2000;
export const SYNCING_AFTER_MS = 1000;

export function strand_notice(names: string[], reason: string): string {
  const one = names.length === 1;
  return `${names.join(', ')} ${one ? 'was' : 'were'} ${reason}, so ${one ? "it's" : "they're"} private now — everything's still in ${one ? 'it' : 'them'}. Share again to invite people.`;
}

function read_identity_value(v: unknown): SyncIdentity | null {
  if (!v || typeof v !== 'object' || Array.isArray(v)) return null;
  const r = v as Record<string, unknown>;
  if (typeof r.id !== 'string' || r.id === '') return null;
  return { ...r, id: r.id, name: typeof r.name === 'string' ? r.name : '', token: typeof r.token === 'string' ? r.token : '', server: typeof r.server === 'string' ? r.server : undefined };
}

export class SyncService implements SyncClient, SyncContext {
  onStatus: ((s: SyncStatus) => void) | null = null;
  onNotice: ((text: string) => void) | null = null;
  readonly bridge: CommandBridge;
  readonly webAddress: string;
  private fetcher: Fetcher;
  private clock: () => number;
  private logLine: (line: string) => void;
  private defaultUrl: string;
  private port: SettingsPort | null = null;
  /** The values this client wrote, laid over the port's reads until the window shows a value
   *  of its own for the key (ours or a later one): its own reads see its writes at once. */
  private written = new Map<string, { value: unknown; before: string }>();
  private current: SyncStatus = { state: 'off' };
  private running: Promise<void> | null = null;
  private again = false;
  private quietUntil = 0;
  private identityJob: Promise<SyncIdentity> | null = null;
  readonly shared: SharedBinders;
  readonly library: OwnLibrary;
  readonly drops: PhoneDrops;

  constructor(o: SyncOptions) {
    this.bridge = o.bridge;
    this.defaultUrl = o.defaultSyncUrl || DEFAULT_SYNC_URL;
    this.webAddress = (o.webAddress || 'https://quipstack.app').replace(/\/+$/, '');
    this.fetcher = o.fetch ?? ((i, init) => fetch(i, init));
    this.clock = o.now ?? (() => Date.now());
    this.logLine = o.log ?? ((l) => console.warn(l));
    this.shared = new SharedBinders(this);
    this.library = new OwnLibrary(this);
    this.drops = new PhoneDrops(this);
  }

  // ---- settings

  attachSettings(port: SettingsPort): () => void {
    this.port = port;
    return () => {
      if (this.port === port) this.port = null;
    };
  }

  setting(key: string): unknown {
    const shown = this.port?.read()[key];
    const mine = this.written.get(key);
    if (!mine) return shown;
    if (JSON.stringify(shown) !== mine.before) {
      this.written.delete(key);
      return shown;
    }
    return mine.value;
  }

  async write(key: string, value: unknown): Promise<void> {
    this.written.set(key, { value, before: JSON.stringify(this.port?.read()[key]) });
    if (this.port) await this.port.write(key, value);
    else await this.bridge.setSetting(key, value);
  }

  base(): string {
    const v = this.setting('syncUrl');
    const raw = typeof v === 'string' && v.trim() !== '' ? v.trim() : this.defaultUrl;
    return raw.replace(/\/+$/, '');
  }

  now(): number {
    return this.clock();
  }

  log(line: string): void {
    this.logLine(line);
  }

  notice(text: string): void {
    this.onNotice?.(text);
  }

  // ---- identity

  identity(): SyncIdentity | null {
    const id = read_identity_value(this.setting('identity'));
    if (id && id.server === undefined) {
      // An identity from before addresses were recorded belongs to the base it is first read
      // at, so its token never follows a later change of `syncUrl`.
      const fixed = { ...id, server: this.base() };
      // Unstored, the identity is fixed the same way at its next read.
      this.write('identity', fixed).catch(() => {});
      return fixed;
    }
    return id;
  }

  private credential(override?: string): string | null {
    if (override !== undefined) return override === '' ? null : override;
    const id = this.identity();
    if (!id || !id.token) return null;
    return id.server === undefined || id.server === this.base() ? id.token : null;
  }

  request(method: string, path: string, body?: unknown, o: RequestOptions = {}): Promise<unknown> {
    return http_request(this.fetcher, {
      base: this.base(), method, path, body, token: this.credential(o.token), reply: o.reply ?? 'auto',
      contentType: o.contentType, transfer: o.transfer, maxBytes: o.maxBytes,
    }, o.errorFallback);
  }

  /** Runs one identity change at a time; callers during one share it. */
  private identityChange(job: () => Promise<SyncIdentity>): Promise<SyncIdentity> {
    if (this.identityJob) return this.identityJob;
    const p = job().finally(() => {
      if (this.identityJob === p) this.identityJob = null;
    });
    this.identityJob = p;
    return p;
  }

  async ensureIdentity(name?: string): Promise<SyncIdentity> {
    if (this.identityJob) return this.identityJob;
    const id = this.identity();
    if (id && (id.server === undefined || id.server === this.base())) return id;
    return id ? this.rehome() : this.register(name);
  }

  private async registerRequest(name?: string): Promise<SyncIdentity> {
    const display = this.setting('displayName');
    const cur = this.identity();
    const chosen = [name, typeof display === 'string' ? display : '', cur?.name ?? ''].map((s) => (s ?? '').trim()).find((s) => s !== '') || 'Someone';
    const base = this.base();
    const reply = obj(await this.request('POST', '/v1/register', { name: chosen }, { reply: 'json' }), { id: 'string', name: 'string', token: 'string' });
    if (reply.id === '' || reply.token === '') throw new SyncError("The sync server sent a reply Quipstack can't read.", 200);
    return { ...reply, id: reply.id as string, name: reply.name as string, token: reply.token as string, server: base };
  }

  register(name?: string): Promise<SyncIdentity> {
    return this.identityChange(async () => {
      const id = await this.registerRequest(name);
      await this.write('identity', id);
      return id;
    });
  }

  rehome(): Promise<SyncIdentity> {
    return this.identityChange(async () => {
      const id = await this.registerRequest();
      await this.strandSharedBinders('shared on a different sync server');
      await this.bridge.libraryRestart();
      // Written last: an interruption before this leaves the old identity, so the next pass
      // does the whole change again.
      await this.write('identity', id);
      return id;
    });
  }

  async strandSharedBinders(reason: string): Promise<void> {
    const binders = await this.bridge.listBinders();
    const names: string[] = [];
    for (const b of binders) {
      if (!b.shared) continue;
      await this.bridge.upsertBinder({ id: b.id, name: b.name, emoji: b.emoji, shared: false, members: [] });
      names.push(b.name);
    }
    if (names.length) this.notice(strand_notice(names, reason));
  }

  async become(next: SyncIdentity): Promise<void> {
    // Never merged into a registration in flight: it waits for it, then replaces it. How that
    // one ended is told to its own caller; here only its end counts.
    while (this.identityJob) await this.identityJob.catch(() => {});
    await this.identityChange(async () => {
      const cur = this.identity();
      const other = !cur || cur.id !== next.id;
      if (cur && other) await this.strandSharedBinders('shared as the person this computer was before');
      await this.write('displayName', next.name);
      if (other) await this.bridge.libraryRestart();
      await this.write('identity', next);
      return next;
    });
  }

  async rename(name: string): Promise<void> {
    await this.write('displayName', name);
    const id = this.identity();
    if (!id) return;
    await this.request('PATCH', '/v1/me', { name }, { reply: 'none' });
    await this.write('identity', { ...(this.identity() ?? id), name });
    this.kick();
  }

  async adopt(key: string): Promise<SyncIdentity> {
    const token = key.trim();
    const base = this.base();
    const reply = obj(await this.request('GET', '/v1/me', undefined, { token, reply: 'json' }), { id: 'string', name: 'string' });
    const id: SyncIdentity = { ...reply, id: reply.id as string, name: reply.name as string, token, server: base };
    await this.become(id);
    this.kick();
    return id;
  }

  // ---- status and passes

  status(): SyncStatus {
    return this.current;
  }

  setStatus(s: SyncStatus): void {
    this.current = s;
    this.onStatus?.(s);
  }

  ownChange(): boolean {
    return this.running !== null || this.now() < this.quietUntil;
  }

  kick(): void {
    if (this.running) {
      this.again = true;
      return;
    }
    // A pass tells its own failures through the status (offline, error); this only keeps an
    // unforeseen throw from stopping the passes that follow.
    const p = this.round().catch(() => {}).finally(() => {
      this.running = null;
      if (this.again) {
        this.again = false;
        this.kick();
      }
    });
    this.running = p;
  }

  /** Resolves when no pass runs (for tests and for screens that wait for a pass). */
  async idle(): Promise<void> {
    while (this.running) await this.running;
  }

  async round(): Promise<void> {
    if (!this.identity()) {
      this.setStatus({ state: 'off' });
      return;
    }
    const slow = setTimeout(() => this.setStatus({ state: 'syncing' }), SYNCING_AFTER_MS);
    try {
      let id = this.identity()!;
      if (id.server !== undefined && id.server !== this.base()) id = await this.rehome();
      try {
        await this.shared.refreshBinders();
      } catch (e) {
        if (!(e instanceof SyncError && e.status === 401) || !(await this.tokenRefused(id))) throw e;
        id = await this.rehome();
        await this.shared.refreshBinders();
      }
      if (this.setting('librarySync') === true) await this.library.libraryRound();
      await this.shared.push();
      const binders = await this.bridge.listBinders();
      // A binder stored under a malformed id before ids were checked is not pulled (its list
      // entry is dropped by the next refresh); the others are.
      for (const b of binders) if (b.shared && is_id(b.id)) await this.shared.pull(b);
      this.setStatus({ state: 'idle', at: this.now() });
    } catch (e) {
      if (e instanceof SyncError && e.status === 0) this.setStatus({ state: 'offline', message: e.message });
      else this.setStatus({ state: 'error', message: e instanceof Error ? e.message : String(e) });
    } finally {
      clearTimeout(slow);
      this.quietUntil = this.now() + QUIET_MS;
    }
  }

  /** A 401 of the binder list counts only when the service also refuses the token itself. */
  private async tokenRefused(id: SyncIdentity): Promise<boolean> {
    try {
      await this.request('GET', '/v1/me', undefined, { token: id.token || '', reply: 'none' });
      return false;
    } catch (e) {
      return e instanceof SyncError && e.status === 401;
    }
  }

  // ---- operations of the step modules

  share(name: string, emoji: string, existingId: string | null) { return this.shared.share(name, emoji, existingId); }
  update(b: Binder, name: string, emoji: string) { return this.shared.update(b, name, emoji); }
  resetInvite(b: Binder) { return this.shared.resetInvite(b); }
  removeMember(b: Binder, memberId: string) { return this.shared.removeMember(b, memberId); }
  destroy(b: Binder) { return this.shared.destroy(b); }
  leave(b: Binder) { return this.shared.leave(b); }
  join(code: string) { return this.shared.join(code); }

  setLibrarySync(on: boolean) { return this.library.setLibrarySync(on); }
  libraryInfo(): Promise<LibraryUsage | null> { return this.library.libraryInfo(); }
  deleteLibraryBackup() { return this.library.deleteLibraryBackup(); }
  linkCode(): Promise<LinkCode> { return this.library.linkCode(); }
  claimLink(code: string) { return this.library.claimLink(code); }
  devices(): Promise<Device[]> { return this.library.devices(); }
  forgetDevice(id: string) { return this.library.forgetDevice(id); }

  pairPhone(): Promise<Pairing> { return this.drops.pairPhone(); }
  phones(): Promise<Phone[]> { return this.drops.phones(); }
  forgetPhone(id: string) { return this.drops.forgetPhone(id); }
  collectDrops(): Promise<Meme[]> { return this.drops.collectDrops(); }
}

export function make_sync_client(o: SyncOptions): SyncService {
  return new SyncService(o);
}
