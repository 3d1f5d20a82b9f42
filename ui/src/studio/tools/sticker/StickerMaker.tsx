// "Make a sticker": cuts the subject out of a picture, GIF or video (the cut-out service, or the
// border flood when it cannot be reached), lets the user fix the cut with brush and lasso, and
// saves a trimmed transparent PNG or GIF with the chosen edge.
import { useCallback, useEffect, useRef } from 'react';
import { useBridge } from '../../../bridge/bridge_context';
import { error_text } from '../../../bridge/transport';
import type { Meme } from '../../../bridge/types';
import { error_toast, toast } from '../../../components/toast_bus';
import { run_pixel_op } from '../../pixels/pixel_jobs';
import { use_reducer_store } from '../../../lib/reducer_store';
import type { ToolStart } from '../../requests';
import { decoded_partly } from '../shared/pipeline';
import { Chips } from '../shared/Chips';
import { border_flood_cut, decode_media_frames, encode_frames, pixel_context, type MediaFrames, type Surface } from '../shared/media_ops';
import { open_source, source_binder, start_from_transfer } from '../shared/source';
import { IntakeOpens } from '../shared/IntakeOpens';
import { Busy, DropArea, MemeStrip, Saved, ToolHeader, TriggerKey } from '../shared/ToolFrame';
import { CutStage, type CutStageHandle } from './CutStage';
import { service_cut } from './cut_frame';
import { alpha_plane, apply_edits, cap_frames, EDIT_ERASE, EDIT_KEEP, fill_lasso, has_some_transparency, kept_box, stamp_disc, stroke_points } from '../../pixels/cut_planes';
import { FIRST_STICKER_STATE, sticker_key, sticker_reducer, type Backdrop } from './sticker_state';
import { cut_frames, rough_note, ROUGH_SUFFIX, with_flood_fallback } from './cutter';
import { union_rect, type Rect } from './cut_view';
import { sticker_frame, sticker_maker_edges } from './sticker_frame';

const BACKDROPS: Record<Backdrop, string | null> = { checker: null, light: '#f3f1ea', dark: '#1d1d1b' };
const NOTHING_KEPT = 'Nothing\u2019s kept \u2014 bring something back with the Keep brush.';

