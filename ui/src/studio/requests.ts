// What the library window asks the Studio to show. Each request carries a number; the Studio
// takes a request once, acknowledges it, and never acts on that number again, so a re-render
// of the window cannot reopen a screen the user already left.
import type { Meme } from '../bridge/types';
import type { OpenedDoc } from './doc/types';

/** A tool's start value: a library meme, a dropped or pasted file, or nothing. */
export type ToolStart = { kind: 'meme'; meme: Meme } | { kind: 'file'; file: File } | null;

export type StudioScreenRequest =
  | { screen: 'editor'; opened: OpenedDoc; startTool?: 'move' | 'crop' }
  | { screen: 'edit-meme'; meme: Meme; startTool?: 'move' | 'crop' }
  | { screen: 'steal' | 'sticker' | 'gif'; start: ToolStart };

export type StudioRequest = StudioScreenRequest & { seq: number };

let seq = 0;
export function studio_request(r: StudioScreenRequest): StudioRequest {
  return { ...r, seq: ++seq };
}

/** Whether a request is new to a view that last took `taken`. */
export function is_new_request(r: StudioRequest | null, taken: number): r is StudioRequest {
  return !!r && r.seq > taken;
}
