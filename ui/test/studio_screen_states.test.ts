// The Studio screens' state, headless: the editor's and each tool screen's reducer event by
// event (what each changes and what it leaves alone), every way out of a screen (saved, start
// another, back to the drop area, the link clipper closed, the leave question answered, the crop
// applied or left), and the store the screens hold it in.
import { describe, expect, it } from 'vitest';
import { ReducerStore } from '../src/lib/reducer_store';
import type { AssembledGif } from '../src/studio/tools/gif/assemble';
import type { FramesClip, GifClip, VideoClip } from '../src/studio/tools/gif/clips';
import {
  assembly_key, dropped_clips, FIRST_GIF_STATE, gif_busy, gif_reducer, saves_as_template, selected_clip,
  type GifEvent, type GifMakerState,
} from '../src/studio/tools/gif/gif_state';
import type { Meme } from '../src/bridge/types';
import type { LayerId } from '../src/studio/doc/types';
import { EDIT_ERASE, EDIT_KEEP } from '../src/studio/pixels/cut_planes';
import type { FoundRegion } from '../src/studio/pixels/regions';
import type { MediaFrames } from '../src/studio/tools/shared/media_ops';
import {
  after_differs, clean_label, FIRST_STEAL_STATE, none_found_note, shown_frames, steal_can_save, steal_marked, steal_reducer,
  type StealEvent, type StealState,
} from '../src/studio/tools/steal/steal_state';
import type { ToolSource } from '../src/studio/tools/shared/source';
import { FIRST_STICKER_STATE, sticker_key, sticker_reducer, type StickerEvent, type StickerKey, type StickerState } from '../src/studio/tools/sticker/sticker_state';
import { BRUSH_SIZES, editor_reducer, first_editor_state, whole_page_crop, type EditorEvent, type EditorState } from '../src/studio/editor/editor_state';

/**
 * Freezes a state all the way down, so a reducer that writes into the state it was given throws.
 * Pixel planes stay writable: strokes stamp into them in place, by design.
 */
function frozen<S extends object>(s: S): S {
  Object.freeze(s);
  for (const v of Object.values(s)) if (v && typeof v === 'object' && !ArrayBuffer.isView(v) && !Object.isFrozen(v)) frozen(v as object);
  return s;
}

/** Runs events from a state, each step given a frozen state. */
function run<S extends object, E>(reduce: (s: S, e: E) => S, from: S, events: E[]): S {
  return events.reduce((s, e) => reduce(frozen(s), e), from);
}

describe('the store a screen holds its reducer in', () => {
  type E = { type: 'add'; n: number } | { type: 'same' };
  const reduce = (s: { n: number }, e: E) => (e.type === 'add' ? { n: s.n + e.n } : s);

  it('applies an event at once and wakes its listeners only on a change', () => {
    const store = new ReducerStore(reduce, { n: 1 });
    let woken = 0;
    const stop = store.subscribe(() => { woken++; });
    store.send({ type: 'add', n: 2 });
    expect(store.get()).toEqual({ n: 3 });
    const before = store.get();
    store.send({ type: 'same' });
    expect(store.get()).toBe(before);
    expect(woken).toBe(1);
    stop();
    store.send({ type: 'add', n: 1 });
    expect(woken).toBe(1);
    expect(store.get().n).toBe(4);
  });

  it('lets a listener that unsubscribes while woken leave the others woken', () => {
    const store = new ReducerStore(reduce, { n: 0 });
    const seen: string[] = [];
    const stopA = store.subscribe(() => { seen.push('a'); stopA(); });
    store.subscribe(() => seen.push('b'));
    store.send({ type: 'add', n: 1 });
    store.send({ type: 'add', n: 1 });
    expect(seen).toEqual(['a', 'b', 'b']);
  });
});

