// The memes of one answer held compactly: one table of columns, numbers in typed arrays, texts
// that recur (kinds, types, extensions, tag names, binder ids) once each and referred to by
// number, fields mostly left at their default stored only where set, digests as bytes and paths
// made on read unless a meme has one of its own. The records the page reads (`MemeRow`) are thin:
// a table and a row, with a getter for every key of `Meme`, so a million memes cost a fraction of
// a million objects of 28 keys each with their own arrays and paths.
//
// Rows never change: a changed meme arrives as a row of another table and gets a new record, so
// a record reads the same values for as long as it lives and an unchanged meme keeps its record.
// `compact_records` moves the live records of tables that are mostly dead into one new table
// (the records keep their identity and their values; only where they read from moves).
//
// A record is not a plain object: its keys are getters on the class, so object spread,
// `Object.keys` and structured copies see none of them. Where a plain object is needed, take one
// with `meme_record`; `JSON.stringify` gives the plain record's text (`toJSON`).

import type { Meme, MemeKind } from './types';

// The column form `bootstrap` sends (its fields are told in meme_columns.ts).
type Scalar = string | number | boolean | null;
export type Column<T extends Scalar> = T[] | { at: number[]; v: T[] };
export interface CodedColumn<T extends string = string> { values: T[]; of: number[] }
export interface ListsColumn { values: string[]; counts: number[]; of: number[] }

export interface MemeColumns {
  count: number;
  id: string[];
  sha256: string[];
  kind: CodedColumn<MemeKind>;
  mime: CodedColumn;
  ext: CodedColumn;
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
  tags: ListsColumn;
  binders: ListsColumn;
  path: { at: number[]; v: string[] };
}


/** A column of one field, read by row. */
interface Values<T> { get(r: number): T }

class Plain<T> implements Values<T> {
  constructor(private readonly v: T[]) {}
  get(r: number): T { return this.v[r]; }
}

class Flags implements Values<boolean> {
  constructor(private readonly v: Uint8Array) {}
  get(r: number): boolean { return this.v[r] === 1; }
}

// Numbers and nulls: JSON never carries NaN, so NaN stands for null in floats, and the least
// 32-bit integer (never a width, a count or a time here) in integers.
const INT_NULL = -0x80000000;

class Ints implements Values<number | null> {
  constructor(private readonly v: Int32Array) {}
  get(r: number): number | null { const x = this.v[r]; return x === INT_NULL ? null : x; }
}

class Floats implements Values<number | null> {
  constructor(private readonly v: Float64Array) {}
  get(r: number): number | null { const x = this.v[r]; return x !== x ? null : x; }
}

/** The values at some rows, every other row the default; one bit a row says which rows have one. */
class Sparse<T> implements Values<T> {
  private readonly has: Uint8Array;
  private readonly at: Int32Array;
  constructor(n: number, at: number[], private readonly v: T[], private readonly dflt: T) {
    // Rows in order, so a row's value is found by halving; a row given twice keeps its last value,
    // as laying the values on in turn did.
    const order = at.map((_, j) => j).sort((a, b) => at[a] - at[b] || a - b);
    const rows: number[] = [];
    const vals: T[] = [];
    for (const j of order) {
      const r = at[j];
      if (!(r >= 0 && r < n && Number.isInteger(r))) continue;
      if (rows.length > 0 && rows[rows.length - 1] === r) vals[vals.length - 1] = v[j];
      else { rows.push(r); vals.push(v[j]); }
    }
    this.at = Int32Array.from(rows);
    this.v = vals;
    this.has = new Uint8Array((n + 7) >> 3);
    for (const r of rows) this.has[r >> 3] |= 1 << (r & 7);
  }
  get(r: number): T {
    if ((this.has[r >> 3] & (1 << (r & 7))) === 0) return this.dflt;
    const at = this.at;
    let lo = 0, hi = at.length - 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (at[mid] < r) lo = mid + 1;
      else hi = mid;
    }
    return this.v[lo];
  }
}

const is_int = (x: number) => (x | 0) === x && x !== INT_NULL && !Object.is(x, -0);

