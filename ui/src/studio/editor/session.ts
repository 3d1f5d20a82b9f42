// The editor's life with the library, apart from React: the history, the saved state, autosave
// 1.2 s after each change, saving into the library (into the meme, its template only, or as a
// copy), copying, dragging and saving a file, and the leave rules. Project writes go one at a
// time in the order they were asked for, so the newest document is written last.
import type { CommandBridge } from '../../bridge/command_bridge';
import { error_text } from '../../bridge/transport';
import type { Binder, Meme } from '../../bridge/types';
import { new_doc_id } from '../doc/ids';
import { DocHistory } from '../doc/history';
import { read_template, type MemeTemplate } from '../doc/text_api';
import { doc_content_key, template_from_doc } from '../doc/template';
import type { OpenedDoc, StudioDoc, TextMeasure } from '../doc/types';
import type { ExportResult } from '../render/export';

export const AUTOSAVE_MS = 1200;

export type Busy = 'save' | 'copy' | 'drag' | 'file' | null;

export type SessionBridge = Pick<CommandBridge,
  'saveProject' | 'deleteProject' | 'updateMeme' | 'replaceMedia' | 'ingestBytes' | 'copyRender' |
  'renderPath' | 'saveBytes' | 'saveFileDialog' | 'startDrag'>;

export interface SessionDeps {
  bridge: SessionBridge;
  measure: TextMeasure;
  exporter: (doc: StudioDoc, o: { hideSlots?: boolean; onProgress?: (f: number) => void }) => Promise<ExportResult>;
  thumbnail: (doc: StudioDoc) => Promise<string>;
  toast: (text: string) => void;
  error: (text: string) => void;
  /** Asks before a save would shorten the meme's own media: "copy", "over" or "cancel". */
  askShorten?: (title: string) => Promise<'copy' | 'over' | 'cancel'>;
  /** Whether an export would leave media out (media past the caps). */
  shortens?: (doc: StudioDoc) => boolean;
}

export interface Library { memes: Meme[]; binders: Binder[]; me: string | null }

export interface SaveOptions { copy?: boolean; binder?: string | null }

const places = (n: number) => `${n} ${n === 1 ? 'place' : 'places'} for words`;

export function places_label(n: number): string {
  return places(n);
}

/** The file name offered for an export: letters, digits, "_", space and "-" only. */
export function file_name(name: string, ext: string): string {
  const base = name.replace(/[^\p{L}\p{N}_ -]/gu, '').trim() || 'meme';
  return `${base}.${ext}`;
}

export class EditorSession {
  readonly history: DocHistory;
  saved: string | null;
  unsaved: boolean;
  // The present state that `saved` was written from, while the history still holds it: undoing
  // back to it is back to saved. Other states are compared by their text at the next autosave.
  private savedState: StudioDoc | null;
  discarding = false;
  busy: Busy = null;
  progress = 0;
  /** Whether the document changed since the editor opened. */
  changed = false;
  private seenVersion: number;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private writes: Promise<unknown> = Promise.resolve();
  private listeners = new Set<() => void>();
  library: Library;

  constructor(opened: OpenedDoc, library: Library, private deps: SessionDeps) {
    this.history = new DocHistory(opened.doc);
    this.library = library;
    this.saved = opened.saved !== undefined ? opened.saved : opened.doc.memeId ? JSON.stringify(opened.doc) : null;
    this.unsaved = !!opened.unsaved;
    this.savedState = !this.unsaved && this.saved !== null ? opened.doc : null;
    this.seenVersion = this.history.get().version;
  }

  /** Starts following the history (autosave); the returned function stops it. */
  attach(): () => void {
    const unsub = this.history.subscribe(() => this.on_history());
    return () => {
      unsub();
      if (this.timer) { clearTimeout(this.timer); this.timer = null; }
    };
  }

  get doc() { return this.history.doc; }
  subscribe = (fn: () => void) => { this.listeners.add(fn); return () => { this.listeners.delete(fn); }; };
  private publish() { for (const fn of this.listeners) fn(); }

  /** The library meme of the document, while it is in the library. */
  meme(): Meme | null {
    const id = this.doc.memeId;
    return id ? this.library.memes.find((m) => m.id === id) ?? null : null;
  }
  /** Someone else's: it has an owner that is not the user. */
  others(): boolean {
    const m = this.meme();
    return !!m && !!m.ownerId && m.ownerId !== this.library.me;
  }

  private on_history() {
    const h = this.history.get();
    if (h.version !== this.seenVersion) {
      this.seenVersion = h.version;
      if (h.quietVersion !== h.version) {
        this.changed = true;
        this.unsaved = this.doc !== this.savedState;
        this.schedule();
      }
    }
    this.publish();
  }

  private schedule() {
    if (this.timer) clearTimeout(this.timer);
    // A failed autosave has already said why through deps.error; the next edit tries again.
    this.timer = setTimeout(() => { this.timer = null; void this.autosave().catch(() => {}); }, AUTOSAVE_MS);
  }