describe('GIF maker state', () => {
  const video = (id: string, start = 0, end = 2): VideoClip => ({ kind: 'video', id, name: `video ${id}`, url: `http://x/${id}`, video: {} as HTMLVideoElement, width: 64, height: 48, duration: 10, start, end });
  const still = (id: string, hold = 1200): FramesClip => ({ kind: 'frames', id, name: `still ${id}`, media: {} as FramesClip['media'], pictures: [], hold });
  const gif = { width: 8, height: 8, frames: [], delays: [100], truncated: false } as AssembledGif;
  const meme = { id: 'm1', title: 'skate' } as Meme;
  const withClips = (...clips: GifClip[]): GifMakerState => run(gif_reducer, FIRST_GIF_STATE, [
    { type: 'opening' }, ...clips.map((clip): GifEvent => ({ type: 'clip-opened', clip })), { type: 'opened', first: clips[0]?.id ?? null },
  ]);
  const ids = (s: GifMakerState) => s.clips.map((c) => c.id);

  it('opens clips a batch at a time: appended in order, the first new one chosen, named after the first clip', () => {
    let s = run(gif_reducer, FIRST_GIF_STATE, [{ type: 'opening' }, { type: 'clip-opened', clip: video('a') }]);
    expect(s).toMatchObject({ opening: true, sel: null, name: 'video a' });
    expect(gif_busy(s)).toBe(true);
    s = run(gif_reducer, s, [{ type: 'clip-opened', clip: still('b') }, { type: 'opened', first: 'a' }]);
    expect(s).toMatchObject({ opening: false, sel: 'a', name: 'video a' });
    expect(ids(s)).toEqual(['a', 'b']);
    // A later batch names nothing and chooses its own first clip; one that opened nothing keeps the choice.
    s = run(gif_reducer, s, [{ type: 'opening' }, { type: 'clip-opened', clip: still('c') }, { type: 'opened', first: 'c' }]);
    expect(s).toMatchObject({ sel: 'c', name: 'video a' });
    s = run(gif_reducer, s, [{ type: 'opening' }, { type: 'opened', first: null }]);
    expect(s).toMatchObject({ sel: 'c', opening: false });
  });

  it.each<[string, GifEvent[], string]>([
    ['a name already typed', [{ type: 'name', name: 'Mine' }], 'Mine'],
    ['a name typed and cleared', [{ type: 'name', name: 'Mine' }, { type: 'name', name: '' }], ''],
    ['no name typed', [], 'video a'],
  ])('the first clip names the GIF only with %s', (_, before, want) => {
    const s = run(gif_reducer, FIRST_GIF_STATE, [...before, { type: 'opening' }, { type: 'clip-opened', clip: video('a') }, { type: 'opened', first: 'a' }]);
    expect(s.name).toBe(want);
  });

  it.each<[string, number, string[]]>([
    ['earlier', -1, ['b', 'a', 'c']],
    ['later', 1, ['a', 'c', 'b']],
  ])('moves the chosen clip %s', (_, by, want) => {
    const s = run(gif_reducer, withClips(video('a'), still('b'), still('c')), [{ type: 'select', id: 'b' }, { type: 'move-clip', by: by as -1 | 1 }]);
    expect(ids(s)).toEqual(want);
    expect(s.sel).toBe('b');
  });

  it.each<[string, string | null, -1 | 1]>([
    ['the first clip earlier', 'a', -1],
    ['the last clip later', 'c', 1],
    ['with no clip chosen', null, 1],
  ])('moving %s changes nothing', (_, sel, by) => {
    const s0 = { ...withClips(video('a'), still('b'), still('c')), sel };
    expect(gif_reducer(s0, { type: 'move-clip', by })).toBe(s0);
  });

  it('removes the chosen clip, and removing the last goes back to the drop area with the settings kept', () => {
    let s = run(gif_reducer, withClips(video('a'), still('b')), [{ type: 'shape', shape: 'square' }, { type: 'select', id: 'b' }, { type: 'remove-clip' }]);
    expect(ids(s)).toEqual(['a']);
    expect(s.sel).toBeNull();
    expect(gif_reducer(s, { type: 'remove-clip' })).toBe(s);
    s = run(gif_reducer, s, [{ type: 'select', id: 'a' }, { type: 'remove-clip' }]);
    expect(s.clips).toEqual([]);
    expect(s.settings.shape).toBe('square');
  });

  it('changes one clip by id, leaving the others as they were', () => {
    const s0 = withClips(video('a'), still('b'));
    const s = run(gif_reducer, s0, [{ type: 'clip-changed', id: 'a', patch: { start: 1, end: 1.5 } }, { type: 'clip-changed', id: 'b', patch: { hold: 400 } }]);
    expect(s.clips[0]).toMatchObject({ kind: 'video', start: 1, end: 1.5, url: 'http://x/a' });
    expect(s.clips[1]).toMatchObject({ kind: 'frames', hold: 400 });
  });

  it.each<[string, GifEvent, Partial<GifMakerState>]>([
    ['shape', { type: 'shape', shape: 'wide' }, { settings: { ...FIRST_GIF_STATE.settings, shape: 'wide' } }],
    ['fit', { type: 'fit', fit: 'fit' }, { settings: { ...FIRST_GIF_STATE.settings, fit: 'fit' } }],
    ['speed', { type: 'speed', speed: 2 }, { settings: { ...FIRST_GIF_STATE.settings, speed: 2 } }],
    ['fps', { type: 'fps', fps: 20 }, { settings: { ...FIRST_GIF_STATE.settings, fps: 20 } }],
    ['width', { type: 'width', width: 320 }, { settings: { ...FIRST_GIF_STATE.settings, width: 320 } }],
    ['loop', { type: 'loop', loop: 'boomerang' }, { loop: 'boomerang' }],
    ['words mode', { type: 'words-mode', mode: 'caption' }, { mode: 'caption' }],
    ['top words', { type: 'words', top: 'Me' }, { top: 'Me' }],
    ['bottom words', { type: 'words', bottom: 'Also me' }, { bottom: 'Also me' }],
    ['caption', { type: 'words', caption: 'When the' }, { caption: 'When the' }],
    ['template switch', { type: 'as-template', on: true }, { asTemplate: true }],
    ['name', { type: 'name', name: 'Skate' }, { name: 'Skate', named: true }],
    ['typed link', { type: 'link-typed', text: 'https://v' }, { typedLink: 'https://v' }],
    ['link opened', { type: 'link-open', url: 'https://v' }, { link: 'https://v', typedLink: 'https://v' }],
    ['empty clipper opened', { type: 'link-open', url: '' }, { link: '', typedLink: '' }],
    ['estimate', { type: 'estimate', bytes: 5000 }, { estimate: 5000 }],
  ])('%s changes only itself', (_, event, want) => {
    const s0 = withClips(video('a'));
    expect(run(gif_reducer, s0, [event])).toEqual({ ...s0, ...want });
  });

  it('assembles anew only for what changes the frames', () => {
    const s0 = withClips(video('a'), still('b'));
    const key = assembly_key(s0);
    const same: GifEvent[] = [{ type: 'loop', loop: 'reverse' }, { type: 'words', top: 'x' }, { type: 'name', name: 'n' }, { type: 'select', id: 'b' }, { type: 'as-template', on: true }];
    for (const e of same) expect(assembly_key(gif_reducer(s0, e)), e.type).toBe(key);
    const changes: GifEvent[] = [
      { type: 'clip-changed', id: 'a', patch: { end: 1 } }, { type: 'clip-changed', id: 'b', patch: { hold: 300 } },
      { type: 'shape', shape: 'square' }, { type: 'fit', fit: 'fit' }, { type: 'speed', speed: 0.5 }, { type: 'fps', fps: 8 }, { type: 'width', width: 240 },
    ];
    const keys = new Set(changes.map((e) => assembly_key(gif_reducer(s0, e))));
    expect(keys.size).toBe(changes.length);
    expect(keys.has(key)).toBe(false);
    const moved = run(gif_reducer, s0, [{ type: 'select', id: 'b' }, { type: 'move-clip', by: -1 }]);
    expect(assembly_key(moved)).not.toBe(key);
  });

  it('runs an assembly from stale frames to new ones, and a change drops frames and estimate', () => {
    let s = run(gif_reducer, withClips(video('a')), [{ type: 'frames-stale' }]);
    expect(gif_reducer(s, { type: 'frames-stale' })).toBe(s);
    s = run(gif_reducer, s, [{ type: 'assembly-progress', progress: { done: 0, total: 0 } }]);
    expect(gif_busy(s)).toBe(true);
    s = gif_reducer(run(gif_reducer, s, [{ type: 'assembly-progress', progress: { done: 3, total: 24 } }]), { type: 'assembled', gif });
    s = run(gif_reducer, s, [{ type: 'assembly-ended' }]);
    expect(s.assembled).toEqual(gif);
    expect(gif_busy(s)).toBe(false);
    expect(gif_reducer(s, { type: 'assembly-ended' })).toBe(s);
    s = gif_reducer(s, { type: 'estimate', bytes: 1234 });
    expect(run(gif_reducer, s, [{ type: 'frames-stale' }])).toMatchObject({ assembled: null, estimate: null });
  });

  it('saves: busy while encoding, then the saved card, left by keeping on tweaking', () => {
    let s = gif_reducer(withClips(video('a')), { type: 'assembled', gif });
    s = run(gif_reducer, s, [{ type: 'save-progress', percent: 0 }, { type: 'save-progress', percent: 40 }]);
    expect(s.saving).toBe(40);
    expect(gif_busy(s)).toBe(true);
    s = run(gif_reducer, s, [{ type: 'saved', saved: { meme, size: 900, template: false } }, { type: 'save-ended' }]);
    expect(s).toMatchObject({ saving: null, saved: { size: 900 } });
    s = run(gif_reducer, s, [{ type: 'keep-tweaking' }]);
    expect(s.saved).toBeNull();
    expect(s.assembled).toEqual(gif);
  });

  it('a failed save ends busy with no saved card', () => {
    const s = run(gif_reducer, withClips(video('a')), [{ type: 'save-progress', percent: 0 }, { type: 'save-ended' }]);
    expect(s).toMatchObject({ saving: null, saved: null });
  });

  it('starts another afresh: no clips, words or name, first settings, with what still runs and the clipper kept', () => {
    const busy = run(gif_reducer, withClips(video('a')), [
      { type: 'shape', shape: 'square' }, { type: 'loop', loop: 'boomerang' }, { type: 'words-mode', mode: 'caption' }, { type: 'words', top: 't', bottom: 'b', caption: 'c' },
      { type: 'as-template', on: true }, { type: 'name', name: 'Mine' }, { type: 'assembled', gif }, { type: 'estimate', bytes: 4 },
      { type: 'saved', saved: { meme, size: 1, template: true } }, { type: 'link-open', url: 'https://v' }, { type: 'opening' },
    ]);
    const s = run(gif_reducer, busy, [{ type: 'reset' }]);
    expect(s).toEqual({ ...FIRST_GIF_STATE, opening: true, link: 'https://v', typedLink: 'https://v' });
    // The name typed before no longer holds: the next first clip names the GIF again.
    expect(run(gif_reducer, s, [{ type: 'clip-opened', clip: still('z') }]).name).toBe('still z');
  });

  it('closes the link clipper whether it clipped or not, and closing twice is nothing', () => {
    const s = run(gif_reducer, FIRST_GIF_STATE, [{ type: 'link-open', url: 'https://v' }, { type: 'link-close' }]);
    expect(s).toMatchObject({ link: null, typedLink: 'https://v' });
    expect(gif_reducer(s, { type: 'link-close' })).toBe(s);
  });

  it.each<[string, boolean, GifMakerState['mode'], boolean]>([
    ['template with words', true, 'classic', true],
    ['template with a caption', true, 'caption', true],
    ['template with no words', true, 'none', false],
    ['plain', false, 'classic', false],
  ])('saves as a template: %s', (_, on, mode, want) => {
    expect(saves_as_template({ ...FIRST_GIF_STATE, asTemplate: on, mode })).toBe(want);
  });

  it('finds the chosen clip, and the clips a change dropped by id', () => {
    const s = run(gif_reducer, withClips(video('a'), still('b')), [{ type: 'select', id: 'b' }]);
    expect(selected_clip(s)?.id).toBe('b');
    expect(selected_clip({ ...s, sel: 'gone' })).toBeNull();
    const trimmed = gif_reducer(s, { type: 'clip-changed', id: 'a', patch: { end: 1 } });
    expect(dropped_clips(s.clips, trimmed.clips)).toEqual([]);
    const removed = gif_reducer(trimmed, { type: 'remove-clip' });
    expect(dropped_clips(trimmed.clips, removed.clips).map((c) => c.id)).toEqual(['b']);
    expect(dropped_clips(removed.clips, gif_reducer(removed, { type: 'reset' }).clips).map((c) => c.id)).toEqual(['a']);
  });
});