/** Numbers (and nulls where `nullable`) in a typed array when they all fit one, else as they came. */
function numbers(v: unknown[], nullable: boolean): Values<number | null> {
  let ints = true;
  for (const x of v) {
    if (x === null && nullable) continue;
    if (typeof x !== 'number') return new Plain(v as (number | null)[]);
    if (ints && !is_int(x)) ints = false;
  }
  if (ints) {
    const a = new Int32Array(v.length);
    for (let i = 0; i < v.length; i++) a[i] = v[i] === null ? INT_NULL : (v[i] as number);
    return new Ints(a);
  }
  const a = new Float64Array(v.length);
  for (let i = 0; i < v.length; i++) a[i] = v[i] === null ? NaN : (v[i] as number);
  return new Floats(a);
}

function flags(v: unknown[]): Values<boolean> {
  const a = new Uint8Array(v.length);
  for (let i = 0; i < v.length; i++) {
    if (typeof v[i] !== 'boolean') return new Plain(v as boolean[]);
    a[i] = v[i] ? 1 : 0;
  }
  return new Flags(a);
}

/** A field with a default, as it is best held: numbers and flags dense unless few are set. */
function field<T extends Scalar>(c: Column<T>, n: number, dflt: T): Values<T> {
  const number = typeof dflt === 'number' || (dflt === null && numeric(c));
  if (!Array.isArray(c)) {
    // A set value costs a row number and a value; a dense number four or eight bytes a row.
    if (typeof dflt === 'boolean' || (number && c.at.length * 4 > n)) return field(expand(c, n, dflt), n, dflt);
    return new Sparse(n, c.at, c.v, dflt);
  }
  if (typeof dflt === 'boolean') return flags(c) as Values<T>;
  if (number) return numbers(c, dflt === null) as Values<T>;
  return new Plain(c);
}

/** Whether the column's values are numbers (a field whose default is null may hold numbers or texts). */
function numeric(c: Column<Scalar>): boolean {
  const v = Array.isArray(c) ? c : c.v;
  return v.length > 0 && v.every((x) => x === null || typeof x === 'number');
}

function expand<T extends Scalar>(c: { at: number[]; v: T[] }, n: number, dflt: T): T[] {
  const out = new Array<T>(n).fill(dflt);
  for (let j = 0; j < c.at.length; j++) if (c.at[j] >= 0 && c.at[j] < n) out[c.at[j]] = c.v[j];
  return out;
}

/** Codes into a list of values, in the narrowest array that holds them. */
function codes(of: number[], values: number): Uint8Array | Uint16Array | Int32Array {
  if (values <= 0x100 && of.every((x) => x >= 0 && x < values)) return Uint8Array.from(of);
  if (values <= 0x10000 && of.every((x) => x >= 0 && x < values)) return Uint16Array.from(of);
  return Int32Array.from(of);
}

class Coded<T extends string> implements Values<T> {
  private readonly of: Uint8Array | Uint16Array | Int32Array;
  constructor(private readonly values: T[], of: number[]) { this.of = codes(of, values.length); }
  get(r: number): T { return this.values[this.of[r]]; }
}

/** Lists of recurring texts: row r's are of[start[r] .. start[r + 1]], each an index into values. */
class Lists {
  private readonly start: Uint32Array;
  private readonly of: Uint8Array | Uint16Array | Int32Array;
  constructor(private readonly values: string[], counts: number[], of: number[], n: number) {
    this.start = new Uint32Array(n + 1);
    for (let r = 0; r < n; r++) this.start[r + 1] = this.start[r] + counts[r];
    this.of = codes(of, values.length);
  }
  // A new array on each read: kept per row they would cost most of what the table saves.
  get(r: number): string[] {
    const from = this.start[r], k = this.start[r + 1] - from;
    const out = new Array<string>(k);
    for (let j = 0; j < k; j++) out[j] = this.values[this.of[from + j]];
    return out;
  }
}

const HEX = /^[0-9a-f]{64}$/;
const hex_digit = (c: number) => (c <= 57 ? c - 48 : c - 87);

