// The one interface through which every screen reaches the core and the shell: one function per
// command (named by the command in lower camel case), the shell's operations (file dialogs,
// drag-out, opener, window focus and hide), events, and media addresses. Screens receive it
// injected (see bridge_context.tsx); tests inject one over an in-memory transport.

import { encode_headers, type HeaderValue } from './header_encoding';
import { read_bootstrap, type BootstrapAnswer, type ChangesAnswer } from './meme_columns';
import type { RawBody, Transport } from './transport';
import type { Binder, BinderUpsert, BootstrapData, LibraryChanges, Meme, MemePatch, SearchStatus, VisualHit } from './types';

export interface OpenDialogOptions {
  multiple?: boolean;
  filters?: { name: string; extensions: string[] }[];
  title?: string;
}

export interface IngestBytesHeaders {
  name?: string | null;
  title?: string | null;
  source?: string | null;
  binder?: string | null;
  template?: string | null;
  parent?: string | null;
  kind?: string | null;
  tags?: string[] | null;
  distinct?: boolean;
}

export interface RegionBox { x0: number; y0: number; x1: number; y1: number; drawn?: boolean }

function as_bytes(v: unknown): ArrayBuffer {
  if (v instanceof ArrayBuffer) return v;
  throw new Error('The core answered text where bytes were expected.');
}

