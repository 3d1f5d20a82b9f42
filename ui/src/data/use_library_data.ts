// The library data every window reads: bootstrap on start (retried; the library window asks first
// for its first screen, draws it, and has the rest follow in the background), reloaded 60 ms
// after the last of a burst of `library-changed` events (asking only for what changed since the
// answer held, library_changes.ts), the memes a command of the window answered laid on the held
// library at once (answered_memes.ts), and a settings setter that shows the new value
// at once (also over a reload that was already out) and rolls it back with an error toast when
// the core refuses it.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import type { CommandBridge } from '../bridge/command_bridge';
import { error_text } from '../bridge/transport';
import type { BootstrapData, Meme, SettingsMap } from '../bridge/types';
import { Debouncer, with_retries } from '../lib/reload_timer';
import { toast } from '../components/toast_bus';
import { PendingSettings } from '../lib/settings_overlay';
import { library_drawn, library_drawn_within, trace_painted, trace_step } from '../bridge/startup_trace';
import { apply_library_changes, is_changes } from './library_changes';
import { publish_library } from './library_share';
import { answered_changes } from './answered_memes';

export const RELOAD_DELAY_MS = 60;
// How long the rest of the library waits for a first screen to be drawn before it is asked for
// anyway (a window started hidden draws nothing).
const FIRST_SCREEN_DRAWN_MS = 500;

/** Lays the memes of a command's answer on the window's library at once (useLibraryData's `answered`). */
export type Answered = <T extends Meme | Meme[]>(sent: Promise<T>) => Promise<T>;

const EMPTY: SettingsMap = {};

// A bootstrap asked for as the page starts, before the window has rendered anything: the
// window's first load takes it instead of asking again.
const early = new WeakMap<CommandBridge, Promise<BootstrapData>>();
// Its answer once it has come: a window drawn after that starts with the library in its first
// render, instead of rendering once without it and again with it.
const early_answer = new WeakMap<CommandBridge, BootstrapData>();

// Whether the library changed between that early ask and the window listening for changes (the
// window's code is still loading then): such a change may be missing from the early answer.
interface EarlyChanges {
  changed: boolean;
  stop: () => void;
}
const early_changes = new WeakMap<CommandBridge, EarlyChanges>();

/** Whether `d` is a first screen only (a large library's first memes; the rest still to come). */
export function is_partial(d: BootstrapData): boolean {
  return typeof d.total === 'number' && d.memes.length < d.total;
}

/** Asks for the library at once (with `first_screen`, only what the window shows first); the
 * first load of a window on this bridge uses the answer. Answers a promise that settles once the
 * answer has come or failed (it never rejects). */
export function start_bootstrap(bridge: CommandBridge, first_screen = false): Promise<void> {
  trace_step('bootstrap asked');
  const answer = first_screen ? bridge.bootstrapFirst() : bridge.bootstrap();
  const settled = answer.then(
    (d) => { if (early.get(bridge) === answer) early_answer.set(bridge, d); },
    () => {},  // a failure is the first load's to retry
  );
  early.set(bridge, answer);
  const watch: EarlyChanges = { changed: false, stop: () => {} };
  watch.stop = bridge.listen('library-changed', () => { watch.changed = true; });
  early_changes.get(bridge)?.stop();
  early_changes.set(bridge, watch);
  return settled;
}

/** Stops watching for early changes; true when one came. */
function take_early_changes(bridge: CommandBridge): boolean {
  const watch = early_changes.get(bridge);
  if (!watch) return false;
  early_changes.delete(bridge);
  watch.stop();
  return watch.changed;
}

/** The early answer when it has already come, taken (with its ask) so that no load waits for it again. */
function take_early_answer(bridge: CommandBridge): BootstrapData | null {
  const d = early_answer.get(bridge);
  if (!d) return null;
  early_answer.delete(bridge);
  early.delete(bridge);
  trace_step('bootstrap decoded');
  return d;
}

/** One load of the library: the answer already asked for (`started`), else what changed since
 * the library `held` gives (patched onto the one it gives when the answer is in: a command's
 * answer may have been laid on it meanwhile), else the whole library. A first screen is shown
 * as it comes and followed by the whole library, asked for once what `show` answered for the
 * first screen has settled (once it is drawn) and shown in its turn; answers what was shown last. */
export async function load_library(
  bridge: CommandBridge,
  held: () => BootstrapData | null,
  started: Promise<BootstrapData> | undefined,
  show: (d: BootstrapData) => void | Promise<unknown>,
): Promise<BootstrapData> {
  const answer = await (started ?? bridge.bootstrap(held()?.version));
  const base = held();
  let d = is_changes(answer) ? (base && apply_library_changes(base, answer)) : answer;
  // Changes that do not fit what is held (a newer answer landed meanwhile): the whole library.
  if (!d) d = await bridge.bootstrap();
  if (is_partial(d)) {
    // The first screen, drawn before the rest is asked for: a small library's whole answer,
    // asked for at once, came in and was read before that screen's frame, and held it back.
    await show(d);
    d = await bridge.bootstrap();
  }
  trace_step('bootstrap decoded');
  show(d);
  return d;
}

