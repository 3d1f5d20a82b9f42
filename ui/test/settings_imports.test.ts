// The settings dialog's rules (accelerators, trigger, sync server), the updater's schedule and
// states, the library tools' texts, and the imports' pure parts (sticker templates, the
// Jestfolio toast, the bookmarklet).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { accelerator_from, accelerator_label, same_accelerator } from '../src/settings/accelerator';
import { accept_sync_server, accept_trigger } from '../src/settings/settings_rules';
import { backup_name, progress_fraction, progress_text } from '../src/settings/library_tools';
import { CHECK_EVERY_MS, FIRST_CHECK_MS, Updater, updates_line, type InstallEvent, type Update, type UpdaterShell } from '../src/updater/updater';
import { convert_sticker_template } from '../src/imports/convert_sticker_template';
import { png_size, read_sticker_template, read_stickers } from '../src/imports/sticker_records';
import { jestfolio_toast } from '../src/imports/jestfolio';
import { BOOKMARKLET, join_lines } from '../src/imports/bookmarklet';

const key = (code: string, mods: string = '') => ({
  code, ctrlKey: mods.includes('c'), metaKey: mods.includes('m'), altKey: mods.includes('a'), shiftKey: mods.includes('s'),
});

describe('accelerators', () => {
  it.each([
    [key('Space', 'cs'), 'CommandOrControl+Shift+Space'],
    [key('KeyS', 'sac'), 'CommandOrControl+Alt+Shift+S'],
    [key('KeyS', 'ms'), 'CommandOrControl+Shift+S'],
    [key('Digit7', 'a'), 'Alt+7'],
    [key('F5', 'c'), 'CommandOrControl+F5'],
    [key('F12', 's'), 'Shift+F12'],
    [key('Slash', 'c'), 'CommandOrControl+Slash'],
    [key('Backslash', 'ca'), 'CommandOrControl+Alt+Backslash'],
    [key('BracketLeft', 'c'), 'CommandOrControl+BracketLeft'],
    [key('Quote', 'c'), 'CommandOrControl+Quote'],
    [key('KeyS'), null],
    [key('ControlLeft', 'c'), null],
    [key('ShiftLeft', 's'), null],
    [key('Numpad1', 'c'), null],
    [key('F123', 'c'), null],
    [key('ArrowUp', 'c'), null],
  ])('%j gives %s', (e, want) => expect(accelerator_from(e)).toBe(want));

  it.each([
    ['CommandOrControl+Shift+Space', false, 'Ctrl + Shift + Space'],
    ['CommandOrControl+Alt+S', true, '⌘ + Alt + S'],
    ['', false, 'Off'],
  ])('%s reads as %s', (acc, mac, want) => expect(accelerator_label(acc, mac)).toBe(want));

  it('the same keys in another order are the same shortcut', () => {
    expect(same_accelerator('CommandOrControl+Shift+Alt+S', 'CommandOrControl+Alt+Shift+S')).toBe(true);
    expect(same_accelerator('CommandOrControl+Alt+S', 'CommandOrControl+Alt+Shift+S')).toBe(false);
    expect(same_accelerator('', '')).toBe(false);
  });
});

describe('trigger and sync server', () => {
  it.each([
    [' q ', 'Quipstack', null],
    [' qs ', 'Quipstack', 'qs'],
    ['Quipstack', 'Quipstack', null],
    ['  ', 'Quipstack', null],
    ['x'.repeat(32), 'Quipstack', 'x'.repeat(32)],
    ['x'.repeat(33), 'Quipstack', null],
    ['😀😀', 'Quipstack', '😀😀'],
  ])('trigger %j over %j stores %j', (typed, current, want) => expect(accept_trigger(typed, current)).toBe(want));

  it.each([
    ['https://sync.example.com/', 'https://sync.quipstack.app', { value: 'https://sync.example.com' }],
    ['  http://10.0.0.2:8080// ', 'https://sync.quipstack.app', { value: 'http://10.0.0.2:8080' }],
    ['https://sync.quipstack.app/', 'https://sync.quipstack.app', null],
    ['   ', 'https://sync.quipstack.app', null],
  ])('sync server %j', (typed, stored, want) => expect(accept_sync_server(typed, stored)).toEqual(want));

  it.each(['sync.example.com', 'ftp://sync.example.com', 'javascript:alert(1)', 'file:///etc'])('refuses %j', (typed) => {
    expect(accept_sync_server(typed, 'https://sync.quipstack.app')).toHaveProperty('error');
  });
});

