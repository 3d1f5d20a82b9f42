// The views of the library window and which memes each holds.

import type { Meme, MemeKind } from '../bridge/types';
import { kept, sublist } from './derived_lists';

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

/** The memes of view `v`, in the list's order. Each view's list is kept over the library's and
 * moved by what a patch changed (derived_lists.ts): after one meme's change a view costs what
 * changed, and a view the change did not touch is the same array as before. */
export function filter_view(memes: Meme[], v: View): Meme[] {
  switch (v.kind) {
    case 'all':
    case 'studio':
      return memes;
    case 'favorites':
      return sublist(memes, 'favorites', (m) => m.favorite);
    case 'templates':
      return sublist(memes, 'templates', (m) => m.template !== null && m.template !== '');
    case 'type':
      return sublist(memes, `type ${v.type}`, (m) => m.kind === v.type);
    case 'binder':
      return sublist(memes, `binder ${v.id}`, (m) => m.binders.includes(v.id));
    case 'tag':
      return sublist(memes, `tag ${v.tag}`, (m) => m.tags.includes(v.tag));
  }
}

/** How many memes each view of the rail holds. */
export interface ViewCounts {
  all: number;
  favorites: number;
  templates: number;
  gif: number;
  video: number;
  sticker: number;
  image: number;
}

function count_into(c: ViewCounts, m: Meme, by: number) {
  if (m.favorite) c.favorites += by;
  if (m.template) c.templates += by;
  c[m.kind] += by;
}

const counted = new WeakMap<Meme[], ViewCounts>();

/** The rail's counts of `memes`, moved by what a patch changed from the list's before it. */
export function view_counts(memes: Meme[]): ViewCounts {
  return kept(memes, counted, (list) => {
    const c = { all: list.length, favorites: 0, templates: 0, gif: 0, video: 0, sticker: 0, image: 0 };
    for (const m of list) count_into(c, m, 1);
    return c;
  }, (before, change, list) => {
    const c = { ...before, all: list.length };
    for (const m of change.gone) count_into(c, m, -1);
    for (const m of change.came) count_into(c, m, 1);
    return c;
  });
}

export const VIEW_TITLES: Record<string, string> = {
  studio: 'Studio', all: 'Everything', favorites: 'Favourites', templates: 'Templates',
  gif: 'GIFs', video: 'Videos', sticker: 'Stickers', image: 'Pictures',
};
