// Where the media layer gets its addresses: a meme's file and thumbnail as asset addresses, and
// a way to give bytes an address of their own (a render_path copy in the work folder). Videos
// always play from such an address: WebKitGTK stalls on videos from `blob:` addresses.
// The page registers its bridge once at start; tests register a fake.
import type { Meme } from '../bridge/types';

export interface MediaHost {
  mediaUrl(m: Pick<Meme, 'path'>): string;
  thumbUrl(m: Pick<Meme, 'path' | 'thumb'>): string;
  renderPath(body: Blob | ArrayBuffer, name: string | null): Promise<string>;
}

let host: MediaHost | null = null;

export function set_media_host(h: MediaHost | null): void {
  host = h;
}

export function media_host(): MediaHost | null {
  return host;
}

/**
 * An address a video element can play the bytes from: a work-folder copy through the host, or
 * (with no host, as in a bare test page) an object URL. `release` frees the object URL.
 */
export async function playable_url(bytes: Blob, name = 'clip'): Promise<{ url: string; release: () => void }> {
  if (host) {
    const path = await host.renderPath(bytes, name);
    return { url: host.mediaUrl({ path }), release: () => {} };
  }
  const url = URL.createObjectURL(bytes);
  return { url, release: () => URL.revokeObjectURL(url) };
}

/** Registers a window's bridge as the media host (idempotent; windows call it as they draw). */
export function use_media_host(h: MediaHost): void {
  if (host !== h) host = h;
}
