// The library window: rail, toolbar, grid, the panels on the right, the viewer and dialogs,
// and the paste, drop, key and background handling that ties them together.
import { useCallback, useEffect, useMemo, useReducer, useRef, useState, type DragEvent, type MouseEvent } from 'react';
import { useBridge } from '../bridge/bridge_context';
import { error_text } from '../bridge/transport';
import type { Binder, Meme } from '../bridge/types';
import { ask } from '../components/confirm';
import { ErrorBoundary } from '../components/ErrorBoundary';
import { Icon } from '../components/Icon';
import { key_info, run_key } from '../lib/keys/actions';
import { dialog_open, in_field, PRIORITY, push_key_layer } from '../lib/keys/layers';
import { Avatar } from '../components/small';
import { error_toast, toast } from '../components/toast_bus';
import { BinderDialog } from '../dialogs/BinderDialog';
import { AddDialog } from '../dialogs/AddDialog';
import { saved_text } from '../dialogs/saved_text';
import { JoinDialog } from '../dialogs/JoinDialog';
import { ShareDialog } from '../dialogs/ShareDialog';
import { binder_members } from '../lib/safe_remote';
import { NO_SELECTION, selection_reducer } from '../lib/selection';
import { auto_describe_since, grid_size, read_identity, setting_text } from '../lib/settings';
import { modifier_label, shortcut_label } from '../lib/text';
import { apply_theme } from '../lib/theme';
import { filter_view, VIEW_TITLES, type View } from '../lib/views';
import { count_tags, rank_memes } from '../search/ranking';
import { has_template } from '../search/meme_text';
import { useVisualSearch } from '../search/use_visual_search';
import type { SyncClient, SyncStatus } from '../sync/sync_client';
import { next_to_describe, usePhoneDrops, useSyncTimers, useThumbnails } from './background';
import { BulkPanel } from './BulkPanel';
import type { CardHandlers } from '../components/Card';
import { DetailPanel, type DetailHandlers } from './DetailPanel';
import { added_text, binder_at, read_desktop_drop } from './desktop_drop';
import { drop_ingest, read_data_transfer, type DropData } from './drop_ingest';
import { EmptyState } from './EmptyState';
import { FilterChips } from '../components/FilterChips';
import { copy_meme } from './meme_file';
import { flash_cards, meme_ids } from './flash';
import { Grid, type GridHandle } from './Grid';
import { ComposeDialog } from '../compose/ComposeDialog';
import { use_media_host } from '../media/media_host';
import { describe as describe_meme } from '../naming/naming';
import { SettingsDialog } from '../settings/SettingsDialog';
import { ZephoraImportDialog } from '../imports/ZephoraImportDialog';
import { PhoneDialog } from '../sync/PhoneDialog';
import { finish_welcome, WelcomeDialog } from '../settings/WelcomeDialog';
import { UpdateBar } from '../updater/UpdateBar';
import { useUpdater } from '../updater/use_updater';
import { Rail } from './Rail';
import { useLibraryData } from '../data/use_library_data';
import { Viewer } from './Viewer';
import { WINDOW_KEYS } from './window_keys';
import { StudioView } from '../studio/StudioView';
import { studio_request, type StudioRequest, type StudioScreenRequest } from '../studio/requests';
import { MakeTemplates } from '../studio/tools/make_templates/MakeTemplates';

type DialogState =
  | { kind: 'add' }
  | { kind: 'binder'; binder?: Binder; shared?: boolean }
  | { kind: 'share'; binder: Binder }
  | { kind: 'join'; code?: string }
  | { kind: 'settings' }
  | { kind: 'import' }
  | { kind: 'compose'; meme: Meme }
  | { kind: 'phone' }
  | { kind: 'later'; title: string }
  | { kind: 'make-templates'; memes: Meme[] };

