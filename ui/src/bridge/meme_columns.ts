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
// A whole library's list comes as { mediaDir, blocks }, these columns for each few thousand memes
// in turn, each block on a line of its own after the media folder their paths are under, so that
// the page can parse and read each into records as it comes while the rest is read
// (loopback_transport.ts), and the search index split its texts; a first screen's list and a
// list of changes are one table.
//
// Asked with `since` (the `version` of the answer the page holds), the core may answer only what
// changed since (`LibraryChanges`): its `since`, the memes added or changed in these columns, and
// beside them `next`, `removed` and, when they changed, `binders` and `settings`.

import { MemeTable, table_records, type MemeColumns } from './meme_table';
import { yield_to_page } from './page_turn';
import { trace_step } from './startup_trace';
import type { BootstrapData, LibraryChanges, Meme } from './types';

export type { MemeColumns } from './meme_table';

/** A block of a whole library's list read into records as it came, under the media folder the
 * list names before its blocks (loopback_transport.ts). */
export interface ReadBlock { count: number; records: Meme[]; mediaDir: string; columns: MemeColumns }

/** A whole library's meme list: its columns in blocks of a few thousand memes, in order (or
 * blocks already read), after the media folder their paths are under (the answer's own). */
export interface MemeBlocks { mediaDir?: string; blocks: (MemeColumns | ReadBlock)[] }

/** The bootstrap answer as the page uses it: its meme list in columns read into records. */
export interface BootstrapAnswer extends Omit<BootstrapData, 'memes'> {
  memes: MemeBlocks | MemeColumns | Meme[];
}

/** The answer to a bootstrap asked with `since`, when the core could tell what changed. */
export interface ChangesAnswer extends Omit<LibraryChanges, 'memes'> {
  memes: MemeColumns;
}

/** How long reading the blocks runs before it gives the page a turn for input and drawing. */
const SLICE_MS = 8;

/** The answer with its memes read into records, a block at a time, giving the page a turn between
 * slices of a few milliseconds. `traced` names the answer in the start-up trace, which then gets
 * the steps of its table and records. */
export async function read_bootstrap(answer: BootstrapAnswer, traced?: string): Promise<BootstrapData>;
export async function read_bootstrap(answer: BootstrapAnswer | ChangesAnswer, traced?: string): Promise<BootstrapData | LibraryChanges>;
export async function read_bootstrap(answer: BootstrapAnswer | ChangesAnswer, traced?: string): Promise<BootstrapData | LibraryChanges> {
  if ('since' in answer) return { ...answer, memes: memes_from_columns(answer.memes, answer.mediaDir) };
  const m = answer.memes;
  const memes = Array.isArray(m) ? m : await memes_from_blocks('blocks' in m ? m.blocks : [m], answer.mediaDir, traced);
  return { ...answer, memes };
}

/** The memes of the column form, in its order: records over one table of the answer (meme_table.ts). */
export function memes_from_columns(c: MemeColumns, mediaDir: string): Meme[] {
  return table_records(new MemeTable(c, mediaDir));
}

/** Who hears the records of each block read as it came (the search index, which splits their
 * texts while the rest of the library comes). */
let arriving: ((records: Meme[]) => void) | null = null;

export function hear_arriving_records(f: ((records: Meme[]) => void) | null) {
  arriving = f;
}

/** The block's records, read as it comes. */
export function read_block(c: MemeColumns, mediaDir: string): ReadBlock {
  const records = memes_from_columns(c, mediaDir);
  arriving?.(records);
  return { count: c.count, records, mediaDir, columns: c };
}

function block_records(b: MemeColumns | ReadBlock, mediaDir: string): Meme[] {
  if (!('records' in b)) return memes_from_columns(b, mediaDir);
  return b.mediaDir === mediaDir ? b.records : memes_from_columns(b.columns, mediaDir);
}

async function memes_from_blocks(blocks: (MemeColumns | ReadBlock)[], mediaDir: string, traced?: string): Promise<Meme[]> {
  if (blocks.length === 1) {
    const memes = block_records(blocks[0], mediaDir);
    if (traced) trace_step(`${traced}: records made`);
    return memes;
  }
  let n = 0;
  for (const b of blocks) n += b.count;
  const out = new Array<Meme>(n);
  let at = 0;
  let slice = performance.now();
  for (let i = 0; i < blocks.length; i++) {
    for (const m of block_records(blocks[i], mediaDir)) out[at++] = m;
    if (i + 1 < blocks.length && performance.now() - slice > SLICE_MS) {
      await yield_to_page();
      slice = performance.now();
    }
  }
  if (traced) trace_step(`${traced}: records made`);
  return out;
}
