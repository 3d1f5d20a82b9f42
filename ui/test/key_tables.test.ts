// The library window's, the viewer's and the picker's key tables: which key runs what, in which
// state, and which keys pass on to the page.
import { describe, expect, it } from 'vitest';
import type { Meme } from '../src/bridge/types';
import { action_for_key, run_key, type KeyInfo } from '../src/lib/keys/actions';
import { dialog_open, in_field, is_field, PRIORITY, push_key_layer, welcome_open } from '../src/lib/keys/layers';
import { VIEWER_KEYS, type ViewerKeyContext } from '../src/library/viewer_keys';
import { WINDOW_KEYS, type WindowKeyContext } from '../src/library/window_keys';
import { PICKER_HINTS, PICKER_KEYS, type PickerKeyContext } from '../src/picker/picker_keys';
import { meme } from './memes';

const key = (k: string, o: Partial<KeyInfo> = {}): KeyInfo => ({ key: k, ctrl: false, shift: false, alt: false, typing: false, ...o });

/** A context whose callbacks write down what they were asked, as `name(argument)`. */
function recording<C extends object>(state: Partial<C>, names: string[]): { c: C; calls: string[] } {
  const calls: string[] = [];
  const c = { ...state } as Record<string, unknown>;
  for (const n of names) c[n] = (x?: unknown) => calls.push(x === undefined ? n : `${n}(${typeof x === 'object' && x ? (x as Meme).id ?? JSON.stringify(x) : x})`);
  return { c: c as C, calls };
}

describe('library window keys', () => {
  const a = meme({ id: 'a' });
  const b = meme({ id: 'b' });
  const calm: Partial<WindowKeyContext> = { selected: null, picked: [], visible: [a, b], query: '', dialog: false };
  const names = ['focusSearch', 'clearPicks', 'clearQuery', 'deselect', 'copy', 'pickAll', 'view'];
  it.each<[string, KeyInfo, Partial<WindowKeyContext>, string[] | null]>([
    ['Ctrl F over a dialog, in a field, selects the search', key('F', { ctrl: true, typing: true }), { dialog: true }, ['focusSearch(true)']],
    ['/ focuses the search without selecting it', key('/'), {}, ['focusSearch(false)']],
    ['Ctrl / is not the search', key('/', { ctrl: true }), {}, null],
    ['Escape clears the picks first', key('Escape'), { picked: [a, b], query: 'cat', selected: a }, ['clearPicks']],
    ['then the query', key('Escape', { typing: true }), { query: 'cat', selected: a }, ['clearQuery']],
    ['then the selection', key('Escape'), { selected: a }, ['deselect']],
    ['Escape with nothing to clear passes on', key('Escape'), {}, null],
    ['Escape over a dialog is the dialog’s', key('Escape'), { dialog: true, query: 'cat' }, null],
    ['Ctrl C copies the selected meme', key('c', { ctrl: true }), { selected: a }, ['copy(a)']],
    ['Ctrl C in a field is the field’s', key('c', { ctrl: true, typing: true }), { selected: a }, null],
    ['Ctrl C with nothing selected passes on', key('c', { ctrl: true }), {}, null],
    ['Ctrl A picks what is shown', key('a', { ctrl: true }), {}, ['pickAll(["a","b"])']],
    ['Ctrl A with nothing shown passes on', key('a', { ctrl: true }), { visible: [] }, null],
    ['Space shows the selected meme', key(' '), { selected: b, picked: [a] }, ['view(b)']],
    ['or the first pick', key(' '), { picked: [a, b] }, ['view(a)']],
    ['Space over a dialog passes on', key(' '), { dialog: true, selected: a }, null],
  ])('%s', (_, k, over, want) => {
    const { c, calls } = recording<WindowKeyContext>({ ...calm, ...over }, names);
    const ran = run_key(WINDOW_KEYS, k, c);
    expect(ran ? calls : null).toEqual(want);
  });
});

describe('viewer keys', () => {
  const list = [meme({ id: 'a' }), meme({ id: 'b' }), meme({ id: 'c' })];
  it.each<[string, KeyInfo, string | undefined, string[] | null]>([
    ['Space closes', key(' '), 'a', ['close']],
    ['Right steps on', key('ArrowRight'), 'b', ['change(c)']],
    ['Up steps back, wrapping', key('ArrowUp'), 'a', ['change(c)']],
    ['keys in a field are the field’s', key('ArrowLeft', { typing: true }), 'a', null],
    ['nothing shown, nothing taken', key('Escape'), undefined, null],
  ])('%s', (_, k, id, want) => {
    const { c, calls } = recording<ViewerKeyContext>({ list, id }, ['change', 'close']);
    expect(run_key(VIEWER_KEYS, k, c) ? calls : null).toEqual(want);
  });
});

