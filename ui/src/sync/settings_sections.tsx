// The settings dialog's two sections that belong to the sync client: "On every computer"
// (the own-library sync) and "Your phone" (pairing and drops). The dialog mounts
// `EveryComputerSection` and `PhoneSection` at their places with `SyncSectionProps`; a section
// renders its own <section className="settings-section"> with an <h3> title, or nothing.
// Until the sync client fills them in, both render nothing.
import type { ReactNode } from 'react';
import type { CommandBridge } from '../bridge/command_bridge';
import type { SettingsMap } from '../bridge/types';
import type { SyncClient } from './sync_client';

export interface SyncSectionProps {
  bridge: CommandBridge;
  settings: SettingsMap;
  /** The settings writer of the library data; a failure has already been shown as a toast. */
  setSetting: (key: string, value: unknown) => Promise<void>;
  sync: SyncClient;
  /** Opens the phone pairing dialog (closing the settings dialog). */
  openPhone: () => void;
}

export function EveryComputerSection(_: SyncSectionProps): ReactNode {
  return null;
}

export function PhoneSection(_: SyncSectionProps): ReactNode {
  return null;
}
