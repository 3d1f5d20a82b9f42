// The editor's tool names and brush settings: what the panels and the action registry name
// without reaching into the editor's tools.
import type { ShapeKind } from './doc/types';

export type ToolName = 'move' | 'text' | 'words' | 'brush' | 'eraser' | 'shape' | 'crop' | 'hand';

export interface Brush { colour: string; size: number; opacity: number; shape: ShapeKind }
