// The details of the one selected meme: its fields, tags, binders, actions and facts. Every
// change is one command; the meme it answers is shown at once (`h.answered`), and the reload
// that follows shows the stored values.
import { useEffect, useState } from 'react';
import { useBridge } from '../bridge/bridge_context';
import { error_text } from '../bridge/transport';
import type { Binder, Meme } from '../bridge/types';
import type { Answered } from '../data/use_library_data';
import { ask } from '../components/ask';
import { Icon } from '../components/Icon';
import { Avatar, TwoWay } from '../components/small';
import { error_toast } from '../components/toast_bus';
import { is_someone_elses, may_delete, may_take_out } from '../lib/permissions';
import { is_web_address } from '../lib/safe_remote';
import { slug_typing } from '../lib/tags';
import { byte_size } from '../lib/text';
import { has_template } from '../search/meme_text';
import { delete_question, source_label } from './meme_texts';
import { save_meme_file } from './meme_file';
import { TagEditor } from './TagEditor';
import { SuggestionCard } from '../naming/SuggestionCard';

export interface DetailHandlers {
  close: () => void;
  copy: (m: Meme) => void;
  compose: (m: Meme) => void;
  sticker: (m: Meme) => void;
  edit: (m: Meme) => void;
  steal: (m: Meme) => void;
  gif: (m: Meme) => void;
  crop: (m: Meme) => void;
  view: (m: Meme) => void;
  drag: (m: Meme) => void;
  answered: Answered;
}

