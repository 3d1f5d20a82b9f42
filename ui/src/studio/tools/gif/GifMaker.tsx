// "Make a GIF": clips from files, paste, drops, memes and links; trimmed, shaped, timed and
// worded; assembled again 450 ms after each change (only the newest run counts) and saved
// into the library with the words drawn in or as a GIF template.
import { useCallback, useEffect, useMemo, useRef } from 'react';
import { useBridge } from '../../../bridge/bridge_context';
import { error_text } from '../../../bridge/transport';
import type { Meme } from '../../../bridge/types';
import { error_toast, toast } from '../../../components/toast_bus';
import { use_reducer_store } from '../../../lib/reducer_store';
import type { ToolStart } from '../../requests';
import { LinkClipper } from '../shared/clipper/LinkClipper';
import { is_link } from '../shared/clipper/clip_math';
import { layout_words } from '../shared/media_ops';
import { useToolIntake } from '../shared/intake';
import { is_media_file, MEME_DRAG_TYPE } from '../shared/source';
import { Busy, DropArea, MemeStrip, Saved, ToolHeader, TriggerKey } from '../shared/ToolFrame';
import { assemble_gif_frames, release_assembled, type AssembledGif } from './assemble';
import { open_clip, open_meme_clip, release_clip, type GifClip } from './clips';
import { encode_gif, estimate_gif_size } from './encode';
import { GIF_FPS, GIF_SPEEDS, GIF_WIDTHS, meme_name, size_line, size_text, strip_extension, time_text, type GifFit, type GifLoop, type GifShape } from '../shared/gif_math';
import { GifPreview } from './GifPreview';
import { LatestRun, run_latest } from './latest_run';
import { gif_words, type WordsMode } from './gif_words';
import { assembly_key, dropped_clips, FIRST_GIF_STATE, gif_busy, gif_reducer, saves_as_template, selected_clip } from './gif_state';
import { TrimEditor } from './TrimEditor';
import { Chips } from '../shared/Chips';

function start_memes(memes: Meme[]): Meme[] {
  const rank = (m: Meme) => (m.kind === 'video' ? 0 : 1);
  return memes.filter((m) => m.kind === 'video' || m.kind === 'gif' || m.kind === 'image')
    .sort((a, b) => rank(a) - rank(b) || b.createdAt - a.createdAt).slice(0, 18);
}

