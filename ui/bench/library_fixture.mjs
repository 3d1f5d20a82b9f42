// The bench fixture's library (not run in CI): n memes, newest first, 5 tags a meme out of 5,000
// and one and a half binder memberships a meme out of 40 binders, as a whole `bootstrap` answer
// with its meme list as records; and that list in the column form as the store writes it
// (core/store/meme_columns.cpp: a field with a default written whole when most memes set it).
export const MEDIA_DIR = '/home/someone/.local/share/app.quipstack/media';

export function library(n) {
  const binders = Array.from({ length: 40 }, (_, b) => ({
    id: `binder-${b}`, name: `Binder ${b}`, emoji: '', shared: false, ownerId: null, inviteCode: null, members: [],
    cursor: 0, position: b, createdAt: 0, count: 0,
  }));
  const memes = [];
  for (let i = n - 1; i >= 0; i--) {
    const tags = [...new Set(Array.from({ length: 5 }, (_, t) => `tag${(i * 7 + t * 131) % 5000}`))].sort();
    const inb = i % 2 === 0 ? [`binder-${i % 40}`, `binder-${(i + 17) % 40}`] : [`binder-${i % 40}`];
    const sha = i.toString(16).padStart(64, '0');
    memes.push({
      id: `00000000-0000-4000-8000-${i.toString(16).padStart(12, '0')}`, sha256: sha, kind: 'image', mime: 'image/png',
      ext: 'png', bytes: 50000 + i, width: 640, height: 480, title: `Meme number ${i}`, slug: `meme-number-${i}`,
      sourceUrl: `https://example.com/m/${i}`, template: null, parentId: null, favorite: false, useCount: 0,
      lastUsedAt: null, ownerId: null, ownerName: null, thumb: null, dirty: false, createdAt: 1700000000000 + i,
      updatedAt: 1700000000000 + i, foundText: null, suggestion: null, describedAt: null, tags, binders: inb,
      path: `${MEDIA_DIR}/${sha.slice(0, 2)}/${sha}.png`,
    });
  }
  return { memes, binders, settings: { theme: 'system' }, mediaDir: MEDIA_DIR, thumbsDir: '/t', platform: 'linux' };
}

const DEFAULTS = {
  width: null, height: null, sourceUrl: null, template: null, parentId: null, favorite: false, useCount: 0,
  lastUsedAt: null, ownerId: null, ownerName: null, thumb: null, dirty: false, foundText: null, suggestion: null,
  describedAt: null,
};
export function columns(memes, mediaDir) {
  const coded = (get) => {
    const index = new Map();
    const of = memes.map((m) => {
      const v = get(m);
      if (!index.has(v)) index.set(v, index.size);
      return index.get(v);
    });
    return { values: [...index.keys()], of };
  };
  const lists = (get) => {
    const index = new Map();
    const of = [];
    for (const m of memes) for (const v of get(m)) { if (!index.has(v)) index.set(v, index.size); of.push(index.get(v)); }
    return { values: [...index.keys()], counts: memes.map((m) => get(m).length), of };
  };
  const c = { count: memes.length };
  for (const k of Object.keys(memes[0] ?? {})) {
    if (k === 'kind' || k === 'mime' || k === 'ext') c[k] = coded((m) => m[k]);
    else if (k === 'tags' || k === 'binders') c[k] = lists((m) => m[k]);
    else if (k === 'path') {
      const at = [];
      memes.forEach((m, i) => { if (m.path !== `${mediaDir}/${m.sha256.slice(0, 2)}/${m.sha256}.${m.ext}`) at.push(i); });
      c.path = { at, v: at.map((i) => memes[i].path) };
    } else if (k in DEFAULTS) {
      const at = [];
      memes.forEach((m, i) => { if (m[k] !== DEFAULTS[k]) at.push(i); });
      c[k] = at.length * 2 > memes.length ? memes.map((m) => m[k]) : { at, v: at.map((i) => memes[i][k]) };
    } else c[k] = memes.map((m) => m[k]);
  }
  return c;
}

