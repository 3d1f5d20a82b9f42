// Phones and drops: pairing a phone, the list of paired phones (which keeps the setting
// `phones` in step), and collecting what phones sent into the library.

import type { Meme } from '../bridge/types';
import type { SyncContext } from './context';
import { title_from_drop_name } from './drop_title';
import { list, obj, isNum, isStr } from './reply_shapes';
import { ReplyTooLarge, seg, SyncError, UNREADABLE } from './service_http';
import type { Pairing, Phone } from './sync_client';

/** The largest file the core stores (its ingest limit); a larger drop is not downloaded. */
export const MAX_DROP_BYTES = 200 * 1024 * 1024;
export const DROP_TOO_LARGE = 'That file is over 200 MB.';
/** A drop the core could not store waits this long before it is tried again, doubling up to
 *  the longest wait: it stays on the service, since the failure may pass (space, a newer
 *  version), but is not downloaded again at every poll. */
export const RETRY_FIRST_MS = 60_000;
export const RETRY_LONGEST_MS = 60 * 60_000;

export function drop_failed_notice(name: string, reason: string): string {
  const what = name ? `“${name}” from your phone` : 'A file from your phone';
  return `${what} couldn't be added: ${reason} It waits on Quipstack's server and is tried again later.`;
}

interface Drop { id: string; name: string; phone: string }
interface Held { tries: number; until: number }

function phone(v: unknown): Phone {
  const o = obj(v, { id: 'string', name: 'string' });
  return { id: o.id as string, name: o.name as string, createdAt: isNum(o.createdAt) ? o.createdAt : 0, lastUsedAt: isNum(o.lastUsedAt) ? o.lastUsedAt : null };
}

function drop(v: unknown): Drop {
  const o = obj(v, { id: 'string' });
  return { id: o.id as string, name: isStr(o.name) ? o.name : '', phone: isStr(o.phone) ? o.phone : '' };
}

export function drop_page_link(webAddress: string, code: string): string {
  return `${webAddress}/drop#${code}`;
}

/** Whether the service refused to hand the drop over for good: then it is taken off. A drop
 *  is otherwise deleted only once the core has stored it. */
function refused_by_service(e: unknown): boolean {
  return e instanceof SyncError && e.status >= 400 && e.status < 500 && e.status !== 408 && e.status !== 429;
}

/** Whether a failure is the core's (or the drop's size): the drop waits before it is tried again. */
function lasting(e: unknown): boolean {
  return !(e instanceof SyncError);
}

export class PhoneDrops {
  private collecting: Promise<Meme[]> | null = null;
  /** Drops the core could not store, by id: when each is tried again. */
  private held = new Map<string, Held>();

  constructor(private c: SyncContext) {}

  async pairPhone(): Promise<Pairing> {
    await this.c.ensureIdentity();
    const r = obj(await this.c.request('POST', '/v1/phones', undefined, { reply: 'json' }), { code: 'string', expiresAt: 'number' });
    return { code: r.code as string, expiresAt: r.expiresAt as number, link: drop_page_link(this.c.webAddress, r.code as string) };
  }

  async phones(): Promise<Phone[]> {
    if (!this.c.identity()) return [];
    const out = list(await this.c.request('GET', '/v1/phones', undefined, { reply: 'json' }), phone);
    const any = out.length > 0;
    if ((this.c.setting('phones') === true) !== any) await this.c.write('phones', any);
    return out;
  }

  async forgetPhone(id: string): Promise<void> {
    await this.c.request('DELETE', `/v1/phones/${seg(id)}`, undefined, { reply: 'none' });
    await this.phones();
  }

  collectDrops(): Promise<Meme[]> {
    if (this.collecting) return this.collecting;
    const p = this.collect().finally(() => {
      if (this.collecting === p) this.collecting = null;
    });
    this.collecting = p;
    return p;
  }

  private async collect(): Promise<Meme[]> {
    const c = this.c;
    if (!c.identity()) return [];
    const drops = list(await c.request('GET', '/v1/drops', undefined, { reply: 'json' }), drop);
    const stored: Meme[] = [];
    for (const d of drops) {
      let id: string;
      try {
        id = seg(d.id);
      } catch {
        c.log(`couldn't bring in a drop: its id isn't valid`);
        continue;
      }
      const wait = this.held.get(id);
      if (wait && c.now() < wait.until) continue;
      try {
        const bytes = await c.request('GET', `/v1/drops/${id}`, undefined, {
          transfer: true, maxBytes: { bytes: MAX_DROP_BYTES, message: DROP_TOO_LARGE },
        });
        if (!(bytes instanceof ArrayBuffer)) throw new SyncError(UNREADABLE, 200);
        if (bytes.byteLength > MAX_DROP_BYTES) throw new ReplyTooLarge(DROP_TOO_LARGE, bytes.byteLength);
        const title = title_from_drop_name(d.name);
        const m = await c.bridge.ingestBytes(bytes, {
          name: d.name || null, title: title || null, source: d.phone ? `phone:${d.phone}` : 'phone',
        });
        stored.push(m);
        this.held.delete(id);
      } catch (e) {
        const reason = e instanceof Error ? e.message : String(e);
        c.log(`couldn't bring in a drop ${id}: ${reason}`);
        if (lasting(e)) {
          const tries = (wait?.tries ?? 0) + 1;
          this.held.set(id, { tries, until: c.now() + Math.min(RETRY_LONGEST_MS, RETRY_FIRST_MS * 2 ** (tries - 1)) });
          if (tries === 1) c.notice(drop_failed_notice(d.name, reason));
        }
        // Only a drop the service refuses to hand over is taken off; the rest are tried later.
        if (!refused_by_service(e)) continue;
      }
      try {
        await c.request('DELETE', `/v1/drops/${id}`, undefined, { reply: 'none' });
      } catch {
        // deleted at a later collection
      }
    }
    return stored;
  }
}
