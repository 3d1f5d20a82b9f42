// The editor's actions as data: a label, the key that runs it, and what it does. The keys and
// the panels' buttons both run them from this one registry.
import { find_layer, remove_layer, update_layer } from './doc/layers';
import { add_box, add_drawing, add_text, duplicate_layer, step_layer } from './doc/panel_ops';
import type { DocHistory } from './doc/history';
import type { LayerId } from './doc/types';
import type { ToolName } from './tool_names';

export interface ActionContext {
  history: DocHistory;
  selected: LayerId | null;
  tool: ToolName;
  mod: string;
  select(id: LayerId | null): void;
  setTool(t: ToolName): void;
  save(copy: boolean): void;
  copyOut(): void;
  zoom(cmd: 'fit' | '100' | 'in' | 'out'): void;
  applyCrop(): void;
  brushBy(f: number): void;
  stopPicking(): void;
  /** Focuses the words box of the text panel, with its text selected when asked. */
  focusWords(selectAll: boolean): void;
}

export interface KeyInfo { key: string; ctrl: boolean; shift: boolean; alt: boolean; typing: boolean }

export interface Action {
  id: string;
  label: (c: ActionContext) => string;
  /** Whether a key press runs it. Only the Ctrl combinations (not undo and redo) run while typing. */
  key?: (k: KeyInfo, c: ActionContext) => boolean;
  enabled?: (c: ActionContext) => boolean;
  perform: (c: ActionContext, k?: KeyInfo) => void;
}

const ctrl = (k: KeyInfo, key: string, shift = false) => k.ctrl && k.shift === shift && k.key.toLowerCase() === key;
const plain = (k: KeyInfo) => !k.ctrl && !k.alt && !k.typing;
const has_sel = (c: ActionContext) => !!c.selected && !!find_layer(c.history.doc, c.selected);

export const TOOL_KEYS: [ToolName, string, string][] = [
  ['move', 'v', 'Move'], ['text', 't', 'Text'],
  ['words', 'w', 'Place for words — a blank filled in each time it’s sent (makes it a template)'],
  ['brush', 'b', 'Brush'], ['eraser', 'e', 'Eraser'], ['shape', 'u', 'Shapes'], ['crop', 'c', 'Crop'], ['hand', 'h', 'Hand'],
];

