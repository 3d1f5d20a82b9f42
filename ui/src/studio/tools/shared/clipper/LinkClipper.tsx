// "From a video link": makes sure the video tools are there, reads the link, lets the user pick
// at most 30 s, and has the core download only that stretch as MP4 for the GIF maker.
import { useEffect, useRef, useState } from 'react';
import { useBridge } from '../../../../bridge/bridge_context';
import { error_text } from '../../../../bridge/transport';
import { Dialog } from '../../../../components/Dialog';
import { time_text } from '../gif_math';
import { TrimTrack } from '../TrimTrack';
import { close_up_window, is_link, known_duration, LONGEST_STRETCH, opening_stretch, parse_time, site_name, stretch_ok, typed_end, typed_start } from './clip_math';
import { remote_thumbnail } from './remote_thumbnail';
import { whole_mb } from '../../../../lib/text';

export interface VideoLinkInfo { title: string; duration: number | null; thumbnail: string | null; site: string; start: number | null }

type State =
  | { s: 'idle' }
  | { s: 'checking' }
  | { s: 'tools'; missing: number; received?: number; total?: number; ffmpegUnavailable?: boolean }
  | { s: 'reading' }
  | { s: 'ready'; info: VideoLinkInfo }
  | { s: 'fetching'; info: VideoLinkInfo; fetched: number | null }
  | { s: 'error'; message: string };


