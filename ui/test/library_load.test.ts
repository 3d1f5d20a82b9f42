// One load of the library data: a first screen shown at once and followed by the whole library,
// and a reload asked from the version held (the patching itself: library_changes.test.ts).
import { describe, expect, it } from 'vitest';
import { make_command_bridge } from '../src/bridge/command_bridge';
import { FakeTransport } from '../src/bridge/fake_transport';
import type { BootstrapData, Meme } from '../src/bridge/types';
import { is_partial, load_library } from '../src/data/use_library_data';
import { meme } from './memes';

const library = (memes: Meme[], extra: Partial<BootstrapData> = {}): BootstrapData => ({
  memes, binders: [], settings: {}, mediaDir: '/m', thumbsDir: '/t', platform: 'linux', version: 'v1', ...extra,
});
const ids = (d: BootstrapData) => d.memes.map((m) => m.id);

describe('load_library', () => {
  const all = [meme({ id: 'a' }), meme({ id: 'b' }), meme({ id: 'c' })];

  it('shows a first screen, then asks for the whole library and shows it', async () => {
    const t = new FakeTransport().on('bootstrap', () => library(all, { version: 'v2' }));
    const bridge = make_command_bridge(t);
    const shown: BootstrapData[] = [];
    const first = Promise.resolve(library(all.slice(0, 1), { total: 3 }));
    const got = await load_library(bridge, () => null, first, (d) => { shown.push(d); });
    expect(shown.map(ids)).toEqual([['a'], ['a', 'b', 'c']]);
    expect(shown.map(is_partial)).toEqual([true, false]);
    expect(got).toBe(shown[1]);
    expect(t.calls.map((c) => c.args)).toEqual([{ form: 'columns' }]);
  });

  it('asks for the rest only once the first screen is drawn', async () => {
    const t = new FakeTransport().on('bootstrap', () => library(all, { version: 'v2' }));
    let drawn = () => {};
    const shown: BootstrapData[] = [];
    const loaded = load_library(make_command_bridge(t), () => null, Promise.resolve(library(all.slice(0, 1), { total: 3 })), (d) => {
      shown.push(d);
      return is_partial(d) ? new Promise<void>((r) => { drawn = r; }) : undefined;
    });
    await new Promise((r) => setTimeout(r, 20));
    expect(shown.map(ids)).toEqual([['a']]);
    expect(t.calls).toEqual([]);
    drawn();
    await loaded;
    expect(shown.map(ids)).toEqual([['a'], ['a', 'b', 'c']]);
    expect(t.calls.map((c) => c.args)).toEqual([{ form: 'columns' }]);
  });

  it('takes a first screen that holds the whole library as the library', async () => {
    const t = new FakeTransport();
    const shown: BootstrapData[] = [];
    await load_library(make_command_bridge(t), () => null, Promise.resolve(library(all, { total: 3 })), (d) => { shown.push(d); });
    expect(shown.map(ids)).toEqual([['a', 'b', 'c']]);
    expect(is_partial(shown[0])).toBe(false);
    expect(t.calls).toEqual([]);
  });

  it('asks what changed since the library it holds, and takes a whole answer in its place', async () => {
    const held = library(all);
    const t = new FakeTransport().on('bootstrap', () => library(all.slice(1), { version: 'v3' }));
    const shown: BootstrapData[] = [];
    const whole = await load_library(make_command_bridge(t), () => held, undefined, (d) => { shown.push(d); });
    expect(ids(whole)).toEqual(['b', 'c']);
    expect(shown).toEqual([whole]);
    expect(t.calls.map((c) => c.args)).toEqual([{ form: 'columns', since: 'v1' }]);
  });
});
