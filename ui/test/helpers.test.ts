import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Debouncer, with_retries } from '../src/lib/reload_timer';
import { byte_size, take_chars, shortcut_label, initials, avatar_colour, modifier_label } from '../src/lib/text';
import { ToastStore, toast_duration } from '../src/lib/toasts';
import { theme_for } from '../src/lib/theme';
import { normalize_tags, add_tags, slug_typing } from '../src/lib/tags';
import { is_web_address, binder_members, source_host } from '../src/lib/safe_remote';
import { visual_query } from '../src/search/use_visual_search';

describe('byte size', () => {
  it.each([[0, '0 B'], [1023, '1023 B'], [1024, '1 KB'], [1535, '1 KB'], [1048575, '1024 KB'], [1048576, '1.0 MB'], [5 * 1048576 + 104858, '5.1 MB']])('%i', (n, want) => {
    expect(byte_size(n)).toBe(want);
  });
});

describe('text helpers', () => {
  it('cuts by code point, never inside a surrogate pair', () => {
    expect(take_chars('😀😀😀', 2)).toBe('😀😀');
    expect(take_chars('ab😀', 3)).toBe('ab😀');
    expect(take_chars('abc', 0)).toBe('');
  });
  it.each([
    ['CommandOrControl+Shift+Space', 'windows', 'Ctrl + Shift + Space'],
    ['CommandOrControl+Shift+Space', 'macos', '⌘ + Shift + Space'],
  ])('shortcut %s on %s', (s, p, want) => expect(shortcut_label(s, p)).toBe(want));
  it('modifier label', () => expect(modifier_label('linux')).toBe('Ctrl'));
  it.each([['Ada Lovelace King', 'AL'], ['  ', '?'], ['😀x', '😀'], ['bob', 'B']])('initials %j', (n, want) => expect(initials(n)).toBe(want));
  it('avatar colour by id, else name', () => {
    expect(avatar_colour('a', 'zzz')).toBe(['#ffec4f', '#b8dcff', '#ffc2d1', '#c6f2d9', '#dcd0ff', '#ffd9a8'][97 % 6]);
    expect(avatar_colour(null, 'b')).toBe(['#ffec4f', '#b8dcff', '#ffc2d1', '#c6f2d9', '#dcd0ff', '#ffd9a8'][98 % 6]);
  });
});

describe('toasts', () => {
  it('keeps the three newest and counts ids from 1', () => {
    const timers: [() => void, number][] = [];
    const s = new ToastStore({ set: (f, ms) => timers.push([f, ms]) });
    for (const t of ['a', 'b', 'c', 'd']) s.show({ text: t });
    expect(s.toasts.map((t) => [t.id, t.text])).toEqual([[2, 'b'], [3, 'c'], [4, 'd']]);
    timers[2][0]();
    expect(s.toasts.map((t) => t.text)).toEqual(['b', 'd']);
  });
  it.each([[{ text: 'x' }, 2600], [{ text: 'x', tone: 'error' as const }, 6000], [{ text: 'x', ms: 12000 }, 12000]])('duration %j', (t, ms) => {
    expect(toast_duration(t)).toBe(ms);
  });
});

describe('reload timer', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());
  it('ten events within 50 ms give one reload, 60 ms after the last', () => {
    const f = vi.fn();
    const d = new Debouncer(60, f);
    for (let i = 0; i < 10; i++) {
      d.poke();
      vi.advanceTimersByTime(5);
    }
    vi.advanceTimersByTime(54);
    expect(f).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(f).toHaveBeenCalledTimes(1);
  });
  it('bootstrap is tried 41 times, then the failure is thrown', async () => {
    let calls = 0;
    const p = with_retries(() => { calls++; return Promise.reject(new Error('no')); }, 40, 100);
    const caught = p.catch((e) => e);
    await vi.advanceTimersByTimeAsync(100 * 41);
    expect((await caught).message).toBe('no');
    expect(calls).toBe(41);
  });
  it('a later success ends the retries', async () => {
    let calls = 0;
    const p = with_retries(() => (++calls < 3 ? Promise.reject(new Error('no')) : Promise.resolve('ok')), 40, 100);
    await vi.advanceTimersByTimeAsync(300);
    expect(await p).toBe('ok');
    expect(calls).toBe(3);
  });
});

describe('theme', () => {
  it.each([['dark', false, 'dark'], [undefined, true, 'dark'], ['system', false, 'light'], ['light', true, 'light'], [null, true, 'dark']])('%j dark-system=%j', (s, d, want) => {
    expect(theme_for(s, d as boolean)).toBe(want);
  });
});

describe('tags', () => {
  it.each([
    ['#Funny Cats,,Reaction', ['funny-cats', 'reaction']],
    ['  a\nb\r\n#c  ', ['a', 'b', 'c']],
    ['##x', ['#x']],
    [', ,', []],
    ['Big   Mood', ['big-mood']],
  ])('%j', (t, want) => expect(normalize_tags(t)).toEqual(want));
  it('adds without repeats', () => expect(add_tags(['a', 'b'], ['b', 'c', 'c'])).toEqual(['a', 'b', 'c']));
  it.each([['My Cat!', 'my-cat-'], ['a--b', 'a--b'], ['Ünï', '-n-']])('slug typing %j', (t, want) => expect(slug_typing(t)).toBe(want));
});

describe('remote values', () => {
  it.each([['https://x.com/a', true], ['http://a.b', true], ['javascript:alert(1)', false], ['file:///etc/passwd', false], ['HTTPS://A.B', true], ['https//x', false]])('%s', (u, want) => {
    expect(is_web_address(u)).toBe(want);
  });
  it('source host', () => {
    expect(source_host('https://www.reddit.com/r/x')).toBe('reddit.com');
    expect(source_host('not an address')).toBe('not an address');
  });
  it('member lists are shape-checked', () => {
    expect(binder_members({ members: [{ id: 'a', name: 'A', role: 'owner', memes: 2 }, null, 5, { name: 'no id' }, { id: 'b', name: 7, memes: 'x' }] })).toEqual([
      { id: 'a', name: 'A', role: 'owner', memes: 2 },
      { id: 'b', name: '', role: 'member', memes: 0 },
    ]);
    expect(binder_members({ members: { not: 'a list' } })).toEqual([]);
  });
});

describe('visual query', () => {
  it.each([['ca', null], ['cat', 'cat'], ['#cats /g', null], ['a b c', 'a b c'], ['/g dog', 'dog'], ['😀😀😀', null]])('%j', (t, want) => expect(visual_query(t)).toBe(want));
});

import { with_value, without_value } from '../src/lib/settings_overlay';
describe('settings overlay', () => {
  it('a refused value is rolled back to the stored one', () => {
    const stored = { gridSize: 168, theme: 'dark' };
    const shown = with_value(stored, 'gridSize', 200);
    expect(shown.gridSize).toBe(200);
    expect(without_value(shown, stored, 'gridSize')).toEqual(stored);
  });
  it('a refused new key goes away; other pending values stay', () => {
    const stored = { theme: 'dark' };
    const shown = with_value(with_value(stored, 'gridSize', 200), 'displayName', 'Sam');
    expect(without_value(shown, stored, 'displayName')).toEqual({ theme: 'dark', gridSize: 200 });
  });
});
