// "Steal a template": opens a meme or file, finds its words, has the core paint them out, lets
// the user keep or add marks, and saves the blank with a place for words where each text was.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useBridge } from '../../../bridge/bridge_context';
import { error_text } from '../../../bridge/transport';
import type { Meme } from '../../../bridge/types';
import { error_toast, toast } from '../../../components/toast_bus';
import { run_pixel_op } from '../../pixels/pixel_jobs';
import type { ToolStart } from '../../requests';
import { decode_media_frames, encode_frames, type MediaFrames } from '../shared/media_ops';
import { open_source, source_binder, start_from_transfer, type ToolSource } from '../shared/source';
import { IntakeOpens } from '../shared/IntakeOpens';
import { Busy, DropArea, MemeStrip, Saved, ToolHeader } from '../shared/ToolFrame';
import { ModelCard } from '../shared/ModelCard';
import { download_steal_models, steal_models_status, type StealModels } from '../shared/models';
import { clean_frames, decoded_partly, find_words_in_frames, places_text, saved_template_toast, template_of_specs, type StolenTemplate } from '../shared/pipeline';
import type { Box, FoundRegion } from '../../pixels/regions';
import { can_save, pop_snapshot, push_snapshot, stage_cancel, stage_move, stage_press, stage_release, type Marks, type Point, type StageState, type StageToolName } from './stage_tools';
import { StealStage } from './StealStage';

const TOOL_LABELS: [StageToolName, string][] = [['tap', 'Tap boxes'], ['box', 'Box'], ['highlighter', 'Highlighter'], ['eraser', 'Eraser']];

