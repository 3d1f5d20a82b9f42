// "Steal a template": opens a meme or file, finds its words, has the core paint them out, lets
// the user keep or add marks, and saves the blank with a place for words where each text was.
import { useCallback, useEffect, useRef } from 'react';
import { useBridge } from '../../../bridge/bridge_context';
import { error_text } from '../../../bridge/transport';
import type { Meme } from '../../../bridge/types';
import { error_toast, toast } from '../../../components/toast_bus';
import { run_pixel_op } from '../../pixels/pixel_jobs';
import { use_reducer_store } from '../../../lib/reducer_store';
import type { ToolStart } from '../../requests';
import { decode_media_frames, encode_frames, type MediaFrames } from '../shared/media_ops';
import { open_source, source_binder, start_from_transfer } from '../shared/source';
import { IntakeOpens } from '../shared/IntakeOpens';
import { Busy, DropArea, MemeStrip, Saved, ToolHeader } from '../shared/ToolFrame';
import { ModelCard } from '../shared/ModelCard';
import { download_steal_models, steal_models_status } from '../shared/models';
import { clean_frames, decoded_partly, find_words_in_frames, places_text, saved_template_toast, template_of_specs } from '../shared/pipeline';
import type { FoundRegion } from '../../pixels/regions';
import type { Marks, StageToolName } from './stage_tools';
import { after_differs, clean_label, FIRST_STEAL_STATE, none_found_note, shown_frames, steal_can_save, steal_reducer } from './steal_state';
import { StealStage } from './StealStage';

const TOOL_LABELS: [StageToolName, string][] = [['tap', 'Tap boxes'], ['box', 'Box'], ['highlighter', 'Highlighter'], ['eraser', 'Eraser']];

