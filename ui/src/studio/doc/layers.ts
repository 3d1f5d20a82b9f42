// Layer-list edits. Each returns a new document; layers that did not change are the same
// objects, so history entries share them and renderers can cache by identity.
import type { LayerId, StudioDoc, StudioLayer } from './types';

export type LayerPatch<L extends StudioLayer = StudioLayer> = Partial<L> | ((l: L) => L);

export function find_layer(doc: StudioDoc, id: LayerId | null | undefined): StudioLayer | null {
  return id ? doc.layers.find((l) => l.id === id) ?? null : null;
}

export function update_layer<L extends StudioLayer>(doc: StudioDoc, id: LayerId, patch: LayerPatch<L>): StudioDoc {
  let changed = false;
  const layers = doc.layers.map((l) => {
    if (l.id !== id) return l;
    const next = typeof patch === 'function' ? patch(l as L) : ({ ...l, ...patch } as StudioLayer);
    if (next !== l) changed = true;
    return next;
  });
  return changed ? { ...doc, layers } : doc;
}

export function remove_layer(doc: StudioDoc, id: LayerId): StudioDoc {
  const layers = doc.layers.filter((l) => l.id !== id);
  return layers.length === doc.layers.length ? doc : { ...doc, layers };
}

/** Right above `after`, else on top. */
export function insert_layer(doc: StudioDoc, layer: StudioLayer, after?: LayerId | null): StudioDoc {
  const i = after ? doc.layers.findIndex((l) => l.id === after) : -1;
  const layers = doc.layers.slice();
  if (i < 0) layers.push(layer);
  else layers.splice(i + 1, 0, layer);
  return { ...doc, layers };
}

/** Removed and put back at the index, clamped to 0..count. */
export function move_layer(doc: StudioDoc, id: LayerId, index: number): StudioDoc {
  const i = doc.layers.findIndex((l) => l.id === id);
  if (i < 0) return doc;
  const layers = doc.layers.slice();
  const [l] = layers.splice(i, 1);
  const at = Math.max(0, Math.min(layers.length, Math.round(index)));
  if (at === i) return doc;
  layers.splice(at, 0, l);
  return { ...doc, layers };
}