describe('Studio editor state', () => {
  const page = { width: 800, height: 600 };
  const other = { width: 300, height: 200 };
  const first = first_editor_state(undefined, page);
  const layer = 'L1' as LayerId;

  it.each<[string, Parameters<typeof first_editor_state>[0], Partial<EditorState>]>([
    ['to move', undefined, { tool: 'move', crop: null }],
    ['to move when asked', 'move', { tool: 'move', crop: null }],
    ['to crop over the whole page', 'crop', { tool: 'crop', crop: whole_page_crop(page) }],
  ])('opens %s', (_, start, want) => {
    expect(first_editor_state(start, page)).toMatchObject({ ...want, selected: null, picking: null, time: 0, playing: true, leaving: false, focus: null });
  });

  it('starts the crop tool over the page as it is then, keeps an open crop, and drops it for any other tool', () => {
    let s = run(editor_reducer, first, [{ type: 'tool', tool: 'crop', page: other }]);
    expect(s.crop).toEqual(whole_page_crop(other));
    expect(whole_page_crop(other)).toEqual({ rect: { x: 0, y: 0, w: 300, h: 200 }, preset: 'free', original: 1.5 });
    const moved = { ...s.crop!, rect: { x: 10, y: 10, w: 50, h: 50 } };
    s = run(editor_reducer, s, [{ type: 'crop', crop: moved }, { type: 'tool', tool: 'crop', page }]);
    expect(s.crop).toEqual(moved);
    for (const tool of ['move', 'text', 'words', 'brush', 'eraser', 'shape', 'hand'] as const) {
      expect(run(editor_reducer, s, [{ type: 'tool', tool, page }])).toMatchObject({ tool, crop: null });
    }
  });

  it.each<[string, EditorEvent[], Partial<EditorState>]>([
    ['applied: back to moving', [{ type: 'crop-applied' }], { tool: 'move', crop: null }],
    ['left for another tool', [{ type: 'tool', tool: 'brush', page }], { tool: 'brush', crop: null }],
    ['tightened to the content', [{ type: 'crop-content', rect: { x: 5, y: 6, w: 7, h: 8 } }], { tool: 'crop', crop: { ...whole_page_crop(page), rect: { x: 5, y: 6, w: 7, h: 8 }, preset: 'free' } }],
    ['reset to the page, its preset kept', [{ type: 'crop', crop: { ...whole_page_crop(page), rect: { x: 1, y: 1, w: 2, h: 2 }, preset: '1:1' } }, { type: 'crop-reset', page: other }],
      { tool: 'crop', crop: { ...whole_page_crop(page), rect: { x: 0, y: 0, w: 300, h: 200 }, preset: '1:1' } }],
  ])('a crop %s', (_, events, want) => {
    const cropping = first_editor_state('crop', page);
    expect(run(editor_reducer, cropping, events)).toEqual({ ...cropping, ...want });
  });

  it.each<EditorEvent>([{ type: 'crop-content', rect: { x: 0, y: 0, w: 1, h: 1 } }, { type: 'crop-reset', page }])('with no crop open, %j changes nothing', (e) => {
    expect(editor_reducer(first, e)).toBe(first);
  });

  it.each<[string, EditorEvent, Partial<EditorState>]>([
    ['select', { type: 'select', id: layer }, { selected: layer }],
    ['pick into a picture', { type: 'pick-into', id: layer }, { picking: layer }],
    ['brush', { type: 'brush', brush: { colour: '#000000', size: 4, opacity: 0.5, shape: 'ellipse' } }, { brush: { colour: '#000000', size: 4, opacity: 0.5, shape: 'ellipse' } }],
    ['pause', { type: 'play', playing: false }, { playing: false }],
    ['seek', { type: 'seek', time: 420 }, { time: 420 }],
    ['media decoded', { type: 'decoded' }, { decoded: 1 }],
    ['zoom shown', { type: 'zoomed', zoom: 2 }, { zoom: 2 }],
    ['leave asked', { type: 'ask-leave' }, { leaving: true }],
    ['words focus asked', { type: 'focus-words', selectAll: true }, { focus: { selectAll: true } }],
  ])('%s changes only itself', (_, e, want) => {
    expect(run(editor_reducer, first, [e])).toEqual({ ...first, ...want });
  });

  it.each<[string, EditorEvent]>([
    ['selecting the selected layer', { type: 'select', id: null }],
    ['stopping no pick', { type: 'stop-picking' }],
    ['the zoom it shows', { type: 'zoomed', zoom: 0.5 }],
    ['a focus already taken', { type: 'focus-taken' }],
    ['a tick of nothing to play', { type: 'tick', ms: 16, duration: 0 }],
  ])('%s changes nothing', (_, e) => {
    expect(editor_reducer(first, e)).toBe(first);
  });

  it('ends each question: the library pick, the leave question, the words focus', () => {
    const s = run(editor_reducer, first, [
      { type: 'pick-into', id: layer }, { type: 'ask-leave' }, { type: 'focus-words', selectAll: false },
      { type: 'stop-picking' }, { type: 'leave-answered' }, { type: 'focus-taken' },
    ]);
    expect(s).toEqual(first);
  });

  it.each<[number, number, number]>([
    [18, 1.25, 23], [18, 0.8, 14], [1, 0.5, BRUSH_SIZES.min], [190, 1.25, BRUSH_SIZES.max], [3, 1.1, 3],
  ])('a brush of %i times %d is %i', (size, factor, want) => {
    const s = run(editor_reducer, first, [{ type: 'brush', brush: { ...first.brush, size } }, { type: 'brush-by', factor }]);
    expect(s.brush).toEqual({ ...first.brush, size: want });
  });

  it('plays round an animation: ticks wrap at its duration', () => {
    const s = run(editor_reducer, first, [{ type: 'seek', time: 900 }, { type: 'tick', ms: 150, duration: 1000 }]);
    expect(s.time).toBe(50);
    expect(run(editor_reducer, s, [{ type: 'tick', ms: 16, duration: 1000 }]).time).toBe(66);
  });
});

