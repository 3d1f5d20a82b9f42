// What the windows need of the client of the sync service: the interface the screens are given,
// the records its operations answer, the rail's status texts, and a local stand-in that syncs
// nothing (used where no service is configured, and by tests of screens). The real client is
// `make_sync_client` in ./client.ts.

import type { Binder, Meme, SettingsMap } from '../bridge/types';

export type SyncState = 'off' | 'syncing' | 'idle' | 'offline' | 'error';

export interface SyncStatus {
  state: SyncState;
  message?: string;
  at?: number;
}

/** This computer's identity at the service (the setting `identity`). */
export interface SyncIdentity {
  id: string;
  name: string;
  token: string;
  server?: string;
  [extra: string]: unknown;
}

export interface LibraryUsage { bytes: number; quota: number }
export interface LinkCode { code: string; expiresAt: number }
export interface Device { id: string; name: string; createdAt: number; lastSeenAt?: number | null; current?: boolean }
export interface Pairing { code: string; expiresAt: number; link: string }
export interface Phone { id: string; name: string; createdAt: number; lastUsedAt?: number | null }

/** How a client reads and writes settings: over the window's library data, so the window
 *  sees what the client writes at once (set_setting itself emits nothing). */
export interface SettingsPort {
  read(): SettingsMap;
  write(key: string, value: unknown): Promise<void>;
}

export interface SyncClient {
  /** Connects the window's settings; answers the disconnect. */
  attachSettings?(port: SettingsPort): () => void;
  onStatus: ((s: SyncStatus) => void) | null;
  onNotice: ((text: string) => void) | null;
  /** The status last reported (initially `off`). */
  status(): SyncStatus;
  kick(): void;
  ownChange(): boolean;

  // Identity.
  ensureIdentity(name?: string): Promise<SyncIdentity>;
  rename(name: string): Promise<void>;
  /** Takes on the identity of a recovery key. */
  adopt(key: string): Promise<SyncIdentity>;

  // Shared binders.
  share(name: string, emoji: string, existingId: string | null): Promise<string>;
  update(binder: Binder, name: string, emoji: string): Promise<void>;
  resetInvite(binder: Binder): Promise<void>;
  removeMember(binder: Binder, memberId: string): Promise<void>;
  destroy(binder: Binder): Promise<void>;
  leave(binder: Binder): Promise<void>;
  join(code: string): Promise<string>;

  // Own library.
  setLibrarySync(on: boolean): Promise<void>;
  libraryInfo(): Promise<LibraryUsage | null>;
  deleteLibraryBackup(): Promise<void>;
  linkCode(): Promise<LinkCode>;
  claimLink(code: string): Promise<SyncIdentity>;
  devices(): Promise<Device[]>;
  forgetDevice(id: string): Promise<void>;

  // Phones and drops.
  pairPhone(): Promise<Pairing>;
  phones(): Promise<Phone[]>;
  forgetPhone(id: string): Promise<void>;
  collectDrops(): Promise<Meme[]>;
}

export function status_text(s: SyncStatus, librarySync: boolean): string {
  switch (s.state) {
    case 'off':
      return 'Local only';
    case 'syncing':
      return s.message || 'Syncing…';
    case 'idle':
      return librarySync ? 'Library in sync' : 'Shared binders in sync';
    case 'offline':
      return 'Offline';
    case 'error':
      return 'Sync problem';
  }
}
