// The seam between the page and the core: call a command by name with JSON arguments or raw
// bytes plus headers, run a shell operation, and hear events by name. The loopback transport
// speaks HTTP to the core; tests use an in-memory one.

export type RawBody = Uint8Array | ArrayBuffer | Blob;

export interface Transport {
  /** JSON arguments in, the command's JSON value (or bytes, as an ArrayBuffer) out. */
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  /** Raw body with already-encoded `x-` headers. */
  invokeRaw(name: string, body: RawBody, headers: Record<string, string>): Promise<unknown>;
  /** A shell operation such as "dialog.open" or "window.hide". */
  shell(op: string, args: Record<string, unknown>): Promise<unknown>;
  /** Subscribe to an event; returns the unsubscribe function. */
  listen(event: string, handler: (payload: unknown) => void): () => void;
  /** The asset address of an absolute file path. */
  assetUrl(path: string): string;
  /** Which window this page is drawn in. */
  windowLabel: 'main' | 'picker';
}

/** A failure shown to the user: its text, an error's message, else its conversion to text. */
export function error_text(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return String(e);
}
