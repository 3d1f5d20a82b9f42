// The library window's updater: one `Updater` over the shell for the window's lifetime.
import { useEffect, useMemo, useSyncExternalStore } from 'react';
import type { CommandBridge } from '../bridge/command_bridge';
import { after_library_drawn } from '../bridge/startup_trace';
import { Updater, type InstallEvent, type Update, type UpdaterShell } from './updater';

export function updater_shell(bridge: CommandBridge): UpdaterShell {
  return {
    version: () => bridge.appVersion(),
    check: async () => {
      const r = (await bridge.updaterCheck()) as Update | null;
      return r && typeof r === 'object' && typeof r.version === 'string' ? r : null;
    },
    downloadAndInstall: async (onEvent) => {
      const off = bridge.listen('updater-progress', (p) => onEvent(p as InstallEvent));
      try {
        await bridge.updaterInstall();
      } finally {
        off();
      }
    },
    restart: async () => {
      await bridge.restartApp();
    },
  };
}

export interface UpdaterView {
  updater: Updater;
  state: Updater['state'];
  version: string;
  showBar: boolean;
}

const START_WITHOUT_FRAMES_MS = 2000;

export function useUpdater(bridge: CommandBridge): UpdaterView {
  const updater = useMemo(() => new Updater(updater_shell(bridge)), [bridge]);
  // Started once the library is on screen, since its first answer (the version) redraws the
  // window; a window that draws no frames (started hidden in the tray) starts it a little later.
  useEffect(() => {
    let started = false;
    const start = () => {
      if (started) return;
      started = true;
      updater.start();
    };
    const cancel = after_library_drawn(start);
    const timer = setTimeout(start, START_WITHOUT_FRAMES_MS);
    return () => {
      cancel();
      clearTimeout(timer);
      updater.stop();
    };
  }, [updater]);
  // Re-render on every change; the snapshot is the state object, replaced on each change,
  // plus the version and dismissal which publish without replacing it.
  const snap = useSyncExternalStore(updater.subscribe, () => `${updater.version}|${updater.showBar}|${JSON.stringify(updater.state)}`);
  void snap;
  return { updater, state: updater.state, version: updater.version, showBar: updater.showBar };
}
