// The library data every window reads: bootstrap on start (retried), reloaded 60 ms after the
// last of a burst of `library-changed` events, and a settings setter that shows the new value
// at once and rolls it back with an error toast when the core refuses it.

import { useCallback, useEffect, useRef, useState } from 'react';
import type { CommandBridge } from '../bridge/command_bridge';
import { error_text } from '../bridge/transport';
import type { BootstrapData, SettingsMap } from '../bridge/types';
import { Debouncer, with_retries } from '../lib/reload_timer';
import { toast } from '../components/toast_bus';
import { with_value, without_value } from '../lib/settings_overlay';

export const RELOAD_DELAY_MS = 60;

const EMPTY: SettingsMap = {};

export function useLibraryData(bridge: CommandBridge) {
  const [data, setData] = useState<BootstrapData | null>(null);
  const [localSettings, setLocalSettings] = useState<SettingsMap | null>(null);
  const generation = useRef(0);

  const refresh = useCallback(async () => {
    const mine = ++generation.current;
    const d = await bridge.bootstrap();
    // A slower, older answer must not replace a newer one.
    if (mine === generation.current) {
      setData(d);
      setLocalSettings(null);
    }
    return d;
  }, [bridge]);

  useEffect(() => {
    let alive = true;
    with_retries(() => refresh(), 40, 100, () => alive).catch((e) => console.error('bootstrap failed', e));
    const reload = new Debouncer(RELOAD_DELAY_MS, () => {
      refresh().catch((e) => console.error('reload failed', e));
    });
    const off = bridge.listen('library-changed', () => reload.poke());
    return () => {
      alive = false;
      off();
      reload.cancel();
    };
  }, [bridge, refresh]);

  const settings = localSettings ?? data?.settings ?? EMPTY;

  const setSetting = useCallback(
    async (key: string, value: unknown) => {
      let before: SettingsMap = {};
      setLocalSettings((cur) => {
        before = cur ?? data?.settings ?? {};
        return with_value(before, key, value);
      });
      try {
        await bridge.setSetting(key, value);
      } catch (e) {
        setLocalSettings((cur) => (cur === null ? null : without_value(cur, before, key)));
        toast({ text: error_text(e), tone: 'error' });
        throw e;
      }
    },
    [bridge, data],
  );

  return { data, refresh, settings, setSetting };
}
