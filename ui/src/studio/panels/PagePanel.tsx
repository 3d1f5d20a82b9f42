// The page's properties: its size (kept centred), background and the deep-fry crunch.
import { useEffect, useState } from 'react';
import * as ops from '../doc/panel_ops';
import { Chip, Section, Slider, Swatches } from './controls';
import type { PanelContext } from './context';

function SizeField({ label, value, onApply }: { label: string; value: number; onApply: (v: number) => void }) {
  const [text, setText] = useState(String(value));
  useEffect(() => setText(String(value)), [value]);
  const apply = () => { const n = Number(text); if (Number.isFinite(n) && n !== value) onApply(n); else setText(String(value)); };
  return (
    <label className="field"><span>{label}</span>
      <input type="number" min={16} max={4096} value={text} aria-label={label} onChange={(e) => setText(e.target.value)}
        onBlur={apply} onKeyDown={(e) => { if (e.key === 'Enter') (e.target as HTMLInputElement).blur(); }} />
    </label>
  );
}

export function PagePanel({ c }: { c: PanelContext }) {
  const d = c.doc;
  return (
    <>
      <Section title="Size">
        <div className="row">
          <SizeField label="Width" value={d.width} onApply={(w) => c.history.change((x) => ops.resize_page(x, w, x.height))} />
          <SizeField label="Height" value={d.height} onApply={(h) => c.history.change((x) => ops.resize_page(x, x.width, h))} />
        </div>
        <div className="chips">
          {ops.page_presets.map(([label, w, h]) => (
            <Chip key={label} on={d.width === w && d.height === h} onClick={() => c.history.change((x) => ops.resize_page(x, w, h))}>{label}</Chip>
          ))}
        </div>
        <p className="hint">Resizing keeps everything centred. To cut the picture down, use the crop tool (C).</p>
      </Section>
      <Section title="Background">
        <div className="field"><span>{d.background ? 'Solid' : 'Transparent'}</span>
          <Chip onClick={() => c.history.change(ops.toggle_background)}>{d.background ? 'Make transparent' : 'Fill it'}</Chip>
        </div>
        {d.background && <Swatches gesture={c.history} value={d.background} onPick={(col) => c.history.change((x) => ({ ...x, background: col }))} />}
      </Section>
      <Section title="Deep fry">
        <Slider label="Crunch" min={0} max={1} step={0.05} value={d.crunch} show={(v) => (v === 0 ? 'off' : `${Math.round(v * 100)}%`)}
          onBegin={() => c.history.begin()} onLive={(v) => { c.history.begin(); c.history.live((x) => ({ ...x, crunch: v })); }} />
        <p className="hint">Saturation, noise and JPEG crunch, applied when you export. {!d.background && 'Needs a solid background.'}</p>
      </Section>
    </>
  );
}
