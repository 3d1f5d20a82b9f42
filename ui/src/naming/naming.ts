// Naming memes through the maker's naming service: the picture sent for naming, the answer
// checked and stored as the meme's suggestion (and its found text), and accepting or dismissing
// a suggestion. Nothing but the found text changes until the user accepts.
import type { CommandBridge } from '../bridge/command_bridge';
import type { Meme, MemePatch } from '../bridge/types';
import { add_tags, normalize_tags } from '../lib/tags';
import { take_chars } from '../lib/text';
import { context_2d, encode_surface, make_surface } from '../media/surfaces';
import { fit_box } from '../media/frames/pixels';
import { load_picture } from '../media/surfaces';
import { is_obj } from '../lib/is_obj';

export interface Suggestion {
  title?: string;
  slug?: string;
  tags?: string[];
  text?: string;
}

export type NamingBridge = Pick<CommandBridge, 'describeImage' | 'updateMeme' | 'mediaUrl' | 'thumbUrl'>;

/** The core's sentence when the service answers with nothing usable. */
export const NAME_FAILED = 'Couldn’t come up with a name for that one.';
export const MAX_SUGGESTED_TAGS = 30;

/**
 * The service's answer checked: an object with at least one of title, slug, tags and text, each
 * of the right type and cut to size; anything else throws the answer's own error text (the core
 * passes a 200 answer holding `error` through) or the core's sentence.
 */
export function check_suggestion(v: unknown): Suggestion {
  if (!is_obj(v)) throw new Error(typeof v === 'string' && v.trim() !== '' ? v : NAME_FAILED);
  if (typeof v.error === 'string' && v.error.trim() !== '') throw new Error(v.error);
  const out: Suggestion = {};
  if (typeof v.title === 'string') out.title = take_chars(v.title.trim(), 120);
  if (typeof v.slug === 'string') out.slug = take_chars(v.slug.trim().replace(/^\//, ''), 120);
  if (Array.isArray(v.tags)) {
    const tags: string[] = [];
    for (const t of v.tags) {
      if (typeof t !== 'string') continue;
      for (const n of normalize_tags(t)) if (!tags.includes(n) && tags.length < MAX_SUGGESTED_TAGS) tags.push(take_chars(n, 60));
    }
    out.tags = tags;
  }
  if (typeof v.text === 'string') out.text = take_chars(v.text, 10_000);
  if (out.title === undefined && out.slug === undefined && out.tags === undefined && out.text === undefined) throw new Error(NAME_FAILED);
  return out;
}

/** The meme's stored suggestion, or null when it has none or it cannot be read. */
export function suggestionOf(m: Pick<Meme, 'suggestion'>): Suggestion | null {
  if (!m.suggestion) return null;
  try {
    return check_suggestion(JSON.parse(m.suggestion));
  } catch {
    return null;
  }
}

/** The suggested tags the meme does not have yet. */
export function new_tags(m: Pick<Meme, 'tags'>, s: Suggestion): string[] {
  return (s.tags ?? []).filter((t) => !m.tags.includes(t));
}

/** The picture sent for naming: longest side at most 512, on white, as JPEG. */
export async function naming_picture(bridge: Pick<CommandBridge, 'mediaUrl' | 'thumbUrl'>, m: Meme): Promise<Blob> {
  let src: CanvasImageSource, w: number, h: number;
  if (m.kind === 'video' && m.thumb) {
    const img = await load_picture(bridge.thumbUrl(m));
    src = img;
    w = img.naturalWidth;
    h = img.naturalHeight;
  } else {
    const res = await fetch(bridge.mediaUrl(m));
    if (!res.ok) throw new Error('Couldn’t read it.');
    const blob = await res.blob();
    // Loaded when first wanted, as the window's first screen needs none of it (see meme_still).
    const { first_frame } = await import('../media/frames/media_frames');
    const f = await first_frame(blob, m.mime || blob.type);
    src = f.surface;
    w = f.width;
    h = f.height;
  }
  const size = fit_box(w, h, 512, 512);
  const s = make_surface(size.width, size.height);
  const ctx = context_2d(s);
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, size.width, size.height);
  ctx.drawImage(src, 0, 0, size.width, size.height);
  return encode_surface(s, 'image/jpeg', 0.85).catch(() => { throw new Error('Couldn’t read it.'); });
}

/** The update that stores a checked answer; a blank text keeps the text already found. */
export function describe_patch(m: Pick<Meme, 'foundText'>, s: Suggestion): MemePatch {
  const text = s.text !== undefined && s.text.trim() !== '' ? s.text : (m.foundText ?? '');
  return { foundText: text, suggestion: JSON.stringify(s) };
}

/** Names one meme: sends its picture, stores the checked answer, returns it and the stored meme. */
export async function describe(
  bridge: NamingBridge, m: Meme, libraryTags: string[], picture_of: typeof naming_picture = naming_picture,
): Promise<{ suggestion: Suggestion; meme: Meme }> {
  const picture = await picture_of(bridge, m);
  const answer = await bridge.describeImage(picture, libraryTags.slice(0, 80));
  const suggestion = check_suggestion(answer);
  const meme = await bridge.updateMeme(m.id, describe_patch(m, suggestion));
  return { suggestion, meme };
}

export interface AcceptChoice { title: boolean; slug: boolean; tags: boolean }

/** The one update that accepts the chosen parts of a suggestion and clears it. */
export function accept_patch(m: Pick<Meme, 'tags'>, s: Suggestion, which: AcceptChoice): MemePatch {
  const p: MemePatch = { suggestion: null };
  if (which.title && s.title) p.title = s.title;
  if (which.slug && s.slug) p.slug = s.slug;
  if (which.tags && new_tags(m, s).length) p.tags = add_tags(m.tags, s.tags ?? []);
  return p;
}

export function accept(bridge: Pick<CommandBridge, 'updateMeme'>, m: Meme, s: Suggestion, which: AcceptChoice = { title: true, slug: true, tags: true }): Promise<Meme> {
  return bridge.updateMeme(m.id, accept_patch(m, s, which));
}

export function dismiss(bridge: Pick<CommandBridge, 'updateMeme'>, m: Meme): Promise<Meme> {
  return bridge.updateMeme(m.id, { suggestion: null });
}

/**
 * Names many memes, two at a time: each worker takes the next meme until all are done or
 * `stop()` says so (the ones in flight finish). A failure counts, and `onFailed` hears its
 * reason. `onNamed` receives each stored answer, so a review can show them before the library
 * reloads.
 */
export async function describeAll(
  bridge: NamingBridge, memes: Meme[], libraryTags: string[], progress: (done: number, total: number) => void,
  stop: () => boolean, onNamed?: (m: Meme, s: Suggestion) => void, describe_one: typeof describe = describe,
  onFailed?: (m: Meme, reason: string) => void,
): Promise<number> {
  let next = 0, done = 0, failures = 0;
  const total = memes.length;
  const worker = async () => {
    while (next < total && !stop()) {
      const m = memes[next++];
      try {
        const r = await describe_one(bridge, m, libraryTags);
        onNamed?.(r.meme, r.suggestion);
      } catch (e) {
        failures++;
        onFailed?.(m, e instanceof Error ? e.message : String(e));
      }
      done++;
      progress(done, total);
    }
  };
  await Promise.all([worker(), worker()]);
  return failures;
}
