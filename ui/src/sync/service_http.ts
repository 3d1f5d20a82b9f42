// One request to the sync service: the credential header, the JSON or raw body, a time limit,
// the error vocabulary (`SyncError`, status 0 for "unreachable") and the checks that keep
// outside values out of the path: an identifier, digest or cursor of the wrong form is refused
// before anything is sent, so a remote id such as "../../library" can't change the endpoint.

export class SyncError extends Error {
  constructor(message: string, readonly status: number) {
    super(message);
    this.name = 'SyncError';
  }
}

export const UNREACHABLE = "Can't reach the Quipstack sync server.";
export const TOO_SLOW = "The Quipstack sync server didn't answer in time.";
export const UNREADABLE = "The sync server sent a reply Quipstack can't read.";
export const BAD_VALUE = 'Quipstack refused to send a malformed sync identifier.';
/** A body shorter than its declared length: the connection ended early, so it is tried again. */
export const CUT_SHORT = "The sync server's reply was cut off before its end.";

/** A reply whose declared size is over the caller's limit: refused before its body is read. */
export class ReplyTooLarge extends Error {
  constructor(message: string, readonly bytes: number) {
    super(message);
    this.name = 'ReplyTooLarge';
  }
}

/** Base limit of a request; file transfers get 1 s more for every 256 KB. */
export const TIME_LIMIT_MS = 30_000;
export const BYTES_PER_EXTRA_SECOND = 256 * 1024;

export function transfer_limit_ms(bytes: number): number {
  return TIME_LIMIT_MS + Math.ceil(Math.max(0, bytes) / BYTES_PER_EXTRA_SECOND) * 1000;
}

const ID_RE = /^[A-Za-z0-9_-]{1,128}$/;
const SHA_RE = /^[0-9a-f]{64}$/;

/** A path segment that names an id: 1–128 letters, digits, "-" or "_"; else refused unsent. */
export function seg(id: unknown): string {
  if (typeof id !== 'string' || !ID_RE.test(id)) throw new SyncError(BAD_VALUE, 400);
  return id;
}

export function sha_seg(sha: unknown): string {
  if (typeof sha !== 'string' || !SHA_RE.test(sha)) throw new SyncError(BAD_VALUE, 400);
  return sha;
}

export function cursor_value(c: unknown): number {
  if (typeof c !== 'number' || !Number.isSafeInteger(c) || c < 0) throw new SyncError(BAD_VALUE, 400);
  return c;
}

export function is_id(id: unknown): id is string {
  return typeof id === 'string' && ID_RE.test(id);
}

export function is_sha(s: unknown): s is string {
  return typeof s === 'string' && SHA_RE.test(s);
}

export type Reply = 'none' | 'json' | 'auto';

export interface HttpRequest {
  base: string;
  method: string;
  path: string;
  body?: unknown;
  /** The bearer token, or null for none. */
  token: string | null;
  /** What the caller reads of a success: nothing (the body is not parsed), JSON, or either. */
  reply: Reply;
  /** MIME type of a raw body. */
  contentType?: string;
  /** A file transfer: its size (known for uploads) lengthens the limit. */
  transferBytes?: number;
  transfer?: boolean;
  /** The largest reply body taken, with the message of a larger one (`ReplyTooLarge`). */
  maxBytes?: { bytes: number; message: string };
}

/** The body length the reply declares, or null when it declares none it can be checked by. */
export function declared_length(res: Response): number | null {
  // A compressed body's length is that of the compressed bytes, not of what is read.
  const coding = (res.headers.get('content-encoding') ?? '').trim().toLowerCase();
  if (coding !== '' && coding !== 'identity') return null;
  const v = (res.headers.get('content-length') ?? '').trim();
  if (!/^\d{1,15}$/.test(v)) return null;
  return Number(v);
}

export type Fetcher = (input: string, init: RequestInit) => Promise<Response>;

function is_raw(b: unknown): b is Uint8Array | ArrayBuffer | Blob {
  return b instanceof Uint8Array || b instanceof ArrayBuffer || (typeof Blob !== 'undefined' && b instanceof Blob);
}

