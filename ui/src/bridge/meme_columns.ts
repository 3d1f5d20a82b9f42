// The library's meme list as `bootstrap` sends it to the page: one column per field instead of
// one object per meme, read back here into the `Meme` records the rest of the page uses.
//
// A large library's list is most of the answer, and in the engine the page runs in the time
// goes into moving the answer's bytes and into building one object per key. In columns the
// keys are written once, values that recur (kinds, types, extensions, tag names, binder ids)
// once each, fields left at their default (null, false, 0) only where they differ, and the path
// of each file only where it is not the usual one under the media folder: about a third of the
// bytes, and the engine's parser builds a few long arrays, not a hundred thousand objects.
//
// The form:
//   count               the number of memes
//   id, sha256, bytes, title, slug, createdAt, updatedAt
//                       arrays of `count` values
//   width, height, sourceUrl, template, parentId, favorite, useCount, lastUsedAt, ownerId,
//   ownerName, thumb, dirty, foundText, suggestion, describedAt
//                       an array of `count` values, or { at, v }: the values `v` at the indices
//                       `at`, every other one the field's default (null, false or 0)
//   kind, mime, ext     { values, of }: meme i's value is values[of[i]]
//   tags, binders       { values, counts, of }: meme i has the next counts[i] entries of `of`,
//                       each an index into `values`
//   path                { at, v }: the paths that are not mediaDir/<sha256[0..2]>/<sha256>.<ext>
//
// Asked with `since` (the `version` of the answer the page holds), the core may answer only what
// changed since (`LibraryChanges`): its `since`, the memes added or changed in these columns, and
// beside them `next`, `removed` and, when they changed, `binders` and `settings`.

import type { BootstrapData, LibraryChanges, Meme, MemeKind } from './types';

type Scalar = string | number | boolean | null;
export type Column<T extends Scalar> = T[] | { at: number[]; v: T[] };
export interface Coded<T extends string = string> { values: T[]; of: number[] }
export interface Lists { values: string[]; counts: number[]; of: number[] }

export interface MemeColumns {
  count: number;
  id: string[];
  sha256: string[];
  kind: Coded<MemeKind>;
  mime: Coded;
  ext: Coded;
  bytes: number[];
  width: Column<number | null>;
  height: Column<number | null>;
  title: string[];
  slug: string[];
  sourceUrl: Column<string | null>;
  template: Column<string | null>;
  parentId: Column<string | null>;
  favorite: Column<boolean>;
  useCount: Column<number>;
  lastUsedAt: Column<number | null>;
  ownerId: Column<string | null>;
  ownerName: Column<string | null>;
  thumb: Column<string | null>;
  dirty: Column<boolean>;
  createdAt: number[];
  updatedAt: number[];
  foundText: Column<string | null>;
  suggestion: Column<string | null>;
  describedAt: Column<number | null>;
  tags: Lists;
  binders: Lists;
  path: { at: number[]; v: string[] };
}

/** The bootstrap answer as the page uses it: its meme list in columns read into records. */
export interface BootstrapAnswer extends Omit<BootstrapData, 'memes'> {
  memes: MemeColumns | Meme[];
}

/** The answer to a bootstrap asked with `since`, when the core could tell what changed. */
export interface ChangesAnswer extends Omit<LibraryChanges, 'memes'> {
  memes: MemeColumns;
}

export function read_bootstrap(answer: BootstrapAnswer): BootstrapData;
export function read_bootstrap(answer: BootstrapAnswer | ChangesAnswer): BootstrapData | LibraryChanges;
export function read_bootstrap(answer: BootstrapAnswer | ChangesAnswer): BootstrapData | LibraryChanges {
  if ('since' in answer) return { ...answer, memes: memes_from_columns(answer.memes, answer.mediaDir) };
  const memes = Array.isArray(answer.memes) ? answer.memes : memes_from_columns(answer.memes, answer.mediaDir);
  return { ...answer, memes };
}

// The whole column when it is written out, else null (the values are laid on afterwards).
const dense = <T extends Scalar>(c: Column<T>): T[] | null => (Array.isArray(c) ? c : null);

function lay_on<K extends keyof Meme>(memes: Meme[], key: K, c: Column<Meme[K] & Scalar>) {
  if (Array.isArray(c)) return;
  const { at, v } = c;
  for (let j = 0; j < at.length; j++) memes[at[j]][key] = v[j] as Meme[K];
}

