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
