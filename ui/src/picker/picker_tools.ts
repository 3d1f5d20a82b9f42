// The functions the picker runs over its library: its scope, the quick template, the ranking and
// the order without a query. A picker reading the library window's library (data/library_share.ts)
// calls that page's copies of them, whose caches (the search index, the kept scopes) are keyed by
// the lists that page holds and read the notes its patches leave; a picker with a library of its
// own calls these.

import { order_memes_default, rank_memes } from '../search/ranking';
import { quick_template } from './quick_template';
import { scoped_memes } from './scope';

export const PICKER_TOOLS = { scoped_memes, quick_template, rank_memes, order_memes_default };

export type PickerTools = typeof PICKER_TOOLS;

/** `tools` as the picker's functions, or null when any is missing (a page of another build). */
export function as_picker_tools(tools: Record<string, unknown> | null): PickerTools | null {
  if (!tools) return null;
  for (const name of Object.keys(PICKER_TOOLS)) {
    if (typeof tools[name] !== 'function') return null;
  }
  return tools as unknown as PickerTools;
}
