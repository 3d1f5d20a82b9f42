// What the windows need of the client of the sync service. The client itself (requests,
// passes, identity) is built elsewhere and injected; until then `make_local_sync_client`
// serves: nothing syncs, and the shared-binder actions say so in plain words.

import type { Binder, Meme } from '../bridge/types';

export type SyncState = 'off' | 'syncing' | 'idle' | 'offline' | 'error';

export interface SyncStatus {
  state: SyncState;
  message?: string;
  at?: number;
}

export interface SyncClient {
  onStatus: ((s: SyncStatus) => void) | null;
  onNotice: ((text: string) => void) | null;
  kick(): void;
  ownChange(): boolean;
  share(name: string, emoji: string, existingId: string | null): Promise<string>;
  update(binder: Binder, name: string, emoji: string): Promise<void>;
  resetInvite(binder: Binder): Promise<void>;
  removeMember(binder: Binder, memberId: string): Promise<void>;
  destroy(binder: Binder): Promise<void>;
  leave(binder: Binder): Promise<void>;
  join(code: string): Promise<string>;
  collectDrops(): Promise<Meme[]>;
}

export const SHARING_UNAVAILABLE = 'Shared binders need the sync service, which isn’t set up in this build yet.';

export function make_local_sync_client(): SyncClient {
  const refuse = () => Promise.reject(new Error(SHARING_UNAVAILABLE));
  return {
    onStatus: null,
    onNotice: null,
    kick() {},
    ownChange: () => false,
    share: refuse,
    update: refuse,
    resetInvite: refuse,
    removeMember: refuse,
    destroy: refuse,
    leave: refuse,
    join: refuse,
    collectDrops: () => Promise.resolve([]),
  };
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
