// The panels' shared controls: folding sections, sliders that edit live within one undo step,
// colour swatches, chips and segments.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { custom_colour_value, same_colour, swatch_colours } from '../doc/panel_ops';

export function Section({ title, children, folded = false }: { title: string; children: ReactNode; folded?: boolean }) {
  const [open, setOpen] = useState(!folded);
  return (
    <section className="studio-section">
      <button type="button" className="studio-section-head" aria-expanded={open} onClick={() => setOpen(!open)}>{title}</button>
      {open && <div className="studio-section-body">{children}</div>}
    </section>
  );
}

/**
 * A slider: `onLive` changes the document inside the open gesture (begun on the first move);
 * the editor ends the gesture on any pointer or key release.
 */
export function Slider({ label, min, max, step = 1, value, show, onLive, onBegin }: {
  label: string; min: number; max: number; step?: number; value: number;
  show?: (v: number) => string; onLive: (v: number) => void; onBegin: () => void;
}) {
  const text = show ? show(value) : String(Math.round(value * 100));
  return (
    <label className="studio-slider">
      <span>{label}</span>
      <input type="range" min={min} max={max} step={step} value={value} aria-label={label}
        onPointerDown={onBegin} onKeyDown={onBegin}
        onChange={(e) => { onBegin(); onLive(Number(e.target.value)); }} />
      <output>{text}</output>
    </label>
  );
}

/** Opens and closes one undo step around the custom colour's events (the document's history). */
export interface Gesture { begin(): void; end(): void }

/**
 * Colour swatches and a custom colour. A swatch is one change; the custom colour sends an event
 * for every colour the picker passes through, so with a `gesture` they are one step: begun on the
 * first, ended when the picker closes (its `change`) or on the editor's next release.
 */
export function Swatches({ value, onPick, colours = swatch_colours, label, gesture }: { value: string | null; onPick: (c: string) => void; colours?: string[]; label?: string; gesture?: Gesture }) {
  const custom = useRef<HTMLInputElement>(null);
  const g = useRef(gesture);
  g.current = gesture;
  useEffect(() => {
    const el = custom.current;
    if (!el) return;
    const done = () => g.current?.end();
    el.addEventListener('change', done);
    return () => el.removeEventListener('change', done);
  }, []);
  return (
    <div className="studio-swatches" role="group" aria-label={label}>
      {colours.map((c) => (
        <button key={c} type="button" className={same_colour(c, value) ? 'swatch chosen' : 'swatch'} style={{ background: c }} title={c}
          aria-pressed={same_colour(c, value)} onClick={() => onPick(c)} />
      ))}
      <input ref={custom} type="color" title="Any colour" value={custom_colour_value(value)} onChange={(e) => { g.current?.begin(); onPick(e.target.value); }} />
    </div>
  );
}

export function Chip({ on, children, onClick, title }: { on?: boolean; children: ReactNode; onClick: () => void; title?: string }) {
  return <button type="button" className={on ? 'chip on' : 'chip'} aria-pressed={!!on} title={title} onClick={onClick}>{children}</button>;
}

export function Segments<T extends string | number>({ options, value, onPick }: { options: [T, string][]; value: T; onPick: (v: T) => void }) {
  return (
    <div className="studio-segments" role="radiogroup">
      {options.map(([v, label]) => (
        <button key={String(v)} type="button" role="radio" aria-checked={v === value} className={v === value ? 'seg on' : 'seg'} onClick={() => onPick(v)}>{label}</button>
      ))}
    </div>
  );
}
