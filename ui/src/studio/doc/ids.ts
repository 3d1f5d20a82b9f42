// Ids of documents and layers: a letter, the time in ms in base 36 and a counter in base 36
// that runs from 0 at each start of the page, so two ids made in one millisecond differ.
import type { DocId, LayerId } from './types';

let counter = 0;

function stamp(): string {
  return Date.now().toString(36) + (counter++).toString(36);
}

export function new_doc_id(): DocId {
  return ('p' + stamp()) as DocId;
}

export function new_layer_id(): LayerId {
  return ('l' + stamp()) as LayerId;
}
