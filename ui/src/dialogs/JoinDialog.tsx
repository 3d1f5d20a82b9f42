// Entering an invite code to join a shared binder.
import { useState } from 'react';
import { error_text } from '../bridge/transport';
import { Dialog } from '../components/Dialog';
import { toast } from '../components/toast_bus';
import type { SyncClient } from '../sync/sync_client';
import { code_ready } from './join_code';

export function JoinDialog({ sync, code: start, onClose, onJoined }: { sync: SyncClient; code?: string; onClose: () => void; onJoined: (id: string) => void }) {
  const [code, setCode] = useState((start ?? '').toUpperCase());
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const join = async () => {
    if (busy || !code_ready(code)) return;
    setBusy(true);
    setError(null);
    try {
      const id = await sync.join(code.trim());
      toast('You’re in — memes are on their way');
      onJoined(id);
      onClose();
    } catch (e) {
      setError(error_text(e));
      setBusy(false);
    }
  };
  return (
    <Dialog title="Join a shared binder" onClose={onClose}
      footer={<>
        <button type="button" onClick={onClose}>Cancel</button>
        <button type="button" className="primary" disabled={busy || !code_ready(code)} onClick={join}>{busy ? 'Joining…' : 'Join'}</button>
      </>}>
      <label htmlFor="join-code">Invite code</label>
      <input id="join-code" className="join-code" autoFocus value={code} placeholder="ABCDE-23456" spellCheck={false}
        onChange={(e) => setCode(e.target.value.toUpperCase())} onKeyDown={(e) => { if (e.key === 'Enter') join(); }} />
      <p className="hint">Whoever shared the binder can find its code under the binder’s Share button.</p>
      {error && <p className="error-line" role="alert">{error}</p>}
    </Dialog>
  );
}
