// The full-window viewer: one meme at a time, stepping (with wrap-around) through a list.
import { useEffect, useRef, useState } from 'react';
import { useBridge } from '../bridge/bridge_context';
import type { Meme } from '../bridge/types';
import { Icon } from '../components/Icon';
import { in_field, PRIORITY, push_key_layer } from '../components/key_layers';
import { too_large_to_show } from '../media/web_view_limits';
import { save_meme_file } from './meme_file';
import { step } from './viewer_step';

export function Viewer({ list, currentId, onChange, onClose, onCopy }: {
  list: Meme[]; currentId: string; onChange: (id: string) => void; onClose: () => void; onCopy: (m: Meme) => void;
}) {
  const bridge = useBridge();
  const m = list.find((x) => x.id === currentId) ?? list[0];
  const [actual, setActual] = useState(false);
  const [broken, setBroken] = useState<string | null>(null);  // the meme whose picture failed to load
  useEffect(() => setActual(false), [m?.id]);
  const live = useRef({ list, id: m?.id, onChange, onClose });
  live.current = { list, id: m?.id, onChange, onClose };
  useEffect(
    () =>
      push_key_layer(PRIORITY.viewer, (e) => {
        if (in_field(e)) return false;
        const { list: l, id, onChange: change, onClose: close } = live.current;
        if (!id) return false;
        if (e.key === 'Escape' || e.key === ' ') { close(); return true; }
        if (e.key === 'ArrowRight' || e.key === 'ArrowDown') { change(step(l, id, 1)); return true; }
        if (e.key === 'ArrowLeft' || e.key === 'ArrowUp') { change(step(l, id, -1)); return true; }
        return false;
      }),
    [],
  );
  if (!m) return null;
  const pos = list.findIndex((x) => x.id === m.id) + 1;
  const muted: string[] = [];
  if (m.title && m.slug) muted.push('/' + m.slug);
  if (m.width && m.height) muted.push(`${m.width} × ${m.height}`);
  if (list.length > 1) muted.push(`${pos} of ${list.length}`);
  const url = bridge.mediaUrl(m);
  // A picture the web view cannot decode: a notice in its place, with the ways to use it.
  const tooLarge = m.kind !== 'video' && (too_large_to_show(m) || broken === m.id);
  return (
    <div className="viewer" onMouseDown={(e) => { if (e.target === e.currentTarget) onClose(); }}>
      <div className="viewer-head">
        <div>
          <div className="viewer-title">{m.title || (m.slug ? '/' + m.slug : 'Untitled')}</div>
          <div className="muted">{muted.join(' · ')}</div>
        </div>
        <button type="button" title="Fill the window, or show its actual pixels (click the picture)" onClick={() => setActual(!actual)}>
          {actual ? 'Fit to window' : 'Actual size'}
        </button>
        <button type="button" onClick={() => onCopy(m)}><Icon name="copy" /> Copy</button>
        <button type="button" className="icon-button" aria-label="Close (Esc)" title="Close (Esc)" onClick={onClose}><Icon name="close" /></button>
      </div>
      <div className={`viewer-stage${actual ? ' actual' : ''}`} onMouseDown={(e) => { if (e.target === e.currentTarget) onClose(); }}>
        {m.kind === 'video'
          ? <video key={m.id} src={url} controls autoPlay loop playsInline />
          : tooLarge
            ? (
              <div className="viewer-too-large">
                <p>This picture is too large to show here.</p>
                <p className="muted">Copy it into another program, or save it as a file and open it there.</p>
                <div className="viewer-too-large-actions">
                  <button type="button" onClick={() => onCopy(m)}><Icon name="copy" /> Copy</button>
                  <button type="button" onClick={() => save_meme_file(bridge, m)}>Save as…</button>
                </div>
              </div>
            )
            : <img key={m.id} src={url} alt={m.title} draggable={false} onClick={() => setActual(!actual)} onError={() => setBroken(m.id)} />}
      </div>
      {list.length > 1 && (
        <>
          <button type="button" className="viewer-prev" aria-label="Previous (←)" title="Previous (←)" onClick={() => onChange(step(list, m.id, -1))}>‹</button>
          <button type="button" className="viewer-next" aria-label="Next (→)" title="Next (→)" onClick={() => onChange(step(list, m.id, 1))}>›</button>
        </>
      )}
    </div>
  );
}