export function LinkClipper({ initial, onClip, onClose }: { initial: string; onClip: (mp4: Blob, title: string) => void; onClose: () => void }) {
  const bridge = useBridge();
  const [link, setLink] = useState(initial);
  const [state, setState] = useState<State>({ s: 'idle' });
  const [range, setRange] = useState({ start: 0, end: 5 });
  const [fields, setFields] = useState({ from: time_text(0), to: time_text(5) });
  const [thumb, setThumb] = useState<string | null>(null);
  const field = useRef<HTMLInputElement>(null);
  const alive = useRef(true);
  useEffect(() => () => { alive.current = false; }, []);
  useEffect(() => () => { if (thumb) URL.revokeObjectURL(thumb); }, [thumb]);

  const setStretch = (r: { start: number; end: number }) => {
    setRange(r);
    setFields({ from: time_text(r.start), to: time_text(r.end) });
  };

  const look = async (text = link) => {
    try {
      setState({ s: 'checking' });
      const st = (await bridge.videoToolsStatus()) as { ready?: boolean; missingBytes?: number; ffmpegUnavailable?: boolean };
      if (!alive.current) return;
      if (!st?.ready) { setState({ s: 'tools', missing: st?.missingBytes ?? 0, ffmpegUnavailable: st?.ffmpegUnavailable === true }); return; }
      setState({ s: 'reading' });
      const info = (await bridge.videoLinkInfo(text.trim())) as VideoLinkInfo;
      if (!alive.current) return;
      setStretch(opening_stretch(info.duration, info.start));
      setThumb(await remote_thumbnail(info.thumbnail));
      setState({ s: 'ready', info: { ...info, site: site_name(text, info.site), duration: known_duration(info.duration) } });
    } catch (e) {
      if (alive.current) setState({ s: 'error', message: error_text(e) });
    }
  };
  useEffect(() => {
    if (is_link(initial)) look(initial);
    else field.current?.focus();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const download = async (missing: number) => {
    setState({ s: 'tools', missing, received: 0, total: missing });
    const off = bridge.listen('video-tools-download', (p) => {
      const v = p as { received?: number; total?: number };
      if (alive.current && typeof v?.received === 'number') setState({ s: 'tools', missing, received: v.received, total: v.total || missing });
    });
    try {
      await bridge.videoToolsDownload();
      off();
      await look();
    } catch (e) {
      off();
      if (alive.current) setState({ s: 'error', message: error_text(e) });
    }
  };

  const get = async (info: VideoLinkInfo) => {
    setState({ s: 'fetching', info, fetched: null });
    const off = bridge.listen('video-link-progress', (p) => {
      if (alive.current && typeof p === 'number') setState({ s: 'fetching', info, fetched: p });
    });
    try {
      const mp4 = await bridge.videoLinkClip(link.trim(), range.start, range.end);
      off();
      onClip(mp4, info.title);
    } catch (e) {
      off();
      if (alive.current) setState({ s: 'error', message: error_text(e) });
    }
  };

  const duration = state.s === 'ready' || state.s === 'fetching' ? state.info.duration : null;
  const typed = (which: 'from' | 'to') => {
    const v = parse_time(which === 'from' ? fields.from : fields.to);
    if (v === null) { setFields({ from: time_text(range.start), to: time_text(range.end) }); return; }
    setStretch(which === 'from' ? typed_start(v, range.end, duration) : typed_end(v, range.start, duration));
  };
  const len = range.end - range.start;
  const info = state.s === 'ready' || state.s === 'fetching' ? state.info : null;

  return (
    <Dialog title="From a video link" onClose={onClose} footer={
      <>
        <button type="button" onClick={onClose}>Cancel</button>
        {info && (
          <button type="button" className="primary" disabled={state.s === 'fetching' || !stretch_ok(range.start, range.end)} onClick={() => get(info)}>
            {state.s === 'fetching' ? 'Getting it…' : `Get these ${len.toFixed(1)}s`}
          </button>
        )}
      </>
    }>
      <div className="clipper">
        <div className="row">
          <input ref={field} type="url" value={link} placeholder="Paste a YouTube, Vimeo, TikTok, Reddit… link" onChange={(e) => setLink(e.target.value)}
            onKeyDown={(e) => { if (e.key === 'Enter' && is_link(link)) look(); }} />
          <button type="button" disabled={!is_link(link)} onClick={() => look()}>Look</button>
        </div>
        {state.s === 'checking' && <p className="muted">One moment…</p>}
        {state.s === 'reading' && <p className="muted">Reading the link…</p>}
        {state.s === 'error' && state.message && <p className="note error">{state.message}</p>}
        {state.s === 'tools' && state.ffmpegUnavailable && (
          <div className="model-card">
            <h3>Needs FFmpeg first</h3>
            <p>Getting clips from video sites needs FFmpeg, which this build can’t download yet. Install the system’s ffmpeg package: Quipstack uses it from there.</p>
            <p className="muted">yt-dlp (Unlicense) · FFmpeg (LGPL 2.1)</p>
          </div>
        )}
        {state.s === 'tools' && !state.ffmpegUnavailable && (
          <div className="model-card">
            <h3>One download, then links just work</h3>
            <p>Getting clips from video sites needs two tools the first time: {whole_mb(state.missing)} MB.</p>
            {state.received !== undefined && (
              <><progress value={state.received} max={state.total || state.missing || 1} /><p>{whole_mb(state.received)} MB of {whole_mb(state.total || state.missing)} MB</p></>
            )}
            <p className="muted">yt-dlp (Unlicense) · FFmpeg (LGPL 2.1)</p>
            <button type="button" className="primary" disabled={state.received !== undefined} onClick={() => download(state.missing)}>{state.received !== undefined ? '…' : 'Download'}</button>
          </div>
        )}
        {info && (
          <div className="clip-info">
            {thumb && <img src={thumb} alt="" className="clip-thumb" />}
            <strong>{info.title}</strong>
            <p className="muted">{info.site}{info.duration !== null ? ` · ${time_text(info.duration)}` : ''}</p>
            {info.duration === null && <p className="muted">This one doesn’t say how long it is — type the times.</p>}
            <div className="row">
              <label>From <input value={fields.from} onChange={(e) => setFields({ ...fields, from: e.target.value })} onBlur={() => typed('from')} onKeyDown={(e) => { if (e.key === 'Enter') typed('from'); }} /></label>
              <label>To <input value={fields.to} onChange={(e) => setFields({ ...fields, to: e.target.value })} onBlur={() => typed('to')} onKeyDown={(e) => { if (e.key === 'Enter') typed('to'); }} /></label>
            </div>
            {len > LONGEST_STRETCH
              ? <p className="note error">Up to 30s at a time — trim it shorter.</p>
              : <p className="muted">{len.toFixed(1)}s. Only this part is downloaded; you can trim it more after.</p>}
            {info.duration !== null && (
              <>
                <TrimTrack duration={info.duration} start={range.start} end={range.end} span={LONGEST_STRETCH} onChange={setStretch} />
                {info.duration > 90 && (() => {
                  const w = close_up_window(range.start, range.end, info.duration);
                  return (
                    <div className="close-up">
                      <TrimTrack duration={info.duration} start={range.start} end={range.end} span={LONGEST_STRETCH} lo={w.lo} hi={w.hi} onChange={setStretch} />
                      <div className="row muted"><span>Close up: {time_text(w.lo)}</span><span>{time_text(w.hi)}</span></div>
                    </div>
                  );
                })()}
              </>
            )}
            {state.s === 'fetching' && (
              <>
                <progress value={Math.min(1, (state.fetched ?? 0) / Math.max(0.1, len))} max={1} />
                <p className="muted">{state.fetched === null ? 'Finding the video…' : `${state.fetched.toFixed(1)}s of ${len.toFixed(1)}s`}</p>
              </>
            )}
          </div>
        )}
      </div>
    </Dialog>
  );
}
