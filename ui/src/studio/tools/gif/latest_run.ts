// Numbered runs where only the newest counts: each start makes the runs before it stale, so an
// older assembly stops before its next video frame and its result is dropped (and freed).
export class LatestRun {
  private n = 0;
  start(): number { return ++this.n; }
  /** Makes every run so far stale without starting one. */
  cancel(): void { this.n++; }
  is_current(id: number): boolean { return id === this.n; }
}

/**
 * Runs `work` as the newest run; its result reaches `done` only while no newer run started, and
 * a result that came too late goes to `drop` (to be freed).
 */
export async function run_latest<T>(runs: LatestRun, work: (stale: () => boolean) => Promise<T | null>, done: (r: T) => void, drop?: (r: T) => void): Promise<void> {
  const id = runs.start();
  const r = await work(() => !runs.is_current(id));
  if (r === null) return;
  if (runs.is_current(id)) done(r);
  else drop?.(r);
}
