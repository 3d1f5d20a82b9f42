// Templates and the layout of words, without a browser: the template reader on good, hostile
// and wrong-version texts, slots and picker words, line breaking and sizing with a fixed-width
// measurer, bubble geometry, the outline distance field against brute force, render sizes.
import { describe, expect, it } from 'vitest';
import {
  default_template, make_text_block, read_template, template_slots, words_from_pieces, scale_effects, caption_template,
} from '../src/media/templates/template';
import { fit_text_size, layout_text_lines, type MeasureText } from '../src/media/templates/text_layout';
import { bubble_shape } from '../src/media/templates/bubble';
import { distance_field, effect_padding } from '../src/media/templates/effects';
import { render_size } from '../src/media/templates/render_words';
import { surface_cap_scale } from '../src/media/surfaces';
import { rng } from './memes';

/** Every code point 10 px wide times size ÷ 10, spaces included. */
const fixed: MeasureText = (t, f) => [...t].length * f.size;

describe('read_template', () => {
  const layer = (over: Record<string, unknown>) => JSON.stringify({ version: 1, caption: null, layers: [{ id: 'a', ...over }] });
  it.each([
    ['empty', ''],
    ['null', null],
    ['unparsable', '{version: 1'],
    ['version 2', JSON.stringify({ version: 2, caption: null, layers: [] })],
    ['layers not a list', JSON.stringify({ version: 1, caption: null, layers: {} })],
    ['a list', '[]'],
  ])('%s is no template', (_, v) => {
    expect(read_template(v)).toBeNull();
  });

  it('drops layers without a text id and fills missing keys from the style', () => {
    const t = read_template({ version: 1, caption: null, layers: [{ style: 'bubble' }, { id: 7 }, { id: 'b', style: 'bubble', hint: 'Hi' }, 'x'] })!;
    expect(t.layers.map((l) => l.id)).toEqual(['b']);
    const b = t.layers[0];
    expect(b.hint).toBe('Hi');
    expect(b.shape).toBe('rounded');
    expect(b.font).toBe("Poppins, 'DM Sans', sans-serif");
    expect(b.effects).toEqual([{ kind: 'outline', width: 3, color: '#363633' }]);
  });

  it.each([
    ['wrong type', { size: 'big' }, 'size', 0.1],
    ['non-finite', { size: 1e400 }, 'size', 0.1],
    ['too large a size', { size: 50 }, 'size', 1],
    ['too wide', { w: 9 }, 'w', 2],
    ['line height low', { lineHeight: 0.01 }, 'lineHeight', 0.5],
    ['line height high', { lineHeight: 99 }, 'lineHeight', 4],
    ['position far off', { x: -1e9 }, 'x', -1],
    ['unknown style takes classic', { style: 'wobbly', y: 'top' }, 'y', 0.025],
    ['boolean as number', { autoSize: 1 }, 'autoSize', true],
    ['unknown align', { align: 'justify' }, 'align', 'center'],
  ])('%s', (_, over, key, want) => {
    const t = read_template(layer(over))!;
    expect((t.layers[0] as unknown as Record<string, unknown>)[key]).toBe(want);
  });

  it('checks effects: unknown kinds dropped, lengths clamped to 64, no list keeps the default', () => {
    const t = read_template(layer({ effects: [{ kind: 'outline', width: 1e6, color: 5 }, { kind: 'laser' }, { kind: 'shadow', dx: -500, dy: 2, blur: NaN, color: 'red' }] }))!;
    expect(t.layers[0].effects).toEqual([
      { kind: 'outline', width: 64, color: '#000000' },
      { kind: 'shadow', dx: -64, dy: 2, blur: 4, color: 'red' },
    ]);
    expect(read_template(layer({ effects: 'none' }))!.layers[0].effects).toEqual([{ kind: 'outline', width: 4, color: '#000000' }]);
  });

  it('makes ids unique and keeps the caption key free', () => {
    const t = read_template({ version: 1, caption: { hint: 'Say' }, layers: [{ id: 'a' }, { id: 'a' }, { id: 'caption' }] })!;
    expect(t.layers.map((l) => l.id)).toEqual(['a', 'a-2', 'caption-2']);
    expect(t.caption!.hint).toBe('Say');
    expect(t.caption!.color).toBe('#ffffff');
  });

  it('reads a caption that is no object as none, and cuts long hints at 2,000 code points', () => {
    expect(read_template({ version: 1, caption: 'yes', layers: [] })!.caption).toBeNull();
    const t = read_template(layer({ hint: '😀'.repeat(3000) }))!;
    expect([...t.layers[0].hint].length).toBe(2000);
  });

  it('round-trips what it writes', () => {
    const t = default_template();
    expect(read_template(JSON.stringify(t))).toEqual(t);
  });
});

