import { describe, expect, it } from 'vitest';
import { make_command_bridge } from '../src/bridge/command_bridge';
import { FakeTransport } from '../src/bridge/fake_transport';
import { encode_header_value } from '../src/bridge/header_encoding';

describe('header encoding', () => {
  it.each([
    ['plain', 'plain'],
    ['a b&c', 'a%20b%26c'],
    ['50%+x', '50%25%2Bx'],
    ["-_.!~*'()", "-_.!~*'()"],
    ['café', 'caf%C3%A9'],
    ['😀', '%F0%9F%98%80'],
    [12, '12'],
    ['', null],
    [null, null],
    [undefined, null],
  ])('%j → %j', (v, want) => {
    expect(encode_header_value(v as string)).toBe(want);
  });
});

function setup() {
  const t = new FakeTransport();
  for (const n of ['ingest_bytes', 'replace_media', 'upsert_binder', 'delete_binder', 'ingest_paths', 'save_thumb', 'trigger_access', 'open_main', 'open_picker_cmd', 'read_media']) t.on(n, () => null);
  return { t, b: make_command_bridge(t) };
}

describe('command bridge', () => {
  it('leaves out absent raw-body headers', async () => {
    const { t, b } = setup();
    await b.ingestBytes(new Uint8Array([1]), { name: 'cat.png' });
    expect(t.calls[0].headers).toEqual({ 'x-name': 'cat.png' });
  });
  it('encodes titles, tags and the distinct flag', async () => {
    const { t, b } = setup();
    await b.ingestBytes(new Uint8Array([1]), { title: 'Tom & Jerry', tags: ['a b', 'c'], distinct: true, binder: 'b1' });
    expect(t.calls[0].headers).toEqual({ 'x-title': 'Tom%20%26%20Jerry', 'x-tags': 'a%20b%2Cc', 'x-distinct': '1', 'x-binder': 'b1' });
  });
  it.each([
    [undefined, {}],
    [null, { 'x-no-template': '1' }],
    ['{"a":1}', { 'x-template': '%7B%22a%22%3A1%7D' }],
  ])('replace_media template %j', async (template, extra) => {
    const { t, b } = setup();
    await b.replaceMedia(new Uint8Array([1]), 'm1', template as string | null | undefined);
    expect(t.calls[0].headers).toEqual({ 'x-id': 'm1', ...extra });
  });
  it('fills JSON defaults', async () => {
    const { t, b } = setup();
    await b.upsertBinder({ id: 'x', name: 'N' });
    await b.deleteBinder('x');
    await b.ingestPaths(['/a'], null);
    await b.triggerAccess();
    await b.openMain();
    await b.openPicker();
    expect(t.calls.map((c) => [c.name, c.args])).toEqual([
      ['upsert_binder', { binder: { id: 'x', name: 'N', emoji: '', shared: false } }],
      ['delete_binder', { id: 'x', dropOthers: false }],
      ['ingest_paths', { paths: ['/a'], binderId: null }],
      ['trigger_access', { ask: false }],
      ['open_main', { view: null }],
      ['open_picker_cmd', {}],
    ]);
  });
  it('passes the core’s error text unchanged', async () => {
    const { t, b } = setup();
    t.on('copy_meme', () => { throw new Error('The clipboard is busy.'); });
    await expect(b.copyMeme('m')).rejects.toThrow('The clipboard is busy.');
  });
  it('media addresses use the thumbnail when there is one', () => {
    const { b } = setup();
    expect(b.thumbUrl({ path: '/m/a.gif', thumb: '/t/a.webp' })).toBe('asset://%2Ft%2Fa.webp');
    expect(b.thumbUrl({ path: '/m/a.gif', thumb: null })).toBe('asset://%2Fm%2Fa.gif');
    expect(b.mediaUrl({ path: '/m/a b.gif' })).toBe('asset://%2Fm%2Fa%20b.gif');
  });
});
