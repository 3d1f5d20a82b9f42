// The invite code and the members of a shared binder.
import { useState } from 'react';
import { useBridge } from '../bridge/bridge_context';
import { error_text } from '../bridge/transport';
import type { Binder } from '../bridge/types';
import { ask } from '../components/ask';
import { Dialog } from '../components/Dialog';
import { Avatar } from '../components/small';
import { error_toast, toast } from '../components/toast_bus';
import { binder_members } from '../lib/safe_remote';
import { invite_text, member_line } from './invite';

const MAKER_WEB = 'quipstack.app';

export function ShareDialog({ binder: b, sync, me, onClose }: { binder: Binder; sync: import('../sync/sync_client').SyncClient; me: string | null; onClose: () => void }) {
  const bridge = useBridge();
  const [busy, setBusy] = useState(false);
  const owner = me !== null && b.ownerId === me;
  const members = binder_members(b);
  const act = async (question: string, f: () => Promise<void>, done: string, close = false) => {
    if (!(await ask(question))) return;
    setBusy(true);
    try {
      await f();
      if (close) onClose();
      toast(done);
    } catch (e) {
      error_toast(error_text(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog title={`${b.emoji || '📒'} ${b.name}`} onClose={onClose}>
      <div className="muted">Invite code</div>
      <div className="code-display">{b.inviteCode ?? ''}</div>
      <div className="row">
        <button type="button" onClick={() => bridge.copyText(invite_text(b)).then(() => toast('Invite copied — paste it to whoever you’re inviting'), (e) => error_toast(error_text(e)))}>Copy invite</button>
        {owner && <button type="button" disabled={busy} onClick={() => act('Make a new code? The old one stops working.', () => sync.resetInvite(b), 'New invite code')}>New code</button>}
      </div>
      <p className="hint">Anyone with the code can join. They need Quipstack ({MAKER_WEB}), and no account — their copy of the app is their identity.</p>
      <h3>{members.length} in this binder</h3>
      <ul className="members">
        {members.map((m) => (
          <li key={m.id}>
            <Avatar id={m.id} name={m.name} size={28} />
            <div>
              <b>{m.name}</b>{m.id === me ? ' (you)' : ''}
              <div className="muted">{member_line(m.role, m.memes)}</div>
            </div>
            {owner && m.id !== me && (
              <button type="button" disabled={busy} onClick={() => act(`Remove ${m.name}? Their memes leave with them.`, () => sync.removeMember(b, m.id), `${m.name} removed`)}>Remove</button>
            )}
          </li>
        ))}
      </ul>
      <div className="callout">
        {owner ? 'You own this binder: you can remove anyone’s memes from it, rename it and decide who’s in.' : 'Add anything you like and use everything here. Memes you add are yours to edit; anyone can tag.'}
      </div>
      {owner
        ? <button type="button" className="danger" disabled={busy} onClick={() => act(`Delete “${b.name}” for everyone? Your own memes stay in your library.`, () => sync.destroy(b), 'Binder deleted', true)}>Delete binder</button>
        : <button type="button" className="danger" disabled={busy} onClick={() => act(`Leave “${b.name}”? Memes you added leave with you.`, () => sync.leave(b), 'You left the binder', true)}>Leave binder</button>}
    </Dialog>
  );
}