/** Digests as 32 bytes a row when they are all the usual 64 hexadecimal digits, else as they came. */
class Digests implements Values<string> {
  private readonly bytes: Uint8Array | null = null;
  private readonly text: string[] | null = null;
  private static readonly scratch = new Uint16Array(64);
  constructor(v: string[]) {
    if (!v.every((s) => typeof s === 'string' && HEX.test(s))) {
      this.text = v;
      return;
    }
    const b = new Uint8Array(v.length * 32);
    for (let r = 0; r < v.length; r++) {
      const s = v[r];
      for (let j = 0; j < 32; j++) b[r * 32 + j] = (hex_digit(s.charCodeAt(2 * j)) << 4) | hex_digit(s.charCodeAt(2 * j + 1));
    }
    this.bytes = b;
  }
  get(r: number): string {
    if (this.text) return this.text[r];
    const b = this.bytes!, s = Digests.scratch;
    for (let j = 0; j < 32; j++) {
      const x = b[r * 32 + j], hi = x >> 4, lo = x & 15;
      s[2 * j] = hi < 10 ? 48 + hi : 87 + hi;
      s[2 * j + 1] = lo < 10 ? 48 + lo : 87 + lo;
    }
    return String.fromCharCode.apply(null, s as unknown as number[]);
  }
}

/** The memes of one column form. */
export class MemeTable {
  readonly count: number;
  readonly id: string[];
  readonly sha256: Digests;
  readonly kind: Coded<MemeKind>;
  readonly mime: Coded<string>;
  readonly ext: Coded<string>;
  readonly bytes: Values<number>;
  readonly width: Values<number | null>;
  readonly height: Values<number | null>;
  readonly title: string[];
  readonly slug: string[];
  readonly sourceUrl: Values<string | null>;
  readonly template: Values<string | null>;
  readonly parentId: Values<string | null>;
  readonly favorite: Values<boolean>;
  readonly useCount: Values<number>;
  readonly lastUsedAt: Values<number | null>;
  readonly ownerId: Values<string | null>;
  readonly ownerName: Values<string | null>;
  readonly thumb: Values<string | null>;
  readonly dirty: Values<boolean>;
  readonly createdAt: Values<number>;
  readonly updatedAt: Values<number>;
  readonly foundText: Values<string | null>;
  readonly suggestion: Values<string | null>;
  readonly describedAt: Values<number | null>;
  readonly tags: Lists;
  readonly binders: Lists;
  /** The media folder with its slash: a path is base + the digest's first two digits + '/' + digest + '.' + ext. */
  readonly base: string;
  /** Paths that are not the usual one, by row. */
  readonly paths: Sparse<string | null>;

  constructor(c: MemeColumns, mediaDir: string) {
    const n = (this.count = c.count);
    this.id = c.id;
    this.sha256 = new Digests(c.sha256);
    this.kind = new Coded(c.kind.values, c.kind.of);
    this.mime = new Coded(c.mime.values, c.mime.of);
    this.ext = new Coded(c.ext.values, c.ext.of);
    this.bytes = numbers(c.bytes, false) as Values<number>;
    this.width = field(c.width, n, null);
    this.height = field(c.height, n, null);
    this.title = c.title;
    this.slug = c.slug;
    this.sourceUrl = field(c.sourceUrl, n, null);
    this.template = field(c.template, n, null);
    this.parentId = field(c.parentId, n, null);
    this.favorite = field(c.favorite, n, false);
    this.useCount = field(c.useCount, n, 0);
    this.lastUsedAt = field(c.lastUsedAt, n, null);
    this.ownerId = field(c.ownerId, n, null);
    this.ownerName = field(c.ownerName, n, null);
    this.thumb = field(c.thumb, n, null);
    this.dirty = field(c.dirty, n, false);
    this.createdAt = numbers(c.createdAt, false) as Values<number>;
    this.updatedAt = numbers(c.updatedAt, false) as Values<number>;
    this.foundText = field(c.foundText, n, null);
    this.suggestion = field(c.suggestion, n, null);
    this.describedAt = field(c.describedAt, n, null);
    this.tags = new Lists(c.tags.values, c.tags.counts, c.tags.of, n);
    this.binders = new Lists(c.binders.values, c.binders.counts, c.binders.of, n);
    this.base = mediaDir === '' || mediaDir.endsWith('/') ? mediaDir : `${mediaDir}/`;
    this.paths = new Sparse<string | null>(n, c.path.at, c.path.v, null);
  }

  /** The usual path of row r's file under the media folder. */
  usual_path(r: number): string {
    const sha = this.sha256.get(r);
    return `${this.base}${sha.slice(0, 2)}/${sha}.${this.ext.get(r)}`;
  }
}

