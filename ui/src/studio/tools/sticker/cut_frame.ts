// One frame through the cut-out service: the frame as PNG to sticker_cut, the reply checked
// (a PNG of at most 2048 × 2048 by its header) and its alpha drawn at the frame's size.
import type { CommandBridge } from '../../../bridge/command_bridge';
import { context_2d, encode_surface, load_picture, make_surface, pixel_context } from '../shared/media_ops';
import { alpha_plane } from '../../pixels/cut_planes';
import { check_cut_reply, CUT_FAILED, CutRefused } from './cutter';

export async function frame_png(data: Uint8ClampedArray, width: number, height: number): Promise<Blob> {
  const s = make_surface(width, height);
  context_2d(s).putImageData(new ImageData(new Uint8ClampedArray(data), width, height), 0, 0);
  return encode_surface(s, 'image/png');
}

async function decode_picture(blob: Blob): Promise<CanvasImageSource> {
  if (typeof createImageBitmap === 'function') return createImageBitmap(blob);
  const url = URL.createObjectURL(blob);
  try {
    return await load_picture(url);
  } finally {
    URL.revokeObjectURL(url);
  }
}

export async function service_cut(bridge: Pick<CommandBridge, 'stickerCut'>, data: Uint8ClampedArray, width: number, height: number): Promise<Uint8Array> {
  const reply = await bridge.stickerCut(new Uint8Array(await (await frame_png(data, width, height)).arrayBuffer()));
  check_cut_reply(new Uint8Array(await reply.arrayBuffer()));
  let pic: CanvasImageSource;
  try {
    pic = await decode_picture(reply);
  } catch {
    throw new CutRefused(CUT_FAILED);
  }
  const s = make_surface(width, height);
  const ctx = pixel_context(s);
  ctx.drawImage(pic, 0, 0, width, height);
  return alpha_plane(ctx.getImageData(0, 0, width, height).data);
}
