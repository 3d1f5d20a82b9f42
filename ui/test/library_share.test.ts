// The library the library window's page lends the picker's page it opened: what a reader finds
// through its opener (and when it finds nothing), the lender's subscription, and what the picker
// keeps showing while a lender that came back has no library yet.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { BootstrapData } from '../src/bridge/types';
import { yield_to_page } from '../src/bridge/page_turn';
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

/** After the task the lender tells its readers in (with no frames to wait for): a few turns of
 * posted messages and timers, whose order among each other the runtime does not promise. */
async function told(): Promise<void> {
  for (let i = 0; i < 4; i++) {
    await yield_to_page();
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
}

/** The lender's share as its reader finds it, the lender's page then the window again. */
function opener_library_of_lender(): LibraryShare {
  reader(lender_page);
  const share = opener_library()!;
  g.window = lender_page;
  return share;
}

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

  it('a reader finds what the lender publishes, told of each change', async () => {
    reader(lender_page);
    const share = opener_library();
    expect(share).not.toBeNull();
    const seen: number[] = [];
    const off = share!.subscribe(() => seen.push(share!.current().data?.memes.length ?? -1));
    const failing = share!.subscribe(() => { throw new Error('a page gone away'); });
    g.window = lender_page;
    publish_library({ data: library(3), loading: true, settings: {} });
    await told();
    publish_library({ data: library(5), loading: false, settings: { theme: 'dark' } });
    await told();
    expect(seen).toEqual([3, 5]);
    expect(share!.current().loading).toBe(false);
    expect(share!.current().settings).toEqual({ theme: 'dark' });
    off();
    failing();
    publish_library({ data: library(6), loading: false, settings: {} });
    await told();
    expect(seen).toEqual([3, 5]);
    expect(as_picker_tools(share!.tools())).toBe(PICKER_TOOLS);
  });

  it('a listener that throws is dropped and the others are still told', async () => {
    reader(lender_page);
    const share = opener_library()!;
    const thrower = vi.fn(() => { throw new Error('gone'); });
    const other = vi.fn();
    share.subscribe(thrower);
    const off = share.subscribe(other);
    g.window = lender_page;
    publish_library({ data: library(1), loading: false, settings: {} });
    await told();
    publish_library({ data: library(2), loading: false, settings: {} });
    await told();
    expect(thrower).toHaveBeenCalledTimes(1);
    expect(other).toHaveBeenCalledTimes(2);
    off();
  });

  // The picker's page shares the window's thread: what it does over a change must not join the
  // task that commits the change, nor come before the window's frame that draws it.
  it.each([
    ['a window that draws frames: after its next two frames', true],
    ['a hidden window: in a task of its own', false],
  ])('readers are told in %s, once for changes published meanwhile', async (_, drawing) => {
    const frames: (() => void)[] = [];
    const page = globalThis as { requestAnimationFrame?: unknown; document?: unknown };
    if (drawing) {
      page.requestAnimationFrame = (f: () => void) => frames.push(f);
      page.document = { visibilityState: 'visible' };
    }
    try {
      const share = opener_library_of_lender();
      const seen: number[] = [];
      const off = share.subscribe(() => seen.push(share.current().data?.memes.length ?? -1));
      publish_library({ data: library(7), loading: false, settings: {} });
      publish_library({ data: library(8), loading: false, settings: {} });
      expect(seen).toEqual([]);
      await told();
      if (drawing) {
        // The frame that draws the change, then the one after it (what follows an arrival).
        for (const frame of ['the first', 'the second']) {
          expect(seen, `nothing before ${frame} frame`).toEqual([]);
          expect(frames).toHaveLength(1);
          frames.shift()!();
          expect(seen, `nothing in ${frame} frame itself`).toEqual([]);
          await told();
        }
      }
      expect(seen).toEqual([8]);
      off();
    } finally {
      delete page.requestAnimationFrame;
      delete page.document;
    }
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
