import { describe, expect, it } from 'vitest';
import { make_command_bridge } from '../src/bridge/command_bridge';
import { FakeTransport } from '../src/bridge/fake_transport';
import { added_text, read_desktop_drop } from '../src/library/desktop_drop';
import { drop_ingest } from '../src/lib/drop_ingest';
import { too_large_to_show } from '../src/media/web_view_limits';
import { NOTHING_TO_DROP } from '../src/lib/drop_links';
import { meme } from './memes';

describe('drops the desktop shell took', () => {
  it.each<[string, unknown, ReturnType<typeof read_desktop_drop>]>([
    ['not an object', 'x', null],
    ['no point', { paths: ['/a'] }, null],
    ['files by path', { x: 3, y: 4, own: false, paths: ['/tmp/a.png', '', 7, '/tmp/b c.gif'] },
      { x: 3, y: 4, own: false, data: { files: [], paths: ['/tmp/a.png', '/tmp/b c.gif'], uriList: undefined, text: undefined, html: undefined } }],
    ['links and text', { x: 0, y: 0, uriList: 'https://a.b/c.gif\n', text: '' },
      { x: 0, y: 0, own: false, data: { files: [], paths: [], uriList: 'https://a.b/c.gif\n', text: undefined, html: undefined } }],
    ['own drag', { x: 1, y: 2, own: true }, { x: 1, y: 2, own: true, data: { files: [], paths: [], uriList: undefined, text: undefined, html: undefined } }],
  ])('%s', (_name, payload, want) => expect(read_desktop_drop(payload)).toEqual(want));

  it('a dropped picture becomes a file of its type', async () => {
    const d = read_desktop_drop({ x: 0, y: 0, image: { type: 'image/png', base64: btoa('\x89PNG') } })!;
    expect(d.data.files).toHaveLength(1);
    expect(d.data.files[0].name).toBe('Dropped picture.png');
    expect(d.data.files[0].type).toBe('image/png');
    expect(new Uint8Array(await d.data.files[0].arrayBuffer())).toEqual(new Uint8Array([0x89, 0x50, 0x4e, 0x47]));
  });

  it('files by path are saved in one ingest_paths call into the binder; an empty drop fails', async () => {
    const t = new FakeTransport().on('ingest_paths', () => [meme({ id: 'a' }), meme({ id: 'b' })]);
    const b = make_command_bridge(t);
    const d = read_desktop_drop({ x: 0, y: 0, paths: ['/x/one.png', '/x/two.gif'] })!;
    const got = await drop_ingest(b, d.data, 'b1');
    expect(got.map((m) => m.id)).toEqual(['a', 'b']);
    expect(t.calls).toEqual([{ name: 'ingest_paths', args: { paths: ['/x/one.png', '/x/two.gif'], binderId: 'b1' } }]);
    await expect(drop_ingest(b, read_desktop_drop({ x: 0, y: 0 })!.data, null)).rejects.toThrow(NOTHING_TO_DROP);
  });

  it('names how many cards joined the binder', () => {
    expect(added_text(1, 'Cats')).toBe('Added to Cats');
    expect(added_text(3, 'Cats')).toBe('Added 3 memes to Cats');
  });
});

describe('pictures too large for the web view', () => {
  it.each<[string, { kind: 'image' | 'gif' | 'video' | 'sticker'; width: number | null; height: number | null }, boolean]>([
    ['a huge photo', { kind: 'image', width: 22_500, height: 33_300 }, true],
    ['a long strip', { kind: 'image', width: 400, height: 20_000 }, true],
    ['a large but decodable picture', { kind: 'image', width: 6000, height: 8000 }, false],
    ['a sticker past the pixel limit', { kind: 'sticker', width: 9000, height: 9000 }, true],
    ['size unknown', { kind: 'image', width: null, height: null }, false],
    ['a video never', { kind: 'video', width: 40_000, height: 40_000 }, false],
  ])('%s', (_n, m, want) => expect(too_large_to_show(m)).toBe(want));
});
