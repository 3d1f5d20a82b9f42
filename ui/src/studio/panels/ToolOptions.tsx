// The options bar of the brush, eraser and shape tools. The bar's row is always there, one line
// high (empty for the other tools), so that choosing a tool never resizes the viewport: a resize
// fits the page again, and anything aimed by eye would land elsewhere.
import { brush_swatches } from '../doc/panel_ops';
import type { Brush, ToolName } from '../tool_names';
import { Segments, Slider, Swatches } from './controls';

const HINTS: Partial<Record<ToolName, string>> = {
  brush: 'Draws on the selected drawing layer, or makes one. [ ] change the size.',
  eraser: 'Rubs out drawings, and pixels of the selected picture.',
  shape: 'Drag on the page. Shift keeps it square.',
};

export function ToolOptions({ tool, brush, onBrush }: { tool: ToolName; brush: Brush; onBrush: (b: Brush) => void }) {
  if (tool !== 'brush' && tool !== 'eraser' && tool !== 'shape') return <div className="studio-tool-options" aria-hidden="true" />;
  return (
    <div className="studio-tool-options">
      {tool === 'shape' && <Segments options={[['rect', 'Box'], ['ellipse', 'Circle'], ['arrow', 'Arrow'], ['line', 'Line']]} value={brush.shape} onPick={(shape) => onBrush({ ...brush, shape })} />}
      {tool !== 'eraser' && <Swatches colours={brush_swatches} value={brush.colour} onPick={(colour) => onBrush({ ...brush, colour })} />}
      {tool !== 'shape' && <Slider label="Size" min={1} max={200} value={brush.size} show={(v) => String(Math.round(v))} onBegin={() => {}} onLive={(size) => onBrush({ ...brush, size })} />}
      {tool === 'brush' && <Slider label="Opacity" min={0.05} max={1} step={0.05} value={brush.opacity} onBegin={() => {}} onLive={(opacity) => onBrush({ ...brush, opacity })} />}
      <span className="hint">{HINTS[tool]}</span>
    </div>
  );
}
