// Opening a meme in the Studio: its newest project when it has a readable one, else a new
// document made from the meme. A project that cannot be read leaves its row as it was.
import type { CommandBridge } from '../../bridge/command_bridge';
import type { Meme } from '../../bridge/types';
import { parse_studio_doc } from './parse';
import { doc_from_meme } from './template';
import type { DocId, OpenedDoc, TextMeasure } from './types';

type ProjectBridge = Pick<CommandBridge, 'projectForMeme'>;

export async function studio_doc_for_meme(bridge: ProjectBridge, m: Meme, measure: TextMeasure): Promise<OpenedDoc> {
  // A failed look-up stops the opening (the caller shows it): a fresh document in its place would
  // hide the meme's unsaved project and start a second one beside it.
  const found: unknown = await bridge.projectForMeme(m.id);
  if (Array.isArray(found) && typeof found[0] === 'string') {
    const [pid, text, unsaved, savedText] = found as [string, string, boolean, string | null];
    const doc = parse_studio_doc(text);
    if (doc) {
      const own = { ...doc, id: pid as DocId, memeId: m.id };
      if (!unsaved) return { doc: own, saved: JSON.stringify(own), unsaved: false };
      const saved = parse_studio_doc(savedText);
      return { doc: own, saved: saved ? JSON.stringify({ ...saved, id: pid, memeId: m.id }) : null, unsaved: true };
    }
  }
  const doc = doc_from_meme(m, measure);
  return { doc, saved: JSON.stringify(doc), unsaved: false };
}