const update = (version: string): Update => ({ version, currentVersion: '0.1.15', date: '', body: '', rawJson: {} });

function fake_shell() {
  const s = {
    checks: 0,
    answers: [] as (Update | null | Error)[],
    installEvents: [] as InstallEvent[],
    installFails: null as Error | null,
    restarted: 0,
    pending: null as null | ((v: Update | null) => void),
    hold: false,
  };
  const shell: UpdaterShell = {
    version: async () => '0.1.15',
    check: () => {
      s.checks++;
      if (s.hold) return new Promise((r) => { s.pending = r; });
      const a = s.answers.length ? s.answers.shift()! : null;
      return a instanceof Error ? Promise.reject(a) : Promise.resolve(a);
    },
    downloadAndInstall: async (on) => {
      for (const e of s.installEvents) on(e);
      if (s.installFails) throw s.installFails;
    },
    restart: async () => { s.restarted++; },
  };
  return { s, shell };
}

describe('updater', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('checks quietly 8 s after start and every 6 hours', async () => {
    const { s, shell } = fake_shell();
    const u = new Updater(shell);
    u.start();
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS - 1);
    expect(s.checks).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.checks).toBe(1);
    expect(u.state.kind).toBe('current');
    expect(updates_line(u.state)).toBe('You have the latest version.');
    expect(u.version).toBe('0.1.15');
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS);
    expect(s.checks).toBe(2);
    u.stop();
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS * 2);
    expect(s.checks).toBe(2);
  });

  it('Later hides the bar for that version only', async () => {
    const { s, shell } = fake_shell();
    const u = new Updater(shell);
    s.answers = [update('0.2.0'), update('0.2.0'), update('0.3.0')];
    await u.checkNow(true);
    expect(u.showBar).toBe(true);
    u.dismiss();
    expect(u.showBar).toBe(false);
    await u.checkNow(true);
    expect(u.showBar).toBe(false);
    await u.checkNow(true);
    expect(u.showBar).toBe(true);
  });

  it('a quiet failure stays idle, a user failure shows the connection line', async () => {
    const { s, shell } = fake_shell();
    const u = new Updater(shell);
    s.answers = [new Error('Couldn\'t reach Quipstack: timeout'), new Error('Couldn\'t reach Quipstack: timeout')];
    await u.checkNow(true);
    expect(u.state.kind).toBe('idle');
    await u.checkNow(false);
    expect(u.state).toMatchObject({ kind: 'error' });
    expect(updates_line(u.state)).toBe('Couldn’t reach Quipstack — check your connection.');
  });

  it('a second check while one runs is ignored', async () => {
    const { s, shell } = fake_shell();
    const u = new Updater(shell);
    s.hold = true;
    const first = u.checkNow(false);
    expect(u.state.kind).toBe('checking');
    void u.checkNow(false);
    expect(s.checks).toBe(1);
    s.pending!(update('0.2.0'));
    await first;
    expect(u.state.kind).toBe('available');
  });

  it('installs with progress, then restarts', async () => {
    const { s, shell } = fake_shell();
    const u = new Updater(shell);
    s.answers = [update('0.2.0')];
    await u.checkNow(false);
    const seen: string[] = [];
    u.subscribe(() => seen.push(u.state.kind === 'downloading' ? `d${Math.round(u.state.progress * 100)}` : u.state.kind));
    s.installEvents = [{ event: 'Started', contentLength: 200 }, { event: 'Progress', chunkLength: 50 }, { event: 'Progress', chunkLength: 150 }, { event: 'Finished' }];
    await u.install();
    expect(seen).toEqual(['d0', 'd25', 'd100', 'installing', 'installing']);
    expect(s.restarted).toBe(1);
  });

  it('an unknown length shows 0 until it finishes', async () => {
    const { s, shell } = fake_shell();
    const u = new Updater(shell);
    s.answers = [update('0.2.0')];
    await u.checkNow(false);
    const progress: number[] = [];
    u.subscribe(() => { if (u.state.kind === 'downloading') progress.push(u.state.progress); });
    s.installEvents = [{ event: 'Started', contentLength: null }, { event: 'Progress', chunkLength: 999 }, { event: 'Finished' }];
    await u.install();
    expect(progress).toEqual([0, 0]);
    expect(u.state.kind).toBe('installing');
  });

  it('a failed install names its own cause and keeps no check from replacing it mid-way', async () => {
    const { s, shell } = fake_shell();
    const u = new Updater(shell);
    s.answers = [update('0.2.0')];
    await u.checkNow(false);
    s.installFails = new Error('The update’s signature doesn’t match — it wasn’t installed.');
    await expect(u.install()).rejects.toThrow('signature');
    expect(updates_line(u.state)).toBe('The update’s signature doesn’t match — it wasn’t installed.');
    expect(s.restarted).toBe(0);
  });
});

