// The compose panel's rules and the naming unit: quick templates, render names and kept titles,
// the render key, the answer's shape check, accept patches and describeAll with a fake bridge.
import { describe, expect, it } from 'vitest';
import {
  field_label, kept_title, next_empty, preview_size, quick_template, render_key, render_name, template_in_use,
} from '../src/compose/compose_logic';
import { default_template, template_slots } from '../src/media/templates/template';
import { accept_patch, check_suggestion, describeAll, describe_patch, NAME_FAILED, new_tags, suggestionOf, type NamingBridge } from '../src/naming/naming';
import { naming_failed_text, naming_scope, to_name } from '../src/naming/naming_scope';
import type { Meme } from '../src/bridge/types';
import { meme } from './memes';

describe('quick template', () => {
  it('top, size l, yellow: one block in yellow at 0.14 with a black outline', () => {
    const t = quick_template({ place: 'top', size: 'l', colour: 'yellow' });
    expect(t.layers).toHaveLength(1);
    expect(t.layers[0]).toMatchObject({ id: 'quick-top', hint: 'Top text', size: 0.14, color: '#ffe94d', y: 0.025, valign: 'top', effects: [{ kind: 'outline', width: 4, color: '#000000' }] });
  });

  it.each([
    ['both', ['quick-top', 'quick-bottom']],
    ['bottom', ['quick-bottom']],
  ] as const)('place %s', (place, ids) => {
    expect(quick_template({ place, size: 'm', colour: 'black' }).layers.map((l) => l.id)).toEqual(ids);
  });

  it('uses the meme’s own template when it has a readable one', () => {
    const own = JSON.stringify({ version: 1, caption: null, layers: [{ id: 'z', hint: 'Z' }] });
    expect(template_in_use(meme({ template: own }), { place: 'both', size: 'm', colour: 'white' }).own).toBe(true);
    expect(template_in_use(meme({ template: '{bad' }), { place: 'both', size: 'm', colour: 'white' }).own).toBe(false);
  });
});

describe('names, titles and labels', () => {
  const t = quick_template({ place: 'both', size: 'm', colour: 'white' });
  it.each([
    [{ 'quick-top': ' a ', 'quick-bottom': 'b' }, {}, 'a b', 'a — b'],
    [{ 'quick-bottom': 'only' }, {}, 'only', 'only'],
    [{}, { slug: 'cat' }, 'cat', ''],
    [{ 'quick-top': '  ' }, { title: 'Cat' }, 'Cat', ''],
    [{}, {}, 'meme', ''],
    [{ 'quick-top': 'x'.repeat(60) }, {}, 'x'.repeat(40), 'x'.repeat(60)],
  ])('%j', (words, m, name, title) => {
    expect(render_name(t, words, { slug: '', title: '', ...m })).toBe(name);
    expect(kept_title(t, words)).toBe(title);
  });

  it('labels fields by number only when there are several', () => {
    expect(field_label(0, 'Top text', 2)).toBe('1. Top text');
    expect(field_label(0, 'Top text', 1)).toBe('Top text');
  });

  it('moves Enter to the next empty field after this one, or none', () => {
    expect(next_empty(['a', '', 'c', ''], 0)).toBe(1);
    expect(next_empty(['a', '', 'c', ''], 1)).toBe(3);
    expect(next_empty(['a', 'b'], 0)).toBe(-1);
  });

  it('sizes the preview within the area and at most 900 wide, never below 120', () => {
    expect(preview_size(2000, 1000, 1228, 828)).toEqual({ width: 900, height: 450 });
    expect(preview_size(400, 4000, 600, 428)).toEqual({ width: 120, height: 1200 });
  });
});

describe('render key', () => {
  const m = meme();
  const t = default_template();
  const [a, b] = template_slots(t).map((s) => s.key);
  it('changes with the meme’s contents, the template and the words, not with blank keys of no place', () => {
    const k = render_key(m, t, { [a]: 'x' });
    expect(render_key(m, t, { [a]: 'x', other: 'y' })).toBe(k);
    expect(render_key({ ...m, sha256: 'b'.repeat(64) }, t, { [a]: 'x' })).not.toBe(k);
    expect(render_key(m, t, { [a]: 'x', [b]: 'z' })).not.toBe(k);
    const bigger = quick_template({ place: 'both', size: 'l', colour: 'white' });
    const smaller = quick_template({ place: 'both', size: 's', colour: 'white' });
    expect(render_key(m, bigger, { 'quick-top': 'x' })).not.toBe(render_key(m, smaller, { 'quick-top': 'x' }));
  });
});

