// "Import from Zephora": e-mail, code, choices, the run, and what came across. Every failed
// step shows its error under the form and stays on its step with what was typed. Closing the
// dialog during a run stops it after the current sticker and signs out of the service.
import '../styles/settings.css';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useBridge } from '../bridge/bridge_context';
import { error_text } from '../bridge/transport';
import { Dialog } from '../components/Dialog';
import { TwoWay } from '../components/small';
import { toast } from '../components/toast_bus';
import { new_uuid } from '../lib/uuid';
import type { SyncClient } from '../sync/sync_client';
import { import_stickers, type ImportCounts } from './sticker_import';
import type { Collection } from './sticker_records';
import { DEFAULT_ZEPHORA_SERVER, ZephoraClient, type ZephoraLibrary } from './zephora_client';

type Step = 'email' | 'code' | 'choose' | 'importing' | 'done';
interface Choice { take: boolean; shared: boolean }

const stickers_word = (n: number) => `${n} sticker${n === 1 ? '' : 's'}`;

export function ZephoraImportDialog({ sync, onClose, onBinder }: { sync: SyncClient; onClose: () => void; onBinder: (id: string) => void }) {
  const bridge = useBridge();
  const client = useMemo(() => new ZephoraClient(bridge), [bridge]);
  const [step, setStep] = useState<Step>('email');
  const [email, setEmail] = useState('');
  const [server, setServer] = useState(DEFAULT_ZEPHORA_SERVER);
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [err, setErr] = useState<string | null>(null);
  const [lib, setLib] = useState<ZephoraLibrary | null>(null);
  const [choices, setChoices] = useState<Record<string, Choice>>({});
  const [loose, setLoose] = useState(true);
  const [progress, setProgress] = useState({ done: 0, total: 0 });
  const [result, setResult] = useState<ImportCounts | null>(null);
  const stopped = useRef(false);
  const running = useRef(false);
  // Binders made for collections, kept across retries so that a second try reuses them.
  const made = useRef(new Map<string, string>());
  const firstBinder = useRef<string | null>(null);
  const emailField = useRef<HTMLInputElement>(null);
  useEffect(() => emailField.current?.focus(), []);

  const close = () => {
    if (running.current) {
      stopped.current = true;
      // The sign-in lives only in the core's memory: a sign-out that fails leaves nothing
      // stored, and it ends with the program.
      client.forget().catch(() => {});
    }
    onClose();
  };

  const attempt = async (f: () => Promise<void>) => {
    setBusy(true);
    setErr(null);
    try {
      await f();
    } catch (e) {
      setErr(error_text(e));
    } finally {
      setBusy(false);
    }
  };

  const sendCode = () => attempt(async () => {
    await client.requestCode(server.trim(), email.trim());
    setStep('code');
  });

  const signIn = () => attempt(async () => {
    await client.verify(server.trim(), email.trim(), code);
    const l = await client.library();
    const c: Record<string, Choice> = {};
    for (const col of l.collections) c[col.id] = { take: true, shared: col.kind === 'shared' };
    setChoices(c);
    setLib(l);
    setStep('choose');
  });

  const taken = (l: ZephoraLibrary) => l.collections.filter((c) => choices[c.id]?.take);
  const looseCount = lib ? lib.stickers.filter((s) => !s.collectionId || !lib.collections.some((c) => c.id === s.collectionId)).length : 0;

  const makeBinder = async (col: Collection, shared: boolean): Promise<string> => {
    const emoji = col.kind === 'shared' ? '😂' : '📒';
    if (shared) return sync.share(col.name, emoji, null);
    const id = new_uuid();
    await bridge.upsertBinder({ id, name: col.name, emoji, shared: false });
    return id;
  };

  const run = async () => {
    if (!lib) return;
    setErr(null);
    setStep('importing');
    running.current = true;
    try {
      for (const col of taken(lib)) {
        if (made.current.has(col.id)) continue;
        const id = await makeBinder(col, choices[col.id].shared);
        made.current.set(col.id, id);
        if (!firstBinder.current) firstBinder.current = id;
      }
    } catch (e) {
      running.current = false;
      setErr(error_text(e));
      setStep('choose');
      return;
    }
    const takenIds = new Set(taken(lib).map((c) => c.id));
    const known = new Set(lib.collections.map((c) => c.id));
    const chosen = lib.stickers.filter((s) => (s.collectionId && known.has(s.collectionId) ? takenIds.has(s.collectionId) : loose));
    const binderFor = new Map([...made.current].filter(([k]) => takenIds.has(k)));
    const counts = await import_stickers(bridge, client, {
      stickers: chosen, folders: lib.folders, binderFor,
      onProgress: (done, total) => setProgress({ done, total }), stopped: () => stopped.current,
    });
    running.current = false;
    client.forget().catch(() => {}); // as in close(): nothing of the sign-in is stored
    sync.kick();
    if (stopped.current) return;
    setResult(counts);
    setStep('done');
    if (firstBinder.current) onBinder(firstBinder.current);
  };

  const anyShared = lib ? taken(lib).some((c) => choices[c.id].shared) : false;
  return (
    <Dialog title="Import from Zephora" size="medium" onClose={close}>
      {step === 'email' && (
        <form className="import-step" onSubmit={(e) => { e.preventDefault(); if (email.includes('@') && !busy) sendCode(); }}>
          <p className="hint">Bring your stickers, templates and collections across — including your team’s shared ones. Zephora emails you a code; nothing else is needed.</p>
          <label className="field">
            <span>Your Zephora email</span>
            <input ref={emailField} type="email" value={email} placeholder="you@example.com" onChange={(e) => setEmail(e.target.value)} />
          </label>
          <details>
            <summary>Different Zephora server</summary>
            <input className="mono" aria-label="Zephora server" value={server} onChange={(e) => setServer(e.target.value)} />
          </details>
          <button type="submit" className="primary" disabled={!email.includes('@') || busy}>{busy ? 'Sending…' : 'Email me a code'}</button>
        </form>
      )}
      {step === 'code' && (
        <form className="import-step" onSubmit={(e) => { e.preventDefault(); if (code.length === 6 && !busy) signIn(); }}>
          <p>We asked Zephora to email a six-digit code to <b>{email.trim()}</b>.</p>
          <input className="code-field" inputMode="numeric" autoFocus aria-label="Code" placeholder="123456" value={code}
            onChange={(e) => setCode(e.target.value.replace(/\D/g, '').slice(0, 6))} />
          <button type="submit" className="primary" disabled={code.length !== 6 || busy}>{busy ? 'Checking…' : 'Sign in'}</button>
        </form>
      )}
      {step === 'choose' && lib && (
        <div className="import-choices">
          <p>{lib.stickers.length} stickers and templates found. Each collection becomes a binder; folders become tags.</p>
          {lib.collections.map((c) => (
            <div key={c.id} className="import-choice">
              <input type="checkbox" aria-label={c.name} checked={choices[c.id]?.take ?? false}
                onChange={(e) => setChoices((x) => ({ ...x, [c.id]: { ...x[c.id], take: e.target.checked } }))} />
              <div className="grow">
                <div>{c.name}</div>
                <div className="hint">{stickers_word(c.count)} · {c.kind === 'shared' ? 'shared collection' : 'private collection'}</div>
              </div>
              <TwoWay value={choices[c.id]?.shared ? 'shared' : 'me'} options={[['me', 'Just me'], ['shared', 'Shared binder']]}
                onChange={(v) => setChoices((x) => ({ ...x, [c.id]: { ...x[c.id], shared: v === 'shared' } }))} />
            </div>
          ))}
          {looseCount > 0 && (
            <label className="import-choice">
              <input type="checkbox" checked={loose} onChange={(e) => setLoose(e.target.checked)} />
              <div className="grow"><div>Not in a collection</div><div className="hint">{stickers_word(looseCount)}</div></div>
            </label>
          )}
          {anyShared && <p className="hint">A shared binder gets an invite code like a Zephora shared collection did — send it to the team and their Quipstack fills in.</p>}
          <button type="button" className="primary" onClick={run}>Import</button>
        </div>
      )}
      {step === 'importing' && (
        <div className="setting-progress">
          <div>Importing {progress.done} of {progress.total}…</div>
          <progress max={Math.max(1, progress.total)} value={progress.done} />
        </div>
      )}
      {step === 'done' && result && (
        <div className="import-step">
          <p><b>{result.imported}</b> imported{result.failed.length ? `, ${result.failed.length} couldn’t be` : ''}.</p>
          {result.failed.length > 0 && <div className="failures">{result.failed.slice(0, 8).join('\n')}</div>}
          <button type="button" className="primary" onClick={() => { toast('Zephora import finished'); onClose(); }}>Done</button>
        </div>
      )}
      {err && <div className="error-line">{err}</div>}
    </Dialog>
  );
}
