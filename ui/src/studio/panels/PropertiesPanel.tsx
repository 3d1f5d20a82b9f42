// The properties panel: the selected layer's kind sections and its "Layer" section, or the
// page's size, background and crunch when nothing is selected.
import { find_layer } from '../doc/layers';
import * as ops from '../doc/panel_ops';
import type { PaintLayer, ShapeLayer, StudioLayer } from '../doc/types';
import { Chip, Section, Segments, Slider, Swatches } from './controls';
import { edit_layer, live_layer, type PanelContext } from './context';
import { PagePanel } from './PagePanel';
import { PictureProps } from './PictureProps';
import { TextProps } from './TextProps';

const HEADINGS: Record<StudioLayer['kind'], string> = { image: 'Picture', text: 'Text', shape: 'Shape', paint: 'Drawing' };

function ShapeProps({ c, l }: { c: PanelContext; l: ShapeLayer }) {
  const edit = (f: (x: ShapeLayer) => ShapeLayer) => edit_layer<ShapeLayer>(c, l.id, f);
  const boxy = l.shape === 'rect' || l.shape === 'ellipse';
  return (
    <Section title="Shape">
      <Segments options={[['rect', 'Box'], ['ellipse', 'Circle'], ['arrow', 'Arrow'], ['line', 'Line']]} value={l.shape} onPick={(s) => edit((x) => ops.set_shape_kind(x, s))} />
      {boxy && (
        <>
          <div className="field"><span>Fill</span><Chip on={!!l.fill} onClick={() => edit(ops.toggle_fill)}>{l.fill ? 'No fill' : 'Fill'}</Chip></div>
          {l.fill && <Swatches gesture={c.history} value={l.fill} onPick={(col) => edit((x) => ({ ...x, fill: col }))} />}
          <Slider label="Corners" min={0} max={200} value={l.radius} show={(v) => String(Math.round(v))} onBegin={() => c.history.begin()} onLive={(v) => live_layer<ShapeLayer>(c, l.id, (x) => ({ ...x, radius: v }))} />
          <div className="field"><span>Line</span><Chip on={!!l.stroke} onClick={() => edit(ops.toggle_stroke)}>{l.stroke ? 'No line' : 'Line'}</Chip></div>
        </>
      )}
      {l.stroke && (
        <>
          <Swatches gesture={c.history} value={l.stroke} onPick={(col) => edit((x) => ({ ...x, stroke: col }))} />
          <Slider label="Width" min={1} max={60} value={l.strokeWidth} show={(v) => String(Math.round(v))} onBegin={() => c.history.begin()} onLive={(v) => live_layer<ShapeLayer>(c, l.id, (x) => ({ ...x, strokeWidth: v }))} />
        </>
      )}
    </Section>
  );
}

function DrawingProps({ c, l }: { c: PanelContext; l: PaintLayer }) {
  return (
    <Section title="Drawing">
      <p className="hint">Pick the brush (B) to draw on this layer, the eraser (E) to rub out.</p>
      <button type="button" onClick={() => edit_layer<PaintLayer>(c, l.id, (x) => ({ ...x, data: null }))}>Clear drawing</button>
    </Section>
  );
}

function LayerSection({ c, l }: { c: PanelContext; l: StudioLayer }) {
  const live = (f: (x: StudioLayer) => StudioLayer) => live_layer(c, l.id, f);
  const begin = () => c.history.begin();
  return (
    <Section title="Layer">
      <Slider label="Opacity" min={0} max={1} step={0.01} value={l.opacity} onBegin={begin} onLive={(v) => live((x) => ({ ...x, opacity: v }))} />
      <label className="field"><span>Blend</span>
        <select value={l.blend} onChange={(e) => edit_layer(c, l.id, (x) => ({ ...x, blend: e.target.value as StudioLayer['blend'] }))}>
          {ops.blend_labels.map(([v, label]) => <option key={v} value={v}>{label}</option>)}
        </select>
      </label>
      <Slider label="Rotate" min={-180} max={180} value={((l.t.rotation + 540) % 360) - 180} show={(v) => `${Math.round(v)}°`} onBegin={begin} onLive={(v) => live((x) => ({ ...x, t: { ...x.t, rotation: v } }))} />
      {l.kind !== 'text' && (
        <Slider label="Scale" min={0.05} max={4} step={0.01} value={Math.abs(l.t.scaleX)} show={(v) => `${Math.round(v * 100)}%`} onBegin={begin} onLive={(v) => live((x) => ops.set_scale(x, v))} />
      )}
      <div className="chips">
        <Chip onClick={() => edit_layer(c, l.id, (x) => ops.centre_layer(x, c.doc))}>Centre</Chip>
        <Chip onClick={() => edit_layer(c, l.id, ops.straighten)}>Straighten</Chip>
        <Chip onClick={() => c.history.change((d) => ops.to_front(d, l.id))}>To front</Chip>
        <Chip onClick={() => c.history.change((d) => ops.to_back(d, l.id))}>To back</Chip>
      </div>
    </Section>
  );
}

export function PropertiesPanel({ c }: { c: PanelContext }) {
  const l = find_layer(c.doc, c.selected);
  if (!l) return <div className="studio-panel studio-props"><h3>Page</h3><PagePanel c={c} /></div>;
  return (
    <div className="studio-panel studio-props">
      <div className="studio-panel-head">
        <h3>{HEADINGS[l.kind]}</h3>
        <button type="button" title="Deselect (Esc)" onClick={() => c.select(null)}>Done</button>
      </div>
      {l.kind === 'text' && <TextProps c={c} l={l} />}
      {l.kind === 'image' && <PictureProps c={c} l={l} />}
      {l.kind === 'shape' && <ShapeProps c={c} l={l} />}
      {l.kind === 'paint' && <DrawingProps c={c} l={l} />}
      <LayerSection c={c} l={l} />
    </div>
  );
}
