// When to look for an update, what was found, and the install sequence, as a small store that
// the library window subscribes to (`use_updater`). The shell does the mechanics: it fetches
// and reads the manifest, downloads, verifies the signature and swaps the installed version.

export interface Update {
  version: string;
  currentVersion: string;
  date: string;
  body: string;
  rawJson: unknown;
}

export type UpdaterState =
  | { kind: 'idle' }
  | { kind: 'checking' }
  | { kind: 'available'; update: Update }
  | { kind: 'current' }
  | { kind: 'error'; message: string; install?: boolean }
  | { kind: 'downloading'; update: Update; progress: number }
  | { kind: 'installing' };

/** What the shell reports while it downloads and installs. */
export type InstallEvent =
  | { event: 'Started'; contentLength?: number | null }
  | { event: 'Progress'; chunkLength: number }
  | { event: 'Finished' };

export interface UpdaterShell {
  version(): Promise<string>;
  check(): Promise<Update | null>;
  downloadAndInstall(onEvent: (e: InstallEvent) => void): Promise<void>;
  restart(): Promise<void>;
}

export const FIRST_CHECK_MS = 8000;
export const CHECK_EVERY_MS = 21_600_000;

function error_message(e: unknown): string {
  if (e instanceof Error) return e.message;
  return typeof e === 'string' ? e : 'The update failed.';
}

export class Updater {
  state: UpdaterState = { kind: 'idle' };
  version = '';
  private dismissed: string | null = null;
  private checking = false;
  private listeners = new Set<() => void>();
  private timers: ReturnType<typeof setTimeout>[] = [];
  private stopped = false;

  constructor(private shell: UpdaterShell) {}

  subscribe = (l: () => void) => {
    this.listeners.add(l);
    return () => {
      this.listeners.delete(l);
    };
  };

  private set(s: UpdaterState) {
    this.state = s;
    this.publish();
  }

  private publish() {
    for (const l of [...this.listeners]) l();
  }

  /** Asks the version, then a quiet check after 8 s and every 6 hours, until `stop`. */
  start() {
    // Without an answer the version stays unknown (''), as for an answer that is not text; the
    // checks below do not need it.
    this.shell.version().then((v) => {
      this.version = typeof v === 'string' ? v : '';
      this.publish();
    }, () => {});
    this.timers.push(setTimeout(() => this.checkNow(true), FIRST_CHECK_MS));
    this.timers.push(setInterval(() => this.checkNow(true), CHECK_EVERY_MS));
  }

  stop() {
    this.stopped = true;
    for (const t of this.timers) {
      clearTimeout(t);
      clearInterval(t);
    }
    this.timers = [];
  }

  get busy(): boolean {
    return this.state.kind === 'downloading' || this.state.kind === 'installing';
  }

  /** True while an update the user has not put off is on offer. */
  get showBar(): boolean {
    return this.state.kind === 'available' && this.state.update.version !== this.dismissed;
  }

  dismiss = () => {
    if (this.state.kind !== 'available') return;
    this.dismissed = this.state.update.version;
    this.publish();
  };

  checkNow = async (quiet = false) => {
    // One check at a time, and none while an update downloads or installs: its result would
    // replace the install's own state.
    if (this.checking || this.busy) return;
    this.checking = true;
    if (!quiet) this.set({ kind: 'checking' });
    try {
      const found = await this.shell.check();
      if (!this.busy) this.set(found ? { kind: 'available', update: found } : { kind: 'current' });
    } catch (e) {
      if (!this.busy) this.set(quiet ? { kind: 'idle' } : { kind: 'error', message: error_message(e) });
    } finally {
      this.checking = false;
    }
  };

  install = async () => {
    if (this.state.kind !== 'available') return;
    const update = this.state.update;
    let total = 0;
    let received = 0;
    this.set({ kind: 'downloading', update, progress: 0 });
    try {
      await this.shell.downloadAndInstall((e) => {
        if (e.event === 'Started') {
          total = typeof e.contentLength === 'number' && e.contentLength > 0 ? e.contentLength : 0;
        } else if (e.event === 'Progress') {
          received += e.chunkLength;
          this.set({ kind: 'downloading', update, progress: total > 0 ? Math.min(1, received / total) : 0 });
        } else if (e.event === 'Finished') {
          this.set({ kind: 'installing' });
        }
      });
      if (this.stopped) return;
      this.set({ kind: 'installing' });
      await this.shell.restart();
    } catch (e) {
      this.set({ kind: 'error', message: error_message(e), install: true });
      throw e;
    }
  };
}

/** The line of the settings section "Updates" for a state. */
export function updates_line(s: UpdaterState): string {
  switch (s.kind) {
    case 'checking':
      return 'Checking…';
    case 'current':
      return 'You have the latest version.';
    case 'available':
      return `Version ${s.update.version} is ready to install.`;
    case 'downloading':
      return `Downloading… ${Math.round(s.progress * 100)}%`;
    case 'installing':
      return 'Installing — Quipstack will restart.';
    case 'error':
      // A failed install names its own cause; only a failed check is about the connection.
      return s.install ? s.message : 'Couldn’t reach Quipstack — check your connection.';
    case 'idle':
      return 'Quipstack checks for updates when it starts and every few hours.';
  }
}
