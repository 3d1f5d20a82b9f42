// What reaches the Studio's tools from other programs: the shell's drops handed to the screen on
// show (newest taker first), what a drop or a paste starts, and links.
import { describe, expect, it } from 'vitest';
import { hand_drop, media_paths, take_handed_drops, type HandedDrop } from '../src/studio/handed_drops';
import { empty_paste, handed_starts, link_of, pasted_files } from '../src/studio/tools/shared/intake';
import { meme } from './memes';

const drop = (o: Partial<HandedDrop> = {}): HandedDrop => ({ x: 0, y: 0, files: [], ...o });

describe('drops handed to the Studio', () => {
  it('go to the newest taker that takes them, and to none once it is gone', () => {
    const seen: string[] = [];
    const off1 = take_handed_drops(() => { seen.push('home'); return true; });
    const off2 = take_handed_drops(() => { seen.push('tool passes'); return false; });
    expect(hand_drop(drop())).toBe(true);
    expect(seen).toEqual(['tool passes', 'home']);
    off1();
    off2();
    expect(hand_drop(drop())).toBe(false);
  });
  it('name pictures and videos by their paths', () => {
    expect(media_paths(['/a/cat.PNG', '/a/notes.txt', '/a/clip.mp4', '/a/x.jpeg', '/a/gif'])).toEqual(['/a/cat.PNG', '/a/clip.mp4', '/a/x.jpeg']);
  });
  it('start with the pictures the shell read, else the memes their files became', async () => {
    const asked: string[][] = [];
    const core = {
      ingestPaths: async (paths: string[]) => { asked.push(paths); return [meme({ id: 'm1', kind: 'image' }), meme({ id: 'm2', kind: 'video' })]; },
      ingestClipboard: async () => [],
    };
    const png = new File([new Uint8Array([1])], 'Dropped picture.png', { type: 'image/png' });
    expect(await handed_starts(core, drop({ files: [png], paths: ['/a/b.png'] }))).toEqual([{ kind: 'file', file: png }]);
    const s = await handed_starts(core, drop({ paths: ['/a/b.png', '/a/c.txt', '/a/d.mp4'] }));
    expect(asked).toEqual([['/a/b.png', '/a/d.mp4']]);
    expect(s.map((x) => (x.kind === 'meme' ? x.meme.id : ''))).toEqual(['m1', 'm2']);
    expect(await handed_starts(core, drop({ paths: ['/a/c.txt'] }))).toEqual([]);
    expect(asked.length).toBe(1);
  });
});

describe('pastes', () => {
  const dt = (o: { types?: string[]; files?: File[]; items?: { kind: string; getAsFile: () => File | null }[]; text?: string }) =>
    ({ types: o.types ?? [], files: o.files ?? [], items: o.items ?? [], getData: () => o.text ?? '' }) as unknown as DataTransfer;
  it.each([
    ['no data at all (a picture copied in another program, in WebKitGTK)', dt({}), true],
    ['text', dt({ types: ['text/plain'], text: 'hi' }), false],
    ['a file', dt({ types: ['Files'], files: [new File([], 'a.png', { type: 'image/png' })] }), false],
  ])('%s: empty is %s', (_n, d, empty) => expect(empty_paste(d)).toBe(empty));
  it('take pictures from files or file items, nothing else', () => {
    const png = new File([], 'a.png', { type: 'image/png' }), txt = new File([], 'a.txt', { type: 'text/plain' });
    expect(pasted_files(dt({ files: [txt, png] }))).toEqual([png]);
    expect(pasted_files(dt({ items: [{ kind: 'file', getAsFile: () => png }, { kind: 'string', getAsFile: () => null }] }))).toEqual([png]);
    expect(pasted_files(null)).toEqual([]);
  });
  it.each([
    ['https://example.com/v/1', 'https://example.com/v/1'],
    ['# a comment\nhttp://x.y/z\nhttp://other', 'http://x.y/z'],
    ['not a link', null],
    ['https://a.b/c d', null],
    [undefined, null],
  ])('link of %j is %j', (text, want) => expect(link_of(text as string | undefined)).toBe(want));
});
