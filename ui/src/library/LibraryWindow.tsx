// The library window: the layout of rail, toolbar, grid, the panels on the right, the viewer
// and the dialogs, and the state that ties them together. Pastes, drops, drag-out, keys,
// dialogs and background work each live in their own hook, table or component beside it.
import { useCallback, useEffect, useMemo, useReducer, useRef, useState, type MouseEvent } from 'react';
import { useBridge } from '../bridge/bridge_context';
import { error_text } from '../bridge/transport';
import type { Binder, Meme } from '../bridge/types';
import type { CardHandlers } from '../components/Card';
import { ask } from '../components/ask';
import { ErrorBoundary } from '../components/ErrorBoundary';
import { FilterChips } from '../components/FilterChips';
import { Icon } from '../components/Icon';
import { Avatar } from '../components/small';
import { error_toast, toast } from '../components/toast_bus';
import { useLibraryData } from '../data/use_library_data';
import { key_info, run_key } from '../lib/keys/actions';
import { dialog_open, in_field, PRIORITY, push_key_layer, welcome_open } from '../lib/keys/layers';
import { sublist } from '../lib/derived_lists';
import { binder_members } from '../lib/safe_remote';
import { library_ids, NO_SELECTION, selection_reducer } from '../lib/selection';
import { auto_describe_since, grid_size, read_identity, setting_text, shortcut_value } from '../lib/settings';
import { modifier_label, shortcut_label } from '../lib/text';
import { apply_theme } from '../lib/theme';
import { filter_view, VIEW_TITLES, type View } from '../lib/views';
import { use_media_host } from '../media/media_host';
import { describe as describe_meme } from '../naming/naming';
import { has_template } from '../search/meme_text';
import { rank_memes, tag_counts } from '../search/ranking';
import type { TagCount } from '../search/tag_counts';
import { useVisualSearch } from '../search/use_visual_search';
import { WelcomeDialog } from '../settings/WelcomeDialog';
import { finish_welcome } from '../settings/welcome';
import { StudioView } from '../studio/lazy';
import { studio_request, type StudioRequest, type StudioScreenRequest } from '../studio/requests';
import type { SyncClient } from '../sync/sync_client';
import { UpdateBar } from '../updater/UpdateBar';
import { useUpdater } from '../updater/use_updater';
import { useAutoNaming, usePhoneDrops, useSyncClient, useSyncTimers, useThumbnails, type Describer } from './background';
import type { DetailHandlers } from './DetailPanel';
import { EmptyState } from './EmptyState';
import { meme_ids, useArrivalFlash } from './flash';
import { Grid, type GridHandle } from './Grid';
import { copy_meme } from './meme_file';
import { Rail } from './Rail';
import { useDragOut } from './use_drag_out';
import { useDropIngest } from './use_drop_ingest';
import { usePasteIngest } from './use_paste_ingest';
import { WINDOW_KEYS } from './window_keys';
import { viewer_list } from './viewer_keys';
import { read_unavailable, search_offer_text } from '../lib/model_files';
import { BulkPanel, DetailPanel, prefetch_window_parts, Viewer, WindowDialogs } from './lazy';
import type { DialogState } from './WindowDialogs';

const NONE: Meme[] = [];
const NO_TAGS: readonly TagCount[] = [];

/** What a query says while the library is still coming in: it searched only what has come. */
function still_loading_text(have: number, total: number): string {
  return `Still loading your library — searching the ${have.toLocaleString('en-US')} of ${total.toLocaleString('en-US')} memes in so far`;
}

