// Opening and discarding the home's unsaved projects through the project commands.
import type { CommandBridge } from '../../bridge/command_bridge';
import type { Meme } from '../../bridge/types';
import { parse_studio_doc } from '../doc/parse';
import type { DocId, OpenedDoc } from '../doc/types';
import type { ProjectSummary } from './home_logic';

type ProjectBridge = Pick<CommandBridge, 'getProject' | 'projectSavedDoc' | 'deleteProject' | 'saveProject' | 'listProjects'>;

export async function list_unsaved_projects(bridge: ProjectBridge): Promise<ProjectSummary[]> {
  const rows = (await bridge.listProjects()) as ProjectSummary[];
  return Array.isArray(rows) ? rows.filter((p) => p.unsaved) : [];
}

/** The project as the editor opens it. Its meme is kept only while that meme is in the library;
 *  then its saved copy is the document's saved state. Without that saved state the editor's
 *  Discard would delete the project, so a failure to read it stops the opening. */
export async function open_project(bridge: ProjectBridge, p: ProjectSummary, memes: Meme[]): Promise<OpenedDoc> {
  const text = await bridge.getProject(p.id);
  const doc = parse_studio_doc(text);
  if (!doc) throw new Error('That couldn’t be read.');
  doc.id = p.id as DocId;
  const memeId = doc.memeId && memes.some((m) => m.id === doc.memeId) ? doc.memeId : undefined;
  if (memeId) doc.memeId = memeId;
  else delete doc.memeId;
  if (!memeId) return { doc, saved: null, unsaved: true };
  const savedText = await bridge.projectSavedDoc(p.id);
  const saved = parse_studio_doc(savedText);
  return { doc, saved: saved ? JSON.stringify({ ...saved, id: p.id, memeId }) : null, unsaved: true };
}

/** Discards a project's unsaved changes. A project of a meme goes back to its saved copy (the
 *  meme's layers stay), and is deleted only when there is none; a never-saved one is deleted. */
export async function discard_project(bridge: ProjectBridge, p: ProjectSummary): Promise<void> {
  if (p.memeId) {
    const saved = await bridge.projectSavedDoc(p.id);
    if (typeof saved === 'string' && saved !== '') {
      await bridge.saveProject({ id: p.id, name: p.name, doc: saved, thumb: null, memeId: p.memeId, unsaved: false });
      return;
    }
  }
  await bridge.deleteProject(p.id);
}