function raw_size(b: Uint8Array | ArrayBuffer | Blob): number {
  return b instanceof Blob ? b.size : b.byteLength;
}

async function error_message(res: Response, fallback: string): Promise<string> {
  const type = res.headers.get('content-type') ?? '';
  if (!type.includes('json')) return fallback;
  try {
    const v = (await res.json()) as { error?: unknown };
    if (v && typeof v === 'object' && typeof v.error === 'string' && v.error !== '') return v.error;
  } catch {
    // not JSON after all
  }
  return fallback;
}

/**
 * Sends one request; answers the parsed JSON, the raw bytes (`auto` with a non-JSON type), or
 * null (`none`). Raises `SyncError` for every failure; the token never appears in a message.
 */
export async function http_request(fetcher: Fetcher, r: HttpRequest, errorFallback?: (status: number) => string): Promise<unknown> {
  const headers: Record<string, string> = {};
  if (r.token) headers.Authorization = `Bearer ${r.token}`;
  let body: BodyInit | undefined;
  let size = 0;
  if (r.body !== undefined) {
    if (is_raw(r.body)) {
      body = r.body as BodyInit;
      size = raw_size(r.body);
      if (r.contentType) headers['Content-Type'] = r.contentType;
    } else {
      body = JSON.stringify(r.body);
      headers['Content-Type'] = 'application/json';
    }
  }
  const ctl = new AbortController();
  let expired = false;
  let timer = setTimeout(() => { expired = true; ctl.abort(); }, r.transfer ? transfer_limit_ms(r.transferBytes ?? size) : TIME_LIMIT_MS);
  const extend = (ms: number) => {
    clearTimeout(timer);
    timer = setTimeout(() => { expired = true; ctl.abort(); }, ms);
  };
  try {
    let res: Response;
    try {
      res = await fetcher(r.base + r.path, { method: r.method, headers, body, signal: ctl.signal, cache: 'no-store', credentials: 'omit' });
    } catch {
      throw new SyncError(expired ? TOO_SLOW : UNREACHABLE, 0);
    }
    if (!res.ok) {
      const fallback = errorFallback ? errorFallback(res.status) : `Server said ${res.status}`;
      let message = fallback;
      try {
        message = await error_message(res, fallback);
      } catch {
        if (expired) throw new SyncError(TOO_SLOW, 0);
      }
      throw new SyncError(message, res.status);
    }
    if (r.reply === 'none') {
      // The fields of this reply go unused: it is not read. A body that cannot be cancelled has
      // already ended or failed, and nothing of it is wanted.
      res.body?.cancel().catch(() => {});
      return null;
    }
    const type = res.headers.get('content-type') ?? '';
    const declared = declared_length(res);
    if (r.maxBytes && declared !== null && declared > r.maxBytes.bytes) {
      // As above: the body is refused unread, and the error thrown next says why.
      res.body?.cancel().catch(() => {});
      throw new ReplyTooLarge(r.maxBytes.message, declared);
    }
    if (r.transfer && declared !== null && declared > 0) extend(transfer_limit_ms(declared));
    let bytes: ArrayBuffer;
    try {
      bytes = await res.arrayBuffer();
    } catch {
      // The connection broke while the body came: nothing of it is used.
      throw new SyncError(expired ? TOO_SLOW : CUT_SHORT, 0);
    }
    // Some engines hand over a body cut by a dropped connection as if it were whole; a body of
    // another length than declared is never used, and is tried again like a lost connection.
    if (declared !== null && bytes.byteLength !== declared) throw new SyncError(CUT_SHORT, 0);
    if (type.includes('json')) {
      try {
        return JSON.parse(new TextDecoder().decode(bytes));
      } catch {
        throw new SyncError(UNREADABLE, res.status);
      }
    }
    if (r.reply === 'json') throw new SyncError(UNREADABLE, res.status);
    return bytes;
  } finally {
    clearTimeout(timer);
  }
}