function editable_target(t: EventTarget | null): boolean {
  const el = t as HTMLElement | null;
  if (!el || !el.tagName) return false;
  return el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.isContentEditable || !!el.closest('[contenteditable="true"]');
}

/** Names a meme automatically (by default through the naming unit; tests may pass their own). */
export type Describer = (m: Meme, tags: string[]) => Promise<void>;

export function LibraryWindow({ sync, describe: describeProp }: { sync: SyncClient; describe?: Describer }) {
  const bridge = useBridge();
  use_media_host(bridge);
  const describe = useMemo<Describer>(() => describeProp ?? ((m, tags) => describe_meme(bridge, m, tags).then(() => {})), [describeProp, bridge]);
  const { data, settings, setSetting } = useLibraryData(bridge);
  const [view, setViewState] = useState<View>({ kind: 'all' });
  const [query, setQuery] = useState('');
  const [sel, dispatch] = useReducer(selection_reducer, NO_SELECTION);
  const [dialog, setDialog] = useState<DialogState | null>(null);
  const [dropHover, setDropHover] = useState(false);
  const [dropTarget, setDropTarget] = useState<string | null>(null);
  const [syncStatus, setSyncStatus] = useState<SyncStatus>({ state: 'off' });
  const [viewer, setViewer] = useState<string | null>(null);
  const [searchReady, setSearchReady] = useState(true);
  const [pendingFlash, setPendingFlash] = useState<string[] | null>(null);
  const searchBox = useRef<HTMLInputElement>(null);
  const grid = useRef<GridHandle>(null);
  const updater = useUpdater(bridge);

  const memes = data?.memes ?? null;
  const binders = data?.binders ?? [];
  const platform = data?.platform;
  const mod = modifier_label(platform);
  const identity = read_identity(settings);
  const me = identity?.id ?? null;
  const tagCounts = useMemo(() => count_tags(memes ?? []), [memes]);
  const tagNames = useMemo(() => tagCounts.map(([t]) => t), [tagCounts]);
  const currentBinder = view.kind === 'binder' ? binders.find((b) => b.id === view.id) ?? null : null;
  const hits = useVisualSearch(bridge, query);
  const viewMemes = useMemo(() => filter_view(memes ?? [], view), [memes, view]);
  const visible = useMemo(() => rank_memes(viewMemes, query, hits), [viewMemes, query, hits]);
  const selected = memes?.find((m) => m.id === sel.selected) ?? null;
  const picked = useMemo(() => {
    const set = new Set(sel.picks);
    return (memes ?? []).filter((m) => set.has(m.id));
  }, [memes, sel.picks]);
  const multi = picked.length > 1;

  useEffect(() => apply_theme(settings.theme), [settings.theme]);
  useEffect(() => {
    if (memes) dispatch({ type: 'library', ids: new Set(memes.map((m) => m.id)) });
  }, [memes]);

  // Sync client callbacks.
  useEffect(() => {
    sync.onStatus = setSyncStatus;
    sync.onNotice = (text) => toast({ text, ms: 12000 });
    return () => {
      sync.onStatus = null;
      sync.onNotice = null;
    };
  }, [sync]);
  // The client reads and writes settings through the window's data, so its writes show at once.
  const settingsNow = useRef(settings);
  settingsNow.current = settings;
  useEffect(() => sync.attachSettings?.({ read: () => settingsNow.current, write: setSetting }), [sync, setSetting]);
  useSyncTimers(bridge, sync, !!data && !!identity, setting_text(settings, 'syncUrl'));

  // Automatic naming: one untried meme per change of the memes, failures ignored.
  const tried = useRef(new Set<string>());
  const describeSince = auto_describe_since(settings);
  useEffect(() => {
    if (!describe || !memes || describeSince === null || view.kind === 'studio') return;
    const next = next_to_describe(memes, describeSince, tried.current);
    if (!next) return;
    tried.current.add(next.id);
    describe(next, tagNames).catch(() => {});
  }, [describe, memes, describeSince, view.kind, tagNames]);
  useThumbnails(bridge, memes);

  const setView = useCallback((v: View) => {
    setViewState(v);
    setQuery('');
    dispatch({ type: 'view-changed' });
  }, []);

  const flash = useCallback((ids: string[]) => {
    if (ids.length === 1) dispatch({ type: 'select', id: ids[0] });
    setPendingFlash(ids);
  }, []);
  usePhoneDrops(sync, !!data && !!identity && !!settings.phones, (arrived) => {
    toast(arrived.length === 1 ? 'A meme arrived from your phone' : `${arrived.length} memes arrived from your phone`);
    flash(arrived.map((m) => m.id));
  }, `${identity?.id ?? ''} ${identity?.server ?? ''} ${setting_text(settings, 'syncUrl')}`);
  useEffect(() => {
    if (!pendingFlash || !memes) return;
    const have = new Set(memes.map((m) => m.id));
    if (!pendingFlash.some((id) => have.has(id))) return; // wait for the reload that brings them
    setPendingFlash(null);
    flash_cards(pendingFlash, (id) => grid.current?.scrollToId(id));
  }, [pendingFlash, memes]);

  // Search readiness whenever no dialog is open.
  useEffect(() => {
    if (dialog) return;
    bridge.searchStatus().then((s) => setSearchReady(!!s?.ready), () => {});
  }, [bridge, dialog]);

  // Events.
  useEffect(() => {
    const offs = [
      bridge.listen('navigate', (p) => {
        if (p === 'settings') setDialog({ kind: 'settings' });
        else if (p === 'import') setDialog({ kind: 'import' });
      }),
      bridge.listen('join-binder', (p) => setDialog({ kind: 'join', code: typeof p === 'string' ? p : undefined })),
      bridge.listen('collected', (p) => flash(meme_ids(p))),
    ];
    return () => offs.forEach((o) => o());
  }, [bridge, flash]);

  const copy = useCallback((m: Meme) => copy_meme(bridge, m), [bridge]);

  // The memes of the window's own drag-out (kept until the next one: the shell reports where it
  // ended when it comes back onto the window), and whether it is still going on.
  const ownDrag = useRef<{ ids: string[]; active: boolean }>({ ids: [], active: false });
  const dragOut = useCallback(async (m: Meme, all: Meme[] = [m]) => {
    try {
      const paths: string[] = [];
      for (const x of all) paths.push(await bridge.dragPath(x.id));
      const path = paths[all.indexOf(m)] ?? paths[0];
      const icon = m.thumb ?? (m.kind === 'image' || m.kind === 'sticker' || m.kind === 'gif' ? m.path : path);
      ownDrag.current = { ids: all.map((x) => x.id), active: true };
      await bridge.startDrag(paths, icon);
    } catch (e) {
      error_toast(error_text(e));
    }
  }, [bridge]);
  useEffect(() => {
    const over = (e: { buttons: number }) => { if (e.buttons === 0) ownDrag.current.active = false; };
    window.addEventListener('mousemove', over);
    return () => window.removeEventListener('mousemove', over);
  }, []);

  const live = useRef({ visible, copy, dragOut, picked });
  live.current = { visible, copy, dragOut, picked };
  const cardHandlers = useMemo<CardHandlers>(() => ({
    select: (m: Meme, e: MouseEvent) => dispatch({ type: 'click', id: m.id, shift: e.shiftKey, toggle: e.ctrlKey || e.metaKey, visible: live.current.visible.map((x) => x.id) }),
    pick: (m: Meme) => dispatch({ type: 'click', id: m.id, shift: false, toggle: true, visible: live.current.visible.map((x) => x.id) }),
    open: (m: Meme) => (has_template(m) ? setDialog({ kind: 'compose', meme: m }) : live.current.copy(m)),
    copy: (m: Meme) => live.current.copy(m),
    view: (m: Meme) => setViewer(m.id),
    favorite: (m: Meme) => bridge.updateMeme(m.id, { favorite: !m.favorite }).catch((e) => error_toast(error_text(e))),
    drag: (m: Meme) => {
      // A card of several selected ones drags them all.
      const group = live.current.picked;
      live.current.dragOut(m, group.length > 1 && group.some((x) => x.id === m.id) ? group : [m]);
    },
  }), [bridge]);

  // Hand-offs to the Studio: each request is taken once by the Studio view, then cleared.
  const [studioRequest, setStudioRequest] = useState<StudioRequest | null>(null);
  const studioTaken = useCallback((seq: number) => setStudioRequest((r) => (r && r.seq === seq ? null : r)), []);
  const toStudio = (r: StudioScreenRequest) => {
    setStudioRequest(studio_request(r));
    setView({ kind: 'studio' });
    dispatch({ type: 'select', id: null });
  };

  const detailHandlers: DetailHandlers = {
    close: () => dispatch({ type: 'select', id: null }),
    copy,
    compose: (m) => setDialog({ kind: 'compose', meme: m }),
    sticker: (m) => toStudio({ screen: 'sticker', start: { kind: 'meme', meme: m } }),
    edit: (m) => toStudio({ screen: 'edit-meme', meme: m }),
    steal: (m) => toStudio({ screen: 'steal', start: { kind: 'meme', meme: m } }),
    gif: (m) => toStudio({ screen: 'gif', start: { kind: 'meme', meme: m } }),
    crop: (m) => toStudio({ screen: 'edit-meme', meme: m, startTool: 'crop' }),
    view: (m) => setViewer(m.id),
    drag: dragOut,
  };

  // Keys of the window (dialogs and the viewer take theirs first).
  const keyState = useRef({ selected, picked, visible, query });
  keyState.current = { selected, picked, visible, query };
  useEffect(() => push_key_layer(PRIORITY.window, (e) => run_key(WINDOW_KEYS, key_info(e, in_field(e)), {
    ...keyState.current,
    dialog: dialog_open(),
    focusSearch: (selectAll) => { searchBox.current?.focus(); if (selectAll) searchBox.current?.select(); },
    clearPicks: () => dispatch({ type: 'clear-picks' }),
    clearQuery: () => setQuery(''),
    deselect: () => dispatch({ type: 'select', id: null }),
    copy: (m) => live.current.copy(m),
    pickAll: (ids) => dispatch({ type: 'pick-all', visible: ids }),
    view: setViewer,
  }) !== null), []);

  // Paste.
  const pasteState = useRef({ view, currentBinder, dialog });
  pasteState.current = { view, currentBinder, dialog };
  useEffect(() => {
    const onPaste = async (e: ClipboardEvent) => {
      const s = pasteState.current;
      if (editable_target(e.target) || s.dialog || dialog_open() || s.view.kind === 'studio') return;
      e.preventDefault();
      const binderId = s.currentBinder?.id ?? null;
      const data = read_data_transfer(e.clipboardData);
      let first: unknown;
      let arrived: Meme[] | null = null;
      try {
        arrived = await drop_ingest(bridge, data, binderId);
      } catch (err) {
        first = err;
        try {
          arrived = await bridge.ingestClipboard(binderId);
        } catch {
          arrived = null;
        }
      }
      if (!arrived) {
        error_toast(error_text(first));
        return;
      }
      toast(saved_text(arrived.length));
      flash(arrived.map((m) => m.id));
    };
    document.addEventListener('paste', onPaste);
    return () => document.removeEventListener('paste', onPaste);
  }, [bridge, flash]);

  // Drops.
  const ingestDrop = async (data: DropData, b: Binder | null, onRail: boolean) => {
    try {
      const arrived = await drop_ingest(bridge, data, b?.id ?? null);
      toast((arrived.length === 1 ? 'Saved' : `Saved ${arrived.length} memes`) + (onRail && b ? ` to ${b.name}` : ''));
      flash(arrived.map((m) => m.id));
    } catch (e) {
      error_toast(error_text(e));
    }
  };
  const external = (e: DragEvent) => view.kind !== 'studio' && !ownDrag.current.active && Array.from(e.dataTransfer?.types ?? []).some((t) => t === 'Files' || t.startsWith('text/'));
  const onDragOver = (e: DragEvent) => {
    if (!external(e)) return;
    e.preventDefault();
    if (!dropHover) setDropHover(true);
  };
  const onDragLeave = (e: DragEvent) => {
    if (!e.relatedTarget || !(e.currentTarget as Node).contains(e.relatedTarget as Node)) {
      setDropHover(false);
      setDropTarget(null);
    }
  };
  const onDrop = (e: DragEvent) => {
    if (view.kind === 'studio') return;
    e.preventDefault();
    setDropHover(false);
    setDropTarget(null);
    ingestDrop(read_data_transfer(e.dataTransfer), currentBinder, false);
  };
  const onBinderDrop = (b: Binder, e: DragEvent) => {
    setDropHover(false);
    setDropTarget(null);
    ingestDrop(read_data_transfer(e.dataTransfer), b, true);
  };
  // Drops the desktop shell took: from other programs (saved like a page drop, into the rail
  // binder at the drop point or else the view's binder), or the window's own cards coming back
  // (added to the rail binder they were dropped on; anywhere else they stay as they are).
  const dropState = useRef({ view, currentBinder, binders, memes, ingestDrop });
  dropState.current = { view, currentBinder, binders, memes, ingestDrop };
  useEffect(() => bridge.listen('desktop-drop', (p) => {
    const d = read_desktop_drop(p);
    const s = dropState.current;
    if (!d || s.view.kind === 'studio') return;
    setDropHover(false);
    setDropTarget(null);
    const railId = binder_at(d.x, d.y);
    const rail = s.binders.find((b) => b.id === railId) ?? null;
    if (!d.own) {
      s.ingestDrop(d.data, rail ?? s.currentBinder, !!rail);
      return;
    }
    const ids = ownDrag.current.ids;
    ownDrag.current = { ids: [], active: false };
    if (!rail || ids.length === 0) return;
    const members = new Set((s.memes ?? []).filter((m) => m.binders.includes(rail.id)).map((m) => m.id));
    (async () => {
      for (const id of ids) if (!members.has(id)) await bridge.setMembership(rail.id, id, true);
      toast(added_text(ids.length, rail.name));
    })().catch((e) => error_toast(error_text(e)));
  }), [bridge]);

  const binderCreated = (id: string, openedToShare: boolean, wasShared: boolean) => {
    setView({ kind: 'binder', id });
    if (openedToShare && !wasShared) {
      setTimeout(() => {
        bridge.listBinders().then((list) => {
          const b = list.find((x) => x.id === id);
          if (b?.shared) setDialog({ kind: 'share', binder: b });
        }, () => {});
      }, 200);
    }
  };

  const deleteBinder = async (b: Binder) => {
    if (!(await ask(`Delete the binder “${b.name}”? The memes stay in your library.`))) return;
    try {
      await bridge.deleteBinder(b.id, false);
      setView({ kind: 'all' });
    } catch (e) {
      error_toast(error_text(e));
    }
  };

  if (!data || !memes) return <div className="app loading" />;

  const cardWidth = grid_size(settings);
  const title = view.kind === 'binder'
    ? currentBinder ? `${currentBinder.emoji || (currentBinder.shared ? '👥' : '📒')} ${currentBinder.name}` : 'Binder'
    : view.kind === 'tag' ? `#${view.tag}` : view.kind === 'type' ? VIEW_TITLES[view.type] : VIEW_TITLES[view.kind];
  const viewerList = viewer && visible.some((m) => m.id === viewer) ? visible : memes.filter((m) => m.id === viewer);
  const isSelected = (m: Meme) => (multi ? sel.picks.includes(m.id) : m.id === sel.selected);
  const isPicked = (m: Meme) => sel.picks.includes(m.id) || (!multi && m.id === sel.selected && sel.picks.length === 1);

  return (
    <div className="app" onDragOver={onDragOver} onDragLeave={onDragLeave} onDrop={onDrop}>
      <ErrorBoundary>
        <Rail memes={memes} binders={binders} tags={tagCounts} view={view} dropTarget={dropTarget} sync={syncStatus} librarySync={settings.librarySync === true}
          onView={(v) => { setView(v); if (v.kind === 'studio') dispatch({ type: 'select', id: null }); }}
          onNewBinder={(shared) => setDialog({ kind: 'binder', shared })}
          onJoin={() => setDialog({ kind: 'join' })}
          onSettings={() => setDialog({ kind: 'settings' })}
          onBinderDrag={setDropTarget} onBinderDrop={onBinderDrop} />
      </ErrorBoundary>
      <main className="main">
        {view.kind === 'studio' ? (
          <ErrorBoundary>
            <StudioView memes={memes} binders={binders} me={me} mod={mod}
              projectsMigratedAt={typeof settings.projectsMigratedAt === 'number' ? settings.projectsMigratedAt : 0}
              request={studioRequest} onRequestTaken={studioTaken} onCompose={(m) => setDialog({ kind: 'compose', meme: m })} />
          </ErrorBoundary>
        ) : (
          <>
            <div className="toolbar">
              <label className="search">
                <Icon name="search" />
                <input ref={searchBox} type="search" value={query} spellCheck={false} placeholder="Search names, tags, people…  try /g monday or /t" onChange={(e) => setQuery(e.target.value)} />
              </label>
              <button type="button" onClick={() => setDialog({ kind: 'add' })}><Icon name="plus" /> Add</button>
              <button type="button" title="Open the picker — what the trigger opens in other apps" onClick={() => bridge.openPicker().catch((e) => error_toast(error_text(e)))}><Icon name="picker" /> Picker</button>
              <input type="range" min={120} max={280} value={cardWidth} title="Card size" onChange={(e) => setSetting('gridSize', Number(e.target.value)).catch(() => {})} />
            </div>
            <FilterChips query={query} onChange={(q) => { setQuery(q); searchBox.current?.focus(); }} />
            {query.trim().length > 2 && !searchReady && (
              <button type="button" className="search-offer" onClick={() => setDialog({ kind: 'settings' })}>Find memes by what’s in them, even untagged — turn on picture search</button>
            )}
            <ErrorBoundary resetKey={memes}>
              <Grid ref={grid} memes={visible} cardWidth={cardWidth} isSelected={isSelected} isPicked={isPicked} handlers={cardHandlers}
                picking={sel.picks.length > 0} modLabel={mod} onBackground={() => dispatch({ type: 'clear' })}
                header={
                  <div className="view-head">
                    <h1>{title}</h1><span className="count">{visible.length}</span>
                    {currentBinder && (
                      <div className="binder-actions">
                        {currentBinder.shared ? (
                          <>
                            {binder_members(currentBinder).slice(0, 5).map((p) => <Avatar key={p.id} id={p.id} name={p.name} />)}
                            <button type="button" onClick={() => setDialog({ kind: 'share', binder: currentBinder })}>Members &amp; invite</button>
                          </>
                        ) : <button type="button" onClick={() => setDialog({ kind: 'binder', binder: currentBinder, shared: true })}>Share</button>}
                        {(!currentBinder.shared || currentBinder.ownerId === me) && <button type="button" onClick={() => setDialog({ kind: 'binder', binder: currentBinder })}>Edit</button>}
                        {!currentBinder.shared && <button type="button" onClick={() => deleteBinder(currentBinder)}>Delete</button>}
                      </div>
                    )}
                  </div>
                }
                empty={<EmptyState query={query} libraryEmpty={memes.length === 0} view={view} modLabel={mod}
                  triggerPrefix={setting_text(settings, 'triggerPrefix')} pickerShortcut={shortcut_label(setting_text(settings, 'shortcutPicker'), platform)}
                  onAdd={() => setDialog({ kind: 'add' })} />} />
            </ErrorBoundary>
          </>
        )}
      </main>
      {view.kind !== 'studio' && (
        <ErrorBoundary resetKey={sel.selected}>
          {multi
            ? <BulkPanel memes={picked} binders={binders} me={me} tags={tagNames} modLabel={mod} onClear={() => dispatch({ type: 'clear-picks' })} onDeleted={() => dispatch({ type: 'clear' })} onMakeTemplates={() => setDialog({ kind: 'make-templates', memes: picked })} />
            : selected && <DetailPanel key={selected.id} meme={selected} binders={binders} me={me} tags={tagNames} h={detailHandlers} />}
        </ErrorBoundary>
      )}
      {dropHover && (
        <div className="drop-overlay"><div>Drop to save{currentBinder ? ` into ${currentBinder.name}` : ''}</div></div>
      )}
      {viewer && viewerList.length > 0 && (
        <ErrorBoundary resetKey={viewer}>
          <Viewer list={viewerList} currentId={viewer} onClose={() => setViewer(null)} onCopy={copy}
            onChange={(id) => { setViewer(id); if (sel.picks.length <= 1) dispatch({ type: 'select', id }); }} />
        </ErrorBoundary>
      )}
      <ErrorBoundary resetKey={dialog}>
        {dialog?.kind === 'add' && <AddDialog binderId={currentBinder?.id ?? null} modLabel={mod} onClose={() => setDialog(null)} onArrived={flash} onPhone={() => setDialog({ kind: 'phone' })} />}
        {dialog?.kind === 'binder' && (
          <BinderDialog binder={dialog.binder} sync={sync} startShared={dialog.shared} onClose={() => setDialog((d) => (d === dialog ? null : d))}
            onCreated={(id) => binderCreated(id, !!dialog.shared, !!dialog.binder?.shared)} />
        )}
        {dialog?.kind === 'share' && <ShareDialog binder={binders.find((b) => b.id === dialog.binder.id) ?? dialog.binder} sync={sync} me={me} onClose={() => setDialog(null)} />}
        {dialog?.kind === 'join' && <JoinDialog sync={sync} code={dialog.code} onClose={() => setDialog(null)} onJoined={(id) => setView({ kind: 'binder', id })} />}
        {dialog?.kind === 'settings' && (
          <SettingsDialog settings={settings} setSetting={setSetting} sync={sync} updater={updater} platform={platform}
            onClose={() => setDialog(null)} onImport={() => setDialog({ kind: 'import' })} onPhone={() => setDialog({ kind: 'phone' })} />
        )}
        {dialog?.kind === 'import' && <ZephoraImportDialog sync={sync} onClose={() => setDialog(null)} onBinder={(id) => setView({ kind: 'binder', id })} />}
        {dialog?.kind === 'phone' && <PhoneDialog sync={sync} onClose={() => setDialog(null)} />}
        {dialog?.kind === 'make-templates' && <MakeTemplates memes={dialog.memes} binders={binders} me={me} onClose={() => setDialog(null)} />}
        {dialog?.kind === 'compose' && <ComposeDialog meme={memes?.find((m) => m.id === dialog.meme.id) ?? dialog.meme} mode="main" binderId={currentBinder?.id ?? null} onDone={() => setDialog(null)} />}
      </ErrorBoundary>
      <UpdateBar view={updater} />
      {settings.onboarded !== true && <WelcomeDialog settings={settings} platform={platform} onDone={(name) => finish_welcome(name, setSetting)} />}
    </div>
  );
}
