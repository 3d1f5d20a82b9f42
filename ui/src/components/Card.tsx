// One meme card, used by the grid and the picker. It is drawn again only when its own inputs
// change: the meme record, its marks, and handlers that stay the same between draws.
import { memo, useState, type MouseEvent } from 'react';
import { useBridge } from '../bridge/bridge_context';
import type { Meme } from '../bridge/types';
import { Icon } from './Icon';
import { Avatar, KindBadge } from './small';
import { has_template } from '../search/meme_text';
import { too_large_to_show } from '../media/web_view_limits';
import { caption } from './card_caption';

export interface CardHandlers {
  pick?: (m: Meme, e: MouseEvent) => void;
  select?: (m: Meme, e: MouseEvent) => void;
  open?: (m: Meme) => void;
  copy?: (m: Meme) => void;
  view?: (m: Meme) => void;
  favorite?: (m: Meme) => void;
  drag?: (m: Meme) => void;
}

export const Card = memo(function Card({ meme: m, selected, picked, compact, play, handlers, modLabel, width, flash }: {
  meme: Meme; selected: boolean; picked: boolean; compact?: boolean; play?: boolean; handlers: CardHandlers; modLabel: string; width?: number; flash?: boolean;
}) {
  const bridge = useBridge();
  const [hover, setHover] = useState(false);
  // A picture the web view cannot decode shows its kind's mark until it has a thumbnail.
  const [broken, setBroken] = useState<string | null>(null);
  const placeholder = m.thumb === null && (too_large_to_show(m) || broken === m.sha256);
  const live = hover || play;
  const stop = (e: MouseEvent) => e.stopPropagation();
  let media;
  if (live && m.kind === 'video') {
    media = <video src={bridge.mediaUrl(m)} poster={m.thumb ? bridge.thumbUrl(m) : undefined} muted loop playsInline autoPlay />;
  } else if (live && m.kind === 'gif') {
    media = <img src={bridge.mediaUrl(m)} alt="" draggable={false} decoding="async" />;
  } else if (m.kind === 'video' && !m.thumb) {
    media = <video src={bridge.mediaUrl(m) + '#t=0.1'} preload="metadata" muted playsInline />;
  } else if (placeholder) {
    media = <div className="card-placeholder" title="Too large to show here"><KindBadge kind={m.kind} /></div>;
  } else {
    media = <img src={bridge.thumbUrl(m)} alt="" loading="lazy" decoding="async" draggable={false}
      onError={() => { if (m.thumb === null) setBroken(m.sha256); }} />;
  }
  return (
    <div
      className={`card ${m.kind}${picked ? ' picked' : ''}${selected ? ' selected' : ''}${flash ? ' flash' : ''}`}
      data-id={m.id}
      aria-selected={selected}
      style={width ? { width } : undefined}
      draggable={!!handlers.drag}
      onDragStart={(e) => {
        e.preventDefault();
        handlers.drag?.(m);
      }}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      onClick={(e) => handlers.select?.(m, e)}
      onDoubleClick={() => handlers.open?.(m)}
    >
      <div className="card-media">{media}</div>
      {handlers.pick && (
        <button type="button" className="pick-box" title={picked ? 'Unselect' : `Select (${modLabel}+click)`}
          onClick={(e) => { stop(e); handlers.pick!(m, e); }}>
          {picked && <Icon name="check" size={14} />}
        </button>
      )}
      <div className="badges">
        {m.kind !== 'image' && <KindBadge kind={m.kind} />}
        {has_template(m) && <span className="template-badge" title="Template — add your own words"><Icon name="text" size={14} /></span>}
      </div>
      {!compact && (
        <div className="card-actions" onClick={stop} onDoubleClick={stop}>
          <button type="button" title={m.favorite ? 'Unfavourite' : 'Favourite'} className={m.favorite ? 'on' : ''} onClick={() => handlers.favorite?.(m)}>
            <Icon name="star" size={16} filled={m.favorite} />
          </button>
          <button type="button" title="Full size (Space)" onClick={() => handlers.view?.(m)}><Icon name="expand" size={16} /></button>
          <button type="button" title="Copy — paste it anywhere" onClick={() => handlers.copy?.(m)}><Icon name="copy" size={16} /></button>
        </div>
      )}
      <div className="caption">
        <span className={m.title ? 'title' : 'title untitled'}>{caption(m)}</span>
        {m.ownerName && <Avatar id={m.ownerId} name={m.ownerName} size={20} />}
      </div>
    </div>
  );
});
