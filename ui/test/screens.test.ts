// The library window's screens in words: the Add dialog's files one by one and its paste, the
// empty library's hint, and what the screens say of model files this build can't download.
import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { make_command_bridge } from '../src/bridge/command_bridge';
import { FakeTransport } from '../src/bridge/fake_transport';
import { failures_heading, file_name, ingest_each } from '../src/dialogs/add_files';
import { read_unavailable, search_offer_text, unavailable_text } from '../src/lib/model_files';
import { EmptyState } from '../src/library/EmptyState';
import { Rail, type RailProps } from '../src/library/Rail';
import { tag_counts } from '../src/search/tag_counts';
import { paste_ingest } from '../src/lib/drop_ingest';
import { binder, meme } from './memes';

describe('the Add dialog', () => {
  it('stores chosen files one at a time and names each one that failed with its reason', async () => {
    const t = new FakeTransport().on('ingest_paths', (c) => {
      const p = (c.args!.paths as string[])[0];
      if (p.endsWith('.heic')) throw new Error("That isn't an image, GIF or video Quipstack can read.");
      if (p.includes('gone')) throw new Error('No such file or directory');
      return [meme({ id: p })];
    });
    const got = await ingest_each(make_command_bridge(t), ['/p/a.png', '/p/b.heic', '/p/gone.gif', '/p/c.jpg'], 'b1');
    expect(got.memes.map((m) => m.id)).toEqual(['/p/a.png', '/p/c.jpg']);
    expect(got.failures).toEqual([
      { name: 'b.heic', reason: "That isn't an image, GIF or video Quipstack can read." },
      { name: 'gone.gif', reason: 'No such file or directory' },
    ]);
    expect(t.calls.map((c) => c.args)).toEqual(['/p/a.png', '/p/b.heic', '/p/gone.gif', '/p/c.jpg'].map((p) => ({ paths: [p], binderId: 'b1' })));
  });

  it.each([
    [2, 3, "2 files couldn't be saved:"], [1, 3, "1 file couldn't be saved:"],
    [1, 0, "That file couldn't be saved:"], [4, 0, 'None of the 4 files could be saved:'],
  ])('%i failed, %i saved: %s', (failed, saved, want) => {
    expect(failures_heading(failed, saved)).toBe(want);
  });

  it('names a file by its last path segment', () => {
    expect(file_name('/home/a/Pictures/cat meme.png')).toBe('cat meme.png');
  });

  it.each([
    ['a pasted picture', { files: [new File([new Uint8Array([1])], 'image.png', { type: 'image/png' })] }, 'ingest_bytes'],
    ['a pasted link', { files: [], text: 'https://x.example/cat.gif' }, 'ingest_url'],
    ['text without a link (the system clipboard is asked)', { files: [], text: 'hello' }, 'ingest_clipboard'],
  ])('a paste of %s saves it', async (_, data, command) => {
    const t = new FakeTransport().on('ingest_bytes', () => meme({ id: 'b' })).on('ingest_url', () => [meme({ id: 'u' })]).on('ingest_clipboard', () => [meme({ id: 'c' })]);
    const got = await paste_ingest(make_command_bridge(t), data, null);
    expect(got).toHaveLength(1);
    expect(t.calls.map((c) => c.name).at(-1)).toBe(command);
  });

  it('a paste of nothing usable reports the first failure', async () => {
    const t = new FakeTransport().on('ingest_clipboard', () => { throw new Error('The clipboard holds nothing to save.'); });
    await expect(paste_ingest(make_command_bridge(t), { files: [], text: 'hello' }, null)).rejects.toThrow('Drop a picture, GIF, video or a link to one.');
  });
});

describe('the empty library', () => {
  const hint = (triggerPrefix: string, pickerShortcut: string) =>
    renderToStaticMarkup(createElement(EmptyState, { query: '', libraryEmpty: true, view: { kind: 'all' } as never, modLabel: 'Ctrl', triggerPrefix, pickerShortcut, onAdd: () => {} }))
      .replace(/<[^>]+>/g, '').replace(/.*anywhere else\./s, '').replace(/Add your first meme$/, '');
  it.each([
    ['both on', 'Quipstack', 'Ctrl + Shift + Space', ' Then type Quipstack or press Ctrl + Shift + Space in any app to drop one in.'],
    ['the shortcut off', 'Quipstack', '', ' Then type Quipstack in any app to drop one in.'],
    ['the trigger off', '', 'Alt + M', ' Then press Alt + M in any app to drop one in.'],
    ['both off', '', '', ''],
  ])('%s', (_, trigger, shortcut, want) => {
    expect(hint(trigger, shortcut)).toBe(want);
  });
});

