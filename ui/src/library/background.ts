// The library window's background work: the sync client's hook-up and passes, phone drops,
// thumbnails, naming.
import { useEffect, useRef, useState } from 'react';
import type { CommandBridge } from '../bridge/command_bridge';
import type { Meme, SettingsMap } from '../bridge/types';
import { toast } from '../components/toast_bus';
import { Debouncer } from '../lib/reload_timer';
import { is_newest_first, oldest_first } from '../lib/derived_lists';
import { lacks_thumbnail, make_thumbnail, needs_thumbnail } from '../media/thumbnail';
import type { SyncClient, SyncStatus } from '../sync/sync_client';

/** Names a meme automatically (by default through the naming unit; tests may pass their own). */
export type Describer = (m: Meme, tags: string[]) => Promise<void>;

/** The sync client's status for the rail, and its notices as toasts. The client reads and
 * writes settings through the window's data, so its writes show at once. */
export function useSyncClient(sync: SyncClient, settings: SettingsMap, setSetting: (key: string, value: unknown) => Promise<void>): SyncStatus {
  const [status, setStatus] = useState<SyncStatus>({ state: 'off' });
  useEffect(() => {
    sync.onStatus = setStatus;
    sync.onNotice = (text) => toast({ text, ms: 12000 });
    return () => {
      sync.onStatus = null;
      sync.onNotice = null;
    };
  }, [sync]);
  const settingsNow = useRef(settings);
  settingsNow.current = settings;
  useEffect(() => sync.attachSettings?.({ read: () => settingsNow.current, write: setSetting }), [sync, setSetting]);
  return status;
}

export function useSyncTimers(bridge: CommandBridge, sync: SyncClient, active: boolean, syncUrl: string) {
  useEffect(() => {
    if (!active) return;
    sync.kick();
    const every = setInterval(() => sync.kick(), 20_000);
    const later = new Debouncer(1500, () => sync.kick());
    const off = bridge.listen('library-changed', () => {
      if (!sync.ownChange()) later.poke();
    });
    return () => {
      clearInterval(every);
      later.cancel();
      off();
    };
  }, [bridge, sync, active, syncUrl]);
}

/** `restartKey` names what restarts the schedule (the identity and the service address). */
export function usePhoneDrops(sync: SyncClient, active: boolean, arrived: (memes: Meme[]) => void, restartKey = '') {
  const cb = useRef(arrived);
  cb.current = arrived;
  useEffect(() => {
    if (!active) return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let stopped = false;
    let running = false;
    const round = async () => {
      if (timer) clearTimeout(timer);
      timer = null;
      if (running) return;
      running = true;
      try {
        const memes = await sync.collectDrops();
        if (!stopped && memes.length) cb.current(memes);
      } catch {
        // Drops are retried on the next round.
      }
      running = false;
      if (!stopped) timer = setTimeout(round, document.hasFocus() ? 5000 : 30000);
    };
    const onFocus = () => void round();
    window.addEventListener('focus', onFocus);
    round();
    return () => {
      stopped = true;
      if (timer) clearTimeout(timer);
      window.removeEventListener('focus', onFocus);
    };
  }, [sync, active, restartKey]);
}

/** The first 40 memes that need a thumbnail, read from the memes lacking one (kept over the list
 * as it changes, derived_lists.ts: oldest first, moved in place, so that a change among many such
 * memes copies none of them) rather than from the whole library. */
export function thumbnails_to_make(memes: Meme[]): Meme[] {
  const todo: Meme[] = [];
  const lacking = oldest_first(memes, 'lacks a thumbnail', lacks_thumbnail);
  for (let i = lacking.length - 1; i >= 0 && todo.length < 40; i--) {
    if (needs_thumbnail(lacking[i])) todo.push(lacking[i]);
  }
  return todo;
}

/** Up to 40 thumbnails per change of the memes, one after another. */
export function useThumbnails(bridge: CommandBridge, memes: Meme[] | null) {
  useEffect(() => {
    if (!memes) return;
    let stopped = false;
    const todo = thumbnails_to_make(memes);
    (async () => {
      for (const m of todo) {
        if (stopped) return;
        await make_thumbnail(bridge, m);
      }
    })();
    return () => {
      stopped = true;
    };
  }, [bridge, memes]);
}

/** Automatic naming: one untried meme per change of the memes, failures ignored; none while
 * `since` is null (naming is off) or the window is `paused`. */
export function useAutoNaming(describe: Describer, memes: Meme[] | null, since: number | null, paused: boolean, tags: string[]) {
  const tried = useRef(new Set<string>());
  useEffect(() => {
    if (!describe || !memes || since === null || paused) return;
    const next = next_to_describe(memes, since, tried.current);
    if (!next) return;
    tried.current.add(next.id);
    // Naming in the background asks nothing of the user: a meme it could not name stays as it
    // was (marked tried, so the next change moves on to the next one) and can be named by hand.
    describe(next, tags).catch(() => {});
  }, [describe, memes, since, paused, tags]);
}

/** The next meme the automatic naming should try, or none. */
export function next_to_describe(memes: Meme[], since: number, tried: Set<string>): Meme | null {
  // Read from the memes never named (kept over the list as it changes, oldest first and moved
  // in place: walked from its end, the newest), not the whole library.
  const unnamed = oldest_first(memes, 'never named', (m) => m.title === '' && m.describedAt === null && m.ownerId === null);
  // Newest first, the memes made before `since` all come after the last one made since: the
  // walk stops at the first of them instead of reading every old unnamed meme on each change.
  const ordered = is_newest_first(memes);
  for (let i = unnamed.length - 1; i >= 0; i--) {
    const m = unnamed[i];
    if (m.createdAt < since) {
      if (ordered) break;
      continue;
    }
    if (!tried.has(m.id)) return m;
  }
  return null;
}
