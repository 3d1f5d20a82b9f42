// The selected video clip's trim: the video (a click plays or pauses the kept part in a loop),
// frame steps, a scrub slider, "Start here" / "End here", and the trim track.
import { useEffect, useRef, useState } from 'react';
import { time_text } from '../shared/gif_math';
import { end_here, MIN_TRIM, start_here, type Trim } from '../shared/trim_math';
import type { VideoClip } from './clips';
import { TrimTrack } from '../shared/TrimTrack';

export function TrimEditor({ clip, onTrim }: { clip: VideoClip; onTrim: (t: Trim) => void }) {
  const v = clip.video;
  const holder = useRef<HTMLDivElement>(null);
  const [now, setNow] = useState(v.currentTime);
  const [playing, setPlaying] = useState(false);
  const last = useRef({ start: clip.start, end: clip.end });

  useEffect(() => {
    const el = holder.current!;
    v.className = 'trim-video';
    el.appendChild(v);
    const tick = () => {
      setNow(v.currentTime);
      if (!v.paused && (v.currentTime > clipRef.current.end || v.currentTime < clipRef.current.start - 0.05)) v.currentTime = clipRef.current.start;
    };
    v.addEventListener('timeupdate', tick);
    v.addEventListener('seeked', tick);
    const onPlay = () => setPlaying(true), onPause = () => setPlaying(false);
    v.addEventListener('play', onPlay);
    v.addEventListener('pause', onPause);
    return () => {
      v.pause();
      v.removeEventListener('timeupdate', tick);
      v.removeEventListener('seeked', tick);
      v.removeEventListener('play', onPlay);
      v.removeEventListener('pause', onPause);
      if (v.parentNode === el) el.removeChild(v);
    };
  }, [v]);
  const clipRef = useRef(clip);
  clipRef.current = clip;

  // A trim changed from outside: pause and show its new start, or the end when only it moved.
  useEffect(() => {
    const prev = last.current;
    if (prev.start === clip.start && prev.end === clip.end) return;
    v.pause();
    v.currentTime = prev.start === clip.start ? Math.max(0, clip.end - 0.05) : clip.start;
    last.current = { start: clip.start, end: clip.end };
  }, [clip.start, clip.end, v]);

  const toggle = () => {
    if (!v.paused) { v.pause(); return; }
    if (v.currentTime > clip.end || v.currentTime < clip.start - 0.05) v.currentTime = clip.start;
    // play() refuses when a pause comes first or the video cannot play; the button follows the
    // element's own play and pause events, so it shows what really happens.
    v.play().catch(() => {});
  };
  // Space outside text fields plays or pauses the kept part.
  const toggleRef = useRef(toggle);
  toggleRef.current = toggle;
  useEffect(() => {
    const down = (e: KeyboardEvent) => {
      if (e.key !== ' ' || e.ctrlKey || e.metaKey || e.altKey) return;
      const t = e.target as HTMLElement | null;
      if (t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA' || t.tagName === 'BUTTON' || t.isContentEditable) || document.querySelector('.scrim')) return;
      e.preventDefault();
      toggleRef.current();
    };
    window.addEventListener('keydown', down);
    return () => window.removeEventListener('keydown', down);
  }, []);
  const step = (d: number) => { v.pause(); v.currentTime = Math.min(clip.duration, Math.max(0, v.currentTime + d)); };
  // "Start here" and "End here" trim where the video already is; the track's handles move the
  // trim from elsewhere, so the video follows them (the effect above seeks to the moved end).
  const set = (t: Trim) => { last.current = t; onTrim(t); };

  return (
    <div className="trim-editor">
      <div className="trim-stage" ref={holder} onClick={toggle} />
      <div className="trim-row">
        <button type="button" title="Play the part kept, over and over (Space)" onClick={toggle}>{playing ? 'Pause' : 'Play selection'}</button>
        <button type="button" title="Back a frame" onClick={() => step(-1 / 30)}>‹</button>
        <button type="button" title="On a frame" onClick={() => step(1 / 30)}>›</button>
        <span className="mono">{time_text(now)}</span>
      </div>
      <input type="range" aria-label="Find a moment" min={0} max={clip.duration} step={0.01} value={now}
        onChange={(e) => { v.pause(); v.currentTime = Number(e.target.value); setNow(Number(e.target.value)); }} />
      <div className="trim-row">
        <button type="button" disabled={Math.abs(now - clip.end) < MIN_TRIM} onClick={() => set(start_here(clip, now))}>Start here</button>
        <button type="button" disabled={Math.abs(now - clip.start) < MIN_TRIM} onClick={() => set(end_here(clip, now))}>End here</button>
        <span className="trim-text">Trim: {time_text(clip.start)} – {time_text(clip.end)} of {time_text(clip.duration)}<span className="muted">{` · ${(clip.end - clip.start).toFixed(1)}s`}</span></span>
      </div>
      <TrimTrack duration={clip.duration} start={clip.start} end={clip.end} onChange={onTrim} />
    </div>
  );
}
