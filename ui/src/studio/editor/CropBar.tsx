// The crop tool's options: ratio presets, the rectangle's size, crop to content, reset, cancel
// and apply.
import { crop_ratios, fit_ratio, preset_ratio, set_crop_side } from '../doc/crop';
import type { CropState } from './tools/types';

export function CropBar({ crop, onCrop, onContent, onReset, onCancel, onApply }: {
  crop: CropState; onCrop: (c: CropState) => void; onContent: () => void; onReset: () => void; onCancel: () => void; onApply: () => void;
}) {
  const ratio = preset_ratio(crop.preset, crop.original);
  return (
    <div className="studio-tool-options studio-crop-bar">
      {crop_ratios.map((r) => (
        <button key={r.preset} type="button" className={r.preset === crop.preset ? 'chip on' : 'chip'}
          onClick={() => onCrop({ ...crop, preset: r.preset, rect: fit_ratio(crop.rect, r.ratio(crop.original)) })}>{r.label}</button>
      ))}
      <label>W <input type="number" min={8} max={4096} aria-label="Crop width" value={Math.round(crop.rect.w)} onChange={(e) => onCrop({ ...crop, rect: set_crop_side(crop.rect, 'w', Number(e.target.value), ratio) })} /></label>
      <label>H <input type="number" min={8} max={4096} aria-label="Crop height" value={Math.round(crop.rect.h)} onChange={(e) => onCrop({ ...crop, rect: set_crop_side(crop.rect, 'h', Number(e.target.value), ratio) })} /></label>
      <button type="button" title="Trim off empty space around everything on the page" onClick={onContent}>Crop to content</button>
      <button type="button" onClick={onReset}>Reset</button>
      <button type="button" title="Esc" onClick={onCancel}>Cancel</button>
      <button type="button" className="primary" title="Drag the edges or draw a new box; past the page adds room. Enter, or double-click inside, to crop." onClick={onApply}>Crop</button>
    </div>
  );
}