describe('styles and slots', () => {
  it('lets overrides win over the style, id included, and refuses unknown styles', () => {
    const b = make_text_block('subtitle', { id: 'x', color: '#123456' })!;
    expect(b).toMatchObject({ id: 'x', style: 'subtitle', color: '#123456', valign: 'bottom', size: 0.05, autoSize: false });
    expect(make_text_block('nope')).toBeNull();
    expect(make_text_block('classic')!.id).not.toBe(make_text_block('classic')!.id);
  });

  it('lists the caption first, then the blocks', () => {
    const t = { ...caption_template(), layers: default_template().layers };
    expect(template_slots(t).map((s) => s.hint)).toEqual(['When the…', 'Top text', 'Bottom text']);
    expect(template_slots(t)[0].key).toBe('caption');
  });

  it.each([
    ['a|b|', ['a', 'b']],
    ['a', ['a']],
    [' |b', [undefined, 'b']],
    ['a|b|c', ['a', 'b']],
  ])('picker words %s', (pieces, want) => {
    const t = default_template();
    const w = words_from_pieces(t, pieces);
    expect(t.layers.map((l) => w[l.id])).toEqual(want.concat(Array(2 - want.length).fill(undefined)));
  });

  it('scales effect lengths by the drawn width', () => {
    expect(scale_effects([{ kind: 'shadow', dx: 1, dy: 2, blur: 3, color: 'x' }, { kind: 'glow', radius: 4, color: 'y' }], 2))
      .toEqual([{ kind: 'shadow', dx: 2, dy: 4, blur: 6, color: 'x' }, { kind: 'glow', radius: 8, color: 'y' }]);
  });
});

describe('layout_text_lines', () => {
  const lay = (text: string, max: number) => layout_text_lines(text, 'X', 400, 10, 1.5, 0, max, fixed).lines.map((l) => l.text);
  it.each([
    ['greedy words', 'one two three four', 80, ['one two', 'three', 'four']],
    ['a blank paragraph is an empty line', 'a\n\nb', 100, ['a', '', 'b']],
    ['a long word breaks between characters', 'abcdefghij', 40, ['abcd', 'efgh', 'ij']],
    ['runs of white space are one', 'a    b', 100, ['a b']],
    ['emoji are never split', '😀😀😀😀😀', 20, ['😀😀', '😀😀', '😀']],
    ['a flag stays whole', '🇫🇷🇫🇷🇫🇷', 10, ['🇫🇷', '🇫🇷', '🇫🇷']],
    ['a long word after a short one', 'hi abcdefgh', 50, ['hi', 'abcde', 'fgh']],
  ])('%s', (_, text, max, want) => {
    expect(lay(text, max)).toEqual(want);
  });

  it('measures the widest line and the pitch', () => {
    const r = layout_text_lines('aa bbbb', 'X', 400, 10, 1.5, 0, 50, fixed);
    expect(r).toMatchObject({ width: 40, height: 30, pitch: 15 });
  });

  it('fits the largest size that fits, or the maximum, or the minimum', () => {
    const measure = (text: string) => (s: number) => layout_text_lines(text, 'X', 400, s, 1, 0, 100, fixed);
    expect(fit_text_size(5, 20, 100, 100, measure('abc'))).toBe(20);
    const s = fit_text_size(5, 40, 100, 30, measure('abcdefghij'));
    // At 15 px the ten letters take two lines of six and four: 30 px high, just fitting.
    expect(s).toBeGreaterThan(14.9);
    expect(s).toBeLessThanOrEqual(15);
    expect(fit_text_size(5, 40, 100, 1, measure('abcdefghij'))).toBe(5);
  });
});

