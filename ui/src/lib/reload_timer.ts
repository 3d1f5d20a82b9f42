// A restartable timer: every poke restarts the wait, so a burst of pokes runs the action once,
// the given time after the last poke.

export class Debouncer {
  private handle: ReturnType<typeof setTimeout> | null = null;
  constructor(private ms: number, private action: () => void) {}
  poke() {
    if (this.handle !== null) clearTimeout(this.handle);
    this.handle = setTimeout(() => {
      this.handle = null;
      this.action();
    }, this.ms);
  }
  cancel() {
    if (this.handle !== null) clearTimeout(this.handle);
    this.handle = null;
  }
  get pending() {
    return this.handle !== null;
  }
}

/** Calls f until it succeeds, waiting between tries; the last failure is thrown. */
export async function with_retries<T>(f: () => Promise<T>, retries: number, waitMs: number, alive: () => boolean = () => true): Promise<T> {
  for (let attempt = 0; ; attempt++) {
    try {
      return await f();
    } catch (e) {
      if (attempt >= retries || !alive()) throw e;
      await new Promise((r) => setTimeout(r, waitMs));
    }
  }
}