describe('naming answers', () => {
  it.each([
    ['no object', 'nope', 'nope'],
    ['null', null, NAME_FAILED],
    ['a 200 error', { error: 'Too many requests, try later.' }, 'Too many requests, try later.'],
    ['nothing usable', { title: 5, tags: 'x' }, NAME_FAILED],
  ])('%s fails with its text', (_, v, msg) => {
    expect(() => check_suggestion(v)).toThrow(msg);
  });

  it('cuts, normalises and caps what it keeps', () => {
    const s = check_suggestion({ title: 'T'.repeat(200), slug: '/cat-mad', tags: ['Funny Cat', 7, '#Funny cat', ...Array.from({ length: 40 }, (_, i) => `t${i}`)], text: 'w'.repeat(20000) });
    expect(s.title).toHaveLength(120);
    expect(s.slug).toBe('cat-mad');
    expect(s.tags![0]).toBe('funny-cat');
    expect(s.tags).toHaveLength(30);
    expect(s.text).toHaveLength(10000);
  });

  it('keeps the found text when the answer reads none, and stores the checked answer', () => {
    expect(describe_patch({ foundText: 'old words' }, { title: 'x', text: '  ' })).toEqual({ foundText: 'old words', suggestion: JSON.stringify({ title: 'x', text: '  ' }) });
    expect(describe_patch({ foundText: null }, { text: 'new' }).foundText).toBe('new');
  });

  it('"Use it" on tags a, b with a suggestion of b, c leaves a, b, c and clears it', () => {
    const m = meme({ tags: ['a', 'b'] });
    const s = { title: 'T', slug: 's', tags: ['b', 'c'] };
    expect(new_tags(m, s)).toEqual(['c']);
    expect(accept_patch(m, s, { title: true, slug: true, tags: true })).toEqual({ suggestion: null, title: 'T', slug: 's', tags: ['a', 'b', 'c'] });
    expect(accept_patch(m, s, { title: false, slug: false, tags: true })).toEqual({ suggestion: null, tags: ['a', 'b', 'c'] });
    expect(accept_patch(m, { tags: ['a'] }, { title: true, slug: true, tags: true })).toEqual({ suggestion: null });
  });

  it('reads a stored suggestion, or none', () => {
    expect(suggestionOf({ suggestion: '{"title":"x"}' })).toEqual({ title: 'x' });
    expect(suggestionOf({ suggestion: '{bad' })).toBeNull();
    expect(suggestionOf({ suggestion: null })).toBeNull();
  });
});

describe('describeAll', () => {
  const bridge = {} as NamingBridge;
  it('keeps two in flight, counts failures and reports progress after each', async () => {
    const memes = Array.from({ length: 5 }, () => meme());
    let inFlight = 0, most = 0;
    const seen: string[] = [];
    const progress: string[] = [];
    const failures = await describeAll(bridge, memes, [], (d, t) => progress.push(`${d}/${t}`), () => false, (m) => seen.push(m.id), async (_b, m) => {
      inFlight++;
      most = Math.max(most, inFlight);
      await new Promise((r) => setTimeout(r, 5));
      inFlight--;
      if (m.id === memes[2].id) throw new Error('no');
      return { suggestion: { title: m.id }, meme: m };
    });
    expect(failures).toBe(1);
    expect(most).toBe(2);
    expect(seen.sort()).toEqual(memes.filter((_, i) => i !== 2).map((m) => m.id).sort());
    expect(progress).toEqual(['1/5', '2/5', '3/5', '4/5', '5/5']);
  });

  it('starts no more after a stop, letting the ones in flight finish', async () => {
    const memes = Array.from({ length: 6 }, () => meme());
    let started = 0, stop = false;
    await describeAll(bridge, memes, [], () => {}, () => stop, undefined, async (_b, m) => {
      if (++started === 2) stop = true;
      await new Promise((r) => setTimeout(r, 2));
      return { suggestion: {}, meme: m };
    });
    expect(started).toBe(2);
  });

  it('hands each failure its reason, and the toast says why', async () => {
    const memes = Array.from({ length: 3 }, () => meme());
    const reasons: string[] = [];
    const failures = await describeAll(bridge, memes, [], () => {}, () => false, undefined, async (_b, m) => {
      if (m.id !== memes[0].id) throw new Error('Quipstack’s naming service is busy.');
      return { suggestion: {}, meme: m };
    }, (_m, why) => reasons.push(why));
    expect(failures).toBe(2);
    expect(naming_failed_text(reasons)).toBe('2 couldn\'t be named: Quipstack’s naming service is busy.');
    expect(naming_failed_text(['a', 'b', 'a'])).toBe("3 couldn't be named: a · b");
  });

  it.each([
    ['a picture', { kind: 'image' }, 1], ['a video with its thumbnail', { kind: 'video', thumb: 't.webp' }, 1],
    ['a video without one yet', { kind: 'video', thumb: null }, 0], ['one with a suggestion waiting', { suggestion: '{"title":"x"}' }, 0],
  ])('the count to name starts from what can be named: %s', (_, fields, n) => {
    expect(to_name([meme(fields as Partial<Meme>)], (m) => !!suggestionOf(m))).toHaveLength(n);
  });

  it('with 5 memes of which 2 have titles, and someone else’s left out, names 3', () => {
    const memes = [meme({ title: 'a' }), meme({ title: 'b' }), meme(), meme(), meme(), meme({ ownerId: 'them' })];
    expect(naming_scope(memes, 'me', true)).toHaveLength(3);
    expect(naming_scope(memes, 'me', false)).toHaveLength(5);
  });
});
