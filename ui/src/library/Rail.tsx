// The rail of the library window: views, binders, shared binders, tags and the sync footer.
import { memo, type DragEvent, type ReactNode } from 'react';
import type { Binder, Meme } from '../bridge/types';
import { Icon } from '../components/Icon';
import { status_text, type SyncStatus } from '../sync/sync_client';
import { same_view, view_counts, type View } from '../lib/views';
import type { TagCount } from '../search/tag_counts';

export interface RailProps {
  memes: Meme[];
  /** The whole library's size while only its first screen is in, else null: the views' other
   * counts are not known until the rest is in, and are left empty meanwhile. */
  loadingTotal: number | null;
  binders: Binder[];
  tags: readonly TagCount[];
  view: View;
  dropTarget: string | null;
  sync: SyncStatus;
  librarySync: boolean;
  onView: (v: View) => void;
  onNewBinder: (shared: boolean) => void;
  onJoin: () => void;
  onSettings: () => void;
  onBinderDrag: (id: string | null) => void;
  onBinderDrop: (b: Binder, e: DragEvent) => void;
}

export const Rail = memo(function Rail(p: RailProps) {
  const c = p.loadingTotal === null ? view_counts(p.memes) : null;
  const item = (v: View, icon: ReactNode, name: string, count: number | string) => (
    <button type="button" key={name} className={`rail-item${same_view(p.view, v) ? ' current' : ''}`} aria-current={same_view(p.view, v) ? 'page' : undefined} onClick={() => p.onView(v)}>
      <span className="rail-icon">{icon}</span><span className="rail-name">{name}</span><span className="rail-count">{count}</span>
    </button>
  );
  const binderItem = (b: Binder) => (
    <button type="button" key={b.id} className={`rail-item binder${same_view(p.view, { kind: 'binder', id: b.id }) ? ' current' : ''}${p.dropTarget === b.id ? ' drop-target' : ''}`}
      data-binder={b.id}
      onClick={() => p.onView({ kind: 'binder', id: b.id })}
      onDragOver={(e) => { e.preventDefault(); if (p.dropTarget !== b.id) p.onBinderDrag(b.id); }}
      onDragLeave={() => p.onBinderDrag(null)}
      onDrop={(e) => { e.preventDefault(); e.stopPropagation(); p.onBinderDrop(b, e); }}>
      <span className="rail-icon">{b.emoji || (b.shared ? '👥' : '📒')}</span><span className="rail-name">{b.name}</span><span className="rail-count">{b.count}</span>
    </button>
  );
  const privates = p.binders.filter((b) => !b.shared);
  const shared = p.binders.filter((b) => b.shared);
  return (
    <nav className="rail">
      <div className="brand"><img src="/logo.svg" alt="" width={28} height={28} /><span className="wordmark">Quipstack</span></div>
      {item({ kind: 'studio' }, <Icon name="sparkle" />, 'Studio', 'make')}
      {item({ kind: 'all' }, <Icon name="grid" />, 'Everything', c ? c.all : p.loadingTotal ?? '')}
      {item({ kind: 'favorites' }, <Icon name="star" />, 'Favourites', c?.favorites ?? '')}
      {item({ kind: 'templates' }, <Icon name="text" />, 'Templates', c?.templates ?? '')}
      {item({ kind: 'type', type: 'gif' }, <span className="gif-badge">GIF</span>, 'GIFs', c?.gif ?? '')}
      {item({ kind: 'type', type: 'video' }, <Icon name="film" />, 'Videos', c?.video ?? '')}
      {item({ kind: 'type', type: 'sticker' }, <Icon name="sticker" />, 'Stickers', c?.sticker ?? '')}
      {item({ kind: 'type', type: 'image' }, <Icon name="picture" />, 'Pictures', c?.image ?? '')}
      <div className="rail-section">
        <span>Binders</span>
        <button type="button" className="icon-button" title="New binder" aria-label="New binder" onClick={() => p.onNewBinder(false)}><Icon name="plus" size={16} /></button>
      </div>
      {privates.length ? privates.map(binderItem) : <button type="button" className="rail-item muted" onClick={() => p.onNewBinder(false)}>New binder</button>}
      <div className="rail-section">
        <span>Shared</span>
        <button type="button" className="icon-button" title="Join with a code" aria-label="Join with a code" onClick={p.onJoin}><Icon name="key" size={16} /></button>
        <button type="button" className="icon-button" title="New shared binder" aria-label="New shared binder" onClick={() => p.onNewBinder(true)}><Icon name="person-add" size={16} /></button>
      </div>
      {shared.length ? shared.map(binderItem) : (
        <>
          <button type="button" className="rail-item muted" onClick={() => p.onNewBinder(true)}>Share a binder</button>
          <button type="button" className="rail-item muted" onClick={p.onJoin}>Join with a code</button>
        </>
      )}
      {p.tags.length > 0 && (
        <>
          <div className="rail-section"><span>Tags</span></div>
          <div className="rail-tags">
            {p.tags.slice(0, 18).map(([t, n]) => (
              <button type="button" key={t} title={String(n)} className={`chip${same_view(p.view, { kind: 'tag', tag: t }) ? ' on' : ''}`} aria-pressed={same_view(p.view, { kind: 'tag', tag: t })}
                onClick={() => p.onView({ kind: 'tag', tag: t })}>#{t}</button>
            ))}
          </div>
        </>
      )}
      <div className="rail-foot">
        <span className={`sync-dot ${p.sync.state}`} title={p.sync.message || p.sync.state} />
        <span className="sync-text">{status_text(p.sync, p.librarySync)}</span>
        <button type="button" className="icon-button" title="Settings" aria-label="Settings" onClick={p.onSettings}><Icon name="gear" /></button>
      </div>
    </nav>
  );
});
