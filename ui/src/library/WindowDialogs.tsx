// Which dialog the library window shows: one at a time, named by a `DialogState`, each wired
// to the window (the memes that arrived flash, a binder made or joined opens its view) and to
// the dialogs it leads to (settings to the import and the phone, a new shared binder to its
// invite).
import type { Dispatch, SetStateAction } from 'react';
import { useBridge } from '../bridge/bridge_context';
import type { Binder, Meme, SettingsMap } from '../bridge/types';
import { ErrorBoundary } from '../components/ErrorBoundary';
import { ComposeDialog } from '../compose/ComposeDialog';
import { AddDialog } from '../dialogs/AddDialog';
import { BinderDialog } from '../dialogs/BinderDialog';
import { JoinDialog } from '../dialogs/JoinDialog';
import { ShareDialog } from '../dialogs/ShareDialog';
import { ZephoraImportDialog } from '../imports/ZephoraImportDialog';
import type { View } from '../lib/views';
import { SettingsDialog } from '../settings/SettingsDialog';
import { MakeTemplates } from '../studio/lazy';
import { PhoneDialog } from '../sync/PhoneDialog';
import type { SyncClient } from '../sync/sync_client';
import type { UpdaterView } from '../updater/use_updater';

export type DialogState =
  | { kind: 'add' }
  | { kind: 'binder'; binder?: Binder; shared?: boolean }
  | { kind: 'share'; binder: Binder }
  | { kind: 'join'; code?: string }
  | { kind: 'settings' }
  | { kind: 'import'; fromSettings?: boolean }
  | { kind: 'compose'; meme: Meme }
  | { kind: 'phone' }
  | { kind: 'make-templates'; memes: Meme[] };

export function WindowDialogs({ dialog, setDialog, sync, memes, binders, currentBinder, me, mod, settings, setSetting, updater, platform, onArrived, onView }: {
  dialog: DialogState | null;
  setDialog: Dispatch<SetStateAction<DialogState | null>>;
  sync: SyncClient;
  memes: Meme[];
  binders: Binder[];
  currentBinder: Binder | null;
  me: string | null;
  mod: string;
  settings: SettingsMap;
  setSetting: (key: string, value: unknown) => Promise<void>;
  updater: UpdaterView;
  platform: string | undefined;
  onArrived: (ids: string[]) => void;
  onView: (v: View) => void;
}) {
  const bridge = useBridge();
  const close = () => setDialog(null);

  // A binder made to be shared opens its invite once the sync client has shared it.
  const binderCreated = (id: string, openedToShare: boolean, wasShared: boolean) => {
    onView({ kind: 'binder', id });
    if (openedToShare && !wasShared) {
      setTimeout(() => {
        // Opening the invite only saves a click: unanswered, the binder is still made and shared,
        // and its Share button opens the invite.
        bridge.listBinders().then((list) => {
          const b = list.find((x) => x.id === id);
          if (b?.shared) setDialog({ kind: 'share', binder: b });
        }, () => {});
      }, 200);
    }
  };

  return (
    <ErrorBoundary resetKey={dialog}>
      {dialog?.kind === 'add' && <AddDialog binderId={currentBinder?.id ?? null} modLabel={mod} onClose={close} onArrived={onArrived} onPhone={() => setDialog({ kind: 'phone' })} />}
      {dialog?.kind === 'binder' && (
        <BinderDialog binder={dialog.binder} sync={sync} startShared={dialog.shared} onClose={() => setDialog((d) => (d === dialog ? null : d))}
          onCreated={(id) => binderCreated(id, !!dialog.shared, !!dialog.binder?.shared)} />
      )}
      {dialog?.kind === 'share' && <ShareDialog binder={binders.find((b) => b.id === dialog.binder.id) ?? dialog.binder} sync={sync} me={me} onClose={close} />}
      {dialog?.kind === 'join' && <JoinDialog sync={sync} code={dialog.code} onClose={close} onJoined={(id) => onView({ kind: 'binder', id })} />}
      {dialog?.kind === 'settings' && (
        <SettingsDialog settings={settings} setSetting={setSetting} sync={sync} updater={updater} platform={platform}
          onClose={close} onImport={() => setDialog({ kind: 'import', fromSettings: true })} onPhone={() => setDialog({ kind: 'phone' })} />
      )}
      {/* Opened from Settings, closing it goes back there. */}
      {dialog?.kind === 'import' && <ZephoraImportDialog sync={sync} onClose={dialog.fromSettings ? () => setDialog({ kind: 'settings' }) : close} onBinder={(id) => onView({ kind: 'binder', id })} />}
      {dialog?.kind === 'phone' && <PhoneDialog sync={sync} onClose={close} />}
      {dialog?.kind === 'make-templates' && <MakeTemplates memes={dialog.memes} binders={binders} me={me} onClose={close} />}
      {dialog?.kind === 'compose' && <ComposeDialog meme={memes.find((m) => m.id === dialog.meme.id) ?? dialog.meme} mode="main" binderId={currentBinder?.id ?? null} onDone={close} />}
    </ErrorBoundary>
  );
}
