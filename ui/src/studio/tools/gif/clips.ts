// The GIF maker's clips: a trimmed video, or decoded frames (a GIF, or a still with its hold).
// Videos play from an address the web view can stream (WebKitGTK stalls on MP4 from blob:
// URLs): a library meme's media address, or the asset address render_path gives a file.
import type { CommandBridge } from '../../../bridge/command_bridge';
import type { Meme } from '../../../bridge/types';
import { new_clip_id } from '../shared/gif_math';
import { context_2d, decode_media_frames, load_video, make_surface, release_video, type MediaFrames, type Surface } from '../shared/media_ops';

export interface VideoClip {
  kind: 'video';
  id: string;
  name: string;
  url: string;
  video: HTMLVideoElement;
  width: number;
  height: number;
  duration: number;
  start: number;
  end: number;
}

export interface FramesClip {
  kind: 'frames';
  id: string;
  name: string;
  media: MediaFrames;
  pictures: Surface[];
  hold: number;
}

export type GifClip = VideoClip | FramesClip;

type ClipBridge = Pick<CommandBridge, 'renderPath' | 'mediaUrl'>;

/** Where a video file can be streamed from: the asset address of a copy in the work folder. */
export async function video_address(bridge: ClipBridge, bytes: Blob, name: string): Promise<string> {
  const path = await bridge.renderPath(bytes, name);
  return bridge.mediaUrl({ path });
}

export async function open_video_clip(url: string, name: string): Promise<VideoClip> {
  let v: HTMLVideoElement;
  try {
    v = await load_video(url);
  } catch {
    throw new Error('Couldn\u2019t open that video.');
  }
  const duration = Number.isFinite(v.duration) && v.duration > 0 ? v.duration : 1;
  return { kind: 'video', id: new_clip_id(), name, url, video: v, width: v.videoWidth, height: v.videoHeight, duration, start: 0, end: Math.min(duration, 6) };
}

export function frames_pictures(media: MediaFrames): Surface[] {
  return media.frames.map((f) => {
    const s = make_surface(media.width, media.height);
    context_2d(s).putImageData(new ImageData(new Uint8ClampedArray(f.data), media.width, media.height), 0, 0);
    return s;
  });
}

/** Opens a file, pasted picture or link download as a clip. */
export async function open_clip(bridge: ClipBridge, bytes: Blob, name: string, type: string): Promise<GifClip> {
  if (type.startsWith('video/')) return open_video_clip(await video_address(bridge, bytes, name || 'clip.mp4'), name);
  const media = await decode_media_frames(bytes, type);
  return { kind: 'frames', id: new_clip_id(), name, media, pictures: frames_pictures(media), hold: 1200 };
}

/** A library meme as a clip: a video from its own media address. */
export async function open_meme_clip(bridge: Pick<CommandBridge, 'mediaUrl' | 'readMedia'>, m: Meme, name: string): Promise<GifClip> {
  if (m.kind === 'video') return open_video_clip(bridge.mediaUrl(m), name);
  const bytes = new Blob([await bridge.readMedia(m.id)], { type: m.mime });
  const media = await decode_media_frames(bytes, m.mime);
  return { kind: 'frames', id: new_clip_id(), name, media, pictures: frames_pictures(media), hold: 1200 };
}

export function release_clip(c: GifClip): void {
  if (c.kind === 'video') release_video(c.video);
  else c.pictures.length = 0;
}

/** What a change of a clip means for assembly (ids, trims and holds). */
export function clips_key(clips: GifClip[]): string {
  return clips.map((c) => (c.kind === 'video' ? `${c.id}:${c.start}:${c.end}` : `${c.id}:${c.hold}`)).join('|');
}
