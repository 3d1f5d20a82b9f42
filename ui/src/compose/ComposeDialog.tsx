// "Add words": fill a meme's places for words and send the result (copy, drop into the program
// the user was typing in, drag out, or keep as a new meme). The same panel serves the main
// window (in a wide dialog) and the picker (in place). The preview redraws at most once a frame
// and only the changed place is laid out again; a render is reused while the meme, template and
// words are unchanged. An action whose panel closed (or whose picker reopened) is abandoned.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useBridge } from '../bridge/bridge_context';
import { error_text } from '../bridge/transport';
import type { Meme } from '../bridge/types';
import { Dialog } from '../components/Dialog';
import { error_toast, toast } from '../components/toast_bus';
import { template_slots, words_from_pieces, type Words } from '../media/templates/template';
import { draw_words_layout, layout_size, layout_words } from '../media/templates/words_layout';
import { wait_for_fonts } from '../media/templates/fonts';
import { render_words_on_media, type WordsRender } from '../media/templates/render_words';
import { meme_still, type MemeStill } from '../media/thumbnail';
import {
  DEFAULT_QUICK, QUICK_COLOURS, field_label, has_words, kept_title, next_empty, preview_size, render_key, render_name,
  template_in_use, type QuickChoices, type QuickColour, type QuickPlace, type QuickSize,
} from './compose_logic';
import './compose.css';

export type ComposeMode = 'main' | 'picker';
type Busy = null | 'copy' | 'drop' | 'drag' | 'keep';

export interface ComposeProps {
  meme: Meme;
  mode: ComposeMode;
  binderId: string | null;
  onDone: () => void;
  /** The picker's words, "a|b|": piece n fills place n. */
  words?: string;
}

export function ComposeDialog(p: ComposeProps) {
  if (p.mode === 'picker') return <ComposePanel {...p} />;
  return (
    <Dialog title={p.meme.title || 'Add words'} size="wide compose-dialog" onClose={p.onDone}>
      <ComposePanel {...p} />
    </Dialog>
  );
}

const PLACES: [QuickPlace, string][] = [['top', 'Top'], ['bottom', 'Bottom'], ['both', 'Both']];
const SIZES: [QuickSize, string, string][] = [['s', 'S', 'Small'], ['m', 'M', 'Medium'], ['l', 'L', 'Large']];
const COLOURS: [QuickColour, string][] = [['white', 'White'], ['black', 'Black'], ['yellow', 'Yellow']];

