// The document's undo history: the shared history (lib/history.ts) with the Studio's limits.
// 151 entries, and the drawings and masks (data addresses) that only undo entries keep alive
// bounded by their characters. Every update says how it is recorded: `change` now, a gesture's
// `begin` … `live` … `end` at its end (`cancel` drops it unrecorded), `replace_all` and `reset`
// never (identity changes and loading).
import * as H from '../../lib/history';
import type { StudioDoc } from './types';

export const HISTORY_ENTRIES = 151;
/** Characters of drawings and masks that the history alone keeps alive. */
export const HISTORY_BYTES = 96 * 1024 * 1024;

export type HistoryState = H.History<StudioDoc>;

function* images_of(d: StudioDoc): Iterable<string> {
  for (const l of d.layers) {
    if (l.kind === 'paint' && l.data) yield l.data;
    else if (l.kind === 'image' && l.mask) yield l.mask;
  }
}

export const DOC_HISTORY: H.HistoryPolicy<StudioDoc> = { entries: HISTORY_ENTRIES, redo: true, bytes: HISTORY_BYTES, pieces: images_of };

const within = (maxBytes: number) => (maxBytes === HISTORY_BYTES ? DOC_HISTORY : { ...DOC_HISTORY, bytes: maxBytes });

export const history_init = (doc: StudioDoc): HistoryState => H.history_init(doc);
export const change = (h: HistoryState, f: (d: StudioDoc) => StudioDoc, maxBytes = HISTORY_BYTES) => H.change(within(maxBytes), h, f);
export const begin = (h: HistoryState) => H.begin(h);
export const live = (h: HistoryState, f: (d: StudioDoc) => StudioDoc) => H.live(h, f);
export const end = (h: HistoryState, f?: (d: StudioDoc) => StudioDoc, maxBytes = HISTORY_BYTES) => H.end(within(maxBytes), h, f);
export const cancel = (h: HistoryState) => H.cancel(h);
export const undo = (h: HistoryState) => H.undo(DOC_HISTORY, h);
export const redo = (h: HistoryState) => H.redo(DOC_HISTORY, h);
export const reset = (h: HistoryState, doc: StudioDoc) => H.reset(h, doc);
export const replace_all = (h: HistoryState, f: (d: StudioDoc) => StudioDoc) => H.replace_all(h, f);

/** The editor's holder of the document's history (get, set, listeners). */
export class DocHistory extends H.HistoryStore<StudioDoc> {
  constructor(doc: StudioDoc) { super(DOC_HISTORY, doc); }
}
