import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LoopbackTransport, type BootConfig, type PushedAnswer } from '../src/bridge/loopback_transport';
import { read_bootstrap, type BootstrapAnswer, type MemeBlocks, type ReadBlock } from '../src/bridge/meme_columns';
import { columns_from_memes, meme_record } from '../src/bridge/meme_table';
import { meme } from './support/fake_core';

// The page's window, as far as the transport uses it.
const page = globalThis as unknown as { window: Window & typeof globalThis };

function boot(shell?: BootConfig['shell']): BootConfig {
  return { secret: 's', assetSecret: 'a', base: 'http://127.0.0.1:1', window: 'main', platform: 'linux', events: 'script', shell };
}

const push = (m: PushedAnswer) => page.window.__quipstackBootstrap!(m);

describe('the bootstrap inside the application', () => {
  let asks: Record<string, unknown>[];
  let fetched: string[];
  beforeEach(() => {
    page.window = globalThis as unknown as Window & typeof globalThis;
    asks = [];
    fetched = [];
    vi.stubGlobal('fetch', async (url: string) => {
      fetched.push(url);
      return new Response('{"over":"http"}', { headers: { 'content-type': 'application/json' } });
    });
  });
  afterEach(() => vi.unstubAllGlobals());

  const shell: BootConfig['shell'] = async (op, args) => {
    expect(op).toBe('bootstrap');
    asks.push(args);
    return null;
  };

  it('asks through the shell and takes each pushed answer by its id, in any order', async () => {
    const t = new LoopbackTransport(boot(shell));
    const first = t.invoke('bootstrap', { form: 'columns' });
    const second = t.invoke('bootstrap', { form: 'columns' });
    await Promise.resolve();
    expect(asks).toEqual([{ form: 'columns', id: 1 }, { form: 'columns', id: 2 }]);
    push({ id: 99, answer: 'a replaced page asked this' });
    push({ id: 2, answer: { memes: 'second' } });
    push({ id: 1, answer: { memes: 'first' } });
    push({ id: 1, answer: { memes: 'again' } });
    await expect(first).resolves.toEqual({ memes: 'first' });
    await expect(second).resolves.toEqual({ memes: 'second' });
    // Every other command, and the bootstrap of a page outside the application, go over HTTP.
    await expect(t.invoke('list_memes', {})).resolves.toEqual({ over: 'http' });
    await expect(new LoopbackTransport(boot()).invoke('bootstrap', {})).resolves.toEqual({ over: 'http' });
    expect(fetched).toEqual(['http://127.0.0.1:1/cmd/list_memes', 'http://127.0.0.1:1/cmd/bootstrap']);
  });

  it('fails with the core’s text, or the shell’s when it refuses the ask', async () => {
    const t = new LoopbackTransport(boot(shell));
    const failed = t.invoke('bootstrap', {});
    await Promise.resolve();
    push({ id: 1, error: 'The library could not be read.' });
    await expect(failed).rejects.toThrow('The library could not be read.');
    const refused = new LoopbackTransport(boot(async () => { throw new Error('bootstrap is not allowed.'); }));
    await expect(refused.invoke('bootstrap', {})).rejects.toThrow('bootstrap is not allowed.');
  });

  it('joins an answer pushed in pieces, each ask its own, and parses it once its last piece is in', async () => {
    const t = new LoopbackTransport(boot(shell));
    const whole = { memes: { count: 2, title: ['a "quoted" \\ one', 'café 🐸'] }, version: '7' };
    const text = JSON.stringify(whole);
    const big = t.invoke('bootstrap', { form: 'columns' });
    const small = t.invoke('bootstrap', { form: 'columns', part: 'first' });
    await Promise.resolve();
    let settled = false;
    void big.then(() => { settled = true; });
    for (let at = 0; at + 5 < text.length; at += 5) {
      push({ id: 1, part: text.slice(at, at + 5) });
      if (at === 10) push({ id: 2, answer: { memes: 'first screen' } });
    }
    await Promise.resolve();
    expect(settled).toBe(false);
    await expect(small).resolves.toEqual({ memes: 'first screen' });
    push({ id: 1, last: text.slice(Math.floor((text.length - 1) / 5) * 5) });
    await expect(big).resolves.toEqual(whole);
    // Pieces that do not join into JSON fail the ask with a sentence of the page's own.
    const broken = t.invoke('bootstrap', {});
    await Promise.resolve();
    push({ id: 3, part: '{"memes":' });
    push({ id: 3, last: '[1,' });
    await expect(broken).rejects.toThrow("The library's answer could not be read.");
  });

  it('reads a whole library’s blocks a line each, wherever the pieces are cut', async () => {
    const blocks = [{ count: 1, title: ['a\nb "c"'] }, { count: 2, title: ['x', 'y'] }, { count: 0, title: [] }];
    const whole = { memes: { blocks }, binders: [], version: '9' };
    const tail = JSON.stringify({ binders: [], version: '9' }).slice(1);
    // The core's layout: the list's opening, a block a line (each after the first led by a
    // comma), the closing and the rest of the answer.
    const text = `{"memes":{"blocks":[\n${blocks.map((b) => JSON.stringify(b)).join('\n,')}\n]},${tail}`;
    expect(JSON.parse(text)).toEqual(whole);
    const empty = `{"memes":{"blocks":[\n]},${tail}`;
    const id = 1;  // each transport's first ask
    // Cut into pieces of every length from one to the whole, so that lines end inside pieces,
    // at their ends and across several.
    for (const [body, want] of [[text, whole], [empty, { ...whole, memes: { blocks: [] } }]] as const) {
      for (let size = 1; size <= body.length; size += size < 8 ? 1 : 7) {
        const t = new LoopbackTransport(boot(shell));
        const got = t.invoke('bootstrap', { form: 'columns' });
        await Promise.resolve();
        const at = Math.floor((body.length - 1) / size) * size;
        for (let from = 0; from < at; from += size) push({ id, part: body.slice(from, from + size) });
        push({ id, last: body.slice(at) });
        await expect(got, `pieces of ${size}`).resolves.toEqual(want);
      }
    }
    // A block that is not JSON fails the ask, as the whole answer's text would.
    const t = new LoopbackTransport(boot(shell));
    const broken = t.invoke('bootstrap', { form: 'columns' });
    await Promise.resolve();
    push({ id, part: '{"memes":{"blocks":[\n{"count":1,\n' });
    push({ id, last: ']},"version":"1"}' });
    await expect(broken).rejects.toThrow("The library's answer could not be read.");
  });

  it('reads each block into records as it comes, under the media folder the list names first', async () => {
    const dir = '/media/we\'re "here"';
    const all = Array.from({ length: 5 }, (_, i) => {
      const m = meme(`m${i}`, { title: `Meme ${i}`, tags: [`t${i % 2}`] });
      return { ...m, path: `${dir}/${m.sha256.slice(0, 2)}/${m.sha256}.png` };
    });
    const blocks = [columns_from_memes(all.slice(0, 3), dir), columns_from_memes(all.slice(3), dir)];
    const tail = JSON.stringify({ binders: [], mediaDir: dir, version: '9' }).slice(1);
    const text = `{"memes":{"mediaDir":${JSON.stringify(dir)},"blocks":[\n${blocks.map((b) => JSON.stringify(b)).join('\n,')}\n]},${tail}`;
    const t = new LoopbackTransport(boot(shell));
    const got = t.invoke('bootstrap', { form: 'columns' });
    await Promise.resolve();
    const cut = text.indexOf('\n,') + 2;
    push({ id: 1, part: text.slice(0, cut) });
    push({ id: 1, last: text.slice(cut) });
    const answer = (await got) as BootstrapAnswer;
    const read = (answer.memes as MemeBlocks).blocks;
    expect(read.map((b) => 'records' in b && b.mediaDir)).toEqual([dir, dir]);
    const data = await read_bootstrap(answer);
    expect(data.memes.map(meme_record)).toStrictEqual(all);
    expect(data.memes[3]).toBe((read[1] as ReadBlock).records[0]);
    // Read under another folder (the answer's own differs from the head's): read again.
    const moved = await read_bootstrap({ ...answer, mediaDir: '/elsewhere' });
    expect(moved.memes[0].path.startsWith('/elsewhere/')).toBe(true);
  });
});
