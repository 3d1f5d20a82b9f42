// What the sync client hands its step modules (shared binders, the own library, phone drops):
// the service requests, the identity, settings and status, apart from the client itself so that
// the modules and the client do not import each other.

import type { CommandBridge } from '../bridge/command_bridge';
import type { Reply } from './service_http';
import type { SyncIdentity, SyncStatus } from './sync_client';

export interface RequestOptions {
  /** A token to send instead of the identity's: '' sends none. */
  token?: string;
  reply?: Reply;
  contentType?: string;
  transfer?: boolean;
  /** The largest reply body taken (a larger one raises `ReplyTooLarge` unread). */
  maxBytes?: { bytes: number; message: string };
  errorFallback?: (status: number) => string;
}

/** What fetching pictures by digest gave: the digests that will not arrive. */
export interface FetchResult {
  /** Digests that will not arrive (gone on the service, or corrupt pass after pass). */
  givenUp: Set<string>;
}

/** The file transfer of the shared binders, which the own library's pull and push use too. */
export interface SharedFiles {
  fetchFiles(incoming: { sha256?: unknown; ext?: unknown }[]): Promise<FetchResult>;
  stillMissing(live: { sha256?: unknown; ext?: unknown }[], givenUp: Set<string>): Promise<boolean>;
  missingOnService(shas: string[]): Promise<Set<string>>;
  uploadBlob(sha: string, bytes: ArrayBuffer | Uint8Array, mime: string): Promise<void>;
}

/** What the step modules use of the client. */
export interface SyncContext {
  bridge: CommandBridge;
  now(): number;
  log(line: string): void;
  request(method: string, path: string, body?: unknown, o?: RequestOptions): Promise<unknown>;
  identity(): SyncIdentity | null;
  ensureIdentity(name?: string): Promise<SyncIdentity>;
  become(id: SyncIdentity): Promise<void>;
  setting(key: string): unknown;
  write(key: string, value: unknown): Promise<void>;
  base(): string;
  webAddress: string;
  kick(): void;
  setStatus(s: SyncStatus): void;
  notice(text: string): void;
  strandSharedBinders(reason: string): Promise<void>;
  readonly shared: SharedFiles;
}
