// The memes held as one table with thin records: each record reads back exactly the plain record
// it was made from, whichever form each column took; records are read-only and compared as their
// plain records; compacting mostly dead tables keeps every record's identity and values.
import { describe, expect, it } from 'vitest';
import { memes_from_columns, type MemeColumns } from '../src/bridge/meme_columns';
import { columns_from_memes, compact_records, is_table_record, meme_record, table_rows } from '../src/bridge/meme_table';
import type { Meme } from '../src/bridge/types';
import { meme } from './memes';

const DIR = '/home/someone/media';
const sha = (i: number) => i.toString(16).padStart(64, '0');
const usual = (s: string, ext = 'png') => `${DIR}/${s.slice(0, 2)}/${s}.${ext}`;

// Every field with a default, set.
const SET: Partial<Meme> = {
  width: 640, height: 480, sourceUrl: 'https://example.com/a', template: '{"v":1}', parentId: 'p1', favorite: true,
  useCount: 3, lastUsedAt: 1700000000123, ownerId: 'u1', ownerName: 'Someone', thumb: '/t/x.webp', dirty: true,
  foundText: 'words on it', suggestion: '{"title":"x"}', describedAt: 1700000000456,
};

const CASES: [string, Partial<Meme>[]][] = [
  ['every field at its default', [{}, {}]],
  ['every field set', [SET, { ...SET, favorite: false, useCount: 0 }]],
  ['set and not, alternating', [SET, {}, SET, {}, {}]],
  ['numbers that are not small integers', [{ bytes: 2 ** 40, width: 0, height: 1.5, useCount: 2 ** 31, lastUsedAt: -5 }, { width: -2147483647 }]],
  ['tags and binders, none, one and many', [{ tags: [], binders: [] }, { tags: ['a'], binders: ['b1'] }, { tags: ['a', 'b', 'c'], binders: ['b1', 'b2'] }]],
  ['kinds, types and extensions', [{ kind: 'gif', mime: 'image/gif', ext: 'gif' }, { kind: 'video', mime: 'video/mp4', ext: 'mp4' }, {}]],
  ['a path of its own', [{ path: '/elsewhere/file.png' }, {}]],
  ['digests that are not 64 lowercase digits', [{ sha256: 'ABC' }, { sha256: '' }, {}]],
  ['texts with every kind of letter', [{ title: 'Ünïcödé 😀 "quoted"\n', slug: 'unicode' }]],
];

function plain(over: Partial<Meme>[]): Meme[] {
  return over.map((o, i) => {
    const s = o.sha256 ?? sha(i + 1);
    const m = meme({ sha256: s, createdAt: 1700000000000 - i, updatedAt: 1700000000000 + i, ...o });
    return { ...m, path: o.path ?? usual(s, m.ext) };
  });
}

// The same columns with every defaulted field written out whole (the form the core uses when
// most memes set it).
function dense(c: MemeColumns): MemeColumns {
  const out = { ...c } as unknown as Record<string, unknown>;
  const src = c as unknown as Record<string, unknown>;
  for (const k of Object.keys(SET)) {
    const col = src[k] as { at: number[]; v: unknown[] };
    const all = new Array(c.count).fill(meme()[k as keyof Meme]);
    col.at.forEach((r, j) => { all[r] = col.v[j]; });
    out[k] = all;
  }
  return out as unknown as MemeColumns;
}

describe('meme table', () => {
  it.each(CASES)('%s: each record reads back its plain record, in both forms of the columns', (_, over) => {
    const want = plain(over);
    for (const form of [columns_from_memes(want, DIR), dense(columns_from_memes(want, DIR))]) {
      const got = memes_from_columns(JSON.parse(JSON.stringify(form)), DIR);
      expect(got.every(is_table_record)).toBe(true);
      got.forEach((m, i) => {
        for (const k of Object.keys(want[i]) as (keyof Meme)[]) expect(m[k], `${i} ${k}`).toStrictEqual(want[i][k]);
        expect(Object.keys(meme_record(m))).toEqual(Object.keys(want[i]));
      });
      expect(JSON.stringify(got)).toBe(JSON.stringify(want));
    }
  });

  it('a record is compared as its plain record, value for value', () => {
    const want = plain([SET, {}]);
    const [a, b] = memes_from_columns(columns_from_memes(want, DIR), DIR);
    expect(a).toStrictEqual(want[0]);
    expect(a).not.toEqual({ ...want[0], title: 'another' });
    expect(a).not.toEqual(b);
    expect(a).toEqual(memes_from_columns(columns_from_memes([want[0]], DIR), DIR)[0]);
  });

  it('a record cannot be changed through what it gives', () => {
    const [m] = memes_from_columns(columns_from_memes(plain([{ tags: ['a', 'b'] }]), DIR), DIR);
    m.tags.push('c');
    expect(m.tags).toEqual(['a', 'b']);
    expect(() => { (m as { title: string }).title = 'x'; }).toThrow();
    expect(m.title).toBe('');
  });

  it('compacting moves the live records of mostly dead tables into one, keeping identity and values', () => {
    const big = memes_from_columns(columns_from_memes(plain(Array.from({ length: 10 }, (_, i) => ({ title: `t${i}` }))), DIR), DIR);
    const small = memes_from_columns(columns_from_memes(plain([{ title: 'x' }, { title: 'y' }, { title: 'z' }]), DIR), DIR);
    const list = [...big.slice(0, 3), small[1], big[9]];
    const before = list.map(meme_record);
    const kept = [...list];
    expect(table_rows(list)).toEqual({ rows: 13, live: 5 });
    expect(compact_records(list)).toBe(5);
    expect(table_rows(list)).toEqual({ rows: 5, live: 5 });
    list.forEach((m, i) => {
      expect(m).toBe(kept[i]);
      expect(meme_record(m)).toStrictEqual(before[i]);
    });
    // Records left outside the list still read their own rows.
    expect(big[5].title).toBe('t5');
    expect(small[2].title).toBe('z');
    // Tables mostly live are left as they are.
    expect(compact_records(list)).toBe(0);
  });
});