/** A meme of a table: every key of `Meme`, read from its row. */
export class MemeRow implements Meme {
  #t: MemeTable;
  #r: number;
  constructor(t: MemeTable, r: number) {
    this.#t = t;
    this.#r = r;
  }
  get id(): string { return this.#t.id[this.#r]; }
  get sha256(): string { return this.#t.sha256.get(this.#r); }
  get kind(): MemeKind { return this.#t.kind.get(this.#r); }
  get mime(): string { return this.#t.mime.get(this.#r); }
  get ext(): string { return this.#t.ext.get(this.#r); }
  get bytes(): number { return this.#t.bytes.get(this.#r); }
  get width(): number | null { return this.#t.width.get(this.#r); }
  get height(): number | null { return this.#t.height.get(this.#r); }
  get title(): string { return this.#t.title[this.#r]; }
  get slug(): string { return this.#t.slug[this.#r]; }
  get sourceUrl(): string | null { return this.#t.sourceUrl.get(this.#r); }
  get template(): string | null { return this.#t.template.get(this.#r); }
  get parentId(): string | null { return this.#t.parentId.get(this.#r); }
  get favorite(): boolean { return this.#t.favorite.get(this.#r); }
  get useCount(): number { return this.#t.useCount.get(this.#r); }
  get lastUsedAt(): number | null { return this.#t.lastUsedAt.get(this.#r); }
  get ownerId(): string | null { return this.#t.ownerId.get(this.#r); }
  get ownerName(): string | null { return this.#t.ownerName.get(this.#r); }
  get thumb(): string | null { return this.#t.thumb.get(this.#r); }
  get dirty(): boolean { return this.#t.dirty.get(this.#r); }
  get createdAt(): number { return this.#t.createdAt.get(this.#r); }
  get updatedAt(): number { return this.#t.updatedAt.get(this.#r); }
  get foundText(): string | null { return this.#t.foundText.get(this.#r); }
  get suggestion(): string | null { return this.#t.suggestion.get(this.#r); }
  get describedAt(): number | null { return this.#t.describedAt.get(this.#r); }
  get tags(): string[] { return this.#t.tags.get(this.#r); }
  get binders(): string[] { return this.#t.binders.get(this.#r); }
  get path(): string { return this.#t.paths.get(this.#r) ?? this.#t.usual_path(this.#r); }
  toJSON(): Meme { return meme_record(this); }

  static table(m: MemeRow): MemeTable { return m.#t; }
  static move(m: MemeRow, t: MemeTable, r: number) {
    m.#t = t;
    m.#r = r;
  }
}

/** The records of a table, in its order. */
export function table_records(t: MemeTable): Meme[] {
  const out = new Array<Meme>(t.count);
  for (let r = 0; r < t.count; r++) out[r] = new MemeRow(t, r);
  return out;
}

/** A plain object of `m`'s keys and values, in the record's order (what a spread or a structured copy needs). */
export function meme_record(m: Meme): Meme {
  return {
    id: m.id, sha256: m.sha256, kind: m.kind, mime: m.mime, ext: m.ext, bytes: m.bytes, width: m.width,
    height: m.height, title: m.title, slug: m.slug, sourceUrl: m.sourceUrl, template: m.template,
    parentId: m.parentId, favorite: m.favorite, useCount: m.useCount, lastUsedAt: m.lastUsedAt,
    ownerId: m.ownerId, ownerName: m.ownerName, thumb: m.thumb, dirty: m.dirty, createdAt: m.createdAt,
    updatedAt: m.updatedAt, foundText: m.foundText, suggestion: m.suggestion, describedAt: m.describedAt,
    tags: [...m.tags], binders: [...m.binders], path: m.path,
  };
}

export const is_table_record = (m: Meme): m is MemeRow => m instanceof MemeRow;

// ---- plain records into columns, and mostly dead tables compacted ----

const DEFAULTS = {
  width: null, height: null, sourceUrl: null, template: null, parentId: null, favorite: false, useCount: 0,
  lastUsedAt: null, ownerId: null, ownerName: null, thumb: null, dirty: false, foundText: null, suggestion: null,
  describedAt: null,
} as const;
type Defaulted = keyof typeof DEFAULTS;

/** `memes` in the column form, each path kept only where it is not the usual one under `mediaDir`. */
export function columns_from_memes(memes: readonly Meme[], mediaDir: string): MemeColumns {
  const n = memes.length;
  const coded = <T extends string>(get: (m: Meme) => T) => {
    const index = new Map<T, number>();
    const of = memes.map((m) => {
      const v = get(m);
      let k = index.get(v);
      if (k === undefined) index.set(v, (k = index.size));
      return k;
    });
    return { values: [...index.keys()], of };
  };
  const lists = (get: (m: Meme) => string[]) => {
    const index = new Map<string, number>();
    const of: number[] = [];
    const counts = new Array<number>(n);
    memes.forEach((m, i) => {
      const l = get(m);
      counts[i] = l.length;
      for (const v of l) {
        let k = index.get(v);
        if (k === undefined) index.set(v, (k = index.size));
        of.push(k);
      }
    });
    return { values: [...index.keys()], counts, of };
  };
  const sparse = <K extends Defaulted>(k: K) => {
    const at: number[] = [];
    const v: Meme[K][] = [];
    memes.forEach((m, i) => { if (m[k] !== DEFAULTS[k]) { at.push(i); v.push(m[k]); } });
    return { at, v } as unknown as Column<Meme[K] & Scalar>;
  };
  const base = mediaDir === '' || mediaDir.endsWith('/') ? mediaDir : `${mediaDir}/`;
  const path = { at: [] as number[], v: [] as string[] };
  memes.forEach((m, i) => {
    if (m.path !== `${base}${m.sha256.slice(0, 2)}/${m.sha256}.${m.ext}`) { path.at.push(i); path.v.push(m.path); }
  });
  return {
    count: n, id: memes.map((m) => m.id), sha256: memes.map((m) => m.sha256), kind: coded((m) => m.kind),
    mime: coded((m) => m.mime), ext: coded((m) => m.ext), bytes: memes.map((m) => m.bytes), width: sparse('width'),
    height: sparse('height'), title: memes.map((m) => m.title), slug: memes.map((m) => m.slug),
    sourceUrl: sparse('sourceUrl'), template: sparse('template'), parentId: sparse('parentId'),
    favorite: sparse('favorite'), useCount: sparse('useCount'), lastUsedAt: sparse('lastUsedAt'),
    ownerId: sparse('ownerId'), ownerName: sparse('ownerName'), thumb: sparse('thumb'), dirty: sparse('dirty'),
    createdAt: memes.map((m) => m.createdAt), updatedAt: memes.map((m) => m.updatedAt),
    foundText: sparse('foundText'), suggestion: sparse('suggestion'), describedAt: sparse('describedAt'),
    tags: lists((m) => m.tags), binders: lists((m) => m.binders), path,
  };
}

/**
 * Moves the records of `list` whose tables are more than half rows no record of `list` reads
 * into one new table, so that the rows of changed and removed memes do not pile up. The records
 * keep their identity and every value; records outside `list` that read those tables keep them
 * alive for as long as they live. Linear in `list`: call it when the dead rows may outnumber the
 * live ones. Returns how many records moved.
 */
export function compact_records(list: readonly Meme[]): number {
  const live = new Map<MemeTable, number>();
  for (const m of list) {
    if (!(m instanceof MemeRow)) continue;
    const t = MemeRow.table(m);
    live.set(t, (live.get(t) ?? 0) + 1);
  }
  const sparse = new Set<MemeTable>();
  for (const [t, k] of live) if (k * 2 < t.count) sparse.add(t);
  if (sparse.size === 0) return 0;
  const moving: MemeRow[] = [];
  for (const m of list) if (m instanceof MemeRow && sparse.has(MemeRow.table(m))) moving.push(m);
  const base = MemeRow.table(moving[0]).base;
  const t = new MemeTable(columns_from_memes(moving, base), base);
  moving.forEach((m, r) => MemeRow.move(m, t, r));
  return moving.length;
}

/** How many rows the tables of `list` hold, and how many of them its records read (for tests). */
export function table_rows(list: readonly Meme[]): { rows: number; live: number } {
  const tables = new Set<MemeTable>();
  let live = 0;
  for (const m of list) {
    if (!(m instanceof MemeRow)) continue;
    tables.add(MemeRow.table(m));
    live++;
  }
  let rows = 0;
  for (const t of tables) rows += t.count;
  return { rows, live };
}
