// "Coming from Jestfolio": shown only when the earlier application's library is on this computer.
import { useCallback, useEffect, useState } from 'react';
import { useBridge } from '../bridge/bridge_context';
import { error_text } from '../bridge/transport';
import { error_toast, toast } from '../components/toast_bus';
import { jestfolio_toast, read_counts, read_jestfolio_status, type JestfolioStatus } from './jestfolio';

export function JestfolioSection() {
  const bridge = useBridge();
  const [status, setStatus] = useState<JestfolioStatus | null>(null);
  const [running, setRunning] = useState(false);
  const ask = useCallback(() => {
    bridge.jestfolioLibrary().then((v) => setStatus(read_jestfolio_status(v)), () => setStatus(null));
  }, [bridge]);
  useEffect(ask, [ask]);
  if (!status?.found) return null;
  const run = async () => {
    setRunning(true);
    try {
      toast(jestfolio_toast(read_counts(await bridge.importJestfolio())));
      ask();
    } catch (e) {
      error_toast(error_text(e));
    } finally {
      setRunning(false);
    }
  };
  return (
    <section className="settings-section">
      <h3>Coming from Jestfolio</h3>
      <div className="setting-row">
        <div className="setting-text">
          <div className="setting-title">Bring your Jestfolio library</div>
          <div className="hint">Memes, tags, favourites, binders and Studio projects. Anything you saved in both apps stays one meme. Jestfolio itself isn't changed — once you're happy, uninstall it so only Quipstack answers when you type the trigger.</div>
          {status.importedAt !== null && <div className="hint">Imported {new Date(status.importedAt).toLocaleString()}. Run it again to pick up anything newer.</div>}
        </div>
        <button type="button" disabled={running} onClick={run}>{running ? 'Importing…' : status.importedAt !== null ? 'Import again' : 'Import'}</button>
      </div>
    </section>
  );
}
