import { describe, expect, it } from 'vitest';
import { osa_distance, code_points, near_candidate, near_match, near_plain_text, within_one } from '../src/search/edit_distance';
import { parse_search_query } from '../src/search/query';
import { reference_rank, reference_score } from '../src/search/reference_ranker';
import { rank_memes, order_memes_default, count_tags } from '../src/search/ranking';
import { found_words, title_words } from '../src/search/meme_text';
import { meme, rng } from './memes';

describe('parse_search_query', () => {
  it.each([
    ['gif', { words: ['gif'], tags: [], kinds: [], favorite: false }],
    ['funny gif', { words: ['funny'], tags: [], kinds: ['gif'], favorite: false }],
    ['/G', { words: [], tags: [], kinds: ['gif'], favorite: false }],
    ['/x', { words: ['x'], tags: [], kinds: [], favorite: false }],
    ['//cat', { words: ['cat'], tags: [], kinds: [], favorite: false }],
    ['/#cat', { words: [], tags: ['cat'], kinds: [], favorite: false }],
    ['#', { words: ['#'], tags: [], kinds: [], favorite: false }],
    ['  #ca  /f ', { words: [], tags: ['ca'], kinds: [], favorite: true }],
    ['pic of templates', { words: ['of'], tags: [], kinds: ['image', 'template'], favorite: false }],
    ['/', { words: [], tags: [], kinds: [], favorite: false }],
    ['/t /s /v /p', { words: [], tags: [], kinds: ['template', 'sticker', 'video', 'image'], favorite: false }],
  ])('%j', (text, want) => {
    expect(parse_search_query(text)).toEqual(want);
  });
});

