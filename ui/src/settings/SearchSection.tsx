// "Search": turning picture search on (the one-time model download) and how far the seeing
// thread has looked through the library. Progress of a download shows whenever the section is
// open, so a dialog reopened in the middle of one shows it too.
import { useCallback, useEffect, useState } from 'react';
import { useBridge } from '../bridge/bridge_context';
import { error_text } from '../bridge/transport';
import { error_toast, toast } from '../components/toast_bus';
import { read_models_folder, read_unavailable, unavailable_text, type UnavailableFile } from '../lib/model_files';
import { whole_mb } from '../lib/text';

interface Status { ready: boolean; missingBytes: number; seen: number; total: number; unavailable: UnavailableFile[]; folder: string }
interface Progress { received: number; total: number }

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : 0);
const mb = (bytes: number) => `${whole_mb(bytes)} MB`;

function read_status(v: unknown): Status | null {
  if (!v || typeof v !== 'object') return null;
  const o = v as Record<string, unknown>;
  return { ready: o.ready === true, missingBytes: num(o.missingBytes), seen: num(o.seen), total: num(o.total), unavailable: read_unavailable(o), folder: read_models_folder(o) };
}

export function SearchSection() {
  const bridge = useBridge();
  const [status, setStatus] = useState<Status | null>(null);
  const [progress, setProgress] = useState<Progress | null>(null);
  const ask = useCallback(() => bridge.searchStatus().then((v) => setStatus(read_status(v)), () => {}), [bridge]);
  useEffect(() => {
    ask();
    const offs = [
      bridge.listen('search-seen', (p) => {
        const o = (p ?? {}) as Record<string, unknown>;
        setStatus((s) => (s ? { ...s, seen: num(o.seen), total: num(o.total) } : s));
      }),
      bridge.listen('search-download', (p) => {
        const o = (p ?? {}) as Record<string, unknown>;
        const received = num(o.received);
        const total = num(o.total);
        setProgress(total > 0 && received >= total ? null : { received, total });
        if (total > 0 && received >= total) ask();
      }),
    ];
    return () => offs.forEach((o) => o());
  }, [bridge, ask]);

  if (!status) return null;
  const turnOn = async () => {
    setProgress({ received: 0, total: status.missingBytes });
    try {
      await bridge.searchDownload();
      await ask();
      toast('Picture search is on — Quipstack is looking through your memes now');
    } catch (e) {
      error_toast(error_text(e));
    } finally {
      setProgress(null);
    }
  };
  return (
    <section className="settings-section search-section">
      <h3>Search</h3>
      <div className="setting-row">
        <div className="setting-text">
          <div className="setting-title">Find memes by what’s in them</div>
          <div className="hint">Search for “frog” and get frogs, named or not — and the words on every meme, read off the picture. It all happens on this computer; nothing is sent anywhere.</div>
        </div>
        {!status.ready && !progress && !status.unavailable.length && <button type="button" className="primary" onClick={turnOn}>Turn on · {mb(status.missingBytes)}</button>}
      </div>
      {!status.ready && status.unavailable.length > 0 && <p className="hint models-unavailable">{unavailable_text(status.unavailable, status.folder)}</p>}
      {progress && (
        <div className="setting-progress">
          <progress max={Math.max(1, progress.total)} value={progress.received} />
          <div className="hint">Downloading {mb(progress.received)} of {mb(progress.total)} — once, then it works offline.</div>
        </div>
      )}
      {status.ready && !progress && (status.seen < status.total ? (
        <div className="setting-progress">
          <progress max={Math.max(1, status.total)} value={status.seen} />
          <div className="hint">Looked at {status.seen} of {status.total} memes — search gets better as it goes.</div>
        </div>
      ) : <div className="hint">On. All {status.total} memes looked at; new ones are looked at as they arrive.</div>)}
      <div className="credits">CLIP (OpenAI, MIT) for pictures · PaddleOCR (Apache-2.0) for words · ONNX Runtime (MIT)</div>
    </section>
  );
}
