// Thumbnails of GIFs, videos and large pictures: a still drawn 360 pixels wide, stored as WebP
// through save_thumb. The still comes from the first-frame path of the frame decoders, so GIF,
// APNG and animated WebP work where the web view has no ImageDecoder. A file that fails is not
// tried again until its contents change, so a few broken files cannot hold up the rest.
import type { CommandBridge } from '../bridge/command_bridge';
import type { Meme } from '../bridge/types';
import { context_2d, encode_webp, fit_width, load_picture, load_video, make_surface, release_video, type Surface } from './surfaces';
import { too_large_to_show } from './web_view_limits';

// The frame readers (and their GIF decoder) are loaded the first time a still is wanted of a
// video or an animation, not with the window's first screen.
const media_frames = () => import('./frames/media_frames');

const failed = new Set<string>();
const failKey = (m: Meme) => `${m.id}:${m.sha256}`;

/** Whether `m` is of the memes that get a thumbnail and has none: the record's own fields alone,
 * so that the window may keep the list of such memes over the library's as it changes. */
export function lacks_thumbnail(m: Meme): boolean {
  return m.thumb === null && (m.kind === 'gif' || m.kind === 'video' || m.bytes > 600_000);
}

export function needs_thumbnail(m: Meme): boolean {
  // The plain field tests go first: most memes fail them without the failure key's text being built.
  if (!lacks_thumbnail(m)) return false;
  // A picture too large for the web view gets its thumbnail from the core.
  return !too_large_to_show(m) && !failed.has(failKey(m));
}

export interface MemeStill { surface: CanvasImageSource; width: number; height: number }

/**
 * A meme's still as the web view shows it: a video's frame at min(`videoAt`, half its length),
 * an animation's first frame, else the picture.
 */
export async function meme_still(bridge: Pick<CommandBridge, 'mediaUrl'>, m: Meme, videoAt = 0.1): Promise<MemeStill> {
  const url = bridge.mediaUrl(m);
  if (m.kind === 'gif') {
    const res = await fetch(url);
    if (!res.ok) throw new Error('Couldn’t load that picture.');
    const blob = await res.blob();
    const { first_frame } = await media_frames();
    return first_frame(blob, m.mime || blob.type);
  }
  if (m.kind === 'video') {
    const { video_still } = await media_frames();
    const v = await load_video(url);
    try {
      return await video_still(v, videoAt);
    } finally {
      release_video(v);
    }
  }
  const img = await load_picture(url);
  return { surface: img, width: img.naturalWidth, height: img.naturalHeight };
}

const running = new Set<string>();

export async function make_thumbnail(bridge: CommandBridge, m: Meme): Promise<void> {
  if (running.has(m.id)) return;
  running.add(m.id);
  try {
    const still = await meme_still(bridge, m);
    if (!still.width || !still.height) return;
    const size = fit_width(still.width, still.height, 360);
    const c: Surface = make_surface(size.width, size.height);
    context_2d(c).drawImage(still.surface, 0, 0, size.width, size.height);
    const blob = await encode_webp(c, 0.82);
    await bridge.saveThumb(blob, m.id, still.width, still.height);
  } catch (e) {
    failed.add(failKey(m));
    console.warn('thumbnail failed', e);
  } finally {
    running.delete(m.id);
  }
}
