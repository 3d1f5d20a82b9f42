// Defaults used wherever a setting is absent, and typed readers of the settings map.

import type { SettingsMap } from '../bridge/types';

export const DEFAULT_SYNC_URL = 'https://sync.quipstack.app';

export const DEFAULT_SETTINGS: SettingsMap = {
  shortcutPicker: 'CommandOrControl+Shift+Space',
  shortcutSave: 'CommandOrControl+Shift+Alt+S',
  triggerEnabled: true,
  triggerPrefix: 'Quipstack',
  syncUrl: DEFAULT_SYNC_URL,
};

export function setting_text(s: SettingsMap, key: string): string {
  const v = s[key];
  if (typeof v === 'string' && v !== '') return v;
  const d = DEFAULT_SETTINGS[key];
  return typeof d === 'string' ? d : '';
}

export function grid_size(s: SettingsMap): number {
  const v = s.gridSize;
  return typeof v === 'number' && v >= 120 && v <= 280 ? v : 168;
}

export interface Identity {
  id: string;
  name: string;
  token?: string;
  server?: string;
}

/** The identity setting, shape-checked; anything else counts as none. */
export function read_identity(s: SettingsMap): Identity | null {
  const v = s.identity as Record<string, unknown> | null | undefined;
  if (!v || typeof v !== 'object' || typeof v.id !== 'string' || v.id === '') return null;
  return { id: v.id, name: typeof v.name === 'string' ? v.name : '', token: typeof v.token === 'string' ? v.token : undefined, server: typeof v.server === 'string' ? v.server : undefined };
}

export function auto_describe_since(s: SettingsMap): number | null {
  const v = s.autoDescribe;
  return typeof v === 'number' ? v : null;
}

/** A shortcut setting: the stored text (the empty text is off), else the default. */
export function shortcut_value(s: SettingsMap, key: 'shortcutPicker' | 'shortcutSave'): string {
  const v = s[key];
  return typeof v === 'string' ? v : String(DEFAULT_SETTINGS[key]);
}
