// The toolbox on the left: one button a tool, titled with its label and key.
import { TOOL_KEYS } from '../actions';
import type { ToolName } from './tools/types';

const GLYPHS: Record<ToolName, string> = { move: '↖', text: 'T', words: '▭', brush: '✎', eraser: '⌫', shape: '■', crop: '✂', hand: '✋' };

export function Toolbox({ tool, onTool }: { tool: ToolName; onTool: (t: ToolName) => void }) {
  return (
    <div className="studio-toolbox" role="toolbar" aria-label="Tools">
      {TOOL_KEYS.map(([t, key, label]) => (
        <button key={t} type="button" data-tool={t} className={t === tool ? 'on' : ''} aria-pressed={t === tool}
          title={`${label} (${key.toUpperCase()})`} onClick={() => onTool(t)}>{GLYPHS[t]}</button>
      ))}
    </div>
  );
}
