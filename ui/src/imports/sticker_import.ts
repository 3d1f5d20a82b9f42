// One pass over the chosen stickers: fetch each picture, draw it (a sticker with words as a
// finished picture; a template with its edge effects and its places for words), and ingest it
// as a sticker. A sticker that fails is listed with its error and the pass goes on; a stop
// request (the dialog closed) ends the pass after the sticker being worked on.
import type { CommandBridge } from '../bridge/command_bridge';
import { error_text } from '../bridge/transport';
import { apply_effects, effect_padding } from '../media/templates/effects';
import { wait_for_fonts } from '../media/templates/fonts';
import { render_sticker_template, type StickerTemplate } from '../media/templates/sticker_template';
import { context_2d, encode_surface, make_surface } from '../media/surfaces';
import { convert_sticker_template } from './convert_sticker_template';
import { MAX_PICTURE_SIDE, png_size, type Folder, type Sticker, type StickerTemplateRecord } from './sticker_records';
import type { ZephoraClient } from './zephora_client';

export interface ImportCounts { imported: number; failed: string[] }

export interface StickerImportInput {
  stickers: Sticker[];
  folders: Folder[];
  /** Binder id by collection id. */
  binderFor: Map<string, string>;
  onProgress: (done: number, total: number) => void;
  stopped?: () => boolean;
}

async function decode_png(bytes: ArrayBuffer): Promise<ImageBitmap | HTMLImageElement> {
  const size = png_size(new Uint8Array(bytes));
  if (!size) throw new Error('That sticker’s picture isn’t a PNG.');
  if (size.width === 0 || size.height === 0 || size.width > MAX_PICTURE_SIDE || size.height > MAX_PICTURE_SIDE)
    throw new Error('That sticker’s picture is too large.');
  const blob = new Blob([bytes], { type: 'image/png' });
  try {
    return await createImageBitmap(blob);
  } catch {
    const url = URL.createObjectURL(blob);
    try {
      const img = new Image();
      img.src = url;
      await img.decode();
      return img;
    } catch {
      throw new Error('That sticker’s picture couldn’t be read.');
    } finally {
      URL.revokeObjectURL(url);
    }
  }
}

function picture_size(p: ImageBitmap | HTMLImageElement): { w: number; h: number } {
  return p instanceof HTMLImageElement ? { w: p.naturalWidth, h: p.naturalHeight } : { w: p.width, h: p.height };
}

function as_render_template(t: StickerTemplateRecord): StickerTemplate {
  return { artwork: t.artwork, effects: t.effects, blurbs: t.blurbs as unknown as Record<string, unknown>[], backdrop: t.backdrop };
}

/** The finished PNG and the places for words of one sticker. */
export async function draw_sticker(s: Sticker, picture: ImageBitmap | HTMLImageElement): Promise<{ png: Blob; template: string | null }> {
  if (s.text !== null) {
    return { png: await render_sticker_template(as_render_template(s.template), picture, s.text, 512), template: null };
  }
  const { w, h } = picture_size(picture);
  const m = effect_padding(s.template.effects);
  const surface = make_surface(w + 2 * m, h + 2 * m);
  context_2d(surface).drawImage(picture, m, m);
  const png = await encode_surface(apply_effects(surface, s.template.effects), 'image/png');
  const mt = convert_sticker_template(s.template, w, h, m);
  return { png, template: mt ? JSON.stringify(mt) : null };
}

export async function import_stickers(bridge: CommandBridge, client: ZephoraClient, input: StickerImportInput): Promise<ImportCounts> {
  await wait_for_fonts();
  const folderName = new Map(input.folders.map((f) => [f.id, f.name]));
  const total = input.stickers.length;
  const out: ImportCounts = { imported: 0, failed: [] };
  for (let i = 0; i < total; i++) {
    if (input.stopped?.()) break;
    input.onProgress(i, total);
    const s = input.stickers[i];
    try {
      const picture = await decode_png(await client.asset(s.src));
      const tags = [...s.tags];
      const folder = s.folderId ? folderName.get(s.folderId) : undefined;
      if (folder) tags.push(folder);
      const { png, template } = await draw_sticker(s, picture);
      if ('close' in picture) picture.close();
      const title = s.text || s.name || null;
      await bridge.ingestBytes(png, {
        title, kind: 'sticker', tags, binder: (s.collectionId && input.binderFor.get(s.collectionId)) || null,
        template, distinct: true,
      });
      out.imported++;
    } catch (e) {
      out.failed.push(`${s.name || s.id}: ${error_text(e)}`);
    }
  }
  input.onProgress(total, total);
  return out;
}