export function make_command_bridge(t: Transport) {
  const call = <T = unknown>(name: string, args: Record<string, unknown> = {}) =>
    t.invoke(name, args) as Promise<T>;
  const raw = <T = unknown>(name: string, body: RawBody, headers: Record<string, HeaderValue> = {}) =>
    t.invokeRaw(name, body, encode_headers(headers)) as Promise<T>;
  const id = (name: string) => (idv: string) => call(name, { id: idv });
  const bootstrap = async (since?: string): Promise<BootstrapData | LibraryChanges> =>
    since === undefined
      ? read_bootstrap(await call<BootstrapAnswer>('bootstrap', { form: 'columns' }), 'whole library')
      : read_bootstrap(await call<BootstrapAnswer | ChangesAnswer>('bootstrap', { form: 'columns', since }));

  return {
    windowLabel: t.windowLabel,
    /** Commands that screens call directly by name (library tools, sticker service). */
    call,
    callRaw: raw,
    listen: (event: string, handler: (payload: unknown) => void) => t.listen(event, handler),

    // Commands without arguments.
    bootstrap: bootstrap as {
      (): Promise<BootstrapData>;
      /** Only what changed since the answer of that version, when the core can tell. */
      (since: string | undefined): Promise<BootstrapData | LibraryChanges>;
    },
    /** The first screen of the library: its first memes (all of a small library), with `total`. */
    bootstrapFirst: async () => read_bootstrap(await call<BootstrapAnswer>('bootstrap', { form: 'columns', part: 'first' })),
    listMemes: () => call<Meme[]>('list_memes'),
    listBinders: () => call<Binder[]>('list_binders'),
    jestfolioLibrary: () => call('jestfolio_library'),
    importJestfolio: () => call('import_jestfolio'),
    videoToolsStatus: () => call('video_tools_status'),
    videoToolsDownload: () => call('video_tools_download'),
    stealStatus: () => call('steal_status'),
    searchStatus: () => call<SearchStatus>('search_status'),
    searchDownload: () => call('search_download'),
    stealDownload: () => call('steal_download'),
    stealWarm: () => call('steal_warm'),
    dismissPicker: () => call('dismiss_picker'),
    listProjects: () => call('list_projects'),
    openPicker: () => call('open_picker_cmd'),
    syncOutbox: () => call('sync_outbox'),
    libraryState: () => call('library_state'),
    libraryRestart: () => call('library_restart'),
    deviceName: () => call<string>('device_name'),

    // Commands with JSON arguments.
    videoLinkInfo: (url: string) => call('video_link_info', { url }),
    videoLinkClip: async (url: string, start: number, end: number) =>
      new Blob([as_bytes(await call('video_link_clip', { url, start, end }))], { type: 'video/mp4' }),
    searchVisual: (query: string) => call<VisualHit[]>('search_visual', { query }),
    ingestPaths: (paths: string[], binderId: string | null) =>
      call<Meme[]>('ingest_paths', { paths, binderId: binderId ?? null }),
    ingestUrl: (url: string, binderId: string | null) =>
      call<Meme[]>('ingest_url', { url, binderId: binderId ?? null }),
    ingestClipboard: (binderId: string | null) =>
      call<Meme[]>('ingest_clipboard', { binderId: binderId ?? null }),
    updateMeme: (idv: string, patch: MemePatch) => call<Meme>('update_meme', { id: idv, patch }),
    deleteMeme: id('delete_meme'),
    setMembership: (binderId: string, memeId: string, member: boolean) =>
      call('set_membership', { binderId, memeId, member }),
    upsertBinder: (binder: BinderUpsert) =>
      call('upsert_binder', { binder: { emoji: '', shared: false, ...binder } }),
    deleteBinder: (idv: string, dropOthers = false) => call('delete_binder', { id: idv, dropOthers }),
    copyMeme: id('copy_meme'),
    dropMeme: (idv: string) => call<string>('drop_meme', { id: idv }),
    dragPath: (idv: string) => call<string>('drag_path', { id: idv }),
    revealMeme: id('reveal_meme'),
    readMedia: async (idv: string) => as_bytes(await call('read_media', { id: idv })),
    copyText: (text: string) => call('copy_text', { text }),
    triggerAccess: (ask = false) => call('trigger_access', { ask }),
    openPrivacy: (pane: string) => call('open_privacy', { pane }),
    getProject: (idv: string) => call<string | null>('get_project', { id: idv }),
    projectSavedDoc: (idv: string) => call<string | null>('project_saved_doc', { id: idv }),
    deleteProject: id('delete_project'),
    saveProject: (p: { id: string; name: string; doc: string; thumb: string | null; memeId: string | null; unsaved: boolean }) =>
      call('save_project', { ...p }),
    projectForMeme: (memeId: string) => call('project_for_meme', { memeId }),
    saveMemeAs: (idv: string, dest: string) => call('save_meme_as', { id: idv, dest }),
    setSetting: (key: string, value: unknown) => call('set_setting', { key, value }),
    openMain: (view: string | null = null) => call('open_main', { view }),
    syncMark: (binderId: string, memeId: string, op: string) => call('sync_mark', { binderId, memeId, op }),
    missingShas: (shas: [string, string][]) => call<string[]>('missing_shas', { shas }),
    syncApply: (binderId: string, me: string, memes: unknown[], cursor: number) =>
      call('sync_apply', { binderId, me, memes, cursor }),
    libraryOutbox: (limit: number) => call('library_outbox', { limit }),
    libraryMark: (sent: unknown) => call('library_mark', { sent }),
    libraryApply: (binders: unknown[], memes: unknown[], cursor: number) =>
      call('library_apply', { binders, memes, cursor }),

    // Commands with a raw body.
    ingestBytes: (body: RawBody, h: IngestBytesHeaders = {}) =>
      raw<Meme>('ingest_bytes', body, {
        'x-name': h.name, 'x-title': h.title, 'x-source': h.source, 'x-binder': h.binder,
        'x-template': h.template, 'x-parent': h.parent, 'x-kind': h.kind,
        'x-tags': h.tags && h.tags.length ? h.tags.join(',') : null,
        'x-distinct': h.distinct ? '1' : null,
      }),
    saveThumb: (body: RawBody, idv: string, width: number, height: number) =>
      raw('save_thumb', body, { 'x-id': idv, 'x-width': width, 'x-height': height }),
    copyRender: (body: RawBody, name: string | null, parent: string | null) =>
      raw('copy_render', body, { 'x-name': name, 'x-parent': parent }),
    dropRender: (body: RawBody, name: string | null, parent: string | null) =>
      raw<string>('drop_render', body, { 'x-name': name, 'x-parent': parent }),
    renderPath: (body: RawBody, name: string | null) => raw<string>('render_path', body, { 'x-name': name }),
    saveBytes: (body: RawBody, path: string) => raw('save_bytes', body, { 'x-path': path }),
    replaceMedia: (body: RawBody, idv: string, template: string | null | undefined) =>
      raw<Meme>('replace_media', body, {
        'x-id': idv,
        'x-template': typeof template === 'string' ? template : null,
        'x-no-template': template === null ? '1' : null,
      }),
    storeBlob: (body: RawBody, sha: string, ext: string) => raw('store_blob', body, { 'x-sha': sha, 'x-ext': ext }),
    describeImage: (body: RawBody, tags: string[]) =>
      raw('describe_image', body, { 'x-tags': tags.slice(0, 80).join(',') }),
    stickerCut: async (body: RawBody) =>
      new Blob([as_bytes(await raw('sticker_cut', body))], { type: 'image/png' }),
    stealDetect: (body: RawBody, width: number, height: number) =>
      raw('steal_detect', body, { 'x-width': width, 'x-height': height }),
    stealClean: async (body: RawBody, width: number, height: number, regions: RegionBox[], sequence: number | null) =>
      new Uint8ClampedArray(as_bytes(await raw('steal_clean', body, {
        'x-width': width, 'x-height': height, 'x-regions': JSON.stringify(regions), 'x-sequence': sequence,
      }))),

    // Shell operations.
    openFileDialog: async (o: OpenDialogOptions): Promise<string[]> => {
      const r = await t.shell('dialog.open', { ...o });
      if (r === null || r === undefined) return [];
      return Array.isArray(r) ? r.filter((p): p is string => typeof p === 'string') : typeof r === 'string' ? [r] : [];
    },
    saveFileDialog: async (defaultPath: string, filters?: OpenDialogOptions['filters']): Promise<string | null> => {
      const r = await t.shell('dialog.save', filters ? { defaultPath, filters } : { defaultPath });
      return typeof r === 'string' && r !== '' ? r : null;
    },
    startDrag: (paths: string[], icon: string) => t.shell('drag.start_drag', { item: paths, icon, mode: 'copy' }),
    openUrl: (url: string) => t.shell('opener.open_url', { url }),
    hideWindow: () => t.shell('window.hide', { label: t.windowLabel }),
    focusWindow: () => t.shell('window.set_focus', { label: t.windowLabel }),
    restartApp: () => t.shell('process.restart', {}),
    appVersion: async () => String((await t.shell('app.version', {})) ?? ''),
    autostartIsEnabled: async () => (await t.shell('autostart.is_enabled', {})) === true,
    autostartEnable: () => t.shell('autostart.enable', {}),
    autostartDisable: () => t.shell('autostart.disable', {}),
    /** The update on offer, or null; the shell reads the manifest itself and takes no address. */
    updaterCheck: () => t.shell('updater.check', {}),
    /** Downloads, verifies and installs the update the last check found; progress arrives as
     *  the event `updater-progress`. */
    updaterInstall: () => t.shell('updater.download_and_install', {}),
    openFolderDialog: async (title: string): Promise<string | null> => {
      const r = await t.shell('dialog.open', { directory: true, title });
      return typeof r === 'string' && r !== '' ? r : null;
    },

    // Media addresses.
    mediaUrl: (m: Pick<Meme, 'path'>) => t.assetUrl(m.path),
    thumbUrl: (m: Pick<Meme, 'path' | 'thumb'>) => t.assetUrl(m.thumb ?? m.path),
  };
}

export type CommandBridge = ReturnType<typeof make_command_bridge>;
