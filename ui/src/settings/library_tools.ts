// Pure pieces of the "Your library" section: the proposed backup name and the progress line.

/** "Quipstack backup 2026-12-16.zip", the date taken in UTC. */
export function backup_name(now: Date): string {
  return `Quipstack backup ${now.toISOString().slice(0, 10)}.zip`;
}

export interface TaskProgress { label: string; done: number; total: number }

export function progress_text(p: TaskProgress): string {
  return p.total > 0 ? `${p.label} ${p.done} of ${p.total} files` : p.label;
}

/** The bar's fill: a 5 % sliver until the total is known. */
export function progress_fraction(p: TaskProgress): number {
  return p.total > 0 ? Math.min(1, p.done / p.total) : 0.05;
}