describe('picker keys', () => {
  const plain = meme({ id: 'p' });
  const templ = meme({ id: 't', template: '{"v":1}' });
  const results = [plain, templ, meme({ id: 'x' }), meme({ id: 'y' }), meme({ id: 'z' })];
  const names = ['moveTo', 'compose', 'drop', 'dismiss'];
  // [case, key, state, what ran, whether the key still reaches the field]
  it.each<[string, KeyInfo, Partial<PickerKeyContext>, string[] | null, boolean]>([
    ['Enter drops a plain meme in', key('Enter'), { highlight: 0 }, ['drop(p)'], false],
    ['Enter opens a template for words', key('Enter'), { highlight: 1 }, ['compose(t)'], false],
    ['Shift Enter sends a template without words', key('Enter', { shift: true }), { highlight: 1 }, ['drop(t)'], false],
    ['Enter while a drop is out sends nothing', key('Enter'), { highlight: 0, sending: true }, [], false],
    ['Enter with no results does nothing', key('Enter'), { results: [] }, [], false],
    ['Tab opens words even for a plain meme', key('Tab'), { highlight: 0 }, ['compose(p)'], false],
    ['Escape closes the picker', key('Escape'), {}, ['dismiss'], false],
    ['Right moves on, and the caret too', key('ArrowRight'), { highlight: 0 }, ['moveTo(1)'], true],
    ['Left inside the words is the caret’s', key('ArrowLeft'), { highlight: 2, atStart: false }, null, true],
    ['Left at the start moves back', key('ArrowLeft'), { highlight: 2, atStart: true }, ['moveTo(1)'], true],
    ['Down moves a row, clamped', key('ArrowDown'), { highlight: 2 }, ['moveTo(4)'], false],
    ['Up with no results is still kept from the field', key('ArrowUp'), { results: [] }, [], false],
    ['a letter is the field’s', key('g'), {}, null, true],
  ])('%s', (_, k, over, want, reaches) => {
    const { c, calls } = recording<PickerKeyContext>({ results, highlight: 0, atStart: true, sending: false, ...over }, names);
    const ran = run_key(PICKER_KEYS, { ...k, typing: true }, c);
    expect(ran ? calls : null).toEqual(want);
    expect(!ran || !!ran.keepDefault).toBe(reaches);
  });

  it('lists its hint row from the table, in order', () => {
    expect(PICKER_HINTS.map((a) => `${a.keys} ${a.label('Ctrl')}`)).toEqual(['↵ drop it in', 'Tab add words', '⇧↵ template without words', 'Esc close']);
    expect(action_for_key(PICKER_KEYS, key('Tab', { shift: true }), recording<PickerKeyContext>({ results, highlight: 0 }, names).c)?.id).toBe('words');
  });
});

describe('which elements take typing themselves (keys and pastes are left to them)', () => {
  const el = (tagName: string, o: { type?: string; role?: string; editable?: boolean; inEditable?: boolean } = {}) => ({
    tagName,
    type: o.type ?? (tagName === 'INPUT' ? 'text' : undefined),
    isContentEditable: o.editable === true || o.inEditable === true,
    closest: (sel: string) => (sel === '[contenteditable="true"]' && (o.editable || o.inEditable) ? {} : null),
    getAttribute: (name: string) => (name === 'role' ? o.role ?? null : null),
  }) as unknown as EventTarget;
  const cases: [string, EventTarget | null, boolean][] = [
    ['text input', el('INPUT'), true],
    ['search input', el('INPUT', { type: 'search' }), true],
    ['number input', el('INPUT', { type: 'number' }), true],
    ['text area', el('TEXTAREA'), true],
    ['select', el('SELECT'), true],
    ['list box', el('DIV', { role: 'listbox' }), true],
    ['contenteditable', el('DIV', { editable: true }), true],
    ['inside a contenteditable', el('SPAN', { inEditable: true }), true],
    ['checkbox', el('INPUT', { type: 'checkbox' }), false],
    ['radio', el('INPUT', { type: 'radio' }), false],
    ['slider', el('INPUT', { type: 'range' }), false],
    ['input button', el('INPUT', { type: 'button' }), false],
    ['colour input', el('INPUT', { type: 'color' }), false],
    ['button', el('BUTTON'), false],
    ['plain div', el('DIV'), false],
    ['the window', { } as EventTarget, false],
    ['nothing', null, false],
  ];
  it.each(cases)('%s', (_name, target, field) => {
    expect(is_field(target)).toBe(field);
    expect(in_field({ target } as unknown as Event)).toBe(field);
  });
});

describe('what is over the window', () => {
  it.each([
    ['nothing', [], false, false],
    ['a dialog', [PRIORITY.dialog], true, false],
    ['the viewer', [PRIORITY.viewer], false, false],
    ['the first-run welcome', [PRIORITY.welcome], true, true],
  ])('%s: a dialog %s, the welcome %s', (_, priorities, dialog, welcome) => {
    const offs = priorities.map((p) => push_key_layer(p, () => false));
    expect(dialog_open()).toBe(dialog);
    expect(welcome_open()).toBe(welcome);
    offs.forEach((off) => off());
  });
});
