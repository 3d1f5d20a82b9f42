// The library the library window's page lends the picker's page it opened: what a reader finds
// through its opener (and when it finds nothing), the lender's subscription, and what the picker
// keeps showing while a lender that came back has no library yet.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { BootstrapData } from '../src/bridge/types';
import { lend_library, lend_tools, opener_library, publish_library, type LibraryShare } from '../src/data/library_share';
import { PICKER_TOOLS, as_picker_tools } from '../src/picker/picker_tools';
import { next_view } from '../src/picker/use_shared_library';
import { meme } from './memes';

const g = globalThis as { window?: unknown };

function library(n: number): BootstrapData {
  return { memes: Array.from({ length: n }, () => meme()), binders: [], settings: {}, mediaDir: '', thumbsDir: '', platform: 'linux' };
}

// The lender's page: lend_library runs with it as the window (it lends once per page).
const lender_page: Record<string, unknown> = {};
g.window = lender_page;
lend_library();
lend_tools(PICKER_TOOLS);

function reader(opener: unknown): void {
  g.window = { opener };
}

afterEach(() => {
  g.window = lender_page;
});

describe('the lent library', () => {
  const unreadable = new Proxy({}, { get() { throw new Error('SecurityError: blocked a frame of another origin'); } });
  it.each([
    ['no window at all', undefined],
    ['no opener', null],
    ['an opener that lends nothing', { closed: false }],
    ['an opener that has closed', { ...lender_page, closed: true }],
    ['an opener of another origin', unreadable],
  ])('a reader with %s finds none', (_, opener) => {
    if (opener === undefined) g.window = undefined;
    else reader(opener);
    expect(opener_library()).toBeNull();
  });

  it('a reader finds what the lender publishes, told of each change', () => {
    reader(lender_page);
    const share = opener_library();
    expect(share).not.toBeNull();
    const seen: number[] = [];
    const off = share!.subscribe(() => seen.push(share!.current().data?.memes.length ?? -1));
    const failing = share!.subscribe(() => { throw new Error('a page gone away'); });
    g.window = lender_page;
    publish_library({ data: library(3), loading: true, settings: {} });
    publish_library({ data: library(5), loading: false, settings: { theme: 'dark' } });
    expect(seen).toEqual([3, 5]);
    expect(share!.current().loading).toBe(false);
    expect(share!.current().settings).toEqual({ theme: 'dark' });
    off();
    failing();
    publish_library({ data: library(6), loading: false, settings: {} });
    expect(seen).toEqual([3, 5]);
    expect(as_picker_tools(share!.tools())).toBe(PICKER_TOOLS);
  });

  it('a listener that throws is dropped and the others are still told', () => {
    reader(lender_page);
    const share = opener_library()!;
    const thrower = vi.fn(() => { throw new Error('gone'); });
    const other = vi.fn();
    share.subscribe(thrower);
    const off = share.subscribe(other);
    g.window = lender_page;
    publish_library({ data: library(1), loading: false, settings: {} });
    publish_library({ data: library(2), loading: false, settings: {} });
    expect(thrower).toHaveBeenCalledTimes(1);
    expect(other).toHaveBeenCalledTimes(2);
    off();
  });
});

describe('what the picker shows of a lender', () => {
  const share = (data: BootstrapData | null, tools: Record<string, unknown> | null): LibraryShare => ({
    current: () => ({ data, loading: false, settings: {} }),
    subscribe: () => () => {},
    tools: () => tools,
  });
  const held = library(4);
  const before = { data: held, settings: {}, tools: PICKER_TOOLS };
  it.each([
    ['no library yet', share(null, PICKER_TOOLS), held],
    ['its library but not its functions yet', share(library(2), null), held],
    ['functions of another build', share(library(2), { ...PICKER_TOOLS, rank_memes: undefined }), held],
  ])('a lender with %s leaves what was shown', (_, s, shown) => {
    expect(next_view(before, s).data).toBe(shown);
  });

  it('a lender with a library is shown, and with nothing shown before, so is one without', () => {
    const fresh = library(7);
    expect(next_view(before, share(fresh, PICKER_TOOLS)).data).toBe(fresh);
    expect(next_view({ data: null, settings: {}, tools: null }, share(null, null)).data).toBeNull();
  });

  it('the lender\'s functions rank records of its own realm for the reader', async () => {
    // Records and lists made in another realm, as the picker's page reads the library window's.
    const vm = await import('node:vm');
    const realm = vm.createContext({});
    const memes = vm.runInContext('[1, 2, 3].map((i) => ({ id: "r" + i, title: i === 2 ? "cat wave" : "dog", slug: "", tags: [], binders: i === 3 ? ["b"] : [], favorite: i === 1, createdAt: 10 - i, updatedAt: 0, kind: "image", ext: "png", useCount: 0, lastUsedAt: null, template: null, foundText: null, sourceUrl: null }))', realm);
    expect(memes instanceof Array).toBe(false);
    const tools = as_picker_tools(share(null, PICKER_TOOLS).tools())!;
    expect(tools.scoped_memes(memes, { kind: 'favorites' }).map((m) => m.id)).toEqual(['r1']);
    expect(tools.scoped_memes(memes, { kind: 'binder', id: 'b' }).map((m) => m.id)).toEqual(['r3']);
    expect(tools.rank_memes(memes, 'cat', null).map((m) => m.id)).toEqual(['r2']);
    expect(tools.order_memes_default(memes).map((m) => m.id)).toEqual(['r1', 'r2', 'r3']);
  });
});
