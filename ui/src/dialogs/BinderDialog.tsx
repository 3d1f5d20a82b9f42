// Making, editing or sharing a binder. Private binders go straight to the core; shared ones
// through the sync client.
import { useState } from 'react';
import { useBridge } from '../bridge/bridge_context';
import { error_text } from '../bridge/transport';
import type { Binder } from '../bridge/types';
import { Dialog } from '../components/Dialog';
import { TwoWay } from '../components/small';
import type { SyncClient } from '../sync/sync_client';
import { new_uuid } from '../lib/uuid';
import { binder_dialog_title, binder_main_label } from './binder_labels';

const EMOJI_CHOICES = ['📒', '😂', '🔥', '💼', '🏠', '🎮', '🐸', '🐶', '🍕', '🎉', '💀', '🫠', '👀', '❤️', '⚽', '🎬'];

export function BinderDialog({ binder, sync, startShared, onClose, onCreated }: {
  binder?: Binder; sync: SyncClient; startShared?: boolean; onClose: () => void; onCreated: (id: string) => void;
}) {
  const bridge = useBridge();
  const [name, setName] = useState(binder?.name ?? '');
  const [emoji, setEmoji] = useState(binder?.emoji || (startShared ? '😂' : '📒'));
  const [shared, setShared] = useState(binder?.shared ?? !!startShared);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const save = async () => {
    const n = name.trim();
    if (!n || busy) return;
    setBusy(true);
    setError(null);
    try {
      if (binder?.shared) {
        await sync.update(binder, n, emoji);
      } else if (shared) {
        onCreated(await sync.share(n, emoji, binder?.id ?? null));
      } else {
        const id = binder?.id ?? new_uuid();
        await bridge.upsertBinder({ id, name: n, emoji, shared: false });
        onCreated(id);
      }
      onClose();
    } catch (e) {
      setError(error_text(e));
      setBusy(false);
    }
  };
  return (
    <Dialog title={binder_dialog_title(!!binder, shared)} onClose={onClose}
      footer={<>
        <button type="button" onClick={onClose}>Cancel</button>
        <button type="button" className="primary" disabled={busy || name.trim() === ''} onClick={save}>{binder_main_label(binder, shared)}</button>
      </>}>
      <label htmlFor="binder-name">Name</label>
      <input id="binder-name" autoFocus value={name} onChange={(e) => setName(e.target.value)} onKeyDown={(e) => { if (e.key === 'Enter') save(); }}
        placeholder={shared ? 'Office reactions, The group chat, Me & Sam…' : 'Reactions, Cats, Work…'} />
      <div className="emoji-row">
        {EMOJI_CHOICES.map((e) => <button key={e} type="button" aria-pressed={emoji === e} className={emoji === e ? 'on' : ''} onClick={() => setEmoji(e)}>{e}</button>)}
      </div>
      {!binder?.shared && (
        <TwoWay value={shared ? 'shared' : 'me'} options={[['me', 'Just me'], ['shared', 'Shared']]} onChange={(v) => setShared(v === 'shared')} />
      )}
      {shared && !binder?.shared && (
        <p className="hint">A shared binder lives on every member’s computer and stays in step: anyone can add memes and use any of them; you decide who’s in. You’ll get an invite code to send.{binder ? ' Everything already in this binder will be shared.' : ''}</p>
      )}
      {error && <p className="error-line" role="alert">{error}</p>}
    </Dialog>
  );
}
