// The editor's top bar: back, the name, the save status and chips, undo and redo, playback,
// Copy, Drag and the save button with its menu.
import { useState } from 'react';
import type { Binder } from '../../bridge/types';
import type { Busy } from './session';
import { places_label } from './session';

export interface BarProps {
  name: string;
  onName: (n: string) => void;
  onBack: () => void;
  busy: Busy;
  progress: number;
  inLibrary: boolean;
  unsaved: boolean;
  memeTitle: string;
  others: string | null;
  slots: number;
  mod: string;
  canUndo: boolean;
  canRedo: boolean;
  onUndo: () => void;
  onRedo: () => void;
  duration: number;
  time: number;
  playing: boolean;
  onPlay: (p: boolean) => void;
  onSeek: (t: number) => void;
  onCopy: () => void;
  onDrag: () => void;
  saveLabel: string;
  binders: Binder[];
  onSave: (o: { copy?: boolean; binder?: string | null }) => void;
  onSaveFile: () => void;
}

export function Bar(p: BarProps) {
  const [menu, setMenu] = useState(false);
  const pct = Math.round(p.progress * 100);
  const status = p.busy === 'save' ? `Saving… ${pct}%` : p.inLibrary ? (p.unsaved ? 'Unsaved changes' : 'Saved') : 'Not in your binder yet';
  return (
    <div className="studio-bar">
      <button type="button" className="studio-back" title="Back to Studio" onClick={p.onBack}>Studio</button>
      <input className="studio-name" aria-label="Name" value={p.name} onChange={(e) => p.onName(e.target.value)} />
      <span className="studio-status" title={p.inLibrary ? `Saves to “${p.memeTitle || 'Untitled'}” in your binder` : undefined}>{status}</span>
      {p.others !== null && <span className="chip" title="It’s in a shared binder and isn’t yours to change">{`${p.others || 'Someone'}’s — saves as your copy`}</span>}
      {p.slots > 0 && <span className="chip" title="Saved, it’s a template: these are filled in each time it’s sent">{`Template · ${places_label(p.slots)}`}</span>}
      <span className="spacer" />
      <button type="button" title={`Undo (${p.mod} Z)`} disabled={!p.canUndo} onClick={p.onUndo}>↶</button>
      <button type="button" title={`Redo (${p.mod} Shift Z)`} disabled={!p.canRedo} onClick={p.onRedo}>↷</button>
      {p.duration > 0 && (
        <span className="studio-play">
          <button type="button" onClick={() => p.onPlay(!p.playing)}>{p.playing ? 'Pause' : 'Play'}</button>
          <input type="range" min={0} max={p.duration} value={p.time % p.duration} aria-label="Time" onChange={(e) => { p.onPlay(false); p.onSeek(Number(e.target.value)); }} />
          <span>{((p.time % p.duration) / 1000).toFixed(1)}s</span>
        </span>
      )}
      <button type="button" title={`Copy the finished meme (${p.mod} Shift C)`} onClick={p.onCopy}>{p.busy === 'copy' ? `${pct}%` : 'Copy'}</button>
      <button type="button" title="Hold and drag the finished meme into any app" onPointerDown={p.onDrag}>Drag</button>
      <span className="studio-save">
        <button type="button" className="primary" data-action="save" onClick={() => p.onSave({})}>{p.saveLabel}</button>
        <button type="button" className="primary" title="More ways to save" aria-expanded={menu} onClick={() => setMenu(!menu)}>▾</button>
        {menu && (
          <div className="studio-save-menu" role="menu" onClick={() => setMenu(false)}>
            {p.inLibrary && <button type="button" role="menuitem" onClick={() => p.onSave({ copy: true })}>Save as a copy</button>}
            {p.binders.map((b) => (
              <button key={b.id} type="button" role="menuitem" onClick={() => p.onSave({ copy: p.inLibrary, binder: b.id })}>
                {`${p.inLibrary ? 'Save a copy to' : 'Save to'} ${b.emoji || '📒'} ${b.name}`}
              </button>
            ))}
            <button type="button" role="menuitem" onClick={p.onSaveFile}>Save a file…</button>
          </div>
        )}
      </span>
    </div>
  );
}