export function StickerMaker({ memes, start, mod, onBack, onCompose }: { memes: Meme[]; start: ToolStart; mod: string; onBack: () => void; onCompose: (m: Meme) => void }) {
  const bridge = useBridge();
  const [s, store] = use_reducer_store(sticker_reducer, () => FIRST_STICKER_STATE);
  const { send, get } = store;
  const { media, cut: state, busy, tool, mode, shown, edge, backdrop, softness, saved } = s;
  const stop = useRef(false);

  const open = useCallback(async (start: NonNullable<ToolStart>) => {
    send({ type: 'open-start' });
    stop.current = false;
    try {
      const src = await open_source(bridge, start, 'New sticker');
      const decoded = await decode_media_frames(src.blob, src.blob.type);
      const m: MediaFrames = { ...decoded, frames: cap_frames(decoded.frames) };
      m.animated = m.frames.length > 1;
      const { width: W, height: H } = m;
      let cuts: Uint8Array[];
      if (has_some_transparency(m.frames[0].data)) cuts = m.frames.map((f) => alpha_plane(f.data));
      else {
        const total = m.frames.length;
        send({ type: 'cutting', label: m.animated ? 'Cutting it out, frame by frame…' : 'Cutting it out…', total });
        const run = await cut_frames(total, (i) => service_cut(bridge, m.frames[i].data, W, H), {
          progress: (done) => send({ type: 'cut-progress', done }), stopped: () => stop.current,
        });
        if (run.stopped) return;
        if (run.failure) {
          toast({ text: run.failure + ROUGH_SUFFIX, tone: 'error', ms: 7000 });
          send({ type: 'rough', refused: run.refused });
        }
        cuts = with_flood_fallback(run, (i) => border_flood_cut(m.frames[i].data, W, H, 28));
      }
      const cleaned = await run_pixel_op('clean_cuts', { cuts, width: W, height: H });
      send({ type: 'opened', source: src, media: m, raw: cuts, cuts: cleaned });
    } catch (e) {
      send({ type: 'open-failed', error: error_text(e) });
    } finally {
      send({ type: 'busy-ended' });
    }
  }, [bridge, send]);
  const started = useRef(false);
  useEffect(() => { if (start && !started.current) { started.current = true; open(start); } }, [start, open]);

  // A stroke works on its own copy of the edits (the snapshot keeps the old plane), stamped in
  // place; the stage redraws only what each stamp touched, the preview once the stroke ends.
  const stageRef = useRef<CutStageHandle>(null);

  // Keys outside text fields.
  useEffect(() => {
    const down = (e: KeyboardEvent) => {
      const t = e.target as HTMLElement | null;
      if (t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA' || t.isContentEditable) || document.querySelector('.scrim')) return;
      const r = sticker_key({ key: e.key, ctrl: e.ctrlKey || e.metaKey, shift: e.shiftKey, alt: e.altKey });
      if (!r) return;
      if (r.prevent) e.preventDefault();
      send(r.event);
    };
    const up = (e: KeyboardEvent) => { if (e.key === ' ') send({ type: 'space', down: false }); };
    window.addEventListener('keydown', down);
    window.addEventListener('keyup', up);
    return () => { window.removeEventListener('keydown', down); window.removeEventListener('keyup', up); };
  }, [send]);

  // Playback of animations.
  useEffect(() => {
    if (!media || !s.playing || media.frames.length < 2) return;
    const t = setTimeout(() => send({ type: 'next-frame' }), media.frames[shown].delay || 100);
    return () => clearTimeout(t);
  }, [media, s.playing, shown, send]);

  const finalPlane = (i: number, c = state!) => apply_edits(c.cuts[i], c.edits);

  // Preview 60 ms after the last change.
  const preview = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    if (!media || !state) return;
    let alive = true;
    const t = setTimeout(async () => {
      const box = kept_box(state.cuts.map((_, i) => finalPlane(i)), media.width, media.height);
      const c = preview.current;
      if (!c) return;
      const ctx = c.getContext('2d')!;
      if (!box) { ctx.clearRect(0, 0, c.width, c.height); return; }
      const fx = sticker_maker_edges.find((x) => x.name === edge)!.effects;
      const f = await sticker_frame(media.frames[shown].data, finalPlane(shown), media.width, media.height, softness, fx, box);
      if (!alive) return;
      c.width = f.width; c.height = f.height;
      ctx.clearRect(0, 0, f.width, f.height);
      const bg = BACKDROPS[backdrop];
      if (bg) { ctx.fillStyle = bg; ctx.fillRect(0, 0, f.width, f.height); }
      ctx.drawImage(f as CanvasImageSource, 0, 0);
    }, 60);
    return () => { alive = false; clearTimeout(t); };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [media, state, shown, softness, edge, backdrop, s.version]);

  const settle = useRef<ReturnType<typeof setTimeout>>(undefined);
  const stroke = (from: { x: number; y: number }, to: { x: number; y: number }, r: number) => {
    const c = get().cut;
    if (!c || !media) return;
    const pts = from === to ? [to] : stroke_points(from, to, r / 3);
    let dirty: Rect | null = null;
    for (const p of pts) dirty = union_rect(dirty, stamp_disc(c.edits, media.width, media.height, p.x, p.y, r, mode));
    if (dirty) stageRef.current?.redraw(dirty);
    clearTimeout(settle.current);
    settle.current = setTimeout(() => send({ type: 'settled' }), 120);
  };
  const lasso = (points: { x: number; y: number }[]) => {
    const c = get().cut;
    if (!c || !media) return;
    fill_lasso(c.edits, media.width, media.height, points, mode);
    send({ type: 'settled' });
  };

  const save = async () => {
    const source = s.source;
    if (!media || !state || !source) return;
    const planes = state.cuts.map((_, i) => finalPlane(i));
    const box = kept_box(planes, media.width, media.height);
    if (!box) { error_toast(NOTHING_KEPT); return; }
    send({ type: 'save-start' });
    try {
      const fx = sticker_maker_edges.find((x) => x.name === edge)!.effects;
      const surfaces: Surface[] = [];
      for (let i = 0; i < media.frames.length; i++) surfaces.push(await sticker_frame(media.frames[i].data, planes[i], media.width, media.height, softness, fx, box));
      const w = surfaces[0].width, h = surfaces[0].height;
      const frames = surfaces.map((f, i) => ({ data: pixel_context(f).getImageData(0, 0, w, h).data, delay: media.frames[i].delay }));
      const blob = await encode_frames({ width: w, height: h, frames, animated: media.animated, transparent: true });
      const meme = await bridge.ingestBytes(blob, {
        title: s.name.trim() || 'New sticker', kind: media.animated ? null : 'sticker', tags: source.meme?.tags ?? null,
        binder: source_binder(source.meme), distinct: true,
      });
      toast('Sticker saved to your binder');
      send({ type: 'saved', meme });
    } catch (e) {
      error_toast(error_text(e));
    } finally {
      send({ type: 'busy-ended' });
    }
  };
  const restart = () => send({ type: 'restart' });

  const header = <ToolHeader title="Make a sticker" onBack={onBack} again={s.source && !busy ? { label: 'Make another', onClick: restart } : null} />;
  if (!media || !state) {
    return (
      <div className="studio-tool sticker-maker">
        {header}
        {/* The stage holds room only while something opens or failed to: no empty band above the drop area. */}
        {(s.openError || busy) && (
          <div className="stage">
            {s.openError && <div className="open-error"><p>Couldn’t open that.</p><p className="muted">{s.openError}</p></div>}
            {busy && <Busy label={busy.label} done={busy.done} total={busy.total} onStop={() => { stop.current = true; }} />}
          </div>
        )}
        {!busy && (
          <>
            <DropArea title="Drop a picture here" onFiles={(f) => open({ kind: 'file', file: f[0] })} onDropData={(dt) => { const s = start_from_transfer(dt, memes); if (s) open(s); }}
              lines={['The subject gets cut out, you fix anything it missed, and it goes in your binder as a sticker. GIFs and videos become moving stickers.', 'Or paste one, or click to choose a file. Pictures are cut by Quipstack\u2019s cutter and never kept there.']} />
            <MemeStrip title="Or cut out something from your binder" memes={[...memes].filter((m) => m.kind !== 'sticker').sort((a, b) => b.createdAt - a.createdAt).slice(0, 18)} onPick={(m) => open({ kind: 'meme', meme: m })} />
            <IntakeOpens onStart={open} />
          </>
        )}
      </div>
    );
  }

  const n = media.frames.length;
  const hint = (tool === 'lasso' ? 'Draw round an area to ' : 'Paint to ') + (mode === EDIT_ERASE ? 'take it away' : 'bring it back') + '. Scroll to zoom; hold Space to move around.' + (n > 1 ? ' Fixes apply to every frame.' : '');
  return (
    <div className="studio-tool sticker-maker">
      {header}
      <div className="tool-body">
        <div className="tool-main">
          <div className="stage">
            <CutStage ref={stageRef} pixels={media.frames[shown].data} cut={state.cuts[shown]} edits={state.edits} version={s.version} width={media.width} height={media.height}
              tool={tool} mode={mode} radius={s.radius} panning={s.space} onStrokeStart={() => send({ type: 'stroke-start' })} onStroke={stroke} onLasso={lasso} />
            {busy && <Busy label={busy.label} />}
          </div>
          {n > 1 && (
            <div className="scrubber">
              <button type="button" onClick={() => send({ type: 'play-toggle' })}>{s.playing ? 'Pause' : 'Play'}</button>
              <input type="range" min={0} max={n - 1} value={shown} onChange={(e) => send({ type: 'show-frame', frame: Number(e.target.value) })} />
              <span>{shown + 1}/{n}</span>
            </div>
          )}
          {decoded_partly(media) && <p className="muted">Only the first part of this one was opened.</p>}
        </div>
        <aside className="tool-side">
          {saved ? (
            <Saved heading="Stuck. 🩵">
              <p>{saved.title} is in your binder. Type <TriggerKey /> anywhere to drop it in.</p>
              <button type="button" className="primary" onClick={() => onCompose(saved)}>Add words to it</button>
              <button type="button" onClick={restart}>Make another</button>
            </Saved>
          ) : (
            <>
              {s.rough && <p className="note">{rough_note(s.rough.refused)}</p>}
              <h3>Fix the cut</h3>
              <div className="chips">
                <button type="button" className={tool === 'brush' ? 'chip on' : 'chip'} title="Brush (B)" onClick={() => send({ type: 'tool', tool: 'brush' })}>Brush</button>
                <button type="button" className={tool === 'lasso' ? 'chip on' : 'chip'} title="Lasso (L)" onClick={() => send({ type: 'tool', tool: 'lasso' })}>Lasso</button>
              </div>
              <div className="chips">
                <button type="button" className={mode === EDIT_ERASE ? 'chip on' : 'chip'} title="X swaps" onClick={() => send({ type: 'mode', mode: EDIT_ERASE })}>Erase</button>
                <button type="button" className={mode === EDIT_KEEP ? 'chip on' : 'chip'} title="X swaps" onClick={() => send({ type: 'mode', mode: EDIT_KEEP })}>Keep</button>
              </div>
              <label>Size <input type="range" min={3} max={120} value={s.radius} onChange={(e) => send({ type: 'radius', radius: Number(e.target.value) })} /></label>
              <p className="muted">{hint}</p>
              <div className="row">
                <button type="button" title={`${mod}+Z`} disabled={!s.history.undo.length} onClick={() => send({ type: 'undo' })}>Undo</button>
                <button type="button" title={`${mod}+Shift+Z`} disabled={!s.history.redo.length} onClick={() => send({ type: 'redo' })}>Redo</button>
                {n === 1 && <button type="button" title="Pull a rough selection in to the real edges" onClick={async () => {
                  send({ type: 'record' });
                  const cut = await run_pixel_op('tighten_cut', { pixels: media.frames[0].data, cut: finalPlane(0), width: media.width, height: media.height });
                  send({ type: 'new-cuts', cuts: [cut], media });
                }}>Tighten</button>}
              </div>
              <div className="row">
                <button type="button" onClick={async () => { send({ type: 'record' }); const cuts = await run_pixel_op('clean_cuts', { cuts: s.raw, width: media.width, height: media.height }); send({ type: 'new-cuts', cuts, media }); }}>Start over</button>
                <button type="button" onClick={() => send({ type: 'keep-everything' })}>Keep everything</button>
              </div>
              <h3>Edge</h3>
              <Chips value={edge} options={sticker_maker_edges.map((e) => [e.name, e.label] as [string, string])} onChange={(x) => send({ type: 'edge', edge: x })} />
              <label>Soften <input type="range" min={0} max={4} value={softness} onChange={(e) => send({ type: 'softness', softness: Number(e.target.value) })} /></label>
              <h3>Preview</h3>
              <Chips value={backdrop} options={[['checker', 'Clear'], ['light', 'Light'], ['dark', 'Dark']]} onChange={(b: Backdrop) => send({ type: 'backdrop', backdrop: b })} />
              <div className={`sticker-preview ${backdrop === 'checker' ? 'checker' : ''}`}><canvas ref={preview} /></div>
              <h3>Name</h3>
              <input value={s.name} placeholder="What's this sticker called?" onChange={(e) => send({ type: 'name', name: e.target.value })} />
              <button type="button" className="primary" disabled={!!busy} onClick={save}>Save sticker</button>
            </>
          )}
        </aside>
      </div>
    </div>
  );
}
