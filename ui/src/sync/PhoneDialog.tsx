// The dialog "Send from your phone": a one-time pairing code as QR and text, polled every 2 s
// until a new phone shows up in the list of paired phones.
import { useCallback, useEffect, useRef, useState } from 'react';
import { error_text } from '../bridge/transport';
import { Dialog } from '../components/Dialog';
import { works_for_text } from './countdown';
import { drop_page_host } from './drop_page_host';
import { QrCode } from './QrCode';
import type { Pairing, Phone, SyncClient } from './sync_client';

const POLL_MS = 2000;

export function PhoneDialog({ sync, onClose }: { sync: SyncClient; onClose: () => void }) {
  const [pairing, setPairing] = useState<Pairing | null>(null);
  const [err, setErr] = useState<string | null>(null);
  const [now, setNow] = useState(Date.now());
  const [connected, setConnected] = useState<Phone | null>(null);
  const known = useRef<Set<string> | null>(null);
  const attempt = useRef(0);

  const start = useCallback(async () => {
    const mine = ++attempt.current;
    setErr(null);
    setPairing(null);
    try {
      // Unread, the phones paired before would pass for new ones at the first poll: a failure
      // here is the dialog's error, like the pairing's.
      const list = await sync.phones();
      known.current = new Set(list.map((p) => p.id));
      const p = await sync.pairPhone();
      if (mine !== attempt.current) return;
      setPairing(p);
      setNow(Date.now());
    } catch (e) {
      if (mine === attempt.current) setErr(error_text(e));
    }
  }, [sync]);

  useEffect(() => {
    start();
  }, [start]);

  useEffect(() => {
    if (!pairing || connected) return;
    const t = setInterval(async () => {
      setNow(Date.now());
      try {
        const list = await sync.phones();
        const fresh = list.find((p) => !known.current?.has(p.id));
        if (fresh) setConnected(fresh);
      } catch {
        // the next poll tries again
      }
    }, POLL_MS);
    return () => clearInterval(t);
  }, [sync, pairing, connected]);

  if (connected) {
    return (
      <Dialog title="Send from your phone" onClose={onClose} footer={<button type="button" className="primary" onClick={onClose}>Done</button>}>
        <div className="phone-connected">
          <div className="tick" aria-hidden="true">✓</div>
          <p><b>{connected.name} is connected</b></p>
          <p className="hint">Choose memes on it, or share them to Quipstack — they’ll turn up here in a few seconds.</p>
        </div>
      </Dialog>
    );
  }

  const expired = !!pairing && pairing.expiresAt <= now;
  const hint = err ?? (expired ? 'That code ran out.' : pairing ? works_for_text(pairing.expiresAt, now) : 'Getting a code…');
  const host = pairing ? drop_page_host(pairing.link) : 'quipstack.app/drop';
  return (
    <Dialog title="Send from your phone" onClose={onClose}>
      <div className="phone-pairing">
        <p>Point your phone’s camera at this code, or go to <b>{host}</b> on it and type the code.</p>
        <div className="qr-box">{pairing && <QrCode text={pairing.link} cell={6} margin={3} expired={expired} label="Pairing code" />}</div>
        <div className="label">Code</div>
        <div className="code-display">{pairing?.code ?? '·····-·····'}</div>
        <p className={err ? 'error' : 'hint'}>{hint}</p>
        {(expired || err) && <button type="button" onClick={() => start()}>New code</button>}
        <p className="hint">Nothing to install. The phone gets its own key, which can only send memes to this library; disconnect it any time in Settings. What it sends passes through Quipstack and is deleted once it’s here.</p>
      </div>
    </Dialog>
  );
}
