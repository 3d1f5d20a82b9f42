// What the GIF maker holds, as one reducer: the clips and the chosen one, the settings, loop,
// words and name, the newest assembly and its size estimate, a save in progress and the saved
// result, and the link clipper. The screen draws it and sends events; its async work (opening
// clips, assembling, estimating, encoding) reports back as events. Resources are not freed here:
// the screen frees the clips that left the list (`dropped_clips`) and the assemblies replaced.
import type { Meme } from '../../../bridge/types';
import type { GifFit, GifLoop, GifShape } from '../shared/gif_math';
import type { AssembledGif, GifSettings } from './assemble';
import { clips_key, type GifClip } from './clips';
import type { WordsMode } from './gif_words';

export interface GifSaved { meme: Meme; size: number; template: boolean }
export interface Progress { done: number; total: number }

export interface GifMakerState {
  clips: GifClip[];
  sel: string | null;
  /** Clips are being opened (a batch at a time). */
  opening: boolean;
  settings: GifSettings;
  loop: GifLoop;
  mode: WordsMode;
  top: string;
  bottom: string;
  caption: string;
  asTemplate: boolean;
  name: string;
  /** The user typed the name: clips opened later no longer name the GIF. */
  named: boolean;
  assembled: AssembledGif | null;
  assembling: Progress | null;
  estimate: number | null;
  /** Percent encoded while a save runs. */
  saving: number | null;
  saved: GifSaved | null;
  /** The link clipper's start address while it is open. */
  link: string | null;
  /** The link typed on the drop screen. */
  typedLink: string;
}

export const FIRST_SETTINGS: GifSettings = { shape: 'original', fit: 'fill', speed: 1, fps: 12, width: 400 };

export const FIRST_GIF_STATE: GifMakerState = {
  clips: [], sel: null, opening: false, settings: FIRST_SETTINGS, loop: 'forward', mode: 'classic',
  top: '', bottom: '', caption: '', asTemplate: false, name: '', named: false,
  assembled: null, assembling: null, estimate: null, saving: null, saved: null, link: null, typedLink: '',
};

export type GifEvent =
  | { type: 'opening' }
  | { type: 'clip-opened'; clip: GifClip }
  /** A batch ended; the first clip it opened (if any) becomes the chosen one. */
  | { type: 'opened'; first: string | null }
  | { type: 'select'; id: string }
  | { type: 'clip-changed'; id: string; patch: Partial<GifClip> }
  | { type: 'move-clip'; by: -1 | 1 }
  | { type: 'remove-clip' }
  | { type: 'shape'; shape: GifShape }
  | { type: 'fit'; fit: GifFit }
  | { type: 'speed'; speed: number }
  | { type: 'fps'; fps: number }
  | { type: 'width'; width: number }
  | { type: 'loop'; loop: GifLoop }
  | { type: 'words-mode'; mode: WordsMode }
  | { type: 'words'; top?: string; bottom?: string; caption?: string }
  | { type: 'as-template'; on: boolean }
  | { type: 'name'; name: string }
  /** The clips or settings changed: the frames shown so far no longer hold. */
  | { type: 'frames-stale' }
  | { type: 'assembly-progress'; progress: Progress }
  | { type: 'assembled'; gif: AssembledGif }
  | { type: 'assembly-ended' }
  | { type: 'estimate'; bytes: number | null }
  | { type: 'save-progress'; percent: number }
  | { type: 'saved'; saved: GifSaved }
  | { type: 'save-ended' }
  | { type: 'keep-tweaking' }
  /** "Start another": no clips, words or name, every setting as at first. */
  | { type: 'reset' }
  | { type: 'link-typed'; text: string }
  | { type: 'link-open'; url: string }
  | { type: 'link-close' };

function swap(list: GifClip[], sel: string | null, by: number): GifClip[] {
  const i = list.findIndex((c) => c.id === sel);
  const j = i + by;
  if (i < 0 || j < 0 || j >= list.length) return list;
  const next = [...list];
  [next[i], next[j]] = [next[j], next[i]];
  return next;
}