export function GifMaker({ memes, start, onBack, onCompose }: { memes: Meme[]; start: ToolStart; onBack: () => void; onCompose: (m: Meme) => void }) {
  const bridge = useBridge();
  const [s, store] = use_reducer_store(gif_reducer, () => FIRST_GIF_STATE);
  const { send, get } = store;
  const { clips, settings, loop, mode, assembled, saved } = s;
  const runs = useRef(new LatestRun()).current;

  // A clip is freed once it leaves the list, and every clip when the tool closes.
  const heldClips = useRef<GifClip[]>([]);
  useEffect(() => {
    dropped_clips(heldClips.current, clips).forEach(release_clip);
    heldClips.current = clips;
  }, [clips]);
  useEffect(() => () => { heldClips.current.forEach(release_clip); }, []);
  // An assembly is freed once another replaces it (or the tool closes), unless a save still
  // writes it: that save frees it when done.
  const savingWith = useRef<AssembledGif | null>(null);
  useEffect(() => () => { if (assembled && savingWith.current !== assembled) release_assembled(assembled); }, [assembled]);

  const addClips = useCallback(async (items: (() => Promise<GifClip>)[]) => {
    send({ type: 'opening' });
    let first: string | null = null;
    for (const make of items) {
      try {
        const clip = await make();
        first ??= clip.id;
        send({ type: 'clip-opened', clip });
      } catch (e) {
        error_toast(error_text(e));
      }
    }
    send({ type: 'opened', first });
  }, [send]);
  const addFiles = useCallback((files: File[]) => {
    addClips(files.filter(is_media_file).map((f) => () => open_clip(bridge, f, strip_extension(f.name), f.type)));
  }, [addClips, bridge]);
  const addMeme = useCallback((m: Meme) => addClips([() => open_meme_clip(bridge, m, meme_name(m, 'New GIF'))]), [addClips, bridge]);

  // The start value.
  const started = useRef(false);
  useEffect(() => {
    if (started.current || !start) return;
    started.current = true;
    if (start.kind === 'meme') addMeme(start.meme);
    else addFiles([start.file]);
  }, [start, addMeme, addFiles]);

  // Drops from other programs and pastes outside text fields: pictures and videos become clips,
  // one web link opens the clipper.
  useToolIntake(bridge, {
    active: true,
    onStarts: (starts) => addClips(starts.map((st) => (st.kind === 'meme'
      ? () => open_meme_clip(bridge, st.meme, meme_name(st.meme, 'New GIF'))
      : () => open_clip(bridge, st.file, strip_extension(st.file.name), st.file.type)))),
    onLink: (url) => send({ type: 'link-open', url }),
  });

  const onDropData = (dt: DataTransfer) => {
    const id = dt.getData(MEME_DRAG_TYPE);
    const m = id ? memes.find((x) => x.id === id.trim()) : undefined;
    if (m) { addMeme(m); return; }
    const files = Array.from(dt.files ?? []).filter(is_media_file);
    if (files.length) { addFiles(files); return; }
    const first = (dt.getData('text/uri-list') || dt.getData('text/plain')).split('\n')[0]?.trim() ?? '';
    if (is_link(first)) send({ type: 'link-open', url: first });
  };

  // Assembly: a new numbered run 450 ms after each change; older runs stop and are dropped.
  const assemblyKey = assembly_key(s);
  useEffect(() => {
    runs.cancel();
    send({ type: 'frames-stale' });
    if (!get().clips.length) return;
    const timer = setTimeout(() => {
      send({ type: 'assembly-progress', progress: { done: 0, total: 0 } });
      let mine = () => false;
      run_latest(runs, (stale) => {
        mine = () => !stale();
        return assemble_gif_frames(get().clips, get().settings, (done, total) => { if (mine()) send({ type: 'assembly-progress', progress: { done, total } }); }, stale);
      }, (gif) => send({ type: 'assembled', gif }), release_assembled)
        .catch((e) => { if (mine()) error_toast(error_text(e)); })
        .finally(() => { if (mine()) send({ type: 'assembly-ended' }); });
    }, 450);
    return () => clearTimeout(timer);
  }, [assemblyKey, runs, send, get]);

  const words = useMemo(() => gif_words(mode, s.top, s.bottom, s.caption), [mode, s.top, s.bottom, s.caption]);
  // As a template the GIF is saved without its words (what is typed are the places' hints), so
  // the preview and the size estimate show it without them too.
  const asTemplateNow = saves_as_template(s);
  const layout = useMemo(() => (!assembled ? null : asTemplateNow
    ? layout_words({ version: 1, caption: null, layers: [] }, {}, assembled.width, assembled.height)
    : layout_words(words.template, words.words, assembled.width, assembled.height)), [assembled, words, asTemplateNow]);

  // Size estimate 400 ms after the frames, words or loop change.
  useEffect(() => {
    if (!assembled || !layout) return;
    send({ type: 'estimate', bytes: null });
    let live = true;
    const timer = setTimeout(() => {
      estimate_gif_size(assembled, layout, loop).then((n) => { if (live) send({ type: 'estimate', bytes: n }); }, () => {});
    }, 400);
    return () => { live = false; clearTimeout(timer); };
  }, [assembled, layout, loop, send]);

  const busy = gif_busy(s);
  const save = async () => {
    if (!assembled) return;
    const template = asTemplateNow;
    const frames = assembled;
    savingWith.current = frames;
    send({ type: 'save-progress', percent: 0 });
    try {
      const blob = await encode_gif(assembled, layout!, loop, (d, t) => send({ type: 'save-progress', percent: Math.round((d / t) * 100) }));
      const meme = await bridge.ingestBytes(blob, { title: s.name.trim() || 'New GIF', template: template ? JSON.stringify(words.hinted) : null, distinct: true });
      toast(template ? 'Saved as a GIF template' : `GIF saved — ${size_text(blob.size)}`);
      send({ type: 'saved', saved: { meme, size: blob.size, template } });
    } catch (e) {
      error_toast(error_text(e));
    } finally {
      savingWith.current = null;
      if (get().assembled !== frames) release_assembled(frames);
      send({ type: 'save-ended' });
    }
  };

  // "Start another" is a fresh start: no clips, words or name, and every setting as at first.
  const reset = () => { runs.cancel(); send({ type: 'reset' }); };
  const selected = selected_clip(s);

  const header = <ToolHeader title="Make a GIF" onBack={onBack} again={clips.length && !busy ? { label: 'Start another', onClick: reset } : null} />;
  const dialog = s.link !== null && (
    <LinkClipper initial={s.typedLink} onClose={() => send({ type: 'link-close' })}
      onClip={(mp4, title) => { send({ type: 'link-close' }); addClips([() => open_clip(bridge, new File([mp4], `${title || 'clip'}.mp4`, { type: 'video/mp4' }), title, 'video/mp4')]); }} />
  );

  if (!clips.length) {
    return (
      <div className="studio-tool gif-maker">
        {header}
        <DropArea title="Drop a video here" busy={s.opening ? 'Opening…' : null} multiple onFiles={addFiles} onDropData={onDropData}
          lines={['Trim it to the good bit, crop it, speed it up or boomerang it, put words on it. Or drop a few pictures and GIFs to string together.', 'Or paste one, or click to choose files.']} />
        <div className="row link-row">
          <input type="url" value={s.typedLink} placeholder="Or paste a video link — YouTube, Vimeo, TikTok, Reddit, Twitch…" onChange={(e) => send({ type: 'link-typed', text: e.target.value })} />
          <button type="button" disabled={!is_link(s.typedLink)} onClick={() => send({ type: 'link-open', url: s.typedLink })}>Get a clip</button>
        </div>
        <MemeStrip title="Or start from your binder" memes={start_memes(memes)} badge={(m) => (m.kind === 'video' ? 'VIDEO' : m.kind === 'gif' ? 'GIF' : null)} onPick={addMeme} />
        {dialog}
      </div>
    );
  }

  const seconds = (ms: number) => `${(ms / 1000).toFixed(1)}s`;
  return (
    <div className="studio-tool gif-maker" onDragOver={(e) => e.preventDefault()} onDrop={(e) => { e.preventDefault(); onDropData(e.dataTransfer); }}>
      {header}
      <div className="tool-body">
        <div className="tool-main">
          <div className="stage">
            {assembled && layout && <GifPreview assembled={assembled} layout={layout} loop={loop} />}
            {s.assembling && <Busy label="Getting the frames…" done={s.assembling.done} total={Math.max(2, s.assembling.total)} />}
            {s.saving !== null && <Busy label={`Making the GIF… ${s.saving}%`} />}
          </div>
          <div className="clip-strip">
            {clips.map((c, i) => (
              <button key={c.id} type="button" className={`clip-tile${c.id === s.sel ? ' selected' : ''}`} onClick={() => send({ type: 'select', id: c.id })}>
                <ClipThumb clip={c} />
                <span className="label">{c.kind === 'video' ? time_text(c.end - c.start) : c.pictures.length > 1 ? `GIF · ${c.pictures.length}` : seconds(c.hold)}</span>
                {clips.length > 1 && <span className="number">{i + 1}</span>}
              </button>
            ))}
            <label className="clip-tile add" title="Add pictures, GIFs or videos">+ Add
              <input type="file" hidden multiple accept="image/*,video/*" onChange={(e) => { const f = Array.from(e.target.files ?? []); e.target.value = ''; addFiles(f); }} />
            </label>
            <button type="button" className="clip-tile link" title="Add a clip from a video link" onClick={() => send({ type: 'link-open', url: '' })}>🔗 Link</button>
          </div>
          {selected && (
            <div className="clip-detail">
              {selected.kind === 'video' && <TrimEditor clip={selected} onTrim={(t) => send({ type: 'clip-changed', id: selected.id, patch: t })} />}
              {selected.kind === 'frames' && selected.pictures.length === 1 && (
                <label>Show for <input type="range" min={200} max={4000} step={100} value={selected.hold} onChange={(e) => send({ type: 'clip-changed', id: selected.id, patch: { hold: Number(e.target.value) } })} /> {seconds(selected.hold)}</label>
              )}
              {selected.kind === 'frames' && selected.pictures.length > 1 && (
                <p className="muted">A GIF plays all its frames{settings.speed !== 1 ? `, at ${settings.speed}× speed` : ''}.</p>
              )}
              {clips.length > 1 && (
                <div className="row">
                  <button type="button" disabled={clips[0].id === selected.id} onClick={() => send({ type: 'move-clip', by: -1 })}>← Earlier</button>
                  <button type="button" disabled={clips[clips.length - 1].id === selected.id} onClick={() => send({ type: 'move-clip', by: 1 })}>Later →</button>
                  <button type="button" onClick={() => send({ type: 'remove-clip' })}>Remove</button>
                </div>
              )}
            </div>
          )}
        </div>
        <aside className="tool-side">
          {saved ? (
            <Saved heading="It moves. 🎞️">
              <p>{saved.meme.title} is in your binder{saved.template ? ' as a template' : ''} — {size_text(saved.size)}. Type <TriggerKey /> anywhere to drop it in.</p>
              {saved.template && <button type="button" className="primary" onClick={() => onCompose(saved.meme)}>Add your words</button>}
              <button type="button" onClick={() => send({ type: 'keep-tweaking' })}>Keep tweaking</button>
            </Saved>
          ) : (
            <>
              <h3>Shape</h3>
              <Chips value={settings.shape} options={[['original', 'Original'], ['square', 'Square'], ['portrait', 'Tall 4:5'], ['wide', 'Wide 16:9']]} onChange={(shape: GifShape) => send({ type: 'shape', shape })} />
              {settings.shape !== 'original' && <Chips value={settings.fit} options={[['fill', 'Crop to fill'], ['fit', 'Fit inside']]} onChange={(fit: GifFit) => send({ type: 'fit', fit })} />}
              <h3>Motion</h3>
              <Chips value={String(settings.speed)} options={GIF_SPEEDS.map((s) => [String(s), s === 0.5 ? '½×' : `${s}×`] as [string, string])} onChange={(v) => send({ type: 'speed', speed: Number(v) })} />
              <Chips value={loop} options={[['forward', 'Loop'], ['reverse', 'Reverse'], ['boomerang', 'Boomerang']]} onChange={(l: GifLoop) => send({ type: 'loop', loop: l })} />
              <h3>Size</h3>
              <Chips value={String(settings.width)} options={GIF_WIDTHS.map(([w, l]) => [String(w), l] as [string, string])} onChange={(v) => send({ type: 'width', width: Number(v) })} />
              <Chips value={String(settings.fps)} options={GIF_FPS.map((f) => [String(f), `${f} fps`] as [string, string])} onChange={(v) => send({ type: 'fps', fps: Number(v) })} />
              {assembled && <p className="muted size-line">{size_line({ width: assembled.width, height: assembled.height, delays: assembled.delays, loop, estimate: s.estimate, truncated: assembled.truncated })}</p>}
              <h3>Words</h3>
              <Chips value={mode} options={[['none', 'None'], ['classic', 'Top & bottom'], ['caption', 'Caption bar']]} onChange={(m: WordsMode) => send({ type: 'words-mode', mode: m })} />
              {mode === 'classic' && (
                <>
                  <input value={s.top} placeholder={s.asTemplate ? 'Top text hint' : 'Top text'} onChange={(e) => send({ type: 'words', top: e.target.value })} />
                  <input value={s.bottom} placeholder={s.asTemplate ? 'Bottom text hint' : 'Bottom text'} onChange={(e) => send({ type: 'words', bottom: e.target.value })} />
                </>
              )}
              {mode === 'caption' && <textarea value={s.caption} placeholder={s.asTemplate ? 'Caption hint' : 'When the…'} onChange={(e) => send({ type: 'words', caption: e.target.value })} />}
              {mode !== 'none' && (
                <label className="check-row" title="The GIF is saved without the words; they're typed each time it's sent.">
                  <input type="checkbox" role="switch" checked={s.asTemplate} onChange={(e) => send({ type: 'as-template', on: e.target.checked })} /> Save as a template
                </label>
              )}
              {mode !== 'none' && s.asTemplate && <p className="muted">The GIF is saved without the words; they're typed each time it's sent.</p>}
              <h3>Name</h3>
              <input value={s.name} placeholder="What's this GIF called?" onChange={(e) => send({ type: 'name', name: e.target.value })} />
              <button type="button" className="primary" disabled={!assembled || busy} onClick={save}>Save GIF</button>
            </>
          )}
        </aside>
      </div>
      {dialog}
    </div>
  );
}