describe('the rail', () => {
  const memes = [meme({ favorite: true, tags: ['cat'] }), meme({ kind: 'gif', tags: ['cat', 'dog'] }), meme({ kind: 'video' })];
  const rail = (over: Partial<RailProps>) => {
    const html = renderToStaticMarkup(createElement(Rail, {
      memes, loadingTotal: null, binders: [binder({ name: 'Work', count: 7 })], tags: tag_counts(memes), view: { kind: 'all' }, dropTarget: null,
      sync: { state: 'off', message: '' } as never, librarySync: false, onView: () => {}, onNewBinder: () => {}, onJoin: () => {},
      onSettings: () => {}, onBinderDrag: () => {}, onBinderDrop: () => {}, ...over,
    }));
    const counts = Object.fromEntries([...html.matchAll(/rail-name">([^<]*)<\/span><span class="rail-count">([^<]*)</g)].map((x) => [x[1], x[2]]));
    return { counts, tags: [...html.matchAll(/>#([^<]*)</g)].map((x) => x[1]) };
  };

  it('counts the views of the whole library and shows its tags, most used first', () => {
    expect(rail({})).toEqual({
      counts: { Studio: 'make', Everything: '3', Favourites: '1', Templates: '0', GIFs: '1', Videos: '1', Stickers: '0', Pictures: '1', Work: '7' },
      tags: ['cat', 'dog'],
    });
  });

  it('while only the first screen is in, shows the whole size and leaves what it cannot know yet empty', () => {
    // The first screen's own counts and tags would be read as the library's.
    expect(rail({ loadingTotal: 100000, tags: [] })).toEqual({
      counts: { Studio: 'make', Everything: '100000', Favourites: '', Templates: '', GIFs: '', Videos: '', Stickers: '', Pictures: '', Work: '7' },
      tags: [],
    });
  });
});

describe('model files this build cannot download', () => {
  const status = { ready: false, unavailable: [{ name: 'clip-vision-b32-q8.onnx', bytes: 89117001 }, { name: 'clip-tokenizer.json', bytes: 2224119 }, { bad: 1 }], folder: '/home/a/.local/share/q/models' };
  it('are read from the status and named with their exact sizes and the folder', () => {
    const files = read_unavailable(status);
    expect(files).toHaveLength(2);
    expect(unavailable_text(files, status.folder)).toBe('This build can’t download 2 files it needs yet: clip-vision-b32-q8.onnx (89,117,001 bytes) and clip-tokenizer.json (2,224,119 bytes). Files of those names and sizes put in the models folder (/home/a/.local/share/q/models) are used.');
    expect(read_unavailable({ ready: true })).toEqual([]);
  });
  it.each([
    [[], 'Find memes by what’s in them, even untagged — turn on picture search'],
    [['a.onnx', 'b.json'], 'Picture search needs a.onnx and b.json, which this build can’t download yet — see Settings → Search'],
  ])('the offer under a query with %j unavailable', (names, want) => {
    expect(search_offer_text(names)).toBe(want);
  });
});

describe('the icon set', () => {
  it('draws every icon the screens name', async () => {
    const { ICON_NAMES } = await import('../src/components/Icon');
    for (const name of ['search', 'plus', 'link', 'clipboard', 'copy', 'star', 'trash', 'folder', 'people', 'person-add', 'gear', 'close', 'pen', 'text',
      'scissors', 'grip', 'download', 'open-external', 'check', 'play', 'picture', 'sticker', 'film', 'layers', 'hash', 'refresh', 'log-out', 'key', 'picker',
      'grid', 'send', 'expand', 'crop', 'phone', 'sparkle', 'chevron', 'book', 'undo', 'redo', 'brush', 'eraser', 'eye', 'eye-off', 'lock', 'unlock',
      'pen-tool', 'shapes', 'pointer', 'hand', 'pause', 'wand', 'mask', 'frame-dashed']) expect(ICON_NAMES).toContain(name);
  });
});

describe('the first-run welcome', () => {
  it.each([
    ['shortcuts on', {}, ['press Ctrl + Shift + Space', 'copy a meme anywhere and press']],
    ['shortcuts off', { shortcutPicker: '', shortcutSave: '' }, ['type Quipstack, search', 'Drop files or links here, or paste with Ctrl+V.']],
  ])('names only the shortcuts the user has: %s', async (_, settings, wants) => {
    const { WelcomeDialog } = await import('../src/settings/WelcomeDialog');
    const text = renderToStaticMarkup(createElement(WelcomeDialog, { settings, platform: 'linux', onDone: async () => {} })).replace(/<[^>]+>/g, '');
    for (const w of wants) expect(text).toContain(w);
    expect(text).not.toContain('Off');
  });
});
