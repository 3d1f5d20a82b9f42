// The first-run welcome: over everything until `onboarded` is true, with no close button, and
// Escape does nothing. "Let’s go" stores the name first and `onboarded` only once it is stored,
// so a failed name write leaves the welcome up with the name still typed.
import '../styles/settings.css';
import { useEffect, useRef, useState } from 'react';
import type { SettingsMap } from '../bridge/types';
import { PRIORITY, push_key_layer } from '../lib/keys/layers';
import { Kbd } from '../components/small';
import { setting_text, shortcut_value } from '../lib/settings';
import { is_mac, modifier_label } from '../lib/text';
import { accelerator_label } from './accelerator';

export function WelcomeDialog({ settings, platform, onDone }: { settings: SettingsMap; platform: string | undefined; onDone: (name: string) => Promise<void> }) {
  const [name, setName] = useState(typeof settings.displayName === 'string' ? settings.displayName : '');
  const [busy, setBusy] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const mac = is_mac(platform);
  useEffect(() => {
    field.current?.focus();
    // Above every dialog: Escape is taken and ignored.
    return push_key_layer(PRIORITY.welcome, (e) => e.key === 'Escape');
  }, []);
  const go = async () => {
    setBusy(true);
    try {
      await onDone(name.trim());
    } catch {
      // the writer has shown the error; the dialog stays with what was typed
    } finally {
      setBusy(false);
    }
  };
  const saveKeys = accelerator_label(shortcut_value(settings, 'shortcutSave'), mac);
  const pickerKeys = accelerator_label(shortcut_value(settings, 'shortcutPicker'), mac);
  return (
    <div className="scrim welcome-scrim" style={{ zIndex: 90 }}>
      <div className="dialog medium welcome" role="dialog" aria-modal="true" aria-labelledby="welcome-title">
        <div className="dialog-body">
          <div className="welcome-head">
            <img src="/logo.svg" alt="" />
            <h2 id="welcome-title">Welcome to Quipstack</h2>
            <div className="muted">Every meme you love, one keystroke from any chat.</div>
          </div>
          <ol className="welcome-steps">
            <li><b>Collect</b><span>{shortcut_value(settings, 'shortcutSave') === ''
              ? <>Drop files or links here, or paste with {modifier_label(platform)}+V.</>
              : <>Drop files or links here, paste with {modifier_label(platform)}+V, or copy a meme anywhere and press <Kbd>{saveKeys}</Kbd>.</>} Reddit, X, Giphy, Tenor, Imgur and Discord links all work.</span></li>
            <li><b>Drop it anywhere</b><span>In any app, type <Kbd>{setting_text(settings, 'triggerPrefix')}</Kbd>{shortcut_value(settings, 'shortcutPicker') === '' ? ',' : <> — or press <Kbd>{pickerKeys}</Kbd> —</>} search, and hit Enter. GIFs and videos arrive as files, so they still move.</span></li>
            <li><b>Make it say what you mean</b><span>Turn any picture, GIF or sticker into a template, then type your own words each time you send it.</span></li>
            <li><b>Share a binder</b><span>One with your brother, one with friends, one with work. Everyone adds, everyone uses — no sign-up.</span></li>
          </ol>
          <label className="welcome-name">
            <span>What should friends see you as?</span>
            <input ref={field} value={name} placeholder="Your name" onChange={(e) => setName(e.target.value)}
              onKeyDown={(e) => { if (e.key === 'Enter' && !busy) go(); }} />
          </label>
        </div>
        <div className="dialog-foot">
          <button type="button" className="primary" disabled={busy} onClick={go}>Let’s go</button>
        </div>
      </div>
    </div>
  );
}