/** A 96 × 64 cover-fitted thumbnail: a video's frame in the middle of its trim, else the first picture. */
function ClipThumb({ clip }: { clip: GifClip }) {
  const ref = useRef<HTMLCanvasElement>(null);
  const mid = clip.kind === 'video' ? (clip.start + clip.end) / 2 : 0;
  useEffect(() => {
    const c = ref.current;
    if (!c) return;
    const ctx = c.getContext('2d');
    if (!ctx) return;
    const draw = (src: CanvasImageSource, w: number, h: number) => {
      const k = Math.max(96 / w, 64 / h);
      ctx.fillStyle = '#000';
      ctx.fillRect(0, 0, 96, 64);
      ctx.drawImage(src, (96 - w * k) / 2, (64 - h * k) / 2, w * k, h * k);
    };
    if (clip.kind === 'frames') { if (clip.pictures[0]) draw(clip.pictures[0], clip.media.width, clip.media.height); return; }
    let live = true;
    const v = document.createElement('video');
    v.muted = true;
    v.preload = 'auto';
    v.crossOrigin = 'anonymous';
    v.onloadeddata = () => { v.currentTime = mid; };
    v.onseeked = () => { if (live) draw(v, v.videoWidth, v.videoHeight); v.removeAttribute('src'); v.load(); };
    v.src = clip.url;
    return () => { live = false; v.removeAttribute('src'); v.load(); };
  }, [clip, mid]);
  return <canvas ref={ref} width={96} height={64} className="clip-thumb" />;
}
