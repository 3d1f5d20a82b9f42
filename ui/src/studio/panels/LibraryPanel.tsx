// The library panel: the user's memes, searched, to click into the page or drag onto it (or,
// while picking, to replace a layer's picture).
import { useEffect, useMemo, useRef, useState } from 'react';
import { useBridge } from '../../bridge/bridge_context';
import type { Meme } from '../../bridge/types';
import { rank_memes } from '../../search/ranking';

export function LibraryPanel({ memes, picking, onPick }: { memes: Meme[]; picking: boolean; onPick: (m: Meme) => void }) {
  const bridge = useBridge();
  const [q, setQ] = useState('');
  const field = useRef<HTMLInputElement>(null);
  const shown = useMemo(() => rank_memes(memes, q, null).slice(0, 120), [memes, q]);
  useEffect(() => { if (picking) field.current?.focus(); }, [picking]);
  return (
    <div className="studio-panel studio-library">
      <h3>{picking ? 'Pick a picture' : 'Your binder'}</h3>
      <input ref={field} type="search" placeholder="Search memes" aria-label="Search memes" value={q} onChange={(e) => setQ(e.target.value)} />
      {!shown.length && <p className="hint">{memes.length ? 'Nothing matches.' : 'Your binder is empty — add some memes first.'}</p>}
      <div className="studio-library-grid">
        {shown.map((m) => (
          <button key={m.id} type="button" className="studio-library-item" data-meme={m.id} draggable
            title={`${m.title || m.slug || 'Untitled'} — click to add, or drag onto the page`}
            onDragStart={(e) => { e.dataTransfer.setData('application/x-quipstack', m.id); e.dataTransfer.effectAllowed = 'copy'; }}
            onClick={() => onPick(m)}>
            <img src={bridge.thumbUrl(m)} alt="" loading="lazy" draggable={false} />
            {m.kind === 'gif' && <span className="badge">GIF</span>}
            {m.kind === 'video' && <span className="badge">▶</span>}
            {m.kind === 'sticker' && <span className="badge">★</span>}
          </button>
        ))}
      </div>
    </div>
  );
}
