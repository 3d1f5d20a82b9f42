// The settings dialog: every user-facing setting, in sections from top to bottom. Each control
// writes through the library data's settings writer; a failed write shows its error toast and
// the control shows the stored value again once the data reloads. The sections of the sync
// client ("On every computer", "Your phone") mount from ../sync/settings_sections.tsx.
import '../styles/settings.css';
import { useEffect, useRef, useState } from 'react';
import { useBridge } from '../bridge/bridge_context';
import { error_text } from '../bridge/transport';
import type { SettingsMap } from '../bridge/types';
import { Dialog } from '../components/Dialog';
import { Icon } from '../components/Icon';
import { Switch } from '../components/small';
import { error_toast } from '../components/toast_bus';
import { ask } from '../components/ask';
import { JestfolioSection } from '../imports/JestfolioSection';
import { BOOKMARKLET } from '../imports/bookmarklet';
import { read_identity, setting_text, shortcut_value } from '../lib/settings';
import { is_mac } from '../lib/text';
import { EveryComputerSection, PhoneSection } from '../sync/settings_sections';
import type { SyncClient } from '../sync/sync_client';
import type { UpdaterView } from '../updater/use_updater';
import { IdentitySection } from './IdentitySection';
import { LibrarySection } from './LibrarySection';
import { SearchSection } from './SearchSection';
import { accept_sync_server, accept_trigger, TRIGGER_TOO_LONG } from './settings_rules';
import { ShortcutInput } from './ShortcutInput';
import { same_accelerator } from './accelerator';
import { UpdatesSection } from './UpdatesSection';
import { Row } from '../components/SettingRow';

export interface SettingsDialogProps {
  settings: SettingsMap;
  setSetting: (key: string, value: unknown) => Promise<void>;
  sync: SyncClient;
  updater: UpdaterView;
  platform: string | undefined;
  onClose: () => void;
  onImport: () => void;
  onPhone: () => void;
}

interface TriggerAccess { needed: boolean; listen: boolean; post: boolean }

function TriggerAccessRow({ access, onAsk }: { access: TriggerAccess; onAsk: (pane: 'listen' | 'post') => void }) {
  const hint = 'macOS asks first. In System Settings → Privacy & Security, turn Quipstack on under'
    + (!access.listen ? ' Input Monitoring (to notice the trigger)' : '')
    + (!access.listen && !access.post ? ' and' : '')
    + (!access.post ? ' Accessibility (to paste where you were)' : '')
    + '. It only ever keeps the last few characters, and never sees password fields.';
  return (
    <Row title="Let Quipstack see the trigger and paste" hint={hint}>
      <div className="setting-buttons">
        {!access.listen && <button type="button" onClick={() => onAsk('listen')}>Input Monitoring</button>}
        {!access.post && <button type="button" onClick={() => onAsk('post')}>Accessibility</button>}
      </div>
    </Row>
  );
}

