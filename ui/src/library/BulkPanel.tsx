// Actions for several picked memes at once: binders, tags, favourites, kind and delete.
import { useEffect, useRef, useState } from 'react';
import { useBridge } from '../bridge/bridge_context';
import type { Binder, Meme } from '../bridge/types';
import { ask } from '../components/ask';
import { Icon } from '../components/Icon';
import { TwoWay } from '../components/small';
import { toast } from '../components/toast_bus';
import { normalize_tags } from '../lib/tags';
import { SuggestNamesDialog } from '../naming/SuggestNamesDialog';
import { binder_state, bulk, outcome_text, picked_tags, run_steps, type Step } from './bulk_actions';

export function BulkPanel({ memes, binders, me, tags, modLabel, onClear, onDeleted, onMakeTemplates }: {
  memes: Meme[]; binders: Binder[]; me: string | null; tags: string[]; modLabel: string; onClear: () => void; onDeleted: () => void;
  onMakeTemplates?: () => void;
}) {
  const bridge = useBridge();
  const [busy, setBusy] = useState(false);
  const [text, setText] = useState('');
  const [naming, setNaming] = useState(false);
  const strip = useRef<HTMLDivElement>(null);
  const n = memes.length;
  useEffect(() => { strip.current?.scrollTo({ left: 0 }); }, [n]);

  const run = async (label: string, step: Step) => {
    setBusy(true);
    const failures = await run_steps(memes, step);
    setBusy(false);
    toast(outcome_text(label, failures, n));
    return failures;
  };
  const addTags = (added: string[]) => {
    if (!added.length) return;
    run(`Tagged ${n} with ${added.map((t) => '#' + t).join(' ')}`, bulk.addTags(bridge, added));
  };
  const allFav = memes.every((m) => m.favorite);
  const stills = memes.every((m) => m.kind === 'image' || m.kind === 'sticker');
  const kindValue = memes.every((m) => m.kind === 'sticker') ? 'sticker' : memes.every((m) => m.kind === 'image') ? 'image' : '';
  const tagRows = picked_tags(memes);
  const typed = normalize_tags(text)[0] ?? '';
  const suggestions = typed ? tags.filter((t) => t.startsWith(typed) && !memes.every((m) => m.tags.includes(t))).slice(0, 6) : [];

  return (
    <aside className="detail bulk">
      <div className="detail-head">
        <strong>{n} selected</strong>
        <span className="spacer" />
        <button type="button" className="icon-button" title="Clear selection (Esc)" aria-label="Clear selection (Esc)" onClick={onClear}><Icon name="close" /></button>
      </div>
      <div className="bulk-strip" ref={strip}>
        {memes.slice(0, 24).map((m) => <img key={m.id} src={bridge.thumbUrl(m)} alt="" loading="lazy" draggable={false} />)}
        {n > 24 && <span className="more">+{n - 24}</span>}
      </div>
      <fieldset disabled={busy}>
        {binders.length > 0 && (
          <section>
            <h3>Binders</h3>
            {binders.map((b) => {
              const state = binder_state(memes, b.id);
              const k = memes.filter((m) => m.binders.includes(b.id)).length;
              return (
                <label key={b.id} className="check-row" title={state === 'some' ? 'Some of these are in it — tick to add the rest' : undefined}>
                  <input type="checkbox" checked={state === 'all'} ref={(el) => { if (el) el.indeterminate = state === 'some'; }}
                    onChange={() => state === 'all'
                      ? run(`Took ${n} out of ${b.name}`, bulk.takeOut(bridge, b, me))
                      : run(`Added ${n} to ${b.name}`, bulk.addToBinder(bridge, b))} />
                  <span>{b.emoji || '📒'} {b.name}</span>
                  {state === 'some' ? <span className="muted">{k} of {n}</span> : b.shared && <span className="muted">shared</span>}
                </label>
              );
            })}
          </section>
        )}
        <section>
          <h3>Tags</h3>
          <div className="tag-editor">
            {tagRows.map(([t, k]) => (
              <span key={t} className={`chip tag${k < n ? ' partial' : ''}`} title={k < n ? `On ${k} of ${n} — click to add to the rest` : `On all ${n}`}
                onClick={() => { if (k < n) addTags([t]); }}>
                #{t}{k < n ? ` · ${k}/${n}` : ''}
                <button type="button" aria-label={`Take #${t} off all of them`} title={`Take #${t} off all of them`}
                  onClick={(e) => { e.stopPropagation(); run(`Took #${t} off`, bulk.removeTag(bridge, t)); }}>✕</button>
              </span>
            ))}
            <input className="tag-input" value={text} placeholder={`Tag all ${n} — reaction, monday…`} onChange={(e) => setText(e.target.value)}
              onKeyDown={(e) => {
                if ((e.key === 'Enter' || e.key === ',' || e.key === 'Tab') && text.trim() !== '') {
                  e.preventDefault();
                  const added = normalize_tags(text);
                  setText('');
                  addTags(added);
                }
              }} />
            {suggestions.length > 0 && (
              <div className="tag-suggestions">
                {suggestions.map((t) => <button key={t} type="button" className="chip suggestion" onMouseDown={(e) => e.preventDefault()} onClick={() => { setText(''); addTags([t]); }}>#{t}</button>)}
              </div>
            )}
          </div>
        </section>
        <section>
          <h3>All of them</h3>
          <button type="button" onClick={() => setNaming(true)}>Suggest names</button>
          {onMakeTemplates && <button type="button" onClick={onMakeTemplates}>Make templates</button>}
          <button type="button" onClick={() => run(allFav ? `Unfavourited ${n}` : `Favourited ${n}`, bulk.favorite(bridge, !allFav))}>
            {allFav ? 'Unfavourite all' : 'Favourite all'}
          </button>
          {stills && (
            <div className="kind-row">Kind <TwoWay value={kindValue as 'image' | 'sticker'} options={[['image', 'Picture'], ['sticker', 'Sticker']]}
              onChange={(k) => run(k === 'image' ? `${n} are pictures` : `${n} are stickers`, bulk.kind(bridge, k))} /></div>
          )}
          <button type="button" className="danger" onClick={async () => {
            if (!(await ask(`Delete these ${n} memes? This can't be undone.`))) return;
            await run(`Deleted ${n}`, bulk.delete(bridge, binders, me));
            onDeleted();
          }}>Delete {n}</button>
        </section>
      </fieldset>
      {naming && <SuggestNamesDialog memes={memes} me={me} tags={tags} onClose={() => setNaming(false)} />}
      <p className="hint">{modLabel}+click adds or removes one · Shift+click picks a range · {modLabel}+A picks everything here · Esc clears.</p>
    </aside>
  );
}
