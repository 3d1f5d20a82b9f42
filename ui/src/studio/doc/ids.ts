// Ids of documents ("p…") and layers ("l…"), made as every id of this page is.
import { stamp_id } from '../../lib/stamp_id';
import type { DocId, LayerId } from './types';

export function new_doc_id(): DocId {
  return stamp_id('p') as DocId;
}

export function new_layer_id(): LayerId {
  return stamp_id('l') as LayerId;
}
