// Properties of a text layer: its words, the place-for-words switch, style, lettering, outline,
// effects and bubble.
import { useEffect, useRef, useState } from 'react';
import { set_layer_text } from '../doc/geometry';
import * as ops from '../doc/panel_ops';
import type { TextBlock } from '../doc/text_api';
import type { TextLayer } from '../doc/types';
import { Chip, Section, Segments, Slider, Swatches } from './controls';
import { edit_layer, live_layer, type PanelContext } from './context';

/**
 * The words box holds what is typed itself and sends each change to the document, so fast
 * typing never loses a key to a render in between; an outside change (undo) is taken over
 * while the box is not being typed in.
 */
function WordsBox({ c, l }: { c: PanelContext; l: TextLayer }) {
  const [draft, setDraft] = useState(l.text);
  const typing = useRef(false);
  useEffect(() => { if (!typing.current) setDraft(l.text); }, [l.text, l.id]);
  return (
    <textarea ref={c.words} rows={3} placeholder="Type something" value={draft} aria-label="Words"
      onFocus={() => { typing.current = true; }} onBlur={() => { typing.current = false; setDraft(l.text); }}
      onChange={(e) => {
        const text = e.target.value;
        setDraft(text);
        live_layer<TextLayer>(c, l.id, (x) => ({ ...set_layer_text(x, c.doc, text, c.measure), name: text.slice(0, 24) || 'Text' }));
      }} />
  );
}

export function TextProps({ c, l }: { c: PanelContext; l: TextLayer }) {
  const st = l.style;
  const style = (f: (b: TextBlock) => TextBlock) => edit_layer<TextLayer>(c, l.id, (x) => ({ ...x, style: f(x.style) }));
  const liveStyle = (f: (b: TextBlock) => TextBlock) => live_layer<TextLayer>(c, l.id, (x) => ({ ...x, style: f(x.style) }));
  const begin = () => c.history.begin();
  const outline = ops.outline_width(st);
  const outlineColour = st.effects.find((e) => e.kind === 'outline')?.color ?? null;
  return (
    <>
      <Section title="Words">
        <WordsBox c={c} l={l} />
      </Section>
      <Section title="A place for words">
        <p className="hint">Saved as a template, this becomes a blank to fill in each time it’s sent.</p>
        <label className="check"><input type="checkbox" checked={l.slot} onChange={(e) => edit_layer<TextLayer>(c, l.id, (x) => ({ ...x, slot: e.target.checked }))} /> A place for words</label>
      </Section>
      <Section title="Style">
        <div className="chips">
          {ops.style_labels.map(([s, label]) => <Chip key={s} on={st.style === s} onClick={() => edit_layer<TextLayer>(c, l.id, (x) => ops.choose_style(x, s))}>{label}</Chip>)}
        </div>
        <label className="field"><span>Font</span>
          <select value={st.font} onChange={(e) => style((b) => ({ ...b, font: e.target.value }))}>
            {ops.font_options(st.font).map(([v, label]) => <option key={v} value={v}>{label}</option>)}
          </select>
        </label>
        <label className="field"><span>Weight</span>
          <select value={st.weight} onChange={(e) => style((b) => ({ ...b, weight: Number(e.target.value) }))}>
            {[[400, 'Regular'], [600, 'Semi'], [700, 'Bold'], [800, 'Black']].map(([v, label]) => <option key={v} value={v}>{label}</option>)}
          </select>
        </label>
        <Slider label="Size" min={0.015} max={0.3} step={0.001} value={st.size} show={(v) => (v * 100).toFixed(1)} onBegin={begin} onLive={(v) => liveStyle((b) => ({ ...b, size: v }))} />
        <Slider label="Width" min={0.1} max={1.5} step={0.01} value={st.w} onBegin={begin} onLive={(v) => liveStyle((b) => ({ ...b, w: v }))} />
        <Segments options={[['left', 'Left'], ['center', 'Centre'], ['right', 'Right']]} value={st.align} onPick={(v) => style((b) => ({ ...b, align: v }))} />
        <Chip on={st.uppercase} onClick={() => style((b) => ({ ...b, uppercase: !b.uppercase }))}>CAPS</Chip>
        <div className="field"><span>More words grow</span>
          <Segments options={[['top', 'Down'], ['middle', 'Both'], ['bottom', 'Up']]} value={st.valign ?? 'middle'} onPick={(v) => style((b) => ({ ...b, valign: v }))} />
        </div>
        <div className="field"><span>Colour</span><Swatches gesture={c.history} value={st.color} onPick={(col) => style((b) => ({ ...b, color: col }))} /></div>
        <Slider label="Outline" min={0} max={20} step={0.5} value={outline} show={(v) => String(v)} onBegin={begin} onLive={(v) => liveStyle((b) => ops.set_outline(b, v))} />
        {outlineColour && <Swatches gesture={c.history} label="Outline colour" value={outlineColour} onPick={(col) => style((b) => ops.set_outline_colour(b, col))} />}
        <div className="chips">
          <Chip on={ops.has_effect(st, 'shadow')} onClick={() => style((b) => ops.toggle_effect(b, 'shadow'))}>Drop shadow</Chip>
          <Chip on={ops.has_effect(st, 'glow')} onClick={() => style((b) => ops.toggle_effect(b, 'glow'))}>Glow</Chip>
        </div>
        <label className="field"><span>Bubble</span>
          <select value={ops.bubble_labels.some(([v]) => v === st.shape) ? st.shape : 'rounded'} onChange={(e) => style((b) => ops.choose_bubble(b, e.target.value))}>
            {ops.bubble_labels.map(([v, label]) => <option key={v} value={v}>{label}</option>)}
          </select>
        </label>
        {st.shape !== 'none' && (
          <>
            <div className="field"><span>Bubble colour</span><Swatches gesture={c.history} value={st.fill} onPick={(col) => style((b) => ({ ...b, fill: col }))} /></div>
            {st.anchor && (
              <>
                <Slider label="Tail →" min={0} max={1} step={0.005} value={st.anchor.x} onBegin={begin} onLive={(v) => liveStyle((b) => ({ ...b, anchor: { x: v, y: b.anchor?.y ?? 0.7 } }))} />
                <Slider label="Tail ↓" min={0} max={1} step={0.005} value={st.anchor.y} onBegin={begin} onLive={(v) => liveStyle((b) => ({ ...b, anchor: { x: b.anchor?.x ?? 0.62, y: v } }))} />
              </>
            )}
            <Chip onClick={() => style(ops.toggle_tail)}>{st.anchor ? 'Remove tail' : 'Add tail'}</Chip>
          </>
        )}
      </Section>
    </>
  );
}
