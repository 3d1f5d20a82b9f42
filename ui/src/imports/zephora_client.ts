// The Zephora sticker service as the import sees it, over the core's zephora_* commands: the
// core signs in and makes the requests (keeping the session cookie); the page reads JSON
// answers and pictures through `zephora_get`.
import type { CommandBridge } from '../bridge/command_bridge';
import { read_collections, read_folders, read_stickers, type Collection, type Folder, type Sticker } from './sticker_records';

export const DEFAULT_ZEPHORA_SERVER = 'https://zephora.app';

export interface ZephoraLibrary { collections: Collection[]; stickers: Sticker[]; folders: Folder[] }

function bytes_of(v: unknown): ArrayBuffer {
  if (v instanceof ArrayBuffer) return v;
  if (typeof v === 'string') return new TextEncoder().encode(v).buffer as ArrayBuffer;
  if (v && typeof v === 'object') return new TextEncoder().encode(JSON.stringify(v)).buffer as ArrayBuffer;
  throw new Error('Zephora answered nothing.');
}

export class ZephoraClient {
  constructor(private bridge: CommandBridge) {}

  requestCode(server: string, email: string) {
    return this.bridge.call('zephora_request_code', { server, email });
  }

  verify(server: string, email: string, code: string) {
    return this.bridge.call('zephora_verify', { server, email, code });
  }

  adopt(server: string, cookie: string) {
    return this.bridge.call('zephora_adopt', { server, cookie });
  }

  forget() {
    return this.bridge.call('zephora_forget');
  }

  async asset(path: string): Promise<ArrayBuffer> {
    return bytes_of(await this.bridge.call('zephora_get', { path }));
  }

  async json(path: string): Promise<unknown> {
    const text = new TextDecoder().decode(await this.asset(path));
    try {
      return JSON.parse(text);
    } catch {
      throw new Error('Zephora sent something that isn’t JSON.');
    }
  }

  async library(): Promise<ZephoraLibrary> {
    const [c, s] = await Promise.all([this.json('/api/collections'), this.json('/api/stickers')]);
    const collections = read_collections(c);
    const stickers = read_stickers(s);
    const folders: Folder[] = [];
    for (const col of collections) {
      try {
        folders.push(...read_folders(await this.json(`/api/collections/${encodeURIComponent(col.id)}/folders`)));
      } catch {
        // a collection whose folders cannot be read brings no folder tags
      }
    }
    return { collections, stickers, folders };
  }
}
