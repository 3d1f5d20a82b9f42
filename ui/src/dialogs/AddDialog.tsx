// Bringing memes in: a link, the clipboard, files, or the phone.
import { useState } from 'react';
import { useBridge } from '../bridge/bridge_context';
import { error_text } from '../bridge/transport';
import type { Meme } from '../bridge/types';
import { Dialog } from '../components/Dialog';
import { Icon } from '../components/Icon';
import { toast } from '../components/toast_bus';
import { saved_text } from './saved_text';

const MEME_EXTENSIONS = ['png', 'jpg', 'jpeg', 'gif', 'webp', 'mp4', 'webm', 'mov', 'avif', 'bmp'];

export function AddDialog({ binderId, modLabel, onClose, onArrived, onPhone }: {
  binderId: string | null; modLabel: string; onClose: () => void; onArrived: (ids: string[]) => void; onPhone: () => void;
}) {
  const bridge = useBridge();
  const [link, setLink] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const attempt = async (f: () => Promise<Meme[] | null>) => {
    setBusy(true);
    setError(null);
    try {
      const memes = await f();
      setBusy(false);
      if (memes === null) return;
      onArrived(memes.map((m) => m.id));
      toast(saved_text(memes.length));
      onClose();
    } catch (e) {
      setBusy(false);
      setError(error_text(e));
    }
  };
  const choose = async () => {
    const paths = await bridge.openFileDialog({ multiple: true, filters: [{ name: 'Memes', extensions: MEME_EXTENSIONS }] });
    return paths.length ? bridge.ingestPaths(paths, binderId) : null;
  };
  return (
    <Dialog title="Add memes" onClose={onClose}>
      <form className="add-link" onSubmit={(e) => { e.preventDefault(); if (link.trim()) attempt(() => bridge.ingestUrl(link.trim(), binderId)); }}>
        <label htmlFor="add-link">Paste a link</label>
        <div className="row">
          <input id="add-link" autoFocus value={link} onChange={(e) => setLink(e.target.value)}
            placeholder="reddit.com/r/…/comments/…, x.com/…/status/…, giphy, tenor, imgur, any image or video" />
          <button type="submit" className="primary" disabled={busy || link.trim() === ''}>{busy ? 'Saving…' : 'Save'}</button>
        </div>
      </form>
      <p className="hint">Posts work as well as direct links — Quipstack finds the picture, GIF or video in a Reddit post, a tweet or a Giphy page.</p>
      <div className="add-buttons">
        <button type="button" disabled={busy} onClick={() => attempt(() => bridge.ingestClipboard(binderId))}><Icon name="clipboard" /> From the clipboard</button>
        <button type="button" disabled={busy} onClick={() => attempt(choose)}><Icon name="folder" /> Choose files</button>
        <button type="button" disabled={busy} onClick={onPhone}><Icon name="phone" /> From your phone</button>
      </div>
      {error && <p className="error-line" role="alert">{error}</p>}
      <div className="callout">
        <b>Quicker ways in:</b> drop files or links anywhere on this window, press <kbd>{modLabel}</kbd> <kbd>V</kbd> here, or copy a meme anywhere and press the <i>save clipboard</i> shortcut from any app.
      </div>
      <button type="button" className="small link" onClick={() => { onClose(); bridge.openMain('import').catch(() => {}); }}>Coming from Zephora? Import your stickers…</button>
    </Dialog>
  );
}
