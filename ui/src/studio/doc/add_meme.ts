// Adding a library picture to a document: into a panel, over a picture, or as a new layer.
import { contain_fit, fill_panel, image_layer_from_meme, meme_media, type MemeMedia } from './constructors';
import { find_layer, insert_layer, update_layer } from './layers';
import { is_empty_panel } from './panel_ops';
import type { ImageLayer, LayerId, PagePoint, StudioDoc } from './types';

/** The document with the meme added, and the layer to select. */
export function add_meme_to_doc(doc: StudioDoc, m: MemeMedia, at: PagePoint | null, target: LayerId | null, selected: LayerId | null): { doc: StudioDoc; id: LayerId } {
  let t = find_layer(doc, target);
  if (!t && !at) {
    const s = find_layer(doc, selected);
    if (s && is_empty_panel(s)) t = s;
  }
  if (t && t.kind === 'image') {
    const layer = t;
    if (layer.frame) return { doc: update_layer<ImageLayer>(doc, layer.id, (l) => fill_panel(l, m)), id: layer.id };
    const media = meme_media(m);
    const dw = layer.w * Math.abs(layer.t.scaleX), dh = layer.h * Math.abs(layer.t.scaleY);
    const s = contain_fit(media.w, media.h, dw, dh);
    return {
      doc: update_layer<ImageLayer>(doc, layer.id, (l) => ({
        ...l, ...media, mask: null, name: m.title || l.name,
        t: { ...l.t, scaleX: Math.sign(l.t.scaleX || 1) * s, scaleY: Math.sign(l.t.scaleY || 1) * s },
      })),
      id: layer.id,
    };
  }
  const l = image_layer_from_meme(m, doc, at);
  return { doc: insert_layer(doc, l), id: l.id };
}