describe('library tools', () => {
  it.each([
    ['2026-03-09T23:59:59.999Z', 'Quipstack backup 2026-03-09.zip'],
    ['2026-03-10T00:00:00.000Z', 'Quipstack backup 2026-03-10.zip'],
    // 00:30 in UTC+2 on the 10th is still the 9th in UTC
    ['2026-03-10T00:30:00+02:00', 'Quipstack backup 2026-03-09.zip'],
  ])('backup name at %s', (when, want) => expect(backup_name(new Date(when))).toBe(want));

  it('progress text and sliver', () => {
    expect(progress_text({ label: 'Backing up…', done: 0, total: 0 })).toBe('Backing up…');
    expect(progress_text({ label: 'Copying your library…', done: 3, total: 10 })).toBe('Copying your library… 3 of 10 files');
    expect(progress_fraction({ label: '', done: 0, total: 0 })).toBe(0.05);
    expect(progress_fraction({ label: '', done: 5, total: 10 })).toBe(0.5);
  });
});

describe('sticker templates', () => {
  const template = (extra: Record<string, unknown> = {}) => read_sticker_template({
    artwork: { x: 0.5, y: 0.5, scale: 1 },
    blurbs: [{ id: 'b1', shape: 'none', x: 0.5, y: 0.8, w: 0.6, size: 0.08, autoSize: false, effects: [{ kind: 'outline', width: 4, color: '#000' }] }],
    ...extra,
  });

  it.each([0, -2])('an artwork scale of %s is the full size, as drawn: the words keep their size', (scale) => {
    const t = template({ artwork: { x: 0.5, y: 0.5, scale } });
    expect(t.artwork.scale).toBe(1);
    const got = convert_sticker_template(t, 400, 400, 2)!.layers[0];
    const want = convert_sticker_template(template(), 400, 400, 2)!.layers[0];
    expect(got.size).toBeCloseTo(want.size, 9);
    expect(got.size).toBeLessThan(0.1);
  });
  it('a landscape and a portrait picture map one blurb to different places', () => {
    const land = convert_sticker_template(template(), 400, 200, 2)!;
    const port = convert_sticker_template(template(), 200, 400, 2)!;
    expect(land.layers).toHaveLength(1);
    const [a] = land.layers;
    const [b] = port.layers;
    expect(a.id).toBe('b1');
    expect(a.style).toBe('sticker');
    expect(a.hint).toBe('Words');
    expect(a.font).toBe("DM Sans, 'DM Sans', sans-serif");
    expect(a.uppercase).toBe(false);
    expect(a.valign).toBe('middle');
    // shrink = 1 - 2*2/512; landscape: s = shrink, c = shrink/2, so y = 0.8 lies below the picture
    expect(a.y).toBe(0.96);
    expect(b.y).toBeCloseTo(((0.8 - (0.5 - (1 - 4 / 512) / 2)) / (1 - 4 / 512) * 400 + 2) / 404, 6);
    expect(a.x).toBeCloseTo(b.x, 6);
    expect(a.autoSize).toBe(false);
    const h = 1 / ((404 / 400) * (1 - 4 / 512));
    expect(a.size).toBeCloseTo(0.08 * h, 6);
    expect(a.effects[0]).toMatchObject({ kind: 'outline' });
    expect((a.effects[0] as { width: number }).width).toBeCloseTo(4 * h, 6);
  });

  it('clamps every place within the picture, and no blurbs give no template', () => {
    const t = template({ blurbs: [{ id: 'e', shape: 'rounded', x: -50, y: 99, w: 7, size: Number.NaN }] });
    expect(t.blurbs[0]).toMatchObject({ x: -1, y: 2, w: 1, size: 0.11 });
    const m = convert_sticker_template(t, 300, 300, 2)!;
    expect(m.layers[0]).toMatchObject({ x: 0.04, y: 0.96, style: 'bubble' });
    expect(m.layers[0].w).toBeLessThanOrEqual(1);
    expect(convert_sticker_template(template({ blurbs: [] }), 300, 300, 2)).toBeNull();
  });

  it('shape-checks records and clamps sizes', () => {
    const t = read_sticker_template({ artwork: { scale: 99, x: 'a' }, effects: [{ kind: 'shadow', dx: 1e9, dy: -1e9, blur: Infinity }, { kind: 'nope' }], blurbs: 'x' });
    expect(t.artwork).toEqual({ x: 0.5, y: 0.5, scale: 3, rotation: 0 });
    expect(t.effects).toEqual([{ kind: 'shadow', dx: 64, dy: -64, blur: 0, color: '#ffffff' }]);
    expect(t.blurbs).toEqual([]);
    // A scale of 0 is none given (the drawing takes it as the full size), a tiny one is floored.
    expect(read_sticker_template({ artwork: { scale: 0 } }).artwork.scale).toBe(1);
    expect(read_sticker_template({ artwork: { scale: 0.001 } }).artwork.scale).toBe(0.05);
    const stickers = read_stickers({ stickers: [{ id: 1, name: 'a', src: '/p.png', text: '' }, { id: 'x' }, 'junk', { id: 'y', src: '/q.png', tags: ['t', 3] }] });
    expect(stickers.map((s) => [s.id, s.text, s.tags])).toEqual([['1', '', []], ['y', null, ['t']]]);
  });

  it('reads a PNG size from its header', () => {
    const b = new Uint8Array(24);
    b.set([137, 80, 78, 71, 13, 10, 26, 10]);
    new DataView(b.buffer).setUint32(16, 5000);
    new DataView(b.buffer).setUint32(20, 20);
    expect(png_size(b)).toEqual({ width: 5000, height: 20 });
    expect(png_size(new Uint8Array([1, 2, 3]))).toBeNull();
  });
});

