// The meme list in columns read back into records: for every case of the shared fixture (written
// by the store's own writers, tests/core/store/meme_columns_test.cpp) the records equal, key for
// key and in key order, the list as the store writes it without columns.
import { describe, expect, it } from 'vitest';
import { make_command_bridge } from '../src/bridge/command_bridge';
import { FakeTransport } from '../src/bridge/fake_transport';
import { memes_from_columns, read_bootstrap, type MemeColumns } from '../src/bridge/meme_columns';
import { columns_from_memes, meme_record } from '../src/bridge/meme_table';
import type { Meme } from '../src/bridge/types';
import fixture from '../../tests/fixtures/meme_columns.json?raw';

interface FixtureCase { name: string; mediaDir: string; memes: Meme[]; columns: MemeColumns }
const cases: FixtureCase[] = JSON.parse(fixture);

describe('meme columns', () => {
  it.each(cases.map((c) => [c.name, c] as const))('%s: the same records as the list', (_, c) => {
    const got = memes_from_columns(c.columns, c.mediaDir);
    expect(got).toStrictEqual(c.memes);
    // Each key read from the record itself, and its plain copy's keys in the list's order.
    got.forEach((m, i) => {
      const want = c.memes[i];
      expect(Object.keys(meme_record(m))).toEqual(Object.keys(want));
      for (const k of Object.keys(want) as (keyof Meme)[]) expect(m[k], `${i} ${k}`).toStrictEqual(want[k]);
    });
  });

  it('covers each field with a default both set and not, in both forms of its column', () => {
    const [few, most] = cases;
    const defaulted = ['width', 'height', 'sourceUrl', 'template', 'parentId', 'favorite', 'useCount', 'lastUsedAt',
      'ownerId', 'ownerName', 'thumb', 'dirty', 'foundText', 'suggestion', 'describedAt'] as const;
    const sparse = (c: FixtureCase, k: string) => !Array.isArray((c.columns as unknown as Record<string, unknown>)[k]);
    for (const k of defaulted) {
      expect(new Set(few.memes.map((m) => m[k])).size, k).toBe(2);
      expect([sparse(few, k), sparse(most, k)], k).toEqual([true, false]);
    }
  });

  it('a whole library in blocks gives the records of one table of the same memes, in order', async () => {
    const c = cases[1];
    const memes = Array.from({ length: 7 }, (_, i) => c.memes.map((m) => ({ ...m, id: `${m.id}-${i}`, title: `${m.title} ${i}` }))).flat();
    const blocks = [memes.slice(0, 1), memes.slice(1, 5), [], memes.slice(5)].map((b) => columns_from_memes(b, c.mediaDir));
    const answer = { binders: [], settings: {}, mediaDir: c.mediaDir, thumbsDir: '/t', platform: 'linux', version: '1' };
    const got = await read_bootstrap({ ...answer, memes: { blocks } });
    expect(got.memes).toStrictEqual(memes);
    expect(got.memes.map(meme_record)).toStrictEqual(memes_from_columns(columns_from_memes(memes, c.mediaDir), c.mediaDir).map(meme_record));
    expect((await read_bootstrap({ ...answer, memes: { blocks: [] } })).memes).toStrictEqual([]);
  });

  it('the bridge asks for columns and hands on records; a plain list passes as it is', async () => {
    const t = new FakeTransport();
    const c = cases[1];
    t.on('bootstrap', () => ({ memes: c.columns, binders: [], settings: {}, mediaDir: c.mediaDir, thumbsDir: '/t', platform: 'linux' }));
    const b = make_command_bridge(t);
    const data = await b.bootstrap();
    expect(t.calls[0]).toEqual({ name: 'bootstrap', args: { form: 'columns' } });
    expect(Object.keys(data)).toEqual(['memes', 'binders', 'settings', 'mediaDir', 'thumbsDir', 'platform']);
    expect(data.memes).toStrictEqual(c.memes);
    t.on('bootstrap', () => ({ memes: c.memes, binders: [], settings: {}, mediaDir: c.mediaDir, thumbsDir: '/t', platform: 'linux' }));
    expect((await b.bootstrap()).memes).toStrictEqual(c.memes);
  });
});