describe('edit distance and near match', () => {
  it.each([
    ['dinosuar', 'dinosaur', 2, 1],
    ['abc', 'abc', 1, 0],
    ['abcd', 'abdc', 1, 1],
    ['kitten', 'sitting', 1, 2],
    ['kitten', 'sitting', 3, 3],
    ['ab', 'abcdef', 2, 3],
  ])('%s vs %s limit %i', (a, b, k, d) => {
    expect(osa_distance(code_points(a), code_points(b), k)).toBe(d);
  });
  it('the limited distance agrees with the full table on random words', () => {
    // The full optimal-string-alignment table, no limit, no early exit.
    const full = (a: number[], b: number[]) => {
      const d = Array.from({ length: a.length + 1 }, (_, i) => Array.from({ length: b.length + 1 }, (_, j) => (i === 0 ? j : j === 0 ? i : 0)));
      for (let i = 1; i <= a.length; i++) {
        for (let j = 1; j <= b.length; j++) {
          d[i][j] = Math.min(d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
          if (i > 1 && j > 1 && a[i - 1] === b[j - 2] && a[i - 2] === b[j - 1]) d[i][j] = Math.min(d[i][j], d[i - 2][j - 2] + 1);
        }
      }
      return d[a.length][b.length];
    };
    const r = rng(99);
    const word = () => Array.from({ length: Math.floor(r() * 9) }, () => 97 + Math.floor(r() * 4));
    for (let n = 0; n < 3000; n++) {
      const a = word(), b = word(), k = 1 + Math.floor(r() * 3);
      const m = Math.floor(r() * (b.length + 1));
      expect(osa_distance(a, b, k), `${a} ${b} ${k}`).toBe(Math.min(full(a, b), k + 1));
      expect(osa_distance(a, b, k, m), `${a} ${b} ${k} first ${m}`).toBe(Math.min(full(a, b.slice(0, m)), k + 1));
      // The one-edit test read from a string, and the near rule built on it for short words.
      const text = String.fromCharCode(...b);
      expect(within_one(a, text, m), `${a} ${b} within one, first ${m}`).toBe(full(a, b.slice(0, m)) <= 1);
      expect(near_plain_text(a, text), `${a} ${b} near`).toBe(a.length <= 6 && near_candidate(a, b));
    }
  });
  it.each([
    ['dinosuar', ['dinosaur'], true],
    ['dogz', ['dogs'], true],
    ['cta', ['cat'], false],
    ['dogz', ['dog'], false], // candidate shorter than max(4, n-1)
    ['monday', ['mondayitis'], true], // 6+ letters: prefix of a longer candidate
    ['mondax', ['mondayitis'], true],
    ['monda', ['mondayitis'], false], // 5 letters: no prefix rule
    ['😀abcd', ['😀abce'], true], // code points, not UTF-16 units
  ])('%s near %j', (w, c, want) => {
    expect(near_match(w, c)).toBe(want);
  });
});

describe('found text words', () => {
  it('keeps accented and non-Latin words whole', () => {
    expect(found_words("café — naïve Привет don't 42")).toEqual(['café', 'naïve', 'Привет', "don't", '42']);
  });
});

describe('title words', () => {
  // The index reads a title's words in place; they must be what trimming and splitting at runs
  // of white space gives, for every code unit between, around and inside words.
  it('split as trim and split at white space do, for every code unit', () => {
    for (let c = 0; c < 0x10000; c++) {
      const ch = String.fromCharCode(c);
      for (const t of [`a${ch}b`, `${ch}a ${ch}${ch}b${ch}`, ch, `${ch}${ch}`]) {
        const trimmed = t.trim();
        const want = trimmed === '' ? [] : trimmed.split(/\s+/);
        const got = title_words(t);
        if (got.length !== want.length || got.some((w, i) => w !== want[i])) expect(got, `code unit ${c.toString(16)} in ${JSON.stringify(t)}`).toEqual(want);
      }
    }
  });
  it.each([
    ['', []],
    ['   ', []],
    ['one', ['one']],
    ['  two  words ', ['two', 'words']],
    ['tab\tand\nline\u2028sep\u3000wide\ufeffbom', ['tab', 'and', 'line', 'sep', 'wide', 'bom']],
    ['😀 a😀b', ['😀', 'a😀b']],
  ])('%j', (title, want) => {
    expect(title_words(title)).toEqual(want);
  });
});

describe('score rules', () => {
  const q = (t: string) => parse_search_query(t);
  it.each([
    ['slug equals', meme({ slug: 'cat' }), 'cat', 100],
    ['slug starts', meme({ slug: 'catnap' }), 'cat', 60],
    ['title starts', meme({ title: 'Catnap time' }), 'cat', 55],
    ['title word starts beats exact tag', meme({ title: 'my cats', tags: ['cat'] }), 'cat', 40],
    ['tag equals', meme({ tags: ['cat'] }), 'cat', 45],
    ['tag starts', meme({ tags: ['cats'] }), 'cat', 30],
    ['title contains', meme({ title: 'bobcat' }), 'cat', 20],
    ['tag contains', meme({ tags: ['bobcat'] }), 'cat', 15],
    ['found word starts', meme({ foundText: 'the CATS, here' }), 'cat', 12],
    ['owner starts', meme({ ownerName: 'Catherine' }), 'cat', 10],
    ['kind starts', meme({ kind: 'gif' }), 'gi', 8],
    ['templ with template', meme({ template: '{}' }), 'templ', 8],
    ['near', meme({ title: 'dinosaur' }), 'dinosuar', 6],
    ['miss', meme({ title: 'dog' }), 'cat', -1],
    ['sum of words', meme({ slug: 'cat', tags: ['monday'] }), 'cat monday', 145],
    ['one word missing', meme({ title: 'Monday' }), 'monday cat', -1],
    ['gif word as a word', meme({ kind: 'gif' }), 'gif', 8],
  ])('%s', (_label, m, text, want) => {
    expect(reference_score(m, q(text), undefined)).toBe(want);
    expect(rank_memes([m], text, null).length).toBe(want >= 0 ? 1 : 0);
  });
  it('visual score on a word miss', () => {
    const m = meme({ title: 'Monday' });
    expect(reference_score(m, q('monday cat'), 0.3)).toBe(3);
    expect(reference_score(m, q('monday cat'), -0.04)).toBe(-1);
  });
  it('filters drop memes', () => {
    expect(reference_score(meme({ kind: 'image' }), q('/g'), undefined)).toBe(-1);
    expect(reference_score(meme({ kind: 'gif' }), q('/g'), undefined)).toBe(0);
    expect(reference_score(meme({ favorite: false }), q('/f'), undefined)).toBe(-1);
    expect(reference_score(meme({ tags: ['cats'] }), q('#ca'), undefined)).toBe(0);
    expect(reference_score(meme({ tags: ['dog'] }), q('#ca'), undefined)).toBe(-1);
    expect(reference_score(meme({ template: '{}' }), q('/t'), undefined)).toBe(0);
  });
});

describe('ranking', () => {
  it('returns the list itself for an empty query', () => {
    const list = [meme(), meme()];
    expect(rank_memes(list, '  ', null)).toBe(list);
  });
  it('slug equal before title start; ties by use count then last use, stable', () => {
    const a = meme({ title: 'cat' });
    const b = meme({ slug: 'cat' });
    const c = meme({ title: 'cat', useCount: 3 });
    const d = meme({ title: 'cat', useCount: 3, lastUsedAt: 5 });
    const e = meme({ title: 'cat' });
    const want = [b, d, c, a, e].map((m) => m.id);
    expect(rank_memes([a, b, c, d, e], 'cat', null).map((m) => m.id)).toEqual(want);
    expect(reference_rank([a, b, c, d, e], 'cat', null).map((m) => m.id)).toEqual(want);
  });
  it('the same question asked again of the same list gets the same answer, and another list its own', () => {
    const list = Array.from({ length: 3000 }, (_, i) => meme({ title: i % 3 ? `cat ${i}` : `dog ${i}`, useCount: i % 5 }));
    const first = rank_memes(list, 'cat', null);
    expect(first.map((m) => m.id)).toEqual(reference_rank(list, 'cat', null).map((m) => m.id));
    // A space after the word, or before it, asks the same.
    expect(rank_memes(list, 'cat ', null)).toBe(first);
    expect(rank_memes(list, ' cat', null)).toBe(first);
    expect(rank_memes(list, 'cat d', null).map((m) => m.id)).toEqual(reference_rank(list, 'cat d', null).map((m) => m.id));
    const other = [meme({ title: 'cat' }), ...list];
    const again = rank_memes(other, 'cat ', null);
    expect(again).not.toBe(first);
    expect(again.map((m) => m.id)).toEqual(reference_rank(other, 'cat', null).map((m) => m.id));
  });
  it('#ca keeps the given order', () => {
    const list = [meme({ tags: ['cat'] }), meme({ tags: ['dog'] }), meme({ tags: ['camel'] })];
    expect(rank_memes(list, '#ca', null).map((m) => m.id)).toEqual([list[0].id, list[2].id]);
  });
  it('default order', () => {
    const a = meme({ createdAt: 1 });
    const b = meme({ favorite: true, createdAt: 0 });
    const c = meme({ lastUsedAt: 9 });
    const d = meme({ createdAt: 5 });
    const e = meme({ createdAt: 5, useCount: 2 });
    expect(order_memes_default([a, b, c, d, e]).map((m) => m.id)).toEqual([b, c, e, d, a].map((m) => m.id));
  });
  it('tag counts', () => {
    const list = [meme({ tags: ['b', 'a'] }), meme({ tags: ['a'] }), meme({ tags: ['c'] })];
    expect(count_tags(list)).toEqual([['a', 2], ['b', 1], ['c', 1]]);
  });
});