const settings = (s: GifMakerState, patch: Partial<GifSettings>): GifMakerState => ({ ...s, settings: { ...s.settings, ...patch } });

export function gif_reducer(s: GifMakerState, e: GifEvent): GifMakerState {
  switch (e.type) {
    case 'opening': return s.opening ? s : { ...s, opening: true };
    case 'clip-opened': {
      // The first clip names the GIF, unless a name was typed or is there already.
      const name = !s.clips.length && !s.named && !s.name.trim() ? e.clip.name : s.name;
      return { ...s, clips: [...s.clips, e.clip], name };
    }
    case 'opened': return { ...s, opening: false, sel: e.first ?? s.sel };
    case 'select': return { ...s, sel: e.id };
    case 'clip-changed': return { ...s, clips: s.clips.map((c) => (c.id === e.id ? ({ ...c, ...e.patch } as GifClip) : c)) };
    case 'move-clip': {
      const clips = swap(s.clips, s.sel, e.by);
      return clips === s.clips ? s : { ...s, clips };
    }
    case 'remove-clip':
      if (!s.clips.some((c) => c.id === s.sel)) return s;
      return { ...s, clips: s.clips.filter((c) => c.id !== s.sel), sel: null };
    case 'shape': return settings(s, { shape: e.shape });
    case 'fit': return settings(s, { fit: e.fit });
    case 'speed': return settings(s, { speed: e.speed });
    case 'fps': return settings(s, { fps: e.fps });
    case 'width': return settings(s, { width: e.width });
    case 'loop': return { ...s, loop: e.loop };
    case 'words-mode': return { ...s, mode: e.mode };
    case 'words': return { ...s, top: e.top ?? s.top, bottom: e.bottom ?? s.bottom, caption: e.caption ?? s.caption };
    case 'as-template': return { ...s, asTemplate: e.on };
    case 'name': return { ...s, name: e.name, named: true };
    case 'frames-stale': return s.assembled === null && s.estimate === null ? s : { ...s, assembled: null, estimate: null };
    case 'assembly-progress': return { ...s, assembling: e.progress };
    case 'assembled': return { ...s, assembled: e.gif };
    case 'assembly-ended': return s.assembling === null ? s : { ...s, assembling: null };
    case 'estimate': return { ...s, estimate: e.bytes };
    case 'save-progress': return { ...s, saving: e.percent };
    case 'saved': return { ...s, saved: e.saved };
    case 'save-ended': return { ...s, saving: null };
    case 'keep-tweaking': return { ...s, saved: null };
    case 'reset':
      // What is opening, assembling or saving keeps its flag until it ends; the link stays.
      return { ...FIRST_GIF_STATE, opening: s.opening, assembling: s.assembling, saving: s.saving, link: s.link, typedLink: s.typedLink };
    case 'link-typed': return { ...s, typedLink: e.text };
    case 'link-open': return { ...s, link: e.url, typedLink: e.url };
    case 'link-close': return s.link === null ? s : { ...s, link: null };
  }
}

/** Something runs: opening clips, assembling or saving. */
export const gif_busy = (s: GifMakerState): boolean => s.opening || s.assembling !== null || s.saving !== null;

/** What a new assembly depends on: the clips with their trims and holds, and the settings. */
export function assembly_key(s: GifMakerState): string {
  const t = s.settings;
  return `${clips_key(s.clips)}/${t.shape}/${t.fit}/${t.speed}/${t.fps}/${t.width}`;
}

/** Saved as a template only with words to hint at. */
export const saves_as_template = (s: GifMakerState): boolean => s.asTemplate && s.mode !== 'none';

export const selected_clip = (s: GifMakerState): GifClip | null => s.clips.find((c) => c.id === s.sel) ?? null;

/** The clips of `before` that `after` no longer holds (by id): theirs to free. */
export function dropped_clips(before: GifClip[], after: GifClip[]): GifClip[] {
  const kept = new Set(after.map((c) => c.id));
  return before.filter((c) => !kept.has(c.id));
}
