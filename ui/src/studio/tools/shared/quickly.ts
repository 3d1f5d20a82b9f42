// The stealer without its screen, for Make templates: find the words, take them off and save the
// blank beside the meme as a new template in the same lettering; a meme without words gets the
// default top and bottom text as its own template, but only when it is the user's own.
import type { CommandBridge } from '../../../bridge/command_bridge';
import type { Meme } from '../../../bridge/types';
import { is_someone_elses } from '../../../lib/permissions';
import { meme_name } from './gif_math';
import { decode_media_frames, default_template, encode_frames } from './media_ops';
import { meme_blob } from './source';
import { clean_frames, decoded_partly, find_words_in_frames, template_from_regions } from './pipeline';

export type StealResult =
  | { kind: 'stolen'; meme: Meme; places: number; partial: boolean }
  | { kind: 'blank'; meme: Meme; partial: boolean };

export const SOMEONE_ELSES = 'It\u2019s someone else\u2019s \u2014 open it in Studio to make your own copy.';

type QuickBridge = Pick<CommandBridge, 'readMedia' | 'stealDetect' | 'stealClean' | 'updateMeme' | 'ingestBytes'>;

export async function steal_quickly(bridge: QuickBridge, meme: Meme, binder: string | null, me: string | null, stopped: () => boolean = () => false): Promise<StealResult> {
  const media = await decode_media_frames(await meme_blob(bridge, meme), meme.mime);
  const partial = decoded_partly(media);
  const found = await find_words_in_frames(bridge, media);
  if (!found.length) {
    if (is_someone_elses(meme, me)) throw new Error(SOMEONE_ELSES);
    const updated = await bridge.updateMeme(meme.id, { template: JSON.stringify(default_template()) });
    return { kind: 'blank', meme: updated ?? meme, partial };
  }
  const cleaned = await clean_frames(bridge, media, found, [], null, () => {}, stopped);
  if (!cleaned) throw new Error('Stopped.');
  const { template } = template_from_regions(found, media.width, media.height, {
    before: { data: media.frames[0].data, width: media.width, height: media.height },
    after: { data: cleaned[0], width: media.width, height: media.height },
  });
  const saved = template.layers.length ? template : default_template();
  const blob = await encode_frames(media, cleaned);
  const made = await bridge.ingestBytes(blob, {
    title: meme_name(meme, 'Stolen template'), template: JSON.stringify(saved), distinct: true, binder, tags: meme.tags,
  });
  return { kind: 'stolen', meme: made, places: saved.layers.length, partial };
}
