// "You, in shared binders": the name friends see, the recovery key, and taking over another
// computer's identity with its key.
import { useState } from 'react';
import { error_text } from '../bridge/transport';
import type { SettingsMap } from '../bridge/types';
import { ask } from '../components/ask';
import { error_toast, toast } from '../components/toast_bus';
import { useBridge } from '../bridge/bridge_context';
import { read_identity } from '../lib/settings';
import type { SyncClient } from '../sync/sync_client';

export function IdentitySection({ settings, sync }: { settings: SettingsMap; sync: SyncClient }) {
  const bridge = useBridge();
  const identity = read_identity(settings);
  const stored = identity?.name || (typeof settings.displayName === 'string' ? settings.displayName : '');
  const [name, setName] = useState(stored);
  const [shown, setShown] = useState(false);
  const [key, setKey] = useState('');
  const [busy, setBusy] = useState(false);

  const rename = () => {
    const t = name.trim();
    if (t === '' || t === stored) return;
    sync.rename(t).catch((e) => error_toast(error_text(e)));
  };
  const useKey = async () => {
    const t = key.trim();
    if (t === '') return;
    if (identity && !(await ask('Replace this computer’s identity? Shared binders it’s in will follow the key instead.'))) return;
    setBusy(true);
    try {
      const adopted = (await sync.adopt(t)).name;
      setName(adopted);
      setKey('');
      toast(`Welcome back, ${adopted}`);
    } catch (e) {
      error_toast(error_text(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <section className="settings-section identity-section">
      <h3>You, in shared binders</h3>
      <div className="setting-row">
        <div className="setting-text">
          <div className="setting-title">Your name</div>
          <div className="hint">What friends and coworkers see next to the memes you add.</div>
        </div>
        <input style={{ width: 220 }} value={name} aria-label="Your name" onChange={(e) => setName(e.target.value)} onBlur={rename} />
      </div>
      {identity ? (
        <div className="setting-row">
          <div className="setting-text">
            <div className="setting-title">Recovery key</div>
            <div className="hint">There’s no account or password — this key is you. Keep it somewhere safe, and use it to bring your shared binders to another computer.</div>
            {shown && (
              <div className="key-row">
                <input className="mono" readOnly value={identity.token ?? ''} aria-label="Recovery key" onFocus={(e) => e.currentTarget.select()} />
                <button type="button" onClick={() => bridge.copyText(identity.token ?? '').then(() => toast('Key copied'), (e) => error_toast(error_text(e)))}>Copy</button>
              </div>
            )}
          </div>
          <button type="button" onClick={() => setShown((v) => !v)}>{shown ? 'Hide' : 'Show'}</button>
        </div>
      ) : <div className="hint">This computer gets its identity the first time you share or join a binder.</div>}
      <details className="use-key">
        <summary>Use a recovery key from another computer</summary>
        <div className="key-row">
          <input className="mono" value={key} placeholder="qs_7f3a9c…" aria-label="Recovery key from another computer" onChange={(e) => setKey(e.target.value)} />
          <button type="button" disabled={busy || key.trim() === ''} onClick={useKey}>Use key</button>
        </div>
      </details>
    </section>
  );
}