describe('sticker maker state', () => {
  const media = (frames = 1) => ({
    width: 4, height: 2, animated: frames > 1, transparent: false,
    frames: Array.from({ length: frames }, (_, i) => ({ data: new Uint8ClampedArray(32).fill(i), delay: 80 })),
  }) as MediaFrames;
  const source = { blob: new Blob([]), title: 'Cat', meme: null } as ToolSource;
  const plane = (v: number) => new Uint8Array(8).fill(v);
  const opened = (frames = 1): StickerState => run(sticker_reducer, FIRST_STICKER_STATE, [
    { type: 'open-start' }, { type: 'opened', source, media: media(frames), raw: [plane(1)], cuts: Array.from({ length: frames }, () => plane(200)) }, { type: 'busy-ended' },
  ]);

  it('opens: busy while opening and cutting, then the cut with no edits, named after the source', () => {
    let s = run(sticker_reducer, { ...FIRST_STICKER_STATE, openError: 'old', rough: { refused: true } }, [{ type: 'open-start' }]);
    expect(s).toMatchObject({ busy: { label: 'Opening it…' }, openError: null, rough: null });
    s = run(sticker_reducer, s, [{ type: 'cutting', label: 'Cutting it out…', total: 3 }, { type: 'cut-progress', done: 2 }, { type: 'rough', refused: false }]);
    expect(s).toMatchObject({ busy: { label: 'Cutting it out…', done: 2, total: 3 }, rough: { refused: false } });
    s = run(sticker_reducer, { ...s, history: { undo: [{ edits: plane(0), cuts: [] }], redo: [] }, shown: 5 }, [
      { type: 'opened', source, media: media(), raw: [plane(1)], cuts: [plane(200)] }, { type: 'busy-ended' },
    ]);
    expect(s).toMatchObject({ busy: null, name: 'Cat', shown: 0, history: { undo: [], redo: [] }, raw: [plane(1)], rough: { refused: false } });
    expect(s.cut).toEqual({ edits: plane(0), cuts: [plane(200)] });
  });

  it.each<[string, StickerEvent[]]>([
    ['fails', [{ type: 'open-failed', error: 'Not a picture' }, { type: 'busy-ended' }]],
    ['is stopped while cutting', [{ type: 'cutting', label: 'Cutting it out…', total: 2 }, { type: 'busy-ended' }]],
  ])('an open that %s leaves the drop area, not busy', (_, events) => {
    const s = run(sticker_reducer, FIRST_STICKER_STATE, [{ type: 'open-start' }, ...events]);
    expect(s).toMatchObject({ media: null, cut: null, busy: null });
    expect(s.openError).toBe(events[0].type === 'open-failed' ? 'Not a picture' : null);
  });

  it('starts a stroke on a copy of the edits, the old plane kept for undo, and pauses playback', () => {
    const s0 = opened(2);
    const s = sticker_reducer(s0, { type: 'stroke-start' });
    expect(s.history.undo).toEqual([s0.cut]);
    expect(s.history.undo[0].edits).toBe(s0.cut!.edits);
    expect(s.cut!.edits).not.toBe(s0.cut!.edits);
    expect(s.cut!.edits).toEqual(s0.cut!.edits);
    expect(s.cut!.cuts).toBe(s0.cut!.cuts);
    expect(s.playing).toBe(false);
    // The stroke stamps into the copy; the preview hears of it when the stroke settles.
    s.cut!.edits[0] = 2;
    expect(s0.cut!.edits[0]).toBe(0);
    expect(sticker_reducer(s, { type: 'settled' }).version).toBe(s.version + 1);
  });

  it('undoes and redoes the cut, and a new change clears redo', () => {
    const s0 = opened();
    const stroked = sticker_reducer(sticker_reducer(s0, { type: 'stroke-start' }), { type: 'keep-everything' });
    expect(stroked.cut!.edits).toEqual(plane(EDIT_KEEP));
    expect(stroked.history.undo).toHaveLength(2);
    const back = run(sticker_reducer, stroked, [{ type: 'undo' }, { type: 'undo' }]);
    expect(back.cut!.edits).toBe(s0.cut!.edits);
    expect(back.history).toMatchObject({ undo: [], redo: [expect.anything(), expect.anything()] });
    expect(sticker_reducer(back, { type: 'undo' })).toBe(back);
    const again = sticker_reducer(back, { type: 'redo' });
    expect(again.cut!.edits).toEqual(s0.cut!.edits);
    expect(sticker_reducer(again, { type: 'record' }).history.redo).toEqual([]);
  });

  it('keeps thirty steps to undo', () => {
    const s = run(sticker_reducer, opened(), Array.from({ length: 31 }, (): StickerEvent => ({ type: 'stroke-start' })));
    expect(s.history.undo).toHaveLength(30);
  });

  it('replaces the cuts (tightened or started over) with no edits, after recording', () => {
    const s0 = sticker_reducer(sticker_reducer(opened(), { type: 'keep-everything' }), { type: 'record' });
    const s = sticker_reducer(s0, { type: 'new-cuts', cuts: [plane(9)], media: s0.media! });
    expect(s.cut).toEqual({ edits: plane(0), cuts: [plane(9)] });
    expect(s.history).toBe(s0.history);
  });

  it('drops cuts worked out for a picture that is no longer open', () => {
    const before = opened();
    const other = sticker_reducer(before, { type: 'opened', source, media: media(1), raw: [plane(2)], cuts: [plane(3)] });
    expect(sticker_reducer(other, { type: 'new-cuts', cuts: [plane(9)], media: before.media! })).toBe(other);
    const restarted = sticker_reducer(before, { type: 'restart' });
    expect(sticker_reducer(restarted, { type: 'new-cuts', cuts: [plane(9)], media: before.media! })).toBe(restarted);
  });

  it.each<StickerEvent>([
    { type: 'stroke-start' }, { type: 'undo' }, { type: 'redo' }, { type: 'new-cuts', cuts: [], media: media(1) }, { type: 'keep-everything' }, { type: 'next-frame' }, { type: 'cut-progress', done: 1 },
  ])('with nothing open, %j changes nothing', (e) => {
    expect(sticker_reducer(FIRST_STICKER_STATE, e)).toBe(FIRST_STICKER_STATE);
  });

  it.each<[string, StickerEvent[], Partial<StickerState>]>([
    ['lasso tool', [{ type: 'tool', tool: 'lasso' }], { tool: 'lasso' }],
    ['hand tool', [{ type: 'tool', tool: 'hand' }], { tool: 'hand' }],
    ['keep mode', [{ type: 'mode', mode: EDIT_KEEP }], { mode: EDIT_KEEP }],
    ['mode swapped', [{ type: 'swap-mode' }], { mode: EDIT_KEEP }],
    ['mode swapped back', [{ type: 'swap-mode' }, { type: 'swap-mode' }], { mode: EDIT_ERASE }],
    ['size', [{ type: 'radius', radius: 50 }], { radius: 50 }],
    ['size down to the least', [{ type: 'radius', radius: 5 }, { type: 'radius-by', by: -4 }], { radius: 3 }],
    ['size up to the most', [{ type: 'radius', radius: 118 }, { type: 'radius-by', by: 4 }], { radius: 120 }],
    ['space held', [{ type: 'space', down: true }], { space: true }],
    ['space let go', [{ type: 'space', down: true }, { type: 'space', down: false }], {}],
    ['softness', [{ type: 'softness', softness: 3 }], { softness: 3 }],
    ['edge', [{ type: 'edge', edge: 'glow' }], { edge: 'glow' }],
    ['backdrop', [{ type: 'backdrop', backdrop: 'dark' }], { backdrop: 'dark' }],
    ['name', [{ type: 'name', name: 'Grumpy' }], { name: 'Grumpy' }],
    ['pause', [{ type: 'play-toggle' }], { playing: false }],
    ['frame shown, paused', [{ type: 'show-frame', frame: 2 }], { shown: 2, playing: false }],
    ['frames played round', [{ type: 'next-frame' }, { type: 'next-frame' }, { type: 'next-frame' }], { shown: 0 }],
    ['a frame on', [{ type: 'next-frame' }], { shown: 1 }],
  ])('%s changes only itself', (_, events, want) => {
    const s0 = opened(3);
    expect(run(sticker_reducer, s0, events)).toEqual({ ...s0, ...want });
  });

  it('saves: busy, the saved card, then "Make another" back to the drop area with the choices kept', () => {
    let s = run(sticker_reducer, opened(), [{ type: 'edge', edge: 'ink' }, { type: 'tool', tool: 'lasso' }, { type: 'save-start' }]);
    expect(s.busy).toEqual({ label: 'Making the sticker…' });
    s = run(sticker_reducer, s, [{ type: 'saved', meme: { id: 's1', title: 'Cat' } as Meme }, { type: 'busy-ended' }]);
    expect(s).toMatchObject({ busy: null, saved: { id: 's1' } });
    s = run(sticker_reducer, { ...s, rough: { refused: true }, openError: 'x' }, [{ type: 'restart' }]);
    expect(s).toMatchObject({ source: null, media: null, cut: null, raw: [], saved: null, rough: null, openError: null, edge: 'ink', tool: 'lasso' });
  });

  it('a failed save ends busy with no saved card', () => {
    const s = run(sticker_reducer, opened(), [{ type: 'save-start' }, { type: 'busy-ended' }]);
    expect(s).toMatchObject({ busy: null, saved: null });
    expect(s.cut).not.toBeNull();
  });

  it.each<[string, Partial<StickerKey>, StickerEvent | null, boolean]>([
    ['Ctrl+Z', { key: 'z', ctrl: true }, { type: 'undo' }, true],
    ['Ctrl+Shift+Z', { key: 'Z', ctrl: true, shift: true }, { type: 'redo' }, true],
    ['Ctrl+Y', { key: 'y', ctrl: true }, { type: 'redo' }, true],
    ['B', { key: 'b' }, { type: 'tool', tool: 'brush' }, false],
    ['L', { key: 'L' }, { type: 'tool', tool: 'lasso' }, false],
    ['H', { key: 'h' }, { type: 'tool', tool: 'hand' }, false],
    ['X', { key: 'x' }, { type: 'swap-mode' }, false],
    ['[', { key: '[' }, { type: 'radius-by', by: -4 }, false],
    [']', { key: ']' }, { type: 'radius-by', by: 4 }, false],
    ['Space', { key: ' ' }, { type: 'space', down: true }, true],
    ['Ctrl+B', { key: 'b', ctrl: true }, null, false],
    ['Alt+X', { key: 'x', alt: true }, null, false],
    ['Q', { key: 'q' }, null, false],
  ])('the key %s', (_, k, event, prevent) => {
    const r = sticker_key({ key: '', ctrl: false, shift: false, alt: false, ...k });
    expect(r).toEqual(event ? { event, prevent } : null);
  });
});

