// The layers list, top layer first: select, show or hide, lock, rename in place, and drag a
// row onto another to move it there. Its buttons run the editor's actions.
import { useState } from 'react';
import { update_layer } from '../doc/layers';
import { drop_row, rename_layer, row_label } from '../doc/panel_ops';
import type { LayerId, StudioLayer } from '../doc/types';
import type { Action } from '../actions';
import type { PanelContext } from './context';

const ICONS: Record<StudioLayer['kind'], string> = { image: '🖼', text: 'T', shape: '■', paint: '✎' };

export function LayersPanel({ c, actions, labelOf, enabled, run }: { c: PanelContext; actions: Action[]; labelOf: (a: Action) => string; enabled: (a: Action) => boolean; run: (a: Action) => void }) {
  const [renaming, setRenaming] = useState<LayerId | null>(null);
  const [dragging, setDragging] = useState<LayerId | null>(null);
  const rows = [...c.doc.layers].reverse();
  const toggle = (id: LayerId, key: 'visible' | 'locked') => c.history.change((d) => update_layer(d, id, (l) => ({ ...l, [key]: !l[key] })));
  return (
    <div className="studio-panel studio-layers">
      <h3>Layers</h3>
      <div className="studio-layer-buttons">
        {actions.map((a) => <button key={a.id} type="button" data-action={a.id} disabled={!enabled(a)} onClick={() => run(a)}>{labelOf(a)}</button>)}
      </div>
      {!rows.length && <p className="hint">No layers yet — add a picture from the library, or some text.</p>}
      <ul>
        {rows.map((l) => (
          <li key={l.id} className={l.id === c.selected ? 'studio-layer-row selected' : 'studio-layer-row'} draggable={renaming !== l.id}
            onClick={() => c.select(l.id)}
            onDragStart={(e) => { setDragging(l.id); e.dataTransfer.setData('application/x-quipstack-layer', l.id); e.dataTransfer.effectAllowed = 'move'; }}
            onDragOver={(e) => { if (dragging) e.preventDefault(); }}
            onDrop={(e) => { e.preventDefault(); if (dragging) c.history.change((d) => drop_row(d, dragging, l.id)); setDragging(null); }}
            onDragEnd={() => setDragging(null)}>
            <button type="button" className="icon" title={l.visible ? 'Hide' : 'Show'} onClick={(e) => { e.stopPropagation(); toggle(l.id, 'visible'); }}>{l.visible ? '👁' : '–'}</button>
            <span className="kind">{ICONS[l.kind]}</span>
            {renaming === l.id ? (
              <input autoFocus defaultValue={l.name} aria-label="Layer name"
                onBlur={(e) => { c.history.change((d) => rename_layer(d, l.id, e.target.value)); setRenaming(null); }}
                onKeyDown={(e) => { if (e.key === 'Enter') (e.target as HTMLInputElement).blur(); if (e.key === 'Escape') setRenaming(null); }} />
            ) : (
              <span className="name" onDoubleClick={() => setRenaming(l.id)}>{row_label(l)}</span>
            )}
            {l.kind === 'text' && l.slot && <span className="badge" title="A place for words when saved as a template">words</span>}
            <button type="button" className="icon" title={l.locked ? 'Unlock' : 'Lock'} onClick={(e) => { e.stopPropagation(); toggle(l.id, 'locked'); }}>{l.locked ? '🔒' : '🔓'}</button>
          </li>
        ))}
      </ul>
    </div>
  );
}
