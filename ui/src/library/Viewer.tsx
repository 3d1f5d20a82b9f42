// The full-window viewer: one meme at a time, stepping (with wrap-around) through a list.
import { useEffect, useRef, useState } from 'react';
import { useBridge } from '../bridge/bridge_context';
import type { Meme } from '../bridge/types';
import { Icon } from '../components/Icon';
import { key_info, run_key } from '../lib/keys/actions';
import { in_field, PRIORITY, push_key_layer } from '../lib/keys/layers';
import { too_large_to_show } from '../media/web_view_limits';
import { save_meme_file } from './meme_file';
import { step, VIEWER_KEYS, type ViewerKeyContext } from './viewer_keys';

export function Viewer({ list, currentId, onChange, onClose, onCopy }: {
  list: Meme[]; currentId: string; onChange: (id: string) => void; onClose: () => void; onCopy: (m: Meme) => void;
}) {
  const bridge = useBridge();
  const m = list.find((x) => x.id === currentId) ?? list[0];
  const [actual, setActual] = useState(false);
  const [broken, setBroken] = useState<string | null>(null);  // the meme whose picture failed to load
  useEffect(() => setActual(false), [m?.id]);
  const live = useRef<ViewerKeyContext>({ list, id: m?.id, change: onChange, close: onClose });
  live.current = { list, id: m?.id, change: onChange, close: onClose };
  // This engine paints a scrolled list's overlay scrollbar above a fixed layer: the list behind
  // the viewer stops scrolling while the viewer is up (it keeps its place), so it has none.
  useEffect(() => {
    document.body.classList.add('viewer-open');
    return () => document.body.classList.remove('viewer-open');
  }, []);
  useEffect(() => push_key_layer(PRIORITY.viewer, (e) => run_key(VIEWER_KEYS, key_info(e, in_field(e)), live.current) !== null), []);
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