describe('stealer state', () => {
  const frame = (v: number) => ({ data: new Uint8ClampedArray(16 * 12 * 4).fill(v), delay: 100 });
  const media = { width: 16, height: 12, animated: false, transparent: false, frames: [frame(7)] } as MediaFrames;
  const source = { blob: new Blob([]), title: 'Drake', meme: null } as ToolSource;
  const region = (id: number, x0: number): FoundRegion => ({ id, remove: true, x0, y0: 0, x1: x0 + 5, y1: 5, angle: 0, length: 5, thickness: 5, score: 1, light: true, flat: true });
  const cleanedFrames = [new Uint8ClampedArray(16 * 12 * 4)];
  const stolen = { template: { version: 1 as const, caption: null, layers: [] }, places: [] };
  const cleaned = (s: StealState): StealState => steal_reducer(s, { type: 'cleaned', frames: cleanedFrames, of: s.marks });
  const open = (found: FoundRegion[] = [region(0, 0), region(1, 8)]): StealState => {
    const s = run(steal_reducer, FIRST_STEAL_STATE, [
      { type: 'models', models: { state: 'ready' } }, { type: 'open-start' }, { type: 'opened', source, media }, { type: 'open-ended' },
      { type: 'looking' }, { type: 'busy', busy: { label: 'Finding the words…' } }, { type: 'found', found }, { type: 'busy-ended' },
      { type: 'templating' }, { type: 'template', stolen },
    ]);
    return found.length ? cleaned(s) : s;
  };

  it('opens, finds the words and cleans them off: After shown, saving open', () => {
    const s = open();
    expect(s).toMatchObject({ name: 'Drake', opening: false, looked: true, busy: null, view: 'after', changed: false, templating: false, undo: [] });
    expect(s.marks.found).toHaveLength(2);
    expect(shown_frames(s)).toBe(s.cleaned);
    expect(after_differs(s)).toBe(true);
    expect(clean_label(s)).toBe('Clean again');
    expect(steal_can_save(s)).toBe(true);
    // While something runs the stage shows the source, and saving waits.
    const busy = steal_reducer(s, { type: 'busy', busy: { label: 'Saving the template…' } });
    expect(shown_frames(busy)).toEqual([media.frames[0].data]);
    expect(steal_can_save(busy)).toBe(false);
    expect(steal_can_save(steal_reducer(s, { type: 'templating' }))).toBe(false);
  });

  it('with no words found, the picture stands as cleaned, Before shown and the box tool chosen', () => {
    const s = open([]);
    expect(s).toMatchObject({ view: 'before', tool: 'box', cleaned: [media.frames[0].data] });
    expect(after_differs(s)).toBe(false);
    expect(clean_label(s)).toBe('Clean');
    expect(steal_can_save(s)).toBe(false);
    expect(none_found_note(s)).toBe('None found. Mark what should go with the box or highlighter.');
  });

  it.each<[string, Partial<StealState>, string]>([
    ['models missing', { models: { state: 'missing', missing: 2 }, looked: false }, 'Words are found once the models are in. Mark what should go with the box or highlighter.'],
    ['models downloading', { models: { state: 'downloading', received: 1, total: 2 } }, 'Words are found once the models are in. Mark what should go with the box or highlighter.'],
    ['models missing while busy', { models: { state: 'missing', missing: 2 }, busy: { label: 'x' } }, 'Looking…'],
    ['not looked yet', { models: { state: 'checking' }, looked: false }, 'Looking…'],
    ['looked and none found', { models: { state: 'ready' }, looked: true }, 'None found. Mark what should go with the box or highlighter.'],
  ])('the words-found note with %s', (_, patch, want) => {
    expect(none_found_note({ ...FIRST_STEAL_STATE, ...patch })).toBe(want);
  });

  it('an open that fails says why and stays on the drop area', () => {
    const s = run(steal_reducer, FIRST_STEAL_STATE, [{ type: 'open-start' }, { type: 'open-failed', error: 'Not a picture' }, { type: 'open-ended' }]);
    expect(s).toMatchObject({ media: null, opening: false, openError: 'Not a picture' });
    expect(run(steal_reducer, s, [{ type: 'open-start' }]).openError).toBeNull();
  });

  it('keeping a found region is a step: Before shown, cleaning asked again, undone back', () => {
    const s0 = open();
    const s = steal_reducer(s0, { type: 'toggle-region', id: 1 });
    expect(s.marks.found.map((r) => r.remove)).toEqual([true, false]);
    expect(s).toMatchObject({ changed: true, view: 'before' });
    expect(s.undo).toHaveLength(1);
    expect(steal_can_save(s)).toBe(false);
    const back = steal_reducer(s, { type: 'undo' });
    expect(back.marks.found.map((r) => r.remove)).toEqual([true, true]);
    expect(back).toMatchObject({ undo: [], changed: true, view: 'before' });
    expect(steal_reducer(back, { type: 'undo' })).toBe(back);
    expect(steal_reducer({ ...s, busy: { label: 'x' } }, { type: 'undo' }).marks).toBe(s.marks);
    // Cleaning again makes the marks hold.
    expect(cleaned(back)).toMatchObject({ changed: false, view: 'after' });
  });

  it('a region kept while the cleaning ran still asks for cleaning again when it ends', () => {
    const s0 = run(steal_reducer, open(), [{ type: 'toggle-region', id: 0 }, { type: 'busy', busy: { label: 'Taking the words off…' } }]);
    const cleaning = s0.marks;
    const s = run(steal_reducer, s0, [{ type: 'toggle-region', id: 1 }, { type: 'cleaned', frames: cleanedFrames, of: cleaning }, { type: 'busy-ended' }]);
    expect(s).toMatchObject({ changed: true, view: 'after', cleaned: cleanedFrames });
    expect(steal_can_save(s)).toBe(false);
    expect(cleaned(s).changed).toBe(false);
  });

  it('taps a found region on the stage to keep it, and a tap on nothing is no step', () => {
    const s0 = open();
    const s = run(steal_reducer, s0, [{ type: 'press', p: { x: 10, y: 2 }, scale: 1 }, { type: 'release', p: { x: 10, y: 2 } }]);
    expect(s.marks.found.map((r) => r.remove)).toEqual([true, false]);
    expect(s.undo).toHaveLength(1);
    const miss = run(steal_reducer, s0, [{ type: 'press', p: { x: 2, y: 10 }, scale: 1 }, { type: 'release', p: { x: 2, y: 10 } }]);
    expect(miss).toEqual({ ...s0, scale: 1 });
  });

  it('draws a box: shown normalised while dragged, one step on release; a small or cancelled one is none', () => {
    const s0 = run(steal_reducer, open(), [{ type: 'tool', tool: 'box' }]);
    let s = run(steal_reducer, s0, [{ type: 'press', p: { x: 12, y: 10 }, scale: 2 }]);
    expect(s).toMatchObject({ scale: 2, boxing: { x0: 12, y0: 10, x1: 12, y1: 10 }, stage: { mode: 'boxing' } });
    s = run(steal_reducer, s, [{ type: 'move', p: { x: 2.4, y: 1.6 } }]);
    expect(s.boxing).toEqual({ x0: 2.4, y0: 1.6, x1: 12, y1: 10 });
    s = run(steal_reducer, s, [{ type: 'release', p: { x: 2.4, y: 1.6 } }]);
    expect(s).toMatchObject({ boxing: null, stage: { mode: 'idle' }, changed: true, view: 'before' });
    expect(s.marks.drawn).toEqual([{ x0: 2, y0: 2, x1: 12, y1: 10 }]);
    expect(s.undo).toHaveLength(1);
    for (const end of [{ type: 'release', p: { x: 13, y: 11 } }, { type: 'cancel' }] as StealEvent[]) {
      const none = run(steal_reducer, s0, [{ type: 'press', p: { x: 12, y: 10 }, scale: 1 }, end]);
      expect(none.marks).toBe(s0.marks);
      expect(none).toMatchObject({ boxing: null, stage: { mode: 'idle' }, undo: [] });
    }
  });

  it('paints with the highlighter as one step and the eraser takes a drawn box off', () => {
    const s0 = run(steal_reducer, open(), [{ type: 'tool', tool: 'highlighter' }, { type: 'size', size: 2 }]);
    let s = run(steal_reducer, s0, [{ type: 'press', p: { x: 3, y: 8 }, scale: 1 }, { type: 'move', p: { x: 9, y: 8 } }, { type: 'release', p: { x: 9, y: 8 } }]);
    expect(steal_marked(s)).toBe(true);
    expect(s.undo).toHaveLength(1);
    expect(s.stage).toEqual({ mode: 'idle' });
    expect(steal_marked(steal_reducer(s, { type: 'undo' }))).toBe(false);
    s = run(steal_reducer, { ...s, marks: { ...s.marks, drawn: [{ x0: 0, y0: 0, x1: 6, y1: 6 }] } }, [{ type: 'tool', tool: 'eraser' }, { type: 'press', p: { x: 2, y: 2 }, scale: 1 }, { type: 'release', p: { x: 2, y: 2 } }]);
    expect(s.marks.drawn).toEqual([]);
    expect(s.undo).toHaveLength(2);
  });

  it('takes no press while something runs or before a picture is open, and no move while idle', () => {
    const busy = { ...open(), busy: { label: 'Taking the words off…' } };
    expect(steal_reducer(busy, { type: 'press', p: { x: 1, y: 1 }, scale: 1 })).toBe(busy);
    expect(steal_reducer(FIRST_STEAL_STATE, { type: 'press', p: { x: 1, y: 1 }, scale: 1 })).toBe(FIRST_STEAL_STATE);
    const idle = open();
    expect(steal_reducer(idle, { type: 'move', p: { x: 1, y: 1 } })).toBe(idle);
  });

  it('shows progress only while busy', () => {
    const s = run(steal_reducer, open(), [{ type: 'busy', busy: { label: 'Taking the words off…', done: 0, total: 4 } }, { type: 'busy-progress', done: 3 }]);
    expect(s.busy).toEqual({ label: 'Taking the words off…', done: 3, total: 4 });
    const idle = open();
    expect(steal_reducer(idle, { type: 'busy-progress', done: 1 })).toBe(idle);
    expect(steal_reducer(idle, { type: 'busy-ended' })).toBe(idle);
  });

  it('a failed template keeps the old places and lets saving go on', () => {
    const s = run(steal_reducer, open(), [{ type: 'templating' }, { type: 'template-failed' }]);
    expect(s).toMatchObject({ templating: false, stolen });
  });

  it.each<[string, StealEvent, Partial<StealState>]>([
    ['tool', { type: 'tool', tool: 'eraser' }, { tool: 'eraser' }],
    ['size', { type: 'size', size: 40 }, { size: 40 }],
    ['view', { type: 'view', view: 'before' }, { view: 'before' }],
    ['name', { type: 'name', name: 'Mine' }, { name: 'Mine' }],
    ['models', { type: 'models', models: { state: 'downloading', received: 5, total: 10 } }, { models: { state: 'downloading', received: 5, total: 10 } }],
  ])('%s changes only itself', (_, e, want) => {
    const s0 = open();
    expect(run(steal_reducer, s0, [e])).toEqual({ ...s0, ...want });
  });

  it('saves, then "Steal another" goes back to the drop area with the models, tool and size kept', () => {
    let s = cleaned(run(steal_reducer, open(), [{ type: 'tool', tool: 'eraser' }, { type: 'size', size: 30 }, { type: 'toggle-region', id: 0 }]));
    s = run(steal_reducer, s, [{ type: 'busy', busy: { label: 'Saving the template…' } }, { type: 'saved', meme: { id: 't1', title: 'Drake' } as Meme, places: 2 }, { type: 'busy-ended' }]);
    expect(s).toMatchObject({ busy: null, saved: { meme: { id: 't1' }, places: 2 } });
    s = run(steal_reducer, { ...s, openError: 'old' }, [{ type: 'restart' }]);
    expect(s).toMatchObject({
      source: null, media: null, marks: { found: [], drawn: [], marks: null }, looked: false, cleaned: null, changed: false, undo: [], saved: null,
      openError: null, view: 'before', name: '', models: { state: 'ready' }, tool: 'eraser', size: 30,
    });
  });

  it('a failed save ends busy with no saved card', () => {
    const s = run(steal_reducer, open(), [{ type: 'busy', busy: { label: 'Saving the template…' } }, { type: 'busy-ended' }]);
    expect(s).toMatchObject({ busy: null, saved: null });
    expect(steal_can_save(s)).toBe(true);
  });
});
