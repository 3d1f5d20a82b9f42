// The views of the library window and which memes each holds.

import type { Meme, MemeKind } from '../bridge/types';

export type View =
  | { kind: 'all' }
  | { kind: 'favorites' }
  | { kind: 'templates' }
  | { kind: 'type'; type: MemeKind }
  | { kind: 'binder'; id: string }
  | { kind: 'tag'; tag: string }
  | { kind: 'studio' };

export function same_view(a: View, b: View): boolean {
  const ka = Object.keys(a) as (keyof View)[];
  const kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  return ka.every((k) => (a as Record<string, unknown>)[k] === (b as Record<string, unknown>)[k]);
}

export function filter_view(memes: Meme[], v: View): Meme[] {
  switch (v.kind) {
    case 'all':
    case 'studio':
      return memes;
    case 'favorites':
      return memes.filter((m) => m.favorite);
    case 'templates':
      return memes.filter((m) => m.template !== null && m.template !== '');
    case 'type':
      return memes.filter((m) => m.kind === v.type);
    case 'binder':
      return memes.filter((m) => m.binders.includes(v.id));
    case 'tag':
      return memes.filter((m) => m.tags.includes(v.tag));
  }
}

export const VIEW_TITLES: Record<string, string> = {
  studio: 'Studio', all: 'Everything', favorites: 'Favourites', templates: 'Templates',
  gif: 'GIFs', video: 'Videos', sticker: 'Stickers', image: 'Pictures',
};