  /** Runs a project write after the ones before it. */
  private write<T>(job: () => Promise<T>): Promise<T> {
    const p = this.writes.then(job, job);
    // The caller gets `p` and its failure; the queue only needs to know it ended.
    this.writes = p.catch(() => {});
    return p;
  }

  /** Writes the working copy as a project. Resolves false when there was nothing to write; throws on failure. */
  autosave(): Promise<boolean> {
    if (this.timer) { clearTimeout(this.timer); this.timer = null; }
    return this.write(async () => {
      const doc = this.doc;
      if (this.discarding || !doc.layers.length) return false;
      const json = JSON.stringify(doc);
      const unsaved = this.saved === null || json !== this.saved;
      // An edit undone by hand, or back past a save, may be the saved text again.
      if (doc === this.doc && unsaved !== this.unsaved) {
        this.unsaved = unsaved;
        if (!unsaved) this.savedState = doc;
        this.publish();
      }
      let thumb: string | null = null;
      try { thumb = await this.deps.thumbnail(doc); } catch { thumb = null; }
      const meme = this.meme();
      try {
        await this.deps.bridge.saveProject({ id: doc.id, name: doc.name, doc: json, thumb, memeId: meme ? meme.id : null, unsaved });
      } catch (e) {
        this.deps.error(error_text(e));
        throw e;
      }
      return true;
    });
  }

  private template_for(doc: StudioDoc, meme: Meme | null): MemeTemplate | null {
    // The document has no place for a caption bar: the meme's own one is kept.
    const caption = meme ? read_template(meme.template)?.caption ?? null : null;
    const t = template_from_doc(doc, this.deps.measure, caption);
    if (t) return t;
    return caption ? { version: 1, caption, layers: [] } : null;
  }

  private set_busy(b: Busy, progress = 0) {
    this.busy = b;
    this.progress = progress;
    this.publish();
  }

  /** Saves into the library. Resolves true when it saved. */
  async save(o: SaveOptions = {}): Promise<boolean> {
    if (this.busy) return false;
    const start = this.doc;
    if (!start.layers.some((l) => l.visible)) {
      this.deps.error('Nothing to save yet.');
      return false;
    }
    const meme = this.meme();
    let copy = !!o.copy;
    if (!copy && meme && !this.others() && this.deps.shortens?.(start) && start.layers.some((l) => l.kind === 'image' && l.visible && l.memeId === meme.id && l.mediaKind !== 'image' && l.mediaKind !== 'sticker')) {
      const answer = (await this.deps.askShorten?.(meme.title || 'Untitled')) ?? 'over';
      if (answer === 'cancel') return false;
      copy = answer === 'copy';
    }
    this.set_busy('save');
    const bridge = this.deps.bridge;
    try {
      const template = this.template_for(start, meme);
      const tplText = template ? JSON.stringify(template) : null;
      const slots = template ? template.layers.length : 0;
      const target = !copy && meme && !this.others() ? meme : null;
      const json = JSON.stringify(start);
      const progress = (f: number) => { this.progress = f; this.publish(); };
      let savedId: string;
      let shortened = false;
      if (target) {
        await this.write(() => bridge.saveProject({ id: start.id, name: start.name, doc: json, thumb: null, memeId: target.id, unsaved: true }));
        const savedDoc = this.saved ? parse_quiet(this.saved) : null;
        if (savedDoc && doc_content_key(savedDoc) === doc_content_key(start)) {
          await bridge.updateMeme(target.id, { template: tplText });
        } else {
          const out = await this.deps.exporter(start, { hideSlots: !!template, onProgress: progress });
          shortened = out.shortened;
          await bridge.replaceMedia(out.blob, target.id, tplText);
        }
        const title = start.name.trim();
        if (title && title !== target.title) await bridge.updateMeme(target.id, { title });
        savedId = target.id;
      } else {
        const out = await this.deps.exporter(start, { hideSlots: !!template, onProgress: progress });
        shortened = out.shortened;
        const shown = new Set(start.layers.flatMap((l) => (l.kind === 'image' && l.memeId ? [l.memeId] : [])));
        const tags = [...new Set(this.library.memes.filter((m) => shown.has(m.id)).flatMap((m) => m.tags))].slice(0, 8);
        const binder = o.binder ?? (meme ? this.library.binders.find((b) => !b.shared && meme.binders.includes(b.id))?.id ?? null : null);
        const made = await bridge.ingestBytes(out.blob, {
          title: start.name.trim() || 'Untitled meme', binder, tags, template: tplText, distinct: true,
        });
        savedId = made.id;
      }
      // The saved document: what was exported, under its new identity.
      const sourceId = start.id;
      const hadMeme = !target && !!start.memeId;
      const newId = hadMeme ? new_doc_id() : start.id;
      const ident = (d: StudioDoc): StudioDoc => (d.id === newId && d.memeId === savedId ? d : { ...d, id: newId, memeId: savedId });
      const savedDoc = ident(start);
      const sourceSaved = this.saved;
      this.history.replace_all(ident);
      this.saved = JSON.stringify(savedDoc);
      let thumb: string | null = null;
      try { thumb = await this.deps.thumbnail(savedDoc); } catch { thumb = null; }
      await this.write(() => bridge.saveProject({ id: newId, name: savedDoc.name, doc: this.saved!, thumb, memeId: savedId, unsaved: false }));
      if (hadMeme) {
        // The copy's project is written first; then the source meme's project is put back.
        const back = sourceSaved ? parse_quiet(sourceSaved) : null;
        await this.write(() => (back
          ? bridge.saveProject({ id: sourceId, name: back.name, doc: sourceSaved!, thumb: null, memeId: start.memeId!, unsaved: false })
          : bridge.deleteProject(sourceId)));
      }
      this.unsaved = JSON.stringify(this.doc) !== this.saved;
      this.savedState = this.unsaved ? null : this.doc;
      // The save wrote the project: a pending autosave is only needed for edits made meanwhile.
      if (this.unsaved) this.schedule();
      else if (this.timer) { clearTimeout(this.timer); this.timer = null; }
      this.deps.toast(this.save_toast(!!target, hadMeme || copy, o.binder ?? null, slots) + (shortened ? ' — only the first part of the longer media fits' : ''));
      return true;
    } catch (e) {
      this.deps.error(error_text(e));
      return false;
    } finally {
      this.set_busy(null);
    }
  }

