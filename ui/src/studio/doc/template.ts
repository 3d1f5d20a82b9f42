// Between a document and a meme's template: the places for words a document saves, the
// document a meme opens as, and the key that says whether two documents draw the same picture.
import type { Meme } from '../../bridge/types';
import { image_layer_from_meme, new_studio_doc, text_layer } from './constructors';
import { text_box } from './geometry';
import { read_template, type MemeTemplate, type TextBlock } from './text_api';
import type { StudioDoc, TextLayer, TextMeasure } from './types';

/** A vector turned clockwise by `deg` degrees (the page's y runs down). */
function turn(v: { x: number; y: number }, deg: number): { x: number; y: number } {
  const a = (deg * Math.PI) / 180, c = Math.cos(a), s = Math.sin(a);
  return { x: v.x * c - v.y * s, y: v.x * s + v.y * c };
}

function slot_layers(doc: StudioDoc): TextLayer[] {
  return doc.layers.filter((l): l is TextLayer => l.kind === 'text' && l.visible && l.slot);
}

/**
 * The template of a document's places for words, or null without any. `caption` is the caption
 * bar of the meme's own template, which the document has no place for and so keeps as it was.
 */
export function template_from_doc(doc: StudioDoc, measure: TextMeasure, caption: MemeTemplate['caption'] = null): MemeTemplate | null {
  const slots = slot_layers(doc);
  if (!slots.length) return null;
  const W = doc.width, H = doc.height;
  const layers = slots.map((l): TextBlock => {
    const s = l.t.scaleX;
    const st = l.style;
    const valign = st.valign ?? 'middle';
    const half = ((text_box(l, doc, measure)?.h ?? 0) / 2) * s;
    const cy = valign === 'top' ? l.t.y - half : valign === 'bottom' ? l.t.y + half : l.t.y;
    return {
      ...st, id: l.id, hint: l.text || st.hint, x: l.t.x / W, y: cy / H, valign, rotation: l.t.rotation,
      w: st.w * s, size: st.size * s, padding: st.padding * s,
      tail: st.tail ? { width: st.tail.width * s, curve: st.tail.curve * s } : null,
      anchor: st.anchor ? page_anchor(l, W, H) : null,
    };
  });
  return { version: 1, caption, layers };
}

/**
 * Where a layer's tail points on the page, as fractions of it. The layer keeps its anchor in its
 * own frame (relative to its centre, before its scale and rotation), since the Studio turns the
 * whole block with the layer; a template keeps the page spot, which its drawing turns back.
 */
function page_anchor(l: TextLayer, W: number, H: number): { x: number; y: number } {
  const a = l.style.anchor!;
  const v = turn({ x: (a.x - 0.5) * W * l.t.scaleX, y: (a.y - 0.5) * H * l.t.scaleY }, l.t.rotation);
  return { x: (l.t.x + v.x) / W, y: (l.t.y + v.y) / H };
}

export function doc_from_meme(m: Meme, measure: TextMeasure): StudioDoc {
  const mw = m.width && m.width > 0 ? m.width : 1000;
  const mh = m.height && m.height > 0 ? m.height : mw;
  const width = Math.min(mw, 2000);
  const height = Math.max(1, Math.round((width * mh) / mw));
  const name = m.title || (m.slug ? m.slug.replace(/-/g, ' ') : '') || 'Untitled';
  let doc: StudioDoc = { ...new_studio_doc(width, height, m.kind === 'sticker' ? null : '#ffffff', name), memeId: m.id };
  const pic = image_layer_from_meme(m, doc);
  const s = width / pic.w;
  doc = { ...doc, layers: [{ ...pic, w: pic.w, h: pic.h, t: { ...pic.t, x: width / 2, y: height / 2, scaleX: s, scaleY: s } }] };
  const tpl = read_template(m.template);
  for (const b of tpl?.layers ?? []) {
    const words = b.hint || 'Words';
    const style: TextBlock = { ...b, x: 0.5, y: 0.5, rotation: 0 };
    const base = text_layer(doc, 'classic', words);
    const l: TextLayer = { ...base, id: base.id, name: words.slice(0, 24) || 'Text', text: words, style, slot: true };
    const half = (text_box(l, doc, measure)?.h ?? 0) / 2;
    const v = b.valign ?? 'middle';
    const x = b.x * width;
    const y = b.y * height + (v === 'top' ? half : v === 'bottom' ? -half : 0);
    // The anchor is stored as a spot on the page; the layer keeps it relative to its centre and
    // unturned, since the layer's rotation turns it (see `page_anchor`).
    const off = b.anchor ? turn({ x: b.anchor.x * width - x, y: b.anchor.y * height - y }, -b.rotation) : null;
    const anchor = off ? { x: 0.5 + off.x / width, y: 0.5 + off.y / height } : null;
    doc = { ...doc, layers: [...doc.layers, { ...l, style: { ...style, anchor }, t: { ...l.t, x, y, rotation: b.rotation } }] };
  }
  return doc;
}

/** The document without its ids, name, meme and places for words, as JSON. */
export function doc_content_key(doc: StudioDoc): string {
  const { id: _id, name: _name, memeId: _meme, ...rest } = doc;
  return JSON.stringify({ ...rest, layers: doc.layers.filter((l) => !(l.kind === 'text' && l.slot)) });
}