export function LibraryWindow({ sync, describe: describeProp }: { sync: SyncClient; describe?: Describer }) {
  const bridge = useBridge();
  use_media_host(bridge);
  const describe = useMemo<Describer>(() => describeProp ?? ((m, tags) => describe_meme(bridge, m, tags).then(() => {})), [describeProp, bridge]);
  const { data, loading, settings, setSetting, answered } = useLibraryData(bridge);
  const [view, setViewState] = useState<View>({ kind: 'all' });
  const [query, setQuery] = useState('');
  const [sel, dispatch] = useReducer(selection_reducer, NO_SELECTION);
  const [dialog, setDialog] = useState<DialogState | null>(null);
  const [viewer, setViewer] = useState<string | null>(null);
  const [searchReady, setSearchReady] = useState(true);
  // Files picture search needs that this build can't download: the offer names them instead.
  const [searchUnavailable, setSearchUnavailable] = useState<string[]>([]);
  const searchBox = useRef<HTMLInputElement>(null);
  const grid = useRef<GridHandle>(null);
  const updater = useUpdater(bridge);

  const memes = data?.memes ?? null;
  const binders = data?.binders ?? [];
  const platform = data?.platform;
  const mod = modifier_label(platform);
  const identity = read_identity(settings);
  const me = identity?.id ?? null;
  // While only the first screen is in, its tags are not the library's most used: the rail
  // shows them, and naming reads them, once the whole library is in.
  const tagCounts = useMemo(() => (loading ? NO_TAGS : tag_counts(memes ?? [])), [memes, loading]);
  const tagNames = useMemo(() => tagCounts.map(([t]) => t), [tagCounts]);
  const currentBinder = view.kind === 'binder' ? binders.find((b) => b.id === view.id) ?? null : null;
  const hits = useVisualSearch(bridge, query);
  const viewMemes = useMemo(() => filter_view(memes ?? [], view), [memes, view]);
  const visible = useMemo(() => rank_memes(viewMemes, query, hits), [viewMemes, query, hits]);
  // The selected and picked memes are kept over the library's list like a view (a change moves
  // them by what changed), and nothing is read while nothing is selected.
  // A new selection finds its memes by their ids' places, not by reading the whole library.
  const selected = useMemo(() => {
    const id = sel.selected;
    return memes && id !== null ? sublist(memes, `selected ${id}`, (m) => m.id === id, new Set([id]))[0] ?? null : null;
  }, [memes, sel.selected]);
  const picked = useMemo(() => {
    if (!memes || sel.picks.length === 0) return NONE;
    const set = new Set(sel.picks);
    return sublist(memes, sel.picks, (m) => set.has(m.id), set);
  }, [memes, sel.picks]);
  const multi = picked.length > 1;
  const viewerList = useMemo(() => (memes ? viewer_list(memes, visible, viewer) : NONE), [memes, visible, viewer]);

  useEffect(() => apply_theme(settings.theme), [settings.theme]);
  useEffect(() => {
    if (data) prefetch_window_parts();
  }, [data]);
  useEffect(() => {
    if (!memes) return;
    // The picks the library still holds are the picked memes (kept over the list like a view),
    // of this render's list and picks: a change reads no other meme for them.
    dispatch({ type: 'library', ids: library_ids(memes, sel.picks, picked) });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [memes]);

  const syncStatus = useSyncClient(sync, settings, setSetting);
  useSyncTimers(bridge, sync, !!data && !!identity, setting_text(settings, 'syncUrl'));

  useAutoNaming(describe, memes, auto_describe_since(settings), view.kind === 'studio' || loading, tagNames);
  useThumbnails(bridge, memes);

  const setView = useCallback((v: View) => {
    setViewState(v);
    setQuery('');
    dispatch({ type: 'view-changed' });
  }, []);

  const flash = useArrivalFlash(memes, (id) => grid.current?.scrollToId(id), (id) => dispatch({ type: 'select', id }));
  usePhoneDrops(sync, !!data && !!identity && !!settings.phones, (arrived) => {
    toast(arrived.length === 1 ? 'A meme arrived from your phone' : `${arrived.length} memes arrived from your phone`);
    flash(arrived.map((m) => m.id));
  }, `${identity?.id ?? ''} ${identity?.server ?? ''} ${setting_text(settings, 'syncUrl')}`);

  // Search readiness, for the offer under a query of three letters or more: asked once such a
  // query is typed, and again whenever a dialog (settings may turn the search on) closes.
  const offerMatters = query.trim().length > 2;
  useEffect(() => {
    if (dialog || !offerMatters) return;
    // Unanswered, the offer stays as it was last known; it is asked again when a dialog closes.
    bridge.searchStatus().then((s) => {
      setSearchReady(!!s?.ready);
      setSearchUnavailable(read_unavailable(s).map((f) => f.name));
    }, () => {});
  }, [bridge, dialog, offerMatters]);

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

  const { dragOut, own } = useDragOut(bridge);

  const live = useRef({ visible, copy, dragOut, picked });
  live.current = { visible, copy, dragOut, picked };
  // Only a shift-click reads the shown memes' ids (for its range): a click in a large library
  // does not read every card's id.
  const cardHandlers = useMemo<CardHandlers>(() => ({
    select: (m: Meme, e: MouseEvent) => dispatch({ type: 'click', id: m.id, shift: e.shiftKey, toggle: e.ctrlKey || e.metaKey, visible: e.shiftKey ? live.current.visible.map((x) => x.id) : [] }),
    pick: (m: Meme) => dispatch({ type: 'click', id: m.id, shift: false, toggle: true, visible: [] }),
    open: (m: Meme) => (has_template(m) ? setDialog({ kind: 'compose', meme: m }) : live.current.copy(m)),
    copy: (m: Meme) => live.current.copy(m),
    view: (m: Meme) => setViewer(m.id),
    favorite: (m: Meme) => answered(bridge.updateMeme(m.id, { favorite: !m.favorite })).catch((e) => error_toast(error_text(e))),
    drag: (m: Meme) => {
      // A card of several selected ones drags them all.
      const group = live.current.picked;
      live.current.dragOut(m, group.length > 1 && group.some((x) => x.id === m.id) ? group : [m]);
    },
  }), [bridge, answered]);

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
    answered,
  };

  // Keys of the window (dialogs and the viewer take theirs first).
  const keyState = useRef({ selected, picked, visible, query });
  keyState.current = { selected, picked, visible, query };
  useEffect(() => push_key_layer(PRIORITY.window, (e) => !welcome_open() && run_key(WINDOW_KEYS, key_info(e, in_field(e)), {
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

  usePasteIngest(bridge, { view, currentBinder, dialogOpen: !!dialog }, flash, answered);
  const drops = useDropIngest(bridge, { view, currentBinder, binders, memes }, own, flash, answered);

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
  const isSelected = (m: Meme) => (multi ? sel.picks.includes(m.id) : m.id === sel.selected);
  const isPicked = (m: Meme) => sel.picks.includes(m.id) || (!multi && m.id === sel.selected && sel.picks.length === 1);

  return (
    <div className="app" onDragOver={drops.onDragOver} onDragLeave={drops.onDragLeave} onDrop={drops.onDrop}>
      <ErrorBoundary>
        <Rail memes={memes} loadingTotal={loading ? data.total ?? null : null} binders={binders} tags={tagCounts} view={view} dropTarget={drops.target} sync={syncStatus} librarySync={settings.librarySync === true}
          onView={(v) => { setView(v); if (v.kind === 'studio') dispatch({ type: 'select', id: null }); }}
          onNewBinder={(shared) => setDialog({ kind: 'binder', shared })}
          onJoin={() => setDialog({ kind: 'join' })}
          onSettings={() => setDialog({ kind: 'settings' })}
          onBinderDrag={drops.setTarget} onBinderDrop={drops.onBinderDrop} />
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
              {/* A refused size is told by setSetting's own toast, and the cards go back to the stored size. */}
              <input type="range" min={120} max={280} value={cardWidth} title="Card size" onChange={(e) => setSetting('gridSize', Number(e.target.value)).catch(() => {})} />
            </div>
            <FilterChips query={query} onChange={(q) => { setQuery(q); searchBox.current?.focus(); }} />
            {loading && query.trim() !== '' && (
              <div className="search-loading" role="status">{still_loading_text(memes.length, data.total ?? memes.length)}</div>
            )}
            {offerMatters && !searchReady && (
              <button type="button" className="search-offer" onClick={() => setDialog({ kind: 'settings' })}>{search_offer_text(searchUnavailable)}</button>
            )}
            <ErrorBoundary resetKey={memes}>
              <Grid ref={grid} memes={visible} cardWidth={cardWidth} isSelected={isSelected} isPicked={isPicked} handlers={cardHandlers}
                picking={sel.picks.length > 0} modLabel={mod} onBackground={() => dispatch({ type: 'clear' })}
                header={
                  // data-results-for: the query the results drawn are for (what a benchmark waits for).
                  <div className="view-head" data-results-for={query}>
                    <h1>{title}</h1><span className="count">{loading && view.kind === 'all' && query.trim() === '' ? data.total : visible.length}</span>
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
                  triggerPrefix={settings.triggerEnabled === false ? '' : setting_text(settings, 'triggerPrefix')}
                  pickerShortcut={shortcut_value(settings, 'shortcutPicker') === '' ? '' : shortcut_label(shortcut_value(settings, 'shortcutPicker'), platform)}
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
      {drops.hover && (
        <div className="drop-overlay"><div>Drop to save{currentBinder ? ` into ${currentBinder.name}` : ''}</div></div>
      )}
      {viewer && viewerList.length > 0 && (
        <ErrorBoundary resetKey={viewer}>
          <Viewer list={viewerList} currentId={viewer} onClose={() => setViewer(null)} onCopy={copy}
            onChange={(id) => { setViewer(id); if (sel.picks.length <= 1) dispatch({ type: 'select', id }); }} />
        </ErrorBoundary>
      )}
      {dialog && <WindowDialogs dialog={dialog} setDialog={setDialog} sync={sync} memes={memes} binders={binders} currentBinder={currentBinder} me={me} mod={mod}
        settings={settings} setSetting={setSetting} updater={updater} platform={platform} onArrived={flash} onView={setView} />}
      <UpdateBar view={updater} />
      {settings.onboarded !== true && <WelcomeDialog settings={settings} platform={platform} onDone={(name) => finish_welcome(name, setSetting)} />}
    </div>
  );
}