describe('bubble_shape', () => {
  it('has no body for none and a burst bleed of 0.28 of the larger half', () => {
    expect(bubble_shape('none', 10, 10, 0.4, { x: 0, y: 50 }, { width: 5, curve: 0 }).ops).toEqual([]);
    const b = bubble_shape('burst', 100, 40, 0.4, null, null);
    expect(b.bleed).toBeCloseTo(14);
    expect(b.ops[0].op === 'polygon' && b.ops[0].points.length).toBe(28);
  });

  it('draws unknown shapes as rounded, the radius at most the half-sizes', () => {
    const b = bubble_shape('cloud', 100, 20, 5, null, null);
    expect(b.ops[0]).toMatchObject({ op: 'rounded', r: 10 });
  });

  it('starts a tail inside the box edge and ends it at the tip', () => {
    const b = bubble_shape('rounded', 100, 40, 0.4, { x: 0, y: 100 }, { width: 10, curve: 0 });
    const tail = b.ops.find((o) => o.op === 'tail')!;
    expect(tail.op === 'tail' && tail.tip).toEqual({ x: 0, y: 100 });
    expect(tail.op === 'tail' && tail.a.y).toBeCloseTo(20 * 0.86);
  });

  it('gives a thought bubble three shrinking dots instead of a tail', () => {
    const b = bubble_shape('thought', 100, 40, 0.4, { x: 0, y: 140 }, null);
    const dots = b.ops.filter((o) => o.op === 'circle');
    expect(dots).toHaveLength(3);
    const r = dots.map((d) => (d.op === 'circle' ? d.r : 0));
    expect(r[0]).toBeGreaterThan(r[2]);
  });
});

describe('distance_field', () => {
  it.each([1, 2, 3])('matches brute force on seeded mask %i', (seed) => {
    const next = rng(seed);
    const w = 13 + seed, h = 9 + 2 * seed;
    const alpha = Array.from({ length: w * h }, () => (next() < 0.08 ? 255 : next() < 0.5 ? 127 : 0));
    const d = distance_field((i) => alpha[i], w, h);
    for (let i = 0; i < w * h; i++) {
      let best = Infinity;
      for (let j = 0; j < w * h; j++) {
        if (alpha[j] >= 128) best = Math.min(best, Math.hypot((i % w) - (j % w), Math.floor(i / w) - Math.floor(j / w)));
      }
      if (best === Infinity) expect(d[i]).toBeGreaterThan(1e10);
      else expect(d[i]).toBeCloseTo(best, 9);
    }
  });

  it('pads by the largest effect plus 2', () => {
    expect(effect_padding([{ kind: 'outline', width: 4.2, color: '' }, { kind: 'shadow', dx: 3, dy: 4, blur: 1, color: '' }])).toBe(8);
    expect(effect_padding([])).toBe(2);
  });
});

describe('render sizes', () => {
  it.each([
    [2000, 4000, 1280, 1280, 2560],
    [600, 3000, 1280, 600, 3000],
    [1000, 200000, 1280, 83, 16384],
  ])('%i × %i at %i', (w, h, limit, ww, wh) => {
    const s = render_size(w, h, limit);
    expect(s.width).toBeCloseTo(ww, -1);
    expect(s.height).toBeLessThanOrEqual(wh);
    expect(s.height).toBeGreaterThan(wh * 0.98);
  });

  it('keeps every surface within 16,384 a side and 64 M pixels', () => {
    expect(surface_cap_scale(100, 100)).toBe(1);
    expect(surface_cap_scale(20000, 10)).toBeCloseTo(16384 / 20000);
    const s = surface_cap_scale(10000, 10000);
    expect(10000 * 10000 * s * s).toBeLessThanOrEqual(64 * 1024 * 1024 + 1);
  });
});
