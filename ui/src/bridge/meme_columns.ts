// The library's meme list as `bootstrap` sends it to the page: one column per field instead of
// one object per meme, held here as one table (meme_table.ts) with a thin `Meme` record a row.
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

import { MemeTable, table_records, type MemeColumns } from './meme_table';
import type { BootstrapData, LibraryChanges, Meme } from './types';

export type { MemeColumns } from './meme_table';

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

/** The memes of the column form, in its order: records over one table of the answer (meme_table.ts). */
export function memes_from_columns(c: MemeColumns, mediaDir: string): Meme[] {
  return table_records(new MemeTable(c, mediaDir));
}
