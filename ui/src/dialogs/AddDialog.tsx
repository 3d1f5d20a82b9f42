// Bringing memes in: a link, the clipboard, files, a paste onto the dialog, or the phone.
import { useState, type ClipboardEvent } from 'react';
import { useBridge } from '../bridge/bridge_context';
import { error_text } from '../bridge/transport';
import type { Meme } from '../bridge/types';
import { Dialog } from '../components/Dialog';
import { Icon } from '../components/Icon';
import { error_toast, toast } from '../components/toast_bus';
import { extract_drop_link } from '../lib/drop_links';
import { paste_ingest, read_data_transfer } from '../lib/drop_ingest';
import { failures_heading, ingest_each, type FileFailure } from './add_files';
import { saved_text } from './saved_text';

const MEME_EXTENSIONS = ['png', 'jpg', 'jpeg', 'gif', 'webp', 'mp4', 'webm', 'mov', 'avif', 'bmp'];

export function AddDialog({ binderId, modLabel, onClose, onArrived, onPhone }: {
  binderId: string | null; modLabel: string; onClose: () => void; onArrived: (ids: string[]) => void; onPhone: () => void;
}) {
  const bridge = useBridge();
  const [link, setLink] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [failures, setFailures] = useState<FileFailure[]>([]);
  const attempt = async (f: () => Promise<Meme[] | null>) => {
    setBusy(true);
    setError(null);
    setFailures([]);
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
    if (!paths.length) return null;
    const got = await ingest_each(bridge, paths, binderId);
    if (!got.failures.length) return got.memes;
    // Some failed: what was saved is announced, and the dialog stays open naming the others.
    if (got.memes.length) {
      onArrived(got.memes.map((m) => m.id));
      toast(saved_text(got.memes.length));
    }
    setFailures(got.failures);
    setError(failures_heading(got.failures.length, got.memes.length));
    return null;
  };
  const onPaste = (e: ClipboardEvent<HTMLElement>) => {
    if (busy) return;
    const data = read_data_transfer(e.clipboardData);
    const field = e.target instanceof HTMLInputElement;
    if (field && !data.files.length) {
      // A link pasted into the empty link field is saved at once; other text is just typed.
      const url = link.trim() === '' ? extract_drop_link(data) : null;
      if (!url) return;
      e.preventDefault();
      setLink(url);
      attempt(() => bridge.ingestUrl(url, binderId));
      return;
    }
    e.preventDefault();
    attempt(() => paste_ingest(bridge, data, binderId));
  };
  return (
    <Dialog title="Add memes" onClose={onClose}>
      <div className="add-body" onPaste={onPaste}>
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
      {error && (
        <div className="error-line" role="alert">
          <p>{error}</p>
          {failures.length > 0 && <ul className="add-failures">{failures.map((f, i) => <li key={i}><b>{f.name}</b> — {f.reason}</li>)}</ul>}
        </div>
      )}
      <div className="callout">
        <b>Quicker ways in:</b> drop files or links anywhere on this window, press <kbd>{modLabel}</kbd> <kbd>V</kbd> here, or copy a meme anywhere and press the <i>save clipboard</i> shortcut from any app.
      </div>
      <button type="button" className="small link" onClick={() => { onClose(); bridge.openMain('import').catch((e) => error_toast(error_text(e))); }}>Coming from Zephora? Import your stickers…</button>
      </div>
    </Dialog>
  );
}