export function useLibraryData(bridge: CommandBridge) {
  const [data, setData] = useState<BootstrapData | null>(() => take_early_answer(bridge));
  // Whether the first render had the whole library already: the first load is then done. With
  // a first screen only, the rest is asked for once that screen is drawn.
  const loadedAtStart = useRef(data !== null && !is_partial(data));
  const firstScreenAtStart = useRef(data !== null && is_partial(data));
  // Values being stored or stored since the last reload that could have read them: a reload
  // sent before a write landed answers the old value, so the write stays laid over it.
  const overlay = useRef(new PendingSettings());
  const [overlayVersion, setOverlayVersion] = useState(0);
  const generation = useRef(0);

  // The whole library as last answered, for the next reload to ask only what changed since (a
  // first screen is never patched: the next load asks for everything).
  const held = useRef<BootstrapData | null>(data && !is_partial(data) ? data : null);
  // How many loads have been shown: a command's answer that comes after a load sent after it
  // was shown may be older than what that load brought, and is left to the next reload.
  const shown = useRef(0);

  const refresh = useCallback(async () => {
    const mine = ++generation.current;
    const started = early.get(bridge);
    early.delete(bridge);
    trace_step('bootstrap asked');
    return load_library(bridge, () => held.current, started, (d) => {
      // A slower, older answer must not replace a newer one.
      if (mine !== generation.current) return;
      shown.current++;
      if (!is_partial(d)) held.current = d;
      overlay.current.answered(mine);
      setData(d);
      setOverlayVersion((v) => v + 1);
      return is_partial(d) ? library_drawn_within(FIRST_SCREEN_DRAWN_MS) : undefined;
    });
  }, [bridge]);

  useEffect(() => {
    let alive = true;
    if (loadedAtStart.current) loadedAtStart.current = false;
    else {
      const drawn = firstScreenAtStart.current ? library_drawn_within(FIRST_SCREEN_DRAWN_MS) : Promise.resolve();
      firstScreenAtStart.current = false;
      void drawn.then(() => {
        if (alive) with_retries(() => refresh(), 40, 100, () => alive).catch((e) => console.error('bootstrap failed', e));
      });
    }
    const reload = new Debouncer(RELOAD_DELAY_MS, () => {
      refresh().catch((e) => console.error('reload failed', e));
    });
    const off = bridge.listen('library-changed', () => reload.poke());
    if (take_early_changes(bridge)) reload.poke();
    return () => {
      alive = false;
      off();
      reload.cancel();
    };
  }, [bridge, refresh]);

  // Layout effects run as soon as the window has committed what it drew from the data (its
  // other effects may run only after the frame has been painted, a frame late for the trace).
  useLayoutEffect(() => {
    if (data) library_drawn();
    if (data && !is_partial(data)) {
      trace_step('library complete');
      trace_painted('whole library drawn');
    }
  }, [data]);

  const base = data?.settings ?? EMPTY;
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const settings = useMemo(() => (overlay.current.size ? overlay.current.lay_over(base) : base), [base, overlayVersion]);

  const setSetting = useCallback(
    async (key: string, value: unknown) => {
      const entry = overlay.current.begin(key, value);
      setOverlayVersion((v) => v + 1);
      try {
        await bridge.setSetting(key, value);
        overlay.current.confirmed(entry, generation.current);
      } catch (e) {
        overlay.current.refused(key, entry);
        setOverlayVersion((v) => v + 1);
        toast({ text: error_text(e), tone: 'error' });
        throw e;
      }
    },
    [bridge],
  );

  // The memes a command answered, shown at once: `sent` is the command's answer, asked just
  // before; the change is committed to the page by the time the promise answered settles. The
  // patch keeps the held version, so the reload after `library-changed` still brings everything
  // since; skipped when a load was shown since it was sent, or while only a first screen is held.
  const answered = useCallback<Answered>(<T extends Meme | Meme[]>(sent: Promise<T>): Promise<T> => {
    const before = shown.current;
    return sent.then((a) => {
      const h = held.current;
      if (h && before === shown.current) {
        const changes = answered_changes(h, Array.isArray(a) ? a : [a]);
        const d = changes && apply_library_changes(h, changes);
        if (d && d.memes !== h.memes) {
          held.current = d;
          // Committed before the caller goes on: what it shows next (a toast, a selection) can
          // then wait for the frame that draws the change instead of joining its render.
          flushSync(() => setData(d));
        }
      }
      return a;
    });
  }, []);

  // Whether the data is a first screen only, the rest of the library still coming.
  const loading = data !== null && is_partial(data);

  // A page that lends its library (library_share.ts) hands each new state to the picker's page
  // once this window has committed it.
  useLayoutEffect(() => publish_library({ data, loading, settings }), [data, loading, settings]);

  return { data, loading, refresh, settings, setSetting, answered };
}
