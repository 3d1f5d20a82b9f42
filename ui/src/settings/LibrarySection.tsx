// "Your library": back up into one ZIP, switch to a backup, move the library folder, go back to
// the default folder. The core reads the library's place only at start-up, so every change of
// place ends with a restart of the whole process.
import { useEffect, useRef, useState } from 'react';
import { useBridge } from '../bridge/bridge_context';
import { error_text } from '../bridge/transport';
import { ask } from '../components/ask';
import { Icon } from '../components/Icon';
import { error_toast, toast } from '../components/toast_bus';
import { backup_name, progress_fraction, progress_text, type TaskProgress } from './library_tools';

const BACKUP_FILTER = [{ name: 'Backup', extensions: ['zip'] }];
const FAILED = Symbol('failed');

interface LibraryInfo { path: string; isDefault: boolean }

export function LibrarySection() {
  const bridge = useBridge();
  const [info, setInfo] = useState<LibraryInfo | null>(null);
  const [task, setTask] = useState<TaskProgress | null>(null);
  // One of the four runs at a time, from the click to its end: its chooser, its question and its
  // task. A second click meanwhile (before a question is up, or on another button) does nothing.
  const [flowing, setFlowing] = useState(false);
  const flow = useRef(false);
  const one = (job: () => Promise<void>) => async () => {
    if (flow.current) return;
    flow.current = true;
    setFlowing(true);
    try {
      await job();
    } finally {
      flow.current = false;
      setFlowing(false);
    }
  };
  useEffect(() => {
    // Unanswered, the section shows "…" for the path and no "Default"; its buttons still work.
    bridge.call('library_info').then((v) => {
      const o = v as Record<string, unknown>;
      if (o && typeof o.path === 'string') setInfo({ path: o.path, isDefault: o.isDefault === true });
    }, () => {});
  }, [bridge]);

  const run = async <T,>(label: string, name: string, args: Record<string, unknown>): Promise<T | typeof FAILED> => {
    setTask({ label, done: 0, total: 0 });
    const off = bridge.listen('library-progress', (p) => {
      const o = (p ?? {}) as Record<string, unknown>;
      const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
      setTask((t) => (t ? { ...t, done: n(o.done), total: n(o.total) } : t));
    });
    try {
      return (await bridge.call(name, args)) as T;
    } catch (e) {
      error_toast(error_text(e));
      return FAILED;
    } finally {
      off();
      setTask(null);
    }
  };

  const restart = () => bridge.restartApp().catch((e) => error_toast(error_text(e)));

  // A chooser that fails is not one the user cancelled: say why, then do nothing, as for a cancel.
  const choose = <T,>(chooser: Promise<T>, none: T) => chooser.catch((e) => { error_toast(error_text(e)); return none; });

  const backUp = async () => {
    const dest = await choose(bridge.saveFileDialog(backup_name(new Date()), BACKUP_FILTER), null);
    if (!dest) return;
    if ((await run('Backing up…', 'library_backup', { dest })) !== FAILED) toast('Backed up — everything’s in that one file');
  };

  const restore = async () => {
    const files = await choose(bridge.openFileDialog({ filters: BACKUP_FILTER }), [] as string[]);
    if (files.length !== 1) return;
    const path = files[0];
    let summary: { createdAt: number; memes: number };
    try {
      summary = (await bridge.call('library_inspect', { path })) as { createdAt: number; memes: number };
    } catch (e) {
      error_toast(error_text(e));
      return;
    }
    const when = new Date(summary.createdAt).toLocaleString();
    if (!(await ask(`Switch to this backup from ${when} (${summary.memes} memes)?\n\nYour current library is kept as it is — you can switch back from here later. Quipstack restarts to finish.`))) return;
    const r = await run<unknown>('Restoring…', 'library_restore', { path });
    if (typeof r === 'string') await restart();
  };

  const move = async () => {
    const to = await choose(bridge.openFolderDialog('Where should your library live?'), null);
    if (!to) return;
    if (!(await ask(`Move your library to\n${to}?\n\nIt’s copied there and Quipstack restarts using it; the old copy stays where it is until you delete it.\n\nIn a OneDrive or Dropbox folder, use Quipstack on one computer at a time.`))) return;
    const r = await run<unknown>('Copying your library…', 'library_move', { to });
    if (r === FAILED) return;
    if (r === true) toast('That folder already has a Quipstack library — switching to it');
    await restart();
  };

  const reset = async () => {
    if (!(await ask('Go back to the library in Quipstack’s own folder? The one here stays where it is. Quipstack restarts.'))) return;
    // Run as the other tasks are, so every button waits while it does.
    if ((await run('Switching to Quipstack’s own folder…', 'library_reset', {})) === FAILED) return;
    await restart();
  };

  const busy = task !== null || flowing;
  return (
    <section className="settings-section library-section">
      <h3>Your library</h3>
      <div className="setting-row">
        <div className="setting-text">
          <div className="setting-title">Back up</div>
          <div className="hint">Every meme, tag, binder and template in one .zip — keep it anywhere, restore it here or on another computer.</div>
        </div>
        <div className="setting-buttons">
          <button type="button" disabled={busy} onClick={one(backUp)}><Icon name="download" /> Back up…</button>
          <button type="button" disabled={busy} onClick={one(restore)}>Restore…</button>
        </div>
      </div>
      <div className="setting-row">
        <div className="setting-text">
          <div className="setting-title">Where it lives</div>
          <div className="mono library-path" title={info?.path}>{info ? info.path : '…'}</div>
          <div className="hint">Put it in a OneDrive or Dropbox folder to keep it backed up as you go.</div>
        </div>
        <div className="setting-buttons">
          <button type="button" disabled={busy} onClick={one(move)}><Icon name="folder" /> Move…</button>
          {info && !info.isDefault && <button type="button" disabled={busy} title="Use the library in Quipstack’s own folder again" onClick={one(reset)}>Default</button>}
        </div>
      </div>
      {task && (
        <div className="setting-progress">
          <div className="bar"><div style={{ width: `${progress_fraction(task) * 100}%` }} /></div>
          <div className="hint">{progress_text(task)}</div>
        </div>
      )}
    </section>
  );
}
