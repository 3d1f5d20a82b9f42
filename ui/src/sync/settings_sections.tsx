// The settings dialog's two sections that belong to the sync client: "On every computer"
// (the own-library sync, link codes, devices) and "Your phone" (pairing and drops). The dialog
// mounts `EveryComputerSection` and `PhoneSection` at their places with `SyncSectionProps`.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import type { CommandBridge } from '../bridge/command_bridge';
import { error_text } from '../bridge/transport';
import type { SettingsMap } from '../bridge/types';
import { ask } from '../components/ask';
import { Switch } from '../components/small';
import { useBusyRun } from '../components/use_busy_run';
import { error_toast, toast } from '../components/toast_bus';
import { read_identity } from '../lib/settings';
import { Row } from '../components/SettingRow';
import { code_letters, works_for_text } from './countdown';
import { QrCode } from './QrCode';
import { date, link_deep_link, phone_hint, usage_hint } from './section_texts';
import type { Device, LibraryUsage, LinkCode, Phone, SyncClient } from './sync_client';

export interface SyncSectionProps {
  bridge: CommandBridge;
  settings: SettingsMap;
  /** The settings writer of the library data; a failure has already been shown as a toast. */
  setSetting: (key: string, value: unknown) => Promise<void>;
  sync: SyncClient;
  /** Opens the phone pairing dialog (closing the settings dialog). */
  openPhone: () => void;
}

const LINK_POLL_MS = 2000;

export function EveryComputerSection({ settings, sync }: SyncSectionProps): ReactNode {
  const on = settings.librarySync === true;
  const identity = read_identity(settings);
  const who = identity ? `${identity.id}@${identity.server ?? ''}` : '';
  const [usage, setUsage] = useState<LibraryUsage | null>(null);
  const [devices, setDevices] = useState<Device[]>([]);
  const [code, setCode] = useState<LinkCode | null>(null);
  const [typed, setTyped] = useState('');
  const [busy, act] = useBusyRun();
  const [now, setNow] = useState(Date.now());
  const known = useRef<Set<string>>(new Set());

  const reload = useCallback(() => {
    if (on) sync.libraryInfo().then((u) => u && setUsage(u), () => {});
    sync.devices().then(setDevices, () => {});
  }, [sync, on]);
  useEffect(() => reload(), [reload, who]);

  useEffect(() => {
    if (!code) return;
    const t = setInterval(async () => {
      setNow(Date.now());
      try {
        const list = await sync.devices();
        const fresh = list.find((d) => !known.current.has(d.id));
        if (fresh) {
          setCode(null);
          toast(`${fresh.name} is linked — your library is on its way there`);
          reload();
        }
      } catch {
        // polled again
      }
    }, LINK_POLL_MS);
    return () => clearInterval(t);
  }, [sync, code, reload]);


  const showCode = () => act(async () => {
    known.current = new Set(devices.map((d) => d.id));
    const c = await sync.linkCode();
    known.current = new Set([...known.current, ...(await sync.devices().catch(() => devices)).map((d) => d.id)]);
    setNow(Date.now());
    setCode(c);
  });
  const claim = () => act(async () => {
    const id = await sync.claimLink(typed.trim());
    setTyped('');
    toast(`Linked — this is ${id.name}'s library now. Everything is on its way.`);
    reload();
  });
  const unlink = (d: Device) => act(async () => {
    await sync.forgetDevice(d.id);
    setDevices((list) => list.filter((x) => x.id !== d.id));
    toast(`${d.name} unlinked — it keeps what it has, but won't sync any more`);
  });
  const deleteBackup = () => act(async () => {
    if (!(await ask('Delete your library from Quipstack? Every computer keeps what it has, but they stop syncing.'))) return;
    await sync.deleteLibraryBackup();
    toast('Backup deleted');
  });

  const expired = !!code && code.expiresAt <= now;
  return (
    <section className="settings-section">
      <h3>On every computer</h3>
      <Row title="Back up and sync this library" hint={usage_hint(on ? usage : null)}>
        <Switch checked={on} label="" onChange={(v) => act(() => sync.setLibrarySync(v))} />
      </Row>
      <Row title="Link a phone or another computer" hint="Shows a code for the other one. It gets this library, and anything already on it joins in.">
        <button type="button" disabled={busy} onClick={showCode}>Show a code</button>
      </Row>
      {code && (
        <div className="link-code">
          <QrCode text={link_deep_link(code.code)} cell={5} margin={2} expired={expired} label="Link code" />
          <div className="code-display">{code.code}</div>
          <p className="hint">
            {expired ? 'That code ran out — show a new one.' : <>On a phone: point the camera at the code. On a computer: Settings → On every computer → Use a code.<br />{works_for_text(code.expiresAt, now)}</>}
          </p>
        </div>
      )}
      <Row title="Use a code from another computer" hint="This computer gets that library. The memes already here are added to it, and the same meme on both is kept once.">
        <input className="mono" aria-label="Link code" placeholder="XXXXX-XXXXX" style={{ width: 140, textAlign: 'center' }} value={typed} onChange={(e) => setTyped(e.target.value)} />
        <button type="button" disabled={busy || code_letters(typed) < 10} onClick={claim}>Link</button>
      </Row>
      {devices.map((d) => (
        <Row key={d.id} title={`${d.name}${d.current ? ' (this computer)' : ''}`} hint={`Linked ${date(d.createdAt)}${d.lastSeenAt ? ` · last synced ${date(d.lastSeenAt)}` : ''}`}>
          {!d.current && <button type="button" disabled={busy} onClick={() => unlink(d)}>Unlink</button>}
        </Row>
      ))}
      {on && (
        <Row title="Delete the backup" hint="Takes your library off Quipstack and stops syncing. Every computer keeps the memes it has.">
          <button type="button" className="danger" disabled={busy} onClick={deleteBackup}>Delete…</button>
        </Row>
      )}
    </section>
  );
}

export function PhoneSection({ settings, sync, openPhone }: SyncSectionProps): ReactNode {
  const identity = read_identity(settings);
  const who = identity ? `${identity.id}@${identity.server ?? ''}` : '';
  const [phones, setPhones] = useState<Phone[]>([]);
  useEffect(() => {
    if (!who) {
      setPhones([]);
      return;
    }
    sync.phones().then(setPhones, () => setPhones([]));
  }, [sync, who]);
  const disconnect = async (p: Phone) => {
    try {
      await sync.forgetPhone(p.id);
      setPhones((list) => list.filter((x) => x.id !== p.id));
      toast(`${p.name} disconnected`);
    } catch (e) {
      error_toast(error_text(e));
    }
  };
  return (
    <section className="settings-section">
      <h3>Your phone</h3>
      <Row title="Send memes from your phone" hint="Scan a code once, then pick memes on your phone — or share them to Quipstack — and they land here.">
        <button type="button" onClick={openPhone}>Connect a phone</button>
      </Row>
      {phones.map((p) => (
        <Row key={p.id} title={p.name} hint={phone_hint(p)}>
          <button type="button" onClick={() => disconnect(p)}>Disconnect</button>
        </Row>
      ))}
    </section>
  );
}
