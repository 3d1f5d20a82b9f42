// Phones and drops: pairing a phone, the list of paired phones (which keeps the setting
// `phones` in step), and collecting what phones sent into the library.

import type { Meme } from '../bridge/types';
import type { SyncContext } from './client';
import { title_from_drop_name } from './drop_title';
import { list, obj, isNum, isStr } from './reply_shapes';
import { seg, SyncError } from './service_http';
import type { Pairing, Phone } from './sync_client';

/** The core's refusal of bytes it can't read: such a drop will never store, so it goes. */
export const NOT_MEDIA = "That isn't an image, GIF or video Quipstack can read.";

interface Drop { id: string; name: string; phone: string }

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

/** Whether a failed drop is taken off the service (else it is tried again later). */
function final_failure(e: unknown): boolean {
  if (e instanceof SyncError) return e.status >= 400 && e.status < 500 && e.status !== 408 && e.status !== 429;
  return e instanceof Error && e.message === NOT_MEDIA;
}

export class PhoneDrops {
  private collecting: Promise<Meme[]> | null = null;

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
      try {
        const bytes = await c.request('GET', `/v1/drops/${id}`, undefined, { transfer: true });
        if (!(bytes instanceof ArrayBuffer)) throw new SyncError("The sync server sent a reply Quipstack can't read.", 200);
        const title = title_from_drop_name(d.name);
        const m = await c.bridge.ingestBytes(bytes, {
          name: d.name || null, title: title || null, source: d.phone ? `phone:${d.phone}` : 'phone',
        });
        stored.push(m);
      } catch (e) {
        c.log(`couldn't bring in a drop ${id}: ${e instanceof Error ? e.message : String(e)}`);
        // Only a drop that can never be stored is taken off; anything else is tried later.
        if (!final_failure(e)) continue;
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
