// The settings a window shows: the last loaded map with values that are being stored laid
// over it. A value the core refuses is taken off again, so the stored value shows.

import type { SettingsMap } from '../bridge/types';

export function with_value(base: SettingsMap, key: string, value: unknown): SettingsMap {
  return { ...base, [key]: value };
}

/** Undoes one optimistic value: the key gets back what it held before, or goes away. */
export function without_value(current: SettingsMap, before: SettingsMap, key: string): SettingsMap {
  const out = { ...current };
  if (Object.prototype.hasOwnProperty.call(before, key)) out[key] = before[key];
  else delete out[key];
  return out;
}

/**
 * Values written but maybe not yet in the loaded map. Each entry is kept until a reload that
 * was sent after the core confirmed it has answered: a reload already out when the write
 * landed answers the old value, and the written one stays laid over it.
 */
export class PendingSettings {
  private entries = new Map<string, { value: unknown; doneAt: number | null }>();

  get size(): number {
    return this.entries.size;
  }

  /** A write begins; answers the handle its confirmation or refusal names. */
  begin(key: string, value: unknown): object {
    const e = { value, doneAt: null as number | null };
    this.entries.set(key, e);
    return e;
  }

  /** The core stored it; `generation` is the number of the last reload sent so far. */
  confirmed(handle: object, generation: number): void {
    (handle as { doneAt: number | null }).doneAt = generation;
  }

  /** The core refused it: the loaded value shows again (unless a later write replaced it). */
  refused(key: string, handle: object): void {
    if (this.entries.get(key) === handle) this.entries.delete(key);
  }

  /** Reload number `generation` (sent after every confirmation numbered below it) answered. */
  answered(generation: number): void {
    for (const [k, e] of this.entries) if (e.doneAt !== null && e.doneAt < generation) this.entries.delete(k);
  }

  lay_over(base: SettingsMap): SettingsMap {
    let out = base;
    for (const [k, e] of this.entries) out = with_value(out, k, e.value);
    return out;
  }
}