export const ACTIONS: Action[] = [
  { id: 'undo', label: (c) => `Undo (${c.mod} Z)`, key: (k) => !k.typing && ctrl(k, 'z'), perform: (c) => c.history.undo() },
  { id: 'redo', label: (c) => `Redo (${c.mod} Shift Z)`, key: (k) => !k.typing && (ctrl(k, 'z', true) || ctrl(k, 'y')), perform: (c) => c.history.redo() },
  { id: 'save', label: () => 'Save', key: (k) => ctrl(k, 's'), perform: (c) => c.save(false) },
  {
    id: 'duplicate', label: (c) => `Duplicate (${c.mod} D)`, key: (k) => ctrl(k, 'd'), enabled: has_sel,
    perform: (c) => {
      if (!c.selected) return;
      let made: LayerId | null = null;
      c.history.change((d) => { const r = duplicate_layer(d, c.selected!); made = r.id; return r.doc; });
      if (made) c.select(made);
    },
  },
  { id: 'fit', label: (c) => `Fit (${c.mod} 0)`, key: (k) => ctrl(k, '0'), perform: (c) => c.zoom('fit') },
  { id: 'actual', label: (c) => `Actual size (${c.mod} 1)`, key: (k) => ctrl(k, '1'), perform: (c) => c.zoom('100') },
  { id: 'zoom-in', label: (c) => `Zoom in (${c.mod} +)`, key: (k) => k.ctrl && (k.key === '=' || k.key === '+'), perform: (c) => c.zoom('in') },
  { id: 'zoom-out', label: (c) => `Zoom out (${c.mod} −)`, key: (k) => k.ctrl && (k.key === '-' || k.key === '_'), perform: (c) => c.zoom('out') },
  { id: 'copy-out', label: (c) => `Copy the finished meme (${c.mod} Shift C)`, key: (k) => ctrl(k, 'c', true), perform: (c) => c.copyOut() },
  { id: 'raise', label: () => 'Up one', key: (k) => ctrl(k, ']'), enabled: has_sel, perform: (c) => c.selected && c.history.change((d) => step_layer(d, c.selected!, 1)) },
  { id: 'lower', label: () => 'Down one', key: (k) => ctrl(k, '['), enabled: has_sel, perform: (c) => c.selected && c.history.change((d) => step_layer(d, c.selected!, -1)) },
  {
    id: 'delete', label: () => 'Delete (Del)', key: (k) => plain(k) && (k.key === 'Delete' || k.key === 'Backspace'), enabled: has_sel,
    perform: (c) => { if (c.selected) { const id = c.selected; c.history.change((d) => remove_layer(d, id)); c.select(null); } },
  },
  { id: 'crop-apply', label: () => 'Crop', key: (k, c) => plain(k) && k.key === 'Enter' && c.tool === 'crop', perform: (c) => c.applyCrop() },
  { id: 'escape', label: () => 'Deselect (Esc)', key: (k) => !k.typing && k.key === 'Escape', perform: (c) => { c.select(null); c.setTool('move'); c.stopPicking(); } },
  {
    id: 'nudge', label: () => 'Nudge', enabled: has_sel,
    key: (k, c) => !k.ctrl && !k.typing && k.key.startsWith('Arrow') && has_sel(c),
    perform: (c, k) => {
      if (!c.selected || !k) return;
      const n = k.shift ? 10 : 1;
      const [dx, dy] = k.key === 'ArrowLeft' ? [-n, 0] : k.key === 'ArrowRight' ? [n, 0] : k.key === 'ArrowUp' ? [0, -n] : [0, n];
      const id = c.selected;
      c.history.change((d) => update_layer(d, id, (l) => ({ ...l, t: { ...l.t, x: l.t.x + dx, y: l.t.y + dy } })));
    },
  },
  { id: 'brush-smaller', label: () => 'Smaller brush', key: (k) => plain(k) && k.key === '[', perform: (c) => c.brushBy(1 / 1.25) },
  { id: 'brush-bigger', label: () => 'Bigger brush', key: (k) => plain(k) && k.key === ']', perform: (c) => c.brushBy(1.25) },
  ...TOOL_KEYS.map(([tool, key, label]): Action => ({
    id: `tool-${tool}`, label: () => `${label} (${key.toUpperCase()})`,
    key: (k) => plain(k) && !k.shift && k.key.toLowerCase() === key, perform: (c) => c.setTool(tool),
  })),
  {
    id: 'add-text', label: () => 'Add text (T)',
    // The new words are selected in their box, so typing straight away replaces them instead
    // of reaching the tool keys.
    perform: (c) => { let id: LayerId | null = null; c.history.change((d) => { const r = add_text(d); id = r.id; return r.doc; }); c.select(id); c.focusWords(true); },
  },
  {
    id: 'add-box', label: () => 'Add a box',
    perform: (c) => { let id: LayerId | null = null; c.history.change((d) => { const r = add_box(d); id = r.id; return r.doc; }); c.select(id); },
  },
  {
    id: 'add-drawing', label: () => 'Add a drawing layer',
    perform: (c) => { let id: LayerId | null = null; c.history.change((d) => { const r = add_drawing(d, c.selected); id = r.id; return r.doc; }); c.select(id); },
  },
];

export const action = (id: string): Action => {
  const a = ACTIONS.find((x) => x.id === id);
  if (!a) throw new Error(`no action ${id}`);
  return a;
};

/** The action a key runs, if any. */
export function action_for_key(k: KeyInfo, c: ActionContext): Action | null {
  for (const a of ACTIONS) {
    if (a.key && a.key(k, c) && (!a.enabled || a.enabled(c))) return a;
  }
  return null;
}