function lists(l: Lists, n: number): string[][] {
  const out = new Array<string[]>(n);
  const { values, counts, of } = l;
  let p = 0;
  for (let i = 0; i < n; i++) {
    const k = counts[i];
    const list = new Array<string>(k);
    for (let j = 0; j < k; j++) list[j] = values[of[p++]];
    out[i] = list;
  }
  return out;
}

/** The memes of the column form, in its order, each with every key of `Meme` in the record's order. */
export function memes_from_columns(c: MemeColumns, mediaDir: string): Meme[] {
  const n = c.count;
  const base = mediaDir === '' || mediaDir.endsWith('/') ? mediaDir : `${mediaDir}/`;
  // Each folder's and each extension's part of the paths is made once, so that a path is two
  // joins and no new piece of text of its own besides them.
  const folders = new Map<number, string>();
  const folder_of = (sha: string): string => {
    if (sha.length < 2) return `${base}${sha}/`;
    const key = sha.charCodeAt(0) * 65536 + sha.charCodeAt(1);
    let folder = folders.get(key);
    if (folder === undefined) folders.set(key, (folder = `${base}${sha.slice(0, 2)}/`));
    return folder;
  };
  const dotted = c.ext.values.map((e) => `.${e}`);
  const tags = lists(c.tags, n);
  const binders = lists(c.binders, n);
  const { id, sha256, kind, mime, ext, bytes, title, slug, createdAt, updatedAt } = c;
  const width = dense(c.width), height = dense(c.height), sourceUrl = dense(c.sourceUrl);
  const template = dense(c.template), parentId = dense(c.parentId), favorite = dense(c.favorite);
  const useCount = dense(c.useCount), lastUsedAt = dense(c.lastUsedAt), ownerId = dense(c.ownerId);
  const ownerName = dense(c.ownerName), thumb = dense(c.thumb), dirty = dense(c.dirty);
  const foundText = dense(c.foundText), suggestion = dense(c.suggestion), describedAt = dense(c.describedAt);
  // Every record is made with all its keys in one literal, so that they all share one shape;
  // the sparse columns are laid on afterwards.
  const out = new Array<Meme>(n);
  for (let i = 0; i < n; i++) {
    const sha = sha256[i];
    const e = ext.of[i];
    out[i] = {
      id: id[i], sha256: sha, kind: kind.values[kind.of[i]], mime: mime.values[mime.of[i]], ext: ext.values[e],
      bytes: bytes[i], width: width ? width[i] : null, height: height ? height[i] : null,
      title: title[i], slug: slug[i], sourceUrl: sourceUrl ? sourceUrl[i] : null,
      template: template ? template[i] : null, parentId: parentId ? parentId[i] : null,
      favorite: favorite ? favorite[i] : false, useCount: useCount ? useCount[i] : 0,
      lastUsedAt: lastUsedAt ? lastUsedAt[i] : null, ownerId: ownerId ? ownerId[i] : null,
      ownerName: ownerName ? ownerName[i] : null, thumb: thumb ? thumb[i] : null,
      dirty: dirty ? dirty[i] : false, createdAt: createdAt[i], updatedAt: updatedAt[i],
      foundText: foundText ? foundText[i] : null, suggestion: suggestion ? suggestion[i] : null,
      describedAt: describedAt ? describedAt[i] : null, tags: tags[i], binders: binders[i],
      path: folder_of(sha) + sha + dotted[e],
    };
  }
  lay_on(out, 'width', c.width);
  lay_on(out, 'height', c.height);
  lay_on(out, 'sourceUrl', c.sourceUrl);
  lay_on(out, 'template', c.template);
  lay_on(out, 'parentId', c.parentId);
  lay_on(out, 'favorite', c.favorite);
  lay_on(out, 'useCount', c.useCount);
  lay_on(out, 'lastUsedAt', c.lastUsedAt);
  lay_on(out, 'ownerId', c.ownerId);
  lay_on(out, 'ownerName', c.ownerName);
  lay_on(out, 'thumb', c.thumb);
  lay_on(out, 'dirty', c.dirty);
  lay_on(out, 'foundText', c.foundText);
  lay_on(out, 'suggestion', c.suggestion);
  lay_on(out, 'describedAt', c.describedAt);
  lay_on(out, 'path', c.path);
  return out;
}
