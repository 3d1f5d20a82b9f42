// A meme's file handed out of the library: copied to the clipboard, or saved where the user
// chooses. Each says how it went in a toast and never throws.
import type { CommandBridge } from '../bridge/command_bridge';
import { error_text } from '../bridge/transport';
import type { Meme } from '../bridge/types';
import { error_toast, toast } from '../components/toast_bus';
import { copy_toast } from './meme_texts';

export async function copy_meme(bridge: Pick<CommandBridge, 'copyMeme'>, m: Meme): Promise<void> {
  try {
    await bridge.copyMeme(m.id);
    toast(copy_toast(m));
  } catch (e) {
    error_toast(error_text(e));
  }
}

/** "Save as…": the meme's file copied where the user chooses in the save dialog. */
export async function save_meme_file(bridge: Pick<CommandBridge, 'saveFileDialog' | 'saveMemeAs'>, m: Meme): Promise<void> {
  try {
    const path = await bridge.saveFileDialog(`${m.slug || 'meme'}.${m.ext}`);
    if (!path) return;
    await bridge.saveMemeAs(m.id, path);
    toast('Saved');
  } catch (e) {
    error_toast(error_text(e));
  }
}
