// What the Studio editor is given by the screen that mounts it.
import type { Binder, Meme } from '../../bridge/types';
import type { OpenedDoc } from '../doc/types';

export type StartTool = 'move' | 'crop';

export interface StudioEditorProps {
  /** The document to open, with its saved state (see `studio_doc_for_meme`). */
  opened: OpenedDoc;
  /** The library's memes and binders, as the library window holds them. */
  memes: Meme[];
  binders: Binder[];
  /** The user's own id (memes with another `ownerId` are someone else's). */
  me: string | null;
  /** `crop` when opened for cropping. */
  startTool?: StartTool;
  /** "Cmd"-style label of the platform's modifier key ("Ctrl" or "⌘"). */
  mod?: string;
  /** Called once the leave rules have run (autosave or the save dialog): show the Studio home. */
  onExit: () => void;
}
