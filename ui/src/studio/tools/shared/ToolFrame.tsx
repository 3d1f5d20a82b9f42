// Pieces every tool screen shares: the header with its "Studio" back button, the drop area of
// the start screen, the busy overlay, and the strip of library memes to start from.
import { useRef, useState, type ReactNode } from 'react';
import { useBridge } from '../../../bridge/bridge_context';
import type { Meme } from '../../../bridge/types';
import { MEME_DRAG_TYPE } from './source';

export function ToolHeader({ title, onBack, again }: { title: string; onBack: () => void; again?: { label: string; onClick: () => void } | null }) {
  return (
    <div className="tool-head">
      <button type="button" className="back" onClick={onBack}>‹ Studio</button>
      <h1>{title}</h1>
      <span className="spacer" />
      {again && <button type="button" onClick={again.onClick}>{again.label}</button>}
    </div>
  );
}

export function DropArea({ title, lines, multiple, busy, onFiles, onDropData }: {
  title: string; lines: string[]; multiple?: boolean; busy?: string | null;
  onFiles: (files: File[]) => void; onDropData: (dt: DataTransfer) => void;
}) {
  const input = useRef<HTMLInputElement>(null);
  const [over, setOver] = useState(false);
  return (
    <div className={`drop-area${over ? ' over' : ''}`} role="button" tabIndex={0}
      onClick={() => input.current?.click()}
      onKeyDown={(e) => { if (e.key === 'Enter' || e.key === ' ') input.current?.click(); }}
      onDragOver={(e) => { e.preventDefault(); e.stopPropagation(); setOver(true); }}
      onDragLeave={() => setOver(false)}
      onDrop={(e) => { e.preventDefault(); e.stopPropagation(); setOver(false); onDropData(e.dataTransfer); }}>
      <input ref={input} type="file" hidden multiple={multiple} accept="image/*,video/*"
        onChange={(e) => { const f = Array.from(e.target.files ?? []); e.target.value = ''; if (f.length) onFiles(f); }} />
      <h2>{busy ?? title}</h2>
      {lines.map((l) => <p key={l} className="muted">{l}</p>)}
    </div>
  );
}

export function Busy({ label, done, total, onStop }: { label: string; done?: number; total?: number; onStop?: () => void }) {
  return (
    <div className="busy-overlay">
      <p>{label}</p>
      {total !== undefined && total > 1 && (
        <>
          <progress value={done ?? 0} max={total} />
          <p className="muted">Frame {Math.min(total, (done ?? 0) + 1)} of {total}</p>
          {onStop && <button type="button" onClick={onStop}>Stop</button>}
        </>
      )}
    </div>
  );
}

export function MemeStrip({ title, memes, badge, onPick }: { title: string; memes: Meme[]; badge?: (m: Meme) => string | null; onPick: (m: Meme) => void }) {
  const bridge = useBridge();
  if (!memes.length) return null;
  return (
    <section className="meme-strip">
      <h3>{title}</h3>
      <div className="studio-cards">
        {memes.map((m) => (
          <button key={m.id} type="button" className="studio-card remix-card" title={m.title || m.slug || 'Untitled'} onClick={() => onPick(m)}
            draggable onDragStart={(e) => { e.dataTransfer.setData(MEME_DRAG_TYPE, m.id); e.dataTransfer.effectAllowed = 'copy'; }}>
            <span className="thumb">{m.kind === 'video' && !m.thumb ? <span className="icon">🎞️</span> : <img src={bridge.thumbUrl(m)} alt="" loading="lazy" draggable={false} />}{badge?.(m) && <span className="badge">{badge(m)}</span>}</span>
          </button>
        ))}
      </div>
    </section>
  );
}

export function Saved({ heading, children }: { heading: string; children: ReactNode }) {
  return <div className="saved"><h2>{heading}</h2>{children}</div>;
}

/** The trigger word, shown as a key. */
export function TriggerKey() {
  return <kbd>Quipstack</kbd>;
}