export function DetailPanel({ meme: m, binders, me, tags, h }: { meme: Meme; binders: Binder[]; me: string | null; tags: string[]; h: DetailHandlers }) {
  const bridge = useBridge();
  const others = is_someone_elses(m, me);
  const [title, setTitle] = useState(m.title);
  const [slug, setSlug] = useState(m.slug);
  useEffect(() => setTitle(m.title), [m.title]);
  useEffect(() => setSlug(m.slug), [m.slug]);
  const update = (patch: Parameters<typeof bridge.updateMeme>[1]) => h.answered(bridge.updateMeme(m.id, patch)).catch((e) => error_toast(error_text(e)));
  const url = bridge.mediaUrl(m);
  const templ = has_template(m);
  const onDelete = async () => {
    if (!(await ask(delete_question(m, binders)))) return;
    try {
      await bridge.deleteMeme(m.id);
      h.close();
    } catch (e) {
      error_toast(error_text(e));
    }
  };
  const saveAs = () => save_meme_file(bridge, m);
  return (
    <aside className="detail">
      <div className="detail-head">
        <button type="button" className={`icon-button star${m.favorite ? ' on' : ''}`} title={m.favorite ? 'Unfavourite' : 'Favourite'} onClick={() => update({ favorite: !m.favorite })}>
          <Icon name="star" filled={m.favorite} />
        </button>
        <span className="spacer" />
        <button type="button" className="icon-button" aria-label="Close" title="Close" onClick={h.close}><Icon name="close" /></button>
      </div>
      <div className={`preview ${m.kind}`}>
        {m.kind === 'video'
          ? <video src={url} controls muted loop autoPlay playsInline />
          : <img src={url} alt="" title="Full size (Space)" draggable={false} onClick={() => h.view(m)} />}
        <button type="button" className="icon-button expand" aria-label="Full size" title="Full size" onClick={() => h.view(m)}><Icon name="expand" /></button>
      </div>
      <input className="title-field" value={title} placeholder="Give it a name" disabled={others}
        onChange={(e) => setTitle(e.target.value)}
        onKeyDown={(e) => { if (e.key === 'Enter') (e.target as HTMLInputElement).blur(); }}
        onBlur={() => { if (title !== m.title) update(m.slug ? { title } : { title, slug: title }); }} />
      <label className="slug-row" title="Type this after the Quipstack trigger, or in the picker, to find it instantly">
        <span>/</span>
        <input className="slug-field" value={slug} placeholder="name-to-type" disabled={others}
          onChange={(e) => setSlug(slug_typing(e.target.value))}
          onKeyDown={(e) => { if (e.key === 'Enter') (e.target as HTMLInputElement).blur(); }}
          onBlur={() => {
            if (slug === m.slug) return;
            // The field then shows the slug as stored: the core may have changed what was typed
            // into one the list already holds, and then no new value arrives with the reload.
            h.answered(bridge.updateMeme(m.id, { slug })).then((saved) => setSlug(saved.slug), (e) => { setSlug(m.slug); error_toast(error_text(e)); });
          }} />
      </label>
      {!others && <SuggestionCard meme={m} tags={tags} />}
      <div className="main-actions">
        {templ
          ? <button type="button" className="primary" onClick={() => h.compose(m)}>Add your words</button>
          : <button type="button" className="primary" onClick={() => h.copy(m)}><Icon name="copy" /> Copy</button>}
        <div className="drag-handle" draggable title="Drag into Discord, Slack, Teams, an email…" onDragStart={(e) => { e.preventDefault(); h.drag(m); }}>
          <Icon name="grip" /> Drag me into any app
        </div>
        {templ
          ? <button type="button" onClick={() => h.copy(m)}>Copy without words</button>
          : <button type="button" title="Top and/or bottom text, then copy it" onClick={() => h.compose(m)}>Add words</button>}
      </div>
      <section>
        <h3>Tags</h3>
        <TagEditor tags={m.tags} library={tags} onChange={(t) => update({ tags: t })} />
      </section>
      {binders.length > 0 && (
        <section>
          <h3>In binders</h3>
          {binders.map((b) => {
            const inIt = m.binders.includes(b.id);
            const locked = inIt && !may_take_out(m, b, me);
            return (
              <label key={b.id} className="check-row" title={locked ? "Only whoever added it, or the binder's owner, can take it out" : undefined}>
                <input type="checkbox" checked={inIt} disabled={locked}
                  onChange={(e) => bridge.setMembership(b.id, m.id, e.target.checked).catch((err) => error_toast(error_text(err)))} />
                <span>{b.emoji || '📒'} {b.name}</span>
                {b.shared && <span className="muted">shared</span>}
              </label>
            );
          })}
        </section>
      )}
      <section className="make">
        <h3>Make something</h3>
        <button type="button" title={others ? 'It’s someone else’s: your changes save as your own copy' : 'Change it in Studio — add text, places for words, drawing, crop. Saving updates it; Save as a copy keeps this one.'} onClick={() => h.edit(m)}>Edit</button>
        <button type="button" title="Crop it in Studio" onClick={() => h.crop(m)}>Crop</button>
        {!templ && <button type="button" title="Take the words off and keep it as a template" onClick={() => h.steal(m)}>Steal template</button>}
        {(m.kind === 'video' || m.kind === 'gif') && <button type="button" onClick={() => h.gif(m)}>Make GIF</button>}
        <button type="button" onClick={() => h.sticker(m)}>Make sticker</button>
      </section>
      <dl className="facts">
        <dt>Kind</dt>
        <dd>
          {m.kind === 'image' || m.kind === 'sticker'
            ? <><TwoWay value={m.kind} options={[['image', 'Picture'], ['sticker', 'Sticker']]} onChange={(k) => update({ kind: k })} /> {m.ext.toUpperCase()}</>
            : <>{m.kind === 'gif' ? 'GIF' : m.kind[0].toUpperCase() + m.kind.slice(1)} · {m.ext.toUpperCase()}</>}
        </dd>
        {m.width !== null && <><dt>Size</dt><dd>{m.width}×{m.height} · {byte_size(m.bytes)}</dd></>}
        {m.ownerName && <><dt>Added by</dt><dd><Avatar id={m.ownerId} name={m.ownerName} size={18} /> {m.ownerName}</dd></>}
        {m.useCount > 0 && <><dt>Used</dt><dd>{m.useCount === 1 ? 'once' : `${m.useCount} times`}</dd></>}
        <dt>Added</dt><dd>{new Date(m.createdAt).toLocaleDateString()}</dd>
        {m.sourceUrl && (
          <><dt>From</dt><dd>
            {m.sourceUrl.startsWith('phone')
              ? source_label(m.sourceUrl)
              : is_web_address(m.sourceUrl)
                ? <a href={m.sourceUrl} title={m.sourceUrl} onClick={(e) => { e.preventDefault(); bridge.openUrl(m.sourceUrl!).catch((err) => error_toast(error_text(err))); }}>{source_label(m.sourceUrl)}</a>
                : <span title={m.sourceUrl}>{source_label(m.sourceUrl)}</span>}
          </dd></>
        )}
      </dl>
      <div className="detail-foot">
        <button type="button" onClick={saveAs}>Save as…</button>
        <button type="button" onClick={() => bridge.revealMeme(m.id).catch((e) => error_toast(error_text(e)))}>Show file</button>
        {may_delete(m, binders, me) && <button type="button" className="danger" onClick={onDelete}>Delete</button>}
      </div>
    </aside>
  );
}