export function SettingsDialog(p: SettingsDialogProps) {
  const bridge = useBridge();
  const { settings, setSetting } = p;
  const mac = is_mac(p.platform);
  const trigger = setting_text(settings, 'triggerPrefix');
  const triggerOn = settings.triggerEnabled !== false;
  const storedSync = setting_text(settings, 'syncUrl');
  const [triggerText, setTriggerText] = useState(trigger);
  const [syncText, setSyncText] = useState(storedSync);
  const [login, setLogin] = useState<boolean | null>(null);
  const [access, setAccess] = useState<TriggerAccess | null>(null);
  const alive = useRef(true);
  useEffect(() => () => { alive.current = false; }, []);
  useEffect(() => setTriggerText(trigger), [trigger]);
  useEffect(() => setSyncText(storedSync), [storedSync]);

  useEffect(() => {
    bridge.autostartIsEnabled().then((v) => alive.current && setLogin(v), () => alive.current && setLogin(false));
    // Asked every 2 s while the dialog is open: an unanswered ask keeps what was last known.
    const askAccess = () => bridge.triggerAccess(false).then((v) => {
      const o = (v ?? {}) as Record<string, unknown>;
      if (alive.current) setAccess({ needed: o.needed === true, listen: o.listen === true, post: o.post === true });
    }, () => {});
    askAccess();
    const timer = setInterval(askAccess, 2000);
    return () => clearInterval(timer);
  }, [bridge]);

  // A refused write is told by setSetting's own toast, and the control goes back to the stored
  // value: nothing is left for the dialog to do.
  const write = (key: string, value: unknown) => setSetting(key, value).catch(() => {});

  // A shortcut the core could not register has been stored and the old one let go: put the
  // previous value back, so that the stored setting and the registered shortcut agree again.
  const writeShortcut = (key: 'shortcutPicker' | 'shortcutSave', value: string) => {
    const other = shortcut_value(settings, key === 'shortcutPicker' ? 'shortcutSave' : 'shortcutPicker');
    const before = shortcut_value(settings, key);
    if (value === before) return;
    if (same_accelerator(value, other)) {
      error_toast('That shortcut is already used for the other action.');
      return;
    }
    // Each refusal, the new value's and the old one's, is told by setSetting's own toast.
    setSetting(key, value).catch(() => setSetting(key, before).catch(() => {}));
  };

  const commitTrigger = () => {
    const t = triggerText.trim();
    const v = accept_trigger(triggerText, trigger);
    if (v === null) {
      if ([...t].length > 32) error_toast(TRIGGER_TOO_LONG);
      setTriggerText(trigger);
      return;
    }
    write('triggerPrefix', v);
  };

  const commitSync = async () => {
    const r = accept_sync_server(syncText, storedSync);
    if (r === null) {
      if (syncText.trim() === '') setSyncText(storedSync);
      return;
    }
    if ('error' in r) {
      error_toast(r.error);
      return;
    }
    // The next pass registers at the new server and makes this computer's shared binders
    // private there, so an identity in use is asked about first.
    if (read_identity(settings) && !(await ask(`Use the sync server ${r.value}? Shared binders on the current server stop syncing here.`))) {
      setSyncText(storedSync);
      return;
    }
    write('syncUrl', r.value);
  };

  const toggleLogin = async (on: boolean) => {
    try {
      if (on) await bridge.autostartEnable();
      else await bridge.autostartDisable();
      setLogin(on);
    } catch (e) {
      error_toast(error_text(e));
    }
  };

  const askAccess = async (pane: 'listen' | 'post') => {
    try {
      await bridge.triggerAccess(true);
      await bridge.openPrivacy(pane);
    } catch (e) {
      error_toast(error_text(e));
    }
  };

  const syncProps = { bridge, settings, setSetting, sync: p.sync, openPhone: p.onPhone };
  const theme = typeof settings.theme === 'string' ? settings.theme : 'system';

  return (
    <Dialog title="Settings" size="medium settings-dialog" onClose={p.onClose}>
      <section className="settings-section">
        <h3>Naming</h3>
        <Row title="Suggest names for new memes" hint="When you add a meme without a name, Quipstack suggests a title, a /name and tags, and reads any words on it so search finds them. The picture is sent to Quipstack, named by an AI model on Cloudflare, and not kept. You can also select memes and choose Suggest names.">
          <Switch checked={typeof settings.autoDescribe === 'number'} label="" onChange={(on) => write('autoDescribe', on ? Date.now() : null)} />
        </Row>
      </section>

      <section className="settings-section">
        <h3>Dropping memes anywhere</h3>
        <Row title={`Type ${trigger} anywhere`} hint="In any app — Discord, Teams, Slack, a browser — typing the trigger at the start of a word opens the picker. Choose a meme and it replaces what you typed.">
          <Switch checked={triggerOn} label="" onChange={(on) => write('triggerEnabled', on)} />
        </Row>
        {access && access.needed && triggerOn && (!access.listen || !access.post) && <TriggerAccessRow access={access} onAsk={askAccess} />}
        <Row title="Trigger" hint="What you type. Keep it something you’d never type by accident.">
          <input className="mono trigger-field" aria-label="Trigger" style={{ width: 120, textAlign: 'center' }} value={triggerText}
            onChange={(e) => setTriggerText(e.target.value)} onBlur={commitTrigger} />
        </Row>
        <Row title="Open the picker" hint="From anywhere, without typing anything.">
          <ShortcutInput label="Open the picker" mac={mac} value={shortcut_value(settings, 'shortcutPicker')} onChange={(v) => writeShortcut('shortcutPicker', v)} />
        </Row>
        <Row title="Save what’s on the clipboard" hint="Copy an image, GIF or link anywhere, press this, and it’s in your binder.">
          <ShortcutInput label="Save what’s on the clipboard" mac={mac} value={shortcut_value(settings, 'shortcutSave')} onChange={(v) => writeShortcut('shortcutSave', v)} />
        </Row>
        <Row title={mac ? 'Open at login' : p.platform === 'windows' ? 'Start with Windows' : 'Start at login'} hint={`Quipstack waits in the ${mac ? 'menu bar' : 'tray'} so the trigger and shortcuts always work.`}>
          <Switch checked={login === true} disabled={login === null} label="" onChange={toggleLogin} />
        </Row>
      </section>

      <section className="settings-section">
        <h3>Saving from the browser</h3>
        <Row title="Save-to-Quipstack button" hint="Drag this to your bookmarks bar. On a Reddit post, a tweet, a Giphy or Imgur page, click it to save the meme.">
          <BookmarkletLink />
        </Row>
      </section>

      <JestfolioSection />

      <section className="settings-section">
        <h3>Coming from Zephora</h3>
        <Row title="Import your Zephora stickers" hint="Collections become binders — shared ones can stay shared — folders become tags, and templates stay templates.">
          <button type="button" onClick={p.onImport}>Import…</button>
        </Row>
      </section>

      <SearchSection />
      <EveryComputerSection {...syncProps} />
      <LibrarySection />
      <PhoneSection {...syncProps} />
      <IdentitySection settings={settings} sync={p.sync} />
      <UpdatesSection view={p.updater} />

      <section className="settings-section">
        <h3>Look and sync</h3>
        <Row title="Theme">
          <div className="two-way" role="group" aria-label="Theme">
            {(['system', 'light', 'dark'] as const).map((t) => (
              <button key={t} type="button" aria-pressed={theme === t} className={theme === t ? 'on' : ''} onClick={() => write('theme', t)}>
                {t === 'system' ? 'System' : t === 'light' ? 'Light' : 'Dark'}
              </button>
            ))}
          </div>
        </Row>
        <Row title="Sync server" hint="Where shared binders live. Your company can run its own.">
          <input className="mono" aria-label="Sync server" style={{ width: 260 }} value={syncText} onChange={(e) => setSyncText(e.target.value)} onBlur={commitSync} />
        </Row>
      </section>
    </Dialog>
  );
}

/** The bookmarklet as a draggable button. React refuses `javascript:` addresses given in JSX,
 *  so the address is set on the element itself; a click in the dialog does nothing. */
function BookmarkletLink() {
  const ref = useRef<HTMLAnchorElement>(null);
  useEffect(() => {
    ref.current?.setAttribute('href', BOOKMARKLET);
  }, []);
  return (
    <a ref={ref} className="button bookmarklet" draggable onClick={(e) => e.preventDefault()}>
      <Icon name="download" /> Save to Quipstack
    </a>
  );
}