export function StealTool({ memes, start, onBack, onCompose, onEdit }: {
  memes: Meme[]; start: ToolStart; onBack: () => void; onCompose: (m: Meme) => void; onEdit: (m: Meme) => void;
}) {
  const bridge = useBridge();
  const [models, setModels] = useState<StealModels>({ state: 'checking' });
  const [source, setSource] = useState<ToolSource | null>(null);
  const [media, setMedia] = useState<MediaFrames | null>(null);
  const [openError, setOpenError] = useState<string | null>(null);
  const [opening, setOpening] = useState(false);
  const [marks, setMarks] = useState<Marks>({ found: [], drawn: [], marks: null });
  const [looked, setLooked] = useState(false);
  const [cleaned, setCleaned] = useState<Uint8ClampedArray[] | null>(null);
  const [changed, setChanged] = useState(false);
  const [view, setView] = useState<'before' | 'after'>('before');
  const [busy, setBusy] = useState<{ label: string; done?: number; total?: number } | null>(null);
  const [tool, setTool] = useState<StageToolName>('tap');
  const [size, setSize] = useState(18);
  const [undo, setUndo] = useState<Marks[]>([]);
  const [stolen, setStolen] = useState<StolenTemplate>({ template: { version: 1, caption: null, layers: [] }, places: [] });
  const [name, setName] = useState('');
  // Save waits for the template of the current marks, so it never saves the places of older ones.
  const [templating, setTemplating] = useState(false);
  const [saved, setSaved] = useState<{ meme: Meme; places: number } | null>(null);
  const stage = useRef<StageState>({ mode: 'idle' });
  const [boxing, setBoxing] = useState<Box | null>(null);
  const stop = useRef(false);
  const scale = useRef(1);

  useEffect(() => {
    steal_models_status(bridge).then(setModels, () => setModels({ state: 'missing', missing: null }));
  }, [bridge]);

  const open = useCallback(async (s: NonNullable<ToolStart>) => {
    setOpening(true);
    setOpenError(null);
    try {
      const src = await open_source(bridge, s, 'Stolen template');
      const m = await decode_media_frames(src.blob, src.blob.type);
      setSource(src);
      setName(src.title);
      setMedia(m);
    } catch (e) {
      setOpenError(error_text(e));
    } finally {
      setOpening(false);
    }
  }, [bridge]);
  const started = useRef(false);
  useEffect(() => { if (start && !started.current) { started.current = true; open(start); } }, [start, open]);

  const clean = useCallback(async (m: MediaFrames, current: Marks) => {
    stop.current = false;
    const total = m.frames.length;
    setBusy({ label: m.animated ? 'Taking the words off, frame by frame…' : 'Taking the words off…', done: 0, total });
    try {
      const out = await clean_frames(bridge, m, current.found, current.drawn, current.marks, (done) => setBusy((b) => (b ? { ...b, done } : b)), () => stop.current);
      if (out) { setCleaned(out); setChanged(false); setView('after'); }
    } catch (e) {
      error_toast(error_text(e));
    } finally {
      setBusy(null);
    }
  }, [bridge]);

  // Finding the words once the media is open and the models are ready.
  useEffect(() => {
    if (!media || models.state !== 'ready' || looked) return;
    setLooked(true);
    (async () => {
      setBusy({ label: 'Finding the words…' });
      try {
        const found = await find_words_in_frames(bridge, media);
        const next = { found, drawn: [], marks: null };
        setMarks(next);
        setBusy(null);
        if (!found.length) {
          setCleaned(media.frames.map((f) => f.data));
          setView('before');
          setTool('box');
          toast('No words found. Draw a box or use the highlighter over anything you want gone.');
        } else await clean(media, next);
      } catch (e) {
        setBusy(null);
        error_toast(error_text(e));
      }
    })();
  }, [media, models.state, looked, bridge, clean]);

  // The template and its places, recomputed in the worker whenever the found regions change.
  useEffect(() => {
    if (!media) return;
    let live = true;
    setTemplating(true);
    const W = media.width, H = media.height;
    const sample = cleaned ? { before: { data: media.frames[0].data, width: W, height: H }, after: { data: cleaned[0], width: W, height: H } } : null;
    run_pixel_op('template_specs', [marks.found, W, H, sample]).then((r) => {
      if (!live) return;
      setStolen({ template: template_of_specs(r.specs), places: r.places });
      setTemplating(false);
    }, (e) => { if (live) { setTemplating(false); error_toast(error_text(e)); } });
    return () => { live = false; };
  }, [media, marks.found, cleaned]);

  const change = (next: Marks, snapshot: boolean) => {
    if (snapshot) { setUndo((u) => push_snapshot(u, marks)); setChanged(true); setView('before'); }
    setMarks(next);
  };
  const ctx = () => ({ width: media!.width, height: media!.height, tool, radius: size * scale.current });
  const press = (p: Point, k: number) => {
    if (!media || busy) return;
    scale.current = k;
    const r = stage_press(stage.current, marks, ctx(), p);
    stage.current = r.state;
    if (r.marks) change(r.marks, !!r.snapshot);
    setBoxing(r.state.mode === 'boxing' ? { x0: p.x, y0: p.y, x1: p.x, y1: p.y } : null);
  };
  const move = (p: Point) => {
    if (!media || stage.current.mode === 'idle') return;
    const r = stage_move(stage.current, marks, ctx(), p);
    stage.current = r.state;
    if (r.marks) setMarks(r.marks);
    if (r.state.mode === 'boxing') setBoxing({ x0: Math.min(r.state.from.x, p.x), y0: Math.min(r.state.from.y, p.y), x1: Math.max(r.state.from.x, p.x), y1: Math.max(r.state.from.y, p.y) });
  };
  const release = (p: Point) => {
    const r = stage_release(stage.current, marks, p);
    stage.current = r.state;
    setBoxing(null);
    if (r.marks) change(r.marks, !!r.snapshot);
  };

  const marked = !!marks.marks && marks.marks.some((v) => v > 0);
  const saveOk = !templating && can_save({ cleaned: !!cleaned, busy: !!busy, changed, found: marks.found.length, drawn: marks.drawn.length, marked });
  const save = async () => {
    if (!media || !cleaned || !source) return;
    setBusy({ label: 'Saving the template…' });
    try {
      const blob = await encode_frames(media, cleaned);
      const places = stolen.template.layers.length;
      const meme = await bridge.ingestBytes(blob, {
        title: name.trim() || 'Stolen template', template: places ? JSON.stringify(stolen.template) : null, distinct: true,
        binder: source_binder(source.meme), tags: source.meme?.tags ?? null,
      });
      toast(saved_template_toast(places));
      setSaved({ meme, places });
    } catch (e) {
      error_toast(error_text(e));
    } finally {
      setBusy(null);
    }
  };
  const restart = () => {
    setSource(null); setMedia(null); setMarks({ found: [], drawn: [], marks: null }); setLooked(false); setCleaned(null);
    setChanged(false); setUndo([]); setSaved(null); setOpenError(null); setView('before'); setName('');
  };

  const header = <ToolHeader title="Steal a template" onBack={onBack} again={source && !busy ? { label: 'Steal another', onClick: restart } : null} />;
  const card = models.state !== 'ready' && models.state !== 'checking' && (
    <ModelCard models={models} onDownload={async () => {
      const missing = models.state === 'missing' ? models.missing : null;
      try {
        setModels(await download_steal_models(bridge, missing, setModels));
      } catch (e) {
        error_toast(error_text(e));
        setModels({ state: 'missing', missing });
      }
    }} />
  );

  if (!media) {
    return (
      <div className="studio-tool steal-tool">
        {header}
        {card}
        {openError ? (
          <div className="open-error"><p>Couldn’t open that.</p><p className="muted">{openError}</p><p>Try a different file — pictures, GIFs and videos work.</p></div>
        ) : null}
        <DropArea title="Drop a meme here" busy={opening ? 'Opening it…' : null}
          lines={['The words come off, the picture stays, and where the words were becomes a template. Pictures, GIFs and videos.', 'Or paste one, or click to choose a file.']}
          onFiles={(f) => open({ kind: 'file', file: f[0] })} onDropData={(dt) => { const s = start_from_transfer(dt, memes); if (s) open(s); }} />
        <MemeStrip title="Or steal from your binder" memes={[...memes].filter((m) => !m.template && m.kind !== 'sticker').sort((a, b) => b.createdAt - a.createdAt).slice(0, 18)} onPick={(m) => open({ kind: 'meme', meme: m })} />
        <IntakeOpens onStart={open} />
      </div>
    );
  }

  const frames = view === 'after' && cleaned && !busy ? cleaned : media.frames.map((f) => f.data);
  return (
    <div className="studio-tool steal-tool">
      {header}
      <div className="tool-body">
        <div className="tool-main">
          <div className="stage">
            <StealStage media={{ width: media.width, height: media.height, frames, delays: media.frames.map((f) => f.delay) }}
              view={view} found={marks.found} drawn={marks.drawn} marks={marks.marks} marksRevision={marks} places={stolen.places} boxing={boxing}
              onPress={press} onMove={move} onRelease={release} onCancel={() => { stage.current = stage_cancel().state; setBoxing(null); }} />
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
                <button type="button" className={view === 'before' ? 'chip on' : 'chip'} onClick={() => setView('before')}>Before</button>
                {/* With nothing taken off (no words found), After would show the same picture. */}
                {cleaned && cleaned[0] !== media.frames[0].data && <button type="button" className={view === 'after' ? 'chip on' : 'chip'} onClick={() => setView('after')}>After</button>}
              </div>
              <h3>Words found</h3>
              {marks.found.length ? (
                <>
                  <p className="muted">Everything marked comes off. Tap a box on the picture to keep that text — some words belong to the template.</p>
                  <div className="chips">
                    {marks.found.map((r: FoundRegion) => (
                      <button key={r.id} type="button" className={r.remove ? 'chip off' : 'chip kept'} title={r.remove ? 'Coming off — click to keep' : 'Kept — click to take off'}
                        onClick={() => change({ ...marks, found: marks.found.map((x) => (x.id === r.id ? { ...x, remove: !x.remove } : x)) }, true)}>
                        {r.remove ? '✕' : '✓'} Text {r.id + 1}
                      </button>
                    ))}
                  </div>
                </>
              ) : <p className="muted">{(models.state === 'missing' || models.state === 'downloading') && !busy ? 'Words are found once the models are in. Mark what should go with the box or highlighter.' : busy || !looked ? 'Looking…' : 'None found. Mark what should go with the box or highlighter.'}</p>}
              <h3>Mark more</h3>
              <div className="chips">
                {TOOL_LABELS.map(([t, l]) => <button key={t} type="button" className={tool === t ? 'chip on' : 'chip'} onClick={() => setTool(t)}>{l}</button>)}
              </div>
              {(tool === 'highlighter' || tool === 'eraser') && <input type="range" min={4} max={60} value={size} aria-label="Size" onChange={(e) => setSize(Number(e.target.value))} />}
              <div className="row">
                <button type="button" disabled={!undo.length || !!busy} onClick={() => { const r = pop_snapshot(undo, marks); if (!r) return; setUndo(r.list); setMarks(r.marks); setChanged(true); setView('before'); }}>Undo</button>
                <button type="button" disabled={!changed || !!busy} onClick={() => clean(media, marks)}>{cleaned && marks.found.length + marks.drawn.length > 0 ? 'Clean again' : 'Clean'}</button>
              </div>
              <h3>Places for words</h3>
              <p className="muted">{places_text(stolen.places)}</p>
              <h3>Name</h3>
              <input value={name} placeholder="What's this template called?" onChange={(e) => setName(e.target.value)} />
              <button type="button" className="primary" disabled={!saveOk} onClick={save}>Save template</button>
              {changed && <p className="muted">Clean again to see your changes, then save.</p>}
            </>
          )}
        </aside>
      </div>
    </div>
  );
}
