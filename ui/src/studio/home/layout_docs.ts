// Documents the home opens: a starter page, a copy of a classic layout, and "Collage these".
import type { Meme } from '../../bridge/types';
import { empty_panel_layer, image_layer_from_meme, new_studio_doc, text_layer } from '../doc/constructors';
import type { StudioDoc } from '../doc/types';
import { collage_spot, type Layout, type Starter } from './home_logic';

export function starter_doc(s: Starter): StudioDoc {
  return new_studio_doc(s.width, s.height, s.background, s.docName ?? 'Untitled meme');
}

export function layout_doc(l: Layout): StudioDoc {
  const doc = new_studio_doc(l.width, l.height, '#ffffff', l.name);
  for (const spec of l.layers) {
    if (spec.kind === 'panel') {
      doc.layers.push(empty_panel_layer({ x: spec.x, y: spec.y, w: spec.w, h: spec.h }, spec.name));
    } else if (spec.kind === 'plain') {
      doc.layers.push(text_layer(doc, 'plain', spec.text, { x: spec.x, y: spec.y }, {
        w: spec.width / l.width, size: spec.size ?? 0.05, color: '#000000', effects: [],
        ...(spec.weight !== undefined ? { weight: spec.weight } : {}),
      }));
    } else {
      doc.layers.push(text_layer(doc, 'classic', spec.text, { x: spec.x, y: spec.y }, { size: spec.size }));
    }
  }
  return doc;
}

/** A 1080 page with the first four memes as pictures, two by two. */
export function collage_doc(memes: Meme[]): StudioDoc {
  const doc = new_studio_doc(1080, 1080, '#ffffff', 'Collage');
  memes.slice(0, 4).forEach((m, n) => {
    const spot = collage_spot(n, m);
    const layer = image_layer_from_meme(m, doc, { x: spot.x, y: spot.y });
    layer.t = { ...layer.t, scaleX: spot.scale, scaleY: spot.scale };
    doc.layers.push(layer);
  });
  return doc;
}
