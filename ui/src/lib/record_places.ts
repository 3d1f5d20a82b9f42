// Where memes sit in the library's list (newest first) by their ids, without reading every
// record: a record over a table (bridge/meme_table.ts) has its id in the table's id column, which
// the engine searches far faster than a walk reading each record's id, and the row's `createdAt`
// then finds the record's place by halving. What tables the list's records read, and how many
// plain records it holds, is kept beside each list and moved by what a patch changed
// (lib/list_changes.ts); a list with plain records among its own is walked.

import type { Meme } from '../bridge/types';
import { MemeRow, type MemeTable } from '../bridge/meme_table';
import { first_not } from './halving';
import { list_change } from './list_changes';

interface Holders {
  /** How many of the list's records read each table. */
  tables: Map<MemeTable, number>;
  /** How many of its records are plain objects. */
  plain: number;
  /** The compaction round the figures belong to (a compaction moves records between tables). */
  round: number;
}

const holders = new WeakMap<readonly Meme[], Holders>();
let round = 0;

/** Records were moved between tables (a compaction): every kept figure is read whole again. */
export function records_moved(): void {
  round++;
}

function count(h: Holders, m: Meme, by: number) {
  if (!(m instanceof MemeRow)) {
    h.plain += by;
    return;
  }
  const t = MemeRow.table(m);
  const k = (h.tables.get(t) ?? 0) + by;
  if (k > 0) h.tables.set(t, k);
  else h.tables.delete(t);
}

function holders_of(list: readonly Meme[]): Holders {
  let h = holders.get(list);
  if (h && h.round === round) return h;
  const change = list_change(list as Meme[]);
  const before = change && holders.get(change.from);
  if (change && before && before.round === round) {
    h = { tables: new Map(before.tables), plain: before.plain, round };
    for (const m of change.gone) count(h, m, -1);
    for (const m of change.came) count(h, m, 1);
  } else {
    // Whole: a whole answer's records read one table in its order, so runs of one table are
    // counted at once.
    h = { tables: new Map(), plain: 0, round };
    let run: MemeTable | null = null;
    let k = 0;
    for (const m of list) {
      if (!(m instanceof MemeRow)) {
        h.plain++;
        continue;
      }
      const t = MemeRow.table(m);
      if (t === run) k++;
      else {
        if (run) h.tables.set(run, (h.tables.get(run) ?? 0) + k);
        run = t;
        k = 1;
      }
    }
    if (run) h.tables.set(run, (h.tables.get(run) ?? 0) + k);
  }
  holders.set(list, h);
  return h;
}

/** The first place in a newest-first list whose meme was made at `c` or before. */
export function first_made_by(list: readonly Meme[], c: number): number {
  return first_not(list, (m) => m.createdAt > c);
}

/**
 * The places in `list` of the memes of `ids` that it holds, rising, by the tables' id columns;
 * null when that cannot tell (plain records among the list's): the caller then walks the list.
 * `list` runs newest first (the caller has checked it).
 */
export function places_of(list: readonly Meme[], ids: ReadonlySet<string>): number[] | null {
  const h = holders_of(list);
  if (h.plain > 0) return null;
  const out: number[] = [];
  for (const id of ids) {
    let found = -1;
    const bits = id_bits(id);
    for (const t of h.tables.keys()) {
      if (!may_hold(t, bits)) continue;
      // A table's row may be dead (its meme changed or left since): the place tells.
      for (let r = t.id.indexOf(id); r >= 0 && found < 0; r = t.id.indexOf(id, r + 1)) {
        const c = t.createdAt.get(r);
        for (let p = first_made_by(list, c); p < list.length && list[p].createdAt === c; p++) {
          if (list[p].id === id) {
            found = p;
            break;
          }
        }
      }
      if (found >= 0) break;
    }
    if (found >= 0) out.push(found);
  }
  return out.sort((a, b) => a - b);
}

// Each table's ids as a bit filter, two bits an id in a field of at least eight bits an id (a
// byte a meme): an id that no row of a table has is mostly told by its bits, without comparing it
// with every id of the table. A new meme is looked for in every table and found in none, which at
// a million memes took the id columns' search about 25 ms a time; its bits take microseconds.
// Tables never change, so a table's filter is made once, the first time it is asked about; small
// tables (a changes answer's) are searched as they are.
const filters = new WeakMap<MemeTable, Uint32Array>();
const SMALL_TABLE = 64;

type IdBits = readonly [number, number];

/** Two 32-bit hashes of an id's last 16 characters (FNV-1a and a multiply-xor of the same
 * characters): ids differ in their ends (random ones everywhere, counted ones at the end), and a
 * filter of a million ids is made in a third of the time of whole ones. Ids alike there only
 * cost a search of the column. */
function id_bits(id: string): IdBits {
  let a = 0x811c9dc5, b = id.length;
  for (let i = Math.max(0, id.length - 16); i < id.length; i++) {
    const c = id.charCodeAt(i);
    a = Math.imul(a ^ c, 0x01000193);
    b = Math.imul(b ^ c, 0x5bd1e995);
    b ^= b >>> 13;
  }
  return [a >>> 0, b >>> 0];
}

function filter_of(t: MemeTable): Uint32Array {
  let f = filters.get(t);
  if (f) return f;
  let size = 64;
  while (size < t.count * 8) size *= 2;
  f = new Uint32Array(size / 32);
  const mask = size - 1;
  for (let r = 0; r < t.count; r++) {
    const [a, b] = id_bits(t.id[r]);
    f[(a & mask) >>> 5] |= 1 << (a & 31);
    f[(b & mask) >>> 5] |= 1 << (b & 31);
  }
  filters.set(t, f);
  return f;
}

/** Whether a row of `t` may have the id of `bits` (false: none has). */
function may_hold(t: MemeTable, [a, b]: IdBits): boolean {
  if (t.count < SMALL_TABLE) return true;
  const f = filter_of(t);
  const mask = f.length * 32 - 1;
  return (f[(a & mask) >>> 5] & (1 << (a & 31))) !== 0 && (f[(b & mask) >>> 5] & (1 << (b & 31))) !== 0;
}