describe('Jestfolio toast', () => {
  it.each([
    [{ added: 0, merged: 0, binders: 0, projects: 0 }, 'Nothing new in Jestfolio'],
    [{ added: 1, merged: 0, binders: 2, projects: 0 }, 'From Jestfolio: 1 new meme, 2 binders'],
    [{ added: 3, merged: 4, binders: 1, projects: 1 }, 'From Jestfolio: 3 new memes, 4 you already had, 1 binder, 1 Studio project'],
  ])('%j', (c, want) => expect(jestfolio_toast(c)).toBe(want));
});

describe('bookmarklet', () => {
  const script = BOOKMARKLET.slice('javascript:'.length);

  interface FakeEl { attrs?: Record<string, string>; tag?: string; currentSrc?: string; src?: string; naturalWidth?: number; naturalHeight?: number; inCarousel?: boolean; inPost?: boolean }
  function run(href: string, page: { metas?: Record<string, string>; post?: FakeEl; player?: FakeEl; imgs?: FakeEl[]; title?: string }) {
    const loc = { href, hostname: new URL(href).hostname, pathname: new URL(href).pathname };
    const el = (e: FakeEl) => ({
      getAttribute: (n: string) => e.attrs?.[n] ?? null, currentSrc: e.currentSrc ?? '', src: e.src ?? '',
      naturalWidth: e.naturalWidth ?? 0, naturalHeight: e.naturalHeight ?? 0,
      closest: (sel: string) => (sel === 'gallery-carousel' && e.inCarousel ? {} : null),
    });
    const imgs = (page.imgs ?? []).map(el);
    const post = page.post ? { ...el(page.post), contains: (x: unknown) => imgs.some((i, n) => i === x && page.imgs![n].inPost) } : null;
    const document = {
      title: page.title ?? '',
      images: imgs,
      querySelectorAll: () => imgs,
      querySelector: (sel: string) => {
        if (sel === 'shreddit-post') return post;
        if (sel.startsWith('shreddit-player')) return page.player ? el(page.player) : null;
        const m = /meta\[property="([^"]+)"\]/.exec(sel);
        if (m && page.metas?.[m[1]] !== undefined) return { getAttribute: () => page.metas![m[1]] };
        return null;
      },
    };
    new Function('document', 'location', script)(document, loc);
    const out = new URL(loc.href.replace('quipstack://', 'http://x/'));
    expect(loc.href.startsWith('quipstack://save?url=')).toBe(true);
    return { url: out.searchParams.get('url'), page: out.searchParams.get('page'), title: out.searchParams.get('title'), keys: [...out.searchParams.keys()] };
  }

  it('is one line with no line breaks', () => {
    expect(BOOKMARKLET.startsWith('javascript:(function(){')).toBe(true);
    expect(BOOKMARKLET).not.toMatch(/\n/);
    expect(join_lines('a;\n   b;\n\t c')).toBe('a;b;c');
  });

  it('an X post saves its own address', () => {
    const r = run('https://mobile.twitter.com/a/status/1', { title: 'A post' });
    expect(r).toEqual({ url: 'https://mobile.twitter.com/a/status/1', page: 'https://mobile.twitter.com/a/status/1', title: 'A post', keys: ['url', 'page', 'title'] });
  });

  it('a Reddit video post takes the last playback permutation and the post title', () => {
    const json = JSON.stringify({ playbackMp4s: { permutations: [{ source: { url: 'https://v.redd.it/a/240.mp4' } }, { source: { url: 'https://v.redd.it/a/720.mp4' } }] } });
    const r = run('https://www.reddit.com/r/x/comments/1/', { post: { attrs: { 'post-title': 'Frog' } }, player: { attrs: { 'packaged-media-json': json } } });
    expect(r.url).toBe('https://v.redd.it/a/720.mp4');
    expect(r.title).toBe('Frog');
  });

  it('a Reddit image post takes its content address, else a picture of the post', () => {
    expect(run('https://www.reddit.com/r/x/comments/1/', { post: { attrs: { 'content-href': 'https://i.redd.it/abc.JPEG' } } }).url).toBe('https://i.redd.it/abc.JPEG');
    const r = run('https://www.reddit.com/r/x/comments/2/', {
      post: { attrs: { 'content-href': 'https://example.com/article' } }, player: { attrs: { 'packaged-media-json': 'not json' } },
      imgs: [{ src: 'https://other.example/a.png' }, { currentSrc: 'https://preview.redd.it/b.png', inPost: true }],
    });
    expect(r.url).toBe('https://preview.redd.it/b.png');
  });

  it('meta tags, then the largest picture, then the page itself', () => {
    expect(run('https://giphy.com/gifs/x', { metas: { 'og:image': 'https://media.giphy.com/x.gif', 'og:title': 'Dance' }, title: 'doc' })).toMatchObject({ url: 'https://media.giphy.com/x.gif', title: 'Dance' });
    expect(run('https://imgur.com/x', { imgs: [{ src: 'https://i.imgur.com/small.png', naturalWidth: 150, naturalHeight: 900 }, { src: 'https://i.imgur.com/big.png', naturalWidth: 600, naturalHeight: 400 }, { src: 'https://i.imgur.com/mid.png', naturalWidth: 300, naturalHeight: 300 }] }).url).toBe('https://i.imgur.com/big.png');
    expect(run('https://example.com/page?a=1&b=2', { title: 'Nothing & more' })).toMatchObject({ url: 'https://example.com/page?a=1&b=2', page: 'https://example.com/page?a=1&b=2', title: 'Nothing & more' });
  });
});
