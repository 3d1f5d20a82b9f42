// The library window's background work: sync passes, phone drops, thumbnails, naming.
import { useEffect, useRef } from 'react';
import type { CommandBridge } from '../bridge/command_bridge';
import type { Meme } from '../bridge/types';
import { Debouncer } from '../lib/reload_timer';
import { make_thumbnail, needs_thumbnail } from '../media/thumbnail';
import type { SyncClient } from '../sync/sync_client';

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

/** Up to 40 thumbnails per change of the memes, one after another. */
export function useThumbnails(bridge: CommandBridge, memes: Meme[] | null) {
  useEffect(() => {
    if (!memes) return;
    let stopped = false;
    const todo = memes.filter(needs_thumbnail).slice(0, 40);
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

/** The next meme the automatic naming should try, or none. */
export function next_to_describe(memes: Meme[], since: number, tried: Set<string>): Meme | null {
  return memes.find((m) => m.title === '' && m.describedAt === null && m.ownerId === null && m.createdAt >= since && !tried.has(m.id)) ?? null;
}