  private save_toast(target: boolean, copy: boolean, binder: string | null, slots: number): string {
    const part = binder ? ' to ' + (this.library.binders.find((b) => b.id === binder)?.name ?? 'your binder') : '';
    const chosen = binder ? (this.library.binders.find((b) => b.id === binder) ? part : ' to your binder') : '';
    if (slots > 0) return (target ? 'Saved' : 'Saved a new template') + chosen + ' — ' + places(slots);
    if (target) return 'Saved';
    if (copy) return 'Saved a copy' + chosen;
    return 'Saved' + (binder ? chosen : ' to your binder');
  }

  private async exported(kind: Exclude<Busy, 'save' | null>): Promise<{ out: ExportResult; name: string } | null> {
    if (this.busy) return null;
    const doc = this.doc;
    if (!doc.layers.some((l) => l.visible)) {
      this.deps.error('Nothing to export yet.');
      return null;
    }
    this.set_busy(kind);
    const out = await this.deps.exporter(doc, { onProgress: (f) => { this.progress = f; this.publish(); } });
    return { out, name: doc.name || 'meme' };
  }

  private async run_export(kind: Exclude<Busy, 'save' | null>, then: (out: ExportResult, name: string) => Promise<void>): Promise<void> {
    try {
      const r = await this.exported(kind);
      if (r) await then(r.out, r.name);
    } catch (e) {
      this.deps.error(error_text(e));
    } finally {
      if (this.busy === kind) this.set_busy(null);
    }
  }

  copy(): Promise<void> {
    return this.run_export('copy', async (out, name) => {
      await this.deps.bridge.copyRender(out.blob, `${name}.${out.ext}`, null);
      this.deps.toast(out.animated ? 'Copied — paste it anywhere, it still moves' : 'Copied — paste it anywhere');
    });
  }

  drag(): Promise<void> {
    return this.run_export('drag', async (out, name) => {
      const path = await this.deps.bridge.renderPath(out.blob, `${name}.${out.ext}`);
      await this.deps.bridge.startDrag([path], path);
    });
  }

  save_file(): Promise<void> {
    return this.run_export('file', async (out, name) => {
      const dest = await this.deps.bridge.saveFileDialog(file_name(name, out.ext));
      if (!dest) return;
      await this.deps.bridge.saveBytes(out.blob, dest);
      this.deps.toast('Saved');
    });
  }

  /** Whether leaving must ask first. */
  must_ask(): boolean {
    return this.changed && this.unsaved;
  }

  /** The leave dialog's text for this document. */
  leave_text(): { title: string; body: string } {
    const title = `Save changes to “${this.doc.name || 'Untitled'}”?`;
    const m = this.meme();
    const first = m
      ? this.others() ? 'Your changes aren’t saved anywhere yet. Saving makes a copy of your own.' : 'The changes aren’t in your binder yet.'
      : 'This isn’t in your binder yet.';
    return { title, body: first + ' Kept for later, it waits on Studio’s front page.' };
  }

  /** "Discard changes": stops autosaving and puts the project back as last saved. */
  async discard(): Promise<void> {
    this.discarding = true;
    if (this.timer) { clearTimeout(this.timer); this.timer = null; }
    const doc = this.doc;
    const back = this.saved ? parse_quiet(this.saved) : null;
    try {
      await this.write(() => (back
        ? this.deps.bridge.saveProject({ id: doc.id, name: back.name, doc: this.saved!, thumb: null, memeId: this.meme()?.id ?? null, unsaved: false })
        : this.deps.bridge.deleteProject(doc.id)));
    } catch (e) {
      this.deps.error(error_text(e));
    }
  }

  /** The autosave when leaving (after any change). Resolves false when the write failed. */
  async leave_autosave(): Promise<boolean> {
    if (!this.changed) return true;
    try {
      await this.autosave();
      return true;
    } catch {
      return false;
    }
  }

}

function parse_quiet(json: string): StudioDoc | null {
  try { return JSON.parse(json) as StudioDoc; } catch { return null; }
}
