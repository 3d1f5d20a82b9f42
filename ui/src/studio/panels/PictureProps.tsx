// Properties of a picture layer: looks and adjustments, flips and fits, sticker edges, and
// cutting out the background.
import { useState } from 'react';
import { error_text } from '../../bridge/transport';
import { error_toast, toast } from '../../components/toast_bus';
import { DEFAULT_ADJUST } from '../doc/constructors';
import * as ops from '../doc/panel_ops';
import { EDGE_NAMES, type Adjust, type EdgeName, type ImageLayer } from '../doc/types';
import { media_now } from '../render/media';
import { Chip, Section, Slider } from './controls';
import { cut_mask } from './cut_mask';
import { edit_layer, live_layer, type PanelContext } from './context';

export function PictureProps({ c, l }: { c: PanelContext; l: ImageLayer }) {
  const [cutting, setCutting] = useState(false);
  const edit = (f: (x: ImageLayer) => ImageLayer) => edit_layer<ImageLayer>(c, l.id, f);
  if (ops.is_empty_panel(l)) {
    return (
      <Section title="Empty panel">
        <p className="hint">Drag a meme from the library onto this panel, or pick one.</p>
        <button type="button" onClick={() => c.startPicking(l.id)}>Choose a picture…</button>
      </Section>
    );
  }
  const loaded = !!media_now(l.path);
  const setAdjust = (k: keyof Adjust, v: number) => live_layer<ImageLayer>(c, l.id, (x) => ({ ...x, adjust: { ...x.adjust, [k]: v } }));
  const removeBackground = async () => {
    setCutting(true);
    try {
      await new Promise((r) => setTimeout(r, 0));
      const mask = cut_mask(l);
      if (!mask) throw new Error('Couldn’t load that picture.');
      edit((x) => ({ ...x, mask }));
      toast('Background removed — the eraser (E) tidies up anything it missed');
    } catch (e) {
      error_toast(error_text(e));
    } finally {
      setCutting(false);
    }
  };
  return (
    <>
      <Section title="Looks">
        <div className="chips">
          {ops.picture_looks.map(([label, values]) => (
            <Chip key={label} on={ops.look_chosen(l.adjust, values)} onClick={() => edit((x) => ({ ...x, adjust: ops.look_adjust(values) }))}>{label}</Chip>
          ))}
        </div>
      </Section>
      <Section title="Adjust" folded>
        {ops.adjust_sliders.map(([k, label, min, max]) => (
          <Slider key={k} label={label} min={min} max={max} value={l.adjust[k]} show={(v) => String(Math.round(v))} onBegin={() => c.history.begin()} onLive={(v) => setAdjust(k, v)} />
        ))}
        <Chip onClick={() => edit((x) => ({ ...x, adjust: { ...DEFAULT_ADJUST } }))}>Reset</Chip>
      </Section>
      <Section title="Picture">
        <div className="chips">
          <Chip on={l.flipX} onClick={() => edit((x) => ({ ...x, flipX: !x.flipX }))}>Flip ↔</Chip>
          <Chip on={l.flipY} onClick={() => edit((x) => ({ ...x, flipY: !x.flipY }))}>Flip ↕</Chip>
          {!l.frame && <Chip onClick={() => edit((x) => ops.fit_page(x, c.doc, false))}>Fit page</Chip>}
          {!l.frame && <Chip onClick={() => edit((x) => ops.fit_page(x, c.doc, true))}>Fill page</Chip>}
          {l.frame && <Chip onClick={() => edit(ops.fill_frame)}>Fill panel</Chip>}
          <Chip onClick={() => c.startPicking(l.id)}>Replace…</Chip>
        </div>
      </Section>
      <Section title="Edge">
        <div className="chips">
          {(['none', ...EDGE_NAMES] as const).map((e) => (
            <Chip key={e} on={(l.edge ?? 'none') === e} onClick={() => edit((x) => ({ ...x, edge: e === 'none' ? null : (e as EdgeName) }))}>{e}</Chip>
          ))}
        </div>
      </Section>
      {loaded && (
        <Section title="Background">
          <div className="chips">
            <Chip onClick={() => { if (!cutting) void removeBackground(); }}>{cutting ? 'Cutting…' : 'Remove background'}</Chip>
            {l.mask && <Chip onClick={() => edit((x) => ({ ...x, mask: null }))}>Restore</Chip>}
          </div>
        </Section>
      )}
      {ops.moves(l) && <p className="hint">This layer moves — the meme exports as a GIF.</p>}
    </>
  );
}