export function StealTool({ memes, start, onBack, onCompose, onEdit }: {
  memes: Meme[]; start: ToolStart; onBack: () => void; onCompose: (m: Meme) => void; onEdit: (m: Meme) => void;
}) {
  const bridge = useBridge();
  const [s, store] = use_reducer_store(steal_reducer, () => FIRST_STEAL_STATE);
  const { send, get } = store;
  const { models, media, marks, cleaned, busy, tool, view, saved, stolen } = s;
  const stop = useRef(false);

  useEffect(() => {
    steal_models_status(bridge).then((m) => send({ type: 'models', models: m }), () => send({ type: 'models', models: { state: 'missing', missing: null } }));
  }, [bridge, send]);

  const open = useCallback(async (start: NonNullable<ToolStart>) => {
    send({ type: 'open-start' });
    try {
      const src = await open_source(bridge, start, 'Stolen template');
      const m = await decode_media_frames(src.blob, src.blob.type);
      send({ type: 'opened', source: src, media: m });
    } catch (e) {
      send({ type: 'open-failed', error: error_text(e) });
    } finally {
      send({ type: 'open-ended' });
    }
  }, [bridge, send]);
  const started = useRef(false);
  useEffect(() => { if (start && !started.current) { started.current = true; open(start); } }, [start, open]);

  const clean = useCallback(async (m: MediaFrames, current: Marks) => {
    stop.current = false;
    const total = m.frames.length;
    send({ type: 'busy', busy: { label: m.animated ? 'Taking the words off, frame by frame…' : 'Taking the words off…', done: 0, total } });
    try {
      const out = await clean_frames(bridge, m, current.found, current.drawn, current.marks, (done) => send({ type: 'busy-progress', done }), () => stop.current);
      if (out) send({ type: 'cleaned', frames: out, of: current });
    } catch (e) {
      error_toast(error_text(e));
    } finally {
      send({ type: 'busy-ended' });
    }
  }, [bridge, send]);

  // Finding the words once the media is open and the models are ready.
  useEffect(() => {
    if (!media || models.state !== 'ready' || s.looked) return;
    send({ type: 'looking' });
    (async () => {
      send({ type: 'busy', busy: { label: 'Finding the words…' } });
      try {
        const found = await find_words_in_frames(bridge, media);
        send({ type: 'found', found });
        send({ type: 'busy-ended' });
        if (!found.length) toast('No words found. Draw a box or use the highlighter over anything you want gone.');
        else await clean(media, get().marks);
      } catch (e) {
        send({ type: 'busy-ended' });
        error_toast(error_text(e));
      }
    })();
  }, [media, models.state, s.looked, bridge, clean, send, get]);

  // The template and its places, recomputed in the worker whenever the found regions change.
  useEffect(() => {
    if (!media) return;
    let live = true;
    send({ type: 'templating' });
    const W = media.width, H = media.height;
    const sample = cleaned ? { before: { data: media.frames[0].data, width: W, height: H }, after: { data: cleaned[0], width: W, height: H } } : null;
    run_pixel_op('template_specs', [marks.found, W, H, sample]).then((r) => {
      if (live) send({ type: 'template', stolen: { template: template_of_specs(r.specs), places: r.places } });
    }, (e) => { if (live) { send({ type: 'template-failed' }); error_toast(error_text(e)); } });
    return () => { live = false; };
  }, [media, marks.found, cleaned, send]);

  const save = async () => {
    const source = s.source;
    if (!media || !cleaned || !source) return;
    send({ type: 'busy', busy: { label: 'Saving the template…' } });
    try {
      const blob = await encode_frames(media, cleaned);
      const places = stolen.template.layers.length;
      const meme = await bridge.ingestBytes(blob, {
        title: s.name.trim() || 'Stolen template', template: places ? JSON.stringify(stolen.template) : null, distinct: true,
        binder: source_binder(source.meme), tags: source.meme?.tags ?? null,
      });
      toast(saved_template_toast(places));
      send({ type: 'saved', meme, places });
    } catch (e) {
      error_toast(error_text(e));
    } finally {
      send({ type: 'busy-ended' });
    }
  };
  const restart = () => send({ type: 'restart' });

  const header = <ToolHeader title="Steal a template" onBack={onBack} again={s.source && !busy ? { label: 'Steal another', onClick: restart } : null} />;
  const card = models.state !== 'ready' && models.state !== 'checking' && (
    <ModelCard models={models} onDownload={async () => {
      const missing = models.state === 'missing' ? models.missing : null;
      try {
        send({ type: 'models', models: await download_steal_models(bridge, missing, (m) => send({ type: 'models', models: m })) });
      } catch (e) {
        error_toast(error_text(e));
        send({ type: 'models', models: { state: 'missing', missing } });
      }
    }} />
  );

  if (!media) {
    return (
      <div className="studio-tool steal-tool">
        {header}
        {card}
        {s.openError ? (
          <div className="open-error"><p>Couldn’t open that.</p><p className="muted">{s.openError}</p><p>Try a different file — pictures, GIFs and videos work.</p></div>
        ) : null}
        <DropArea title="Drop a meme here" busy={s.opening ? 'Opening it…' : null}
          lines={['The words come off, the picture stays, and where the words were becomes a template. Pictures, GIFs and videos.', 'Or paste one, or click to choose a file.']}
          onFiles={(f) => open({ kind: 'file', file: f[0] })} onDropData={(dt) => { const s = start_from_transfer(dt, memes); if (s) open(s); }} />
        <MemeStrip title="Or steal from your binder" memes={[...memes].filter((m) => !m.template && m.kind !== 'sticker').sort((a, b) => b.createdAt - a.createdAt).slice(0, 18)} onPick={(m) => open({ kind: 'meme', meme: m })} />
        <IntakeOpens onStart={open} />
      </div>
    );
  }

  const frames = shown_frames(s);
  return (
    <div className="studio-tool steal-tool">
      {header}
      <div className="tool-body">
        <div className="tool-main">
          <div className="stage">
            <StealStage media={{ width: media.width, height: media.height, frames, delays: media.frames.map((f) => f.delay) }}
              view={view} found={marks.found} drawn={marks.drawn} marks={marks.marks} marksRevision={marks} places={stolen.places} boxing={s.boxing}
              onPress={(p, k) => send({ type: 'press', p, scale: k })} onMove={(p) => send({ type: 'move', p })} onRelease={(p) => send({ type: 'release', p })} onCancel={() => send({ type: 'cancel' })} />
            {busy && <Busy label={busy.label} done={busy.done} total={busy.total} onStop={() => { stop.current = true; }} />}
          </div>
          {decoded_partly(media) && <p className="muted">Only the first part of this one was opened{media.animated ? ' — its later frames keep their words' : ''}.</p>}
        </div>
        <aside className="tool-side">
          {card}
          {saved ? (
            <Saved heading="Stolen. 😎">
              <p>{saved.meme.title} is in your binder as a template{saved.places ? ` with ${saved.places} ${saved.places === 1 ? 'place' : 'places'} for words` : ''}.</p>
              <button type="button" className="primary" onClick={() => onCompose(saved.meme)}>Add your words</button>
              <button type="button" onClick={() => onEdit(saved.meme)}>Edit in Studio</button>
            </Saved>
          ) : (
            <>
              <div className="chips">
                <button type="button" className={view === 'before' ? 'chip on' : 'chip'} onClick={() => send({ type: 'view', view: 'before' })}>Before</button>
                {/* With nothing taken off (no words found), After would show the same picture. */}
                {after_differs(s) && <button type="button" className={view === 'after' ? 'chip on' : 'chip'} onClick={() => send({ type: 'view', view: 'after' })}>After</button>}
              </div>
              <h3>Words found</h3>
              {marks.found.length ? (
                <>
                  <p className="muted">Everything marked comes off. Tap a box on the picture to keep that text — some words belong to the template.</p>
                  <div className="chips">
                    {marks.found.map((r: FoundRegion) => (
                      <button key={r.id} type="button" className={r.remove ? 'chip off' : 'chip kept'} title={r.remove ? 'Coming off — click to keep' : 'Kept — click to take off'}
                        onClick={() => send({ type: 'toggle-region', id: r.id })}>
                        {r.remove ? '✕' : '✓'} Text {r.id + 1}
                      </button>
                    ))}
                  </div>
                </>
              ) : <p className="muted">{none_found_note(s)}</p>}
              <h3>Mark more</h3>
              <div className="chips">
                {TOOL_LABELS.map(([t, l]) => <button key={t} type="button" className={tool === t ? 'chip on' : 'chip'} onClick={() => send({ type: 'tool', tool: t })}>{l}</button>)}
              </div>
              {(tool === 'highlighter' || tool === 'eraser') && <input type="range" min={4} max={60} value={s.size} aria-label="Size" onChange={(e) => send({ type: 'size', size: Number(e.target.value) })} />}
              <div className="row">
                <button type="button" disabled={!s.undo.length || !!busy} onClick={() => send({ type: 'undo' })}>Undo</button>
                <button type="button" disabled={!s.changed || !!busy} onClick={() => clean(media, marks)}>{clean_label(s)}</button>
              </div>
              <h3>Places for words</h3>
              <p className="muted">{places_text(stolen.places)}</p>
              <h3>Name</h3>
              <input value={s.name} placeholder="What's this template called?" onChange={(e) => send({ type: 'name', name: e.target.value })} />
              <button type="button" className="primary" disabled={!steal_can_save(s)} onClick={save}>Save template</button>
              {s.changed && <p className="muted">Clean again to see your changes, then save.</p>}
            </>
          )}
        </aside>
      </div>
    </div>
  );
}