export function ComposePanel({ meme, mode, binderId, onDone, words: pickerWords }: ComposeProps) {
  const bridge = useBridge();
  const [quick, setQuick] = useState<QuickChoices>(DEFAULT_QUICK);
  const { template, own } = useMemo(() => template_in_use(meme, quick), [meme, quick]);
  const slots = useMemo(() => template_slots(template), [template]);
  const [words, setWords] = useState<Words>(() => (pickerWords ? words_from_pieces(template, pickerWords) : {}));
  const [busy, setBusy] = useState<Busy>(null);
  const [progress, setProgress] = useState<number | null>(null);
  const busyRef = useRef<Busy>(null);
  const alive = useRef(true);
  const last = useRef<{ key: string; render: WordsRender } | null>(null);
  const fields = useRef<(HTMLInputElement | null)[]>([]);
  const any = has_words(template, words);
  // Anything that takes over half a second shows that it runs: GIFs and videos with their
  // fraction from the start, a still (its copy can take a second) without one after 500 ms.
  const [slow, setSlow] = useState(false);
  useEffect(() => {
    if (!busy) return;
    const t = setTimeout(() => setSlow(true), 500);
    return () => { clearTimeout(t); setSlow(false); };
  }, [busy]);

  useEffect(() => {
    alive.current = true;
    return () => { alive.current = false; };
  }, []);
  useEffect(() => { fields.current[0]?.focus(); }, []);

  const render = useCallback(async (): Promise<WordsRender> => {
    const key = render_key(meme, template, words);
    if (last.current?.key === key) return last.current.render;
    const animated = meme.kind === 'gif' || meme.kind === 'video';
    if (animated) setProgress(0);
    try {
      const r = await render_words_on_media(meme, template, words, animated ? (f) => { if (alive.current) setProgress(f); } : undefined);
      last.current = { key, render: r };
      return r;
    } finally {
      if (alive.current) setProgress(null);
    }
  }, [meme, template, words]);

  const act = useCallback(async (what: Exclude<Busy, null>) => {
    if (busyRef.current) return;
    if (!any && (what === 'drag' || what === 'keep')) return;
    busyRef.current = what;
    setBusy(what);
    try {
      if (!any) {
        if (what === 'copy') {
          await bridge.copyMeme(meme.id);
          if (!alive.current) return;
          toast('Copied — paste it anywhere');
        } else await bridge.dropMeme(meme.id);
        if (alive.current) onDone();
        return;
      }
      const r = await render();
      // The panel closed while rendering: nothing is handed over.
      if (!alive.current) return;
      const name = render_name(template, words, meme);
      if (what === 'copy') {
        await bridge.copyRender(r.blob, name, meme.id);
        if (!alive.current) return;
        toast(r.animated ? 'Copied — paste it anywhere (animation intact)' : 'Copied — paste it anywhere');
        onDone();
      } else if (what === 'drop') {
        await bridge.dropRender(r.blob, name, meme.id);
        if (alive.current) onDone();
      } else if (what === 'drag') {
        const path = await bridge.renderPath(r.blob, name);
        if (!alive.current) return;
        await bridge.startDrag([path], path);
      } else {
        await bridge.ingestBytes(r.blob, { name, title: kept_title(template, words), parent: meme.id, binder: binderId, tags: meme.tags });
        if (!alive.current) return;
        toast('Kept in your binder');
        onDone();
      }
    } catch (e) {
      if (alive.current) error_toast(error_text(e));
    } finally {
      busyRef.current = null;
      if (alive.current) setBusy(null);
    }
  }, [any, bridge, meme, render, template, words, binderId, onDone]);

  const main: 'copy' | 'drop' = mode === 'picker' ? 'drop' : 'copy';
  const onFieldKey = (i: number) => (e: React.KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== 'Enter' || e.shiftKey) return;
    e.preventDefault();
    const values = slots.map((s) => words[s.key] ?? '');
    const n = next_empty(values, i);
    if (n >= 0) fields.current[n]?.focus();
    else void act(main);
  };

  const mainLabel = busy === main ? 'Rendering…' : main === 'copy' ? (any ? 'Copy' : 'Copy without words') : (any ? 'Drop it in' : 'Drop it in without words');

  return (
    <div className={`compose compose-${mode}`} data-compose>
      <Preview meme={meme} template={template} words={words} />
      <div className="compose-side">
        {!own && (
          <div className="compose-quick">
            <div className="two-way" role="group" aria-label="Where the words go">
              {PLACES.map(([v, label]) => (
                <button key={v} type="button" className={quick.place === v ? 'on' : ''} aria-pressed={quick.place === v} onClick={() => setQuick({ ...quick, place: v })}>{label}</button>
              ))}
            </div>
            <div className="two-way" role="group" aria-label="Size">
              {SIZES.map(([v, label, title]) => (
                <button key={v} type="button" title={title} className={quick.size === v ? 'on' : ''} aria-pressed={quick.size === v} onClick={() => setQuick({ ...quick, size: v })}>{label}</button>
              ))}
            </div>
            <div className="compose-swatches" role="group" aria-label="Colour">
              {COLOURS.map(([v, title]) => (
                <button key={v} type="button" title={title} aria-label={title} aria-pressed={quick.colour === v} className={`swatch${quick.colour === v ? ' on' : ''}`} onClick={() => setQuick({ ...quick, colour: v })}>
                  <span style={{ background: QUICK_COLOURS[v].text, borderColor: QUICK_COLOURS[v].outline }} />
                </button>
              ))}
            </div>
          </div>
        )}
        <div className="compose-fields">
          {slots.map((s, i) => (
            <label key={s.key} className="compose-field">
              <span>{field_label(i, s.hint, slots.length)}</span>
              <input ref={(el) => { fields.current[i] = el; }} value={words[s.key] ?? ''} placeholder={s.hint} spellCheck={false}
                onChange={(e) => setWords((w) => ({ ...w, [s.key]: e.target.value }))} onKeyDown={onFieldKey(i)} />
            </label>
          ))}
        </div>
        {(progress !== null || slow) && (
          <div className="compose-progress" aria-label="Rendering">
            <span>Rendering</span>
            {progress !== null ? <progress max={1} value={progress} /> : <progress />}
          </div>
        )}
        <div className="compose-actions">
          <button type="button" className="primary" disabled={busy !== null && busy !== main} onClick={() => void act(main)}>{mainLabel}</button>
          {mode === 'picker' && <button type="button" onClick={() => void act('copy')}>{busy === 'copy' ? 'Rendering…' : 'Just copy'}</button>}
          <button type="button" title="Hold and drag into any app" disabled={!any} onMouseDown={(e) => { if (e.button === 0) void act('drag'); }}>Drag</button>
          <button type="button" title="Save this one, words and all, as a meme of its own" disabled={!any} onClick={() => void act('keep')}>Keep</button>
        </div>
        <p className="hint">
          {mode === 'picker' ? 'Enter drops it where you were typing — words or not. Esc goes back. ' : ''}
          Words aren’t saved unless you Keep the result.
        </p>
      </div>
    </div>
  );
}

/** The meme's still with the words, drawn at the screen's pixel ratio, once a frame at most. */
function Preview({ meme, template, words }: { meme: Meme; template: ReturnType<typeof template_in_use>['template']; words: Words }) {
  const bridge = useBridge();
  const area = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const [still, setStill] = useState<MemeStill | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  const [box, setBox] = useState<{ w: number; h: number } | null>(null);

  useEffect(() => {
    let stop = false;
    setStill(null);
    setFailed(null);
    (async () => {
      try {
        await wait_for_fonts();
        const s = await meme_still(bridge, meme, 0.1);
        if (!stop) setStill(s);
      } catch (e) {
        if (!stop) setFailed(error_text(e));
      }
    })();
    return () => { stop = true; };
  }, [bridge, meme]);

  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    const measure = () => setBox({ w: el.clientWidth, h: el.clientHeight });
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  const frame = useRef(0);
  useEffect(() => {
    if (!still || !box || !canvas.current) return;
    cancelAnimationFrame(frame.current);
    frame.current = requestAnimationFrame(() => {
      const c = canvas.current;
      if (!c) return;
      const shown = preview_size(still.width, still.height, box.w, box.h);
      const dpr = window.devicePixelRatio || 1;
      const l = layout_words(template, words, Math.round(shown.width * dpr), Math.round(shown.height * dpr));
      const full = layout_size(l);
      c.width = full.width;
      c.height = full.height;
      c.style.width = `${full.width / dpr}px`;
      c.style.height = `${full.height / dpr}px`;
      draw_words_layout(c, l, still.surface, null);
    });
    return () => cancelAnimationFrame(frame.current);
  }, [still, box, template, words]);

  return (
    <div className="compose-preview" ref={area}>
      {failed ? <p className="muted">{failed}</p> : <canvas ref={canvas} data-preview aria-label="Preview" />}
    </div>
  );
}
