// The Studio's editing screen: the bar, toolbox, library panel, viewport with its tool options,
// and the properties and layers panels, around one document and its session (history, saving).
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useSyncExternalStore } from 'react';
import { useBridge } from '../../bridge/bridge_context';
import { error_text } from '../../bridge/transport';
import type { Meme } from '../../bridge/types';
import { ask } from '../../components/ask';
import { in_field, PRIORITY, push_key_layer } from '../../lib/keys/layers';
import { use_reducer_store } from '../../lib/reducer_store';
import { error_toast, toast } from '../../components/toast_bus';
import { add_meme_to_doc } from '../doc/add_meme';
import { crop_doc } from '../doc/crop';
import { doc_duration } from '../doc/timing';
import type { LayerId, PagePoint, StudioDoc } from '../doc/types';
import { delays_of, prepare_doc_media, release_processed } from '../render/draw';
import { crop_to_content, export_shortens, export_studio_doc, project_thumbnail } from '../render/export';
import { release_images } from '../render/images';
import { media_width_for, release_media } from '../render/media';
import { canvas_measure } from '../render/text_cache';
import { LayersPanel } from '../panels/LayersPanel';
import { LibraryPanel } from '../panels/LibraryPanel';
import { PropertiesPanel } from '../panels/PropertiesPanel';
import { ToolOptions } from '../panels/ToolOptions';
import type { PanelContext } from '../panels/context';
import { action, action_for_key, type Action, type ActionContext } from '../actions';
import { Bar } from './Bar';
import { CropBar } from './CropBar';
import { is_media_file, media_paths, take_handed_drops } from '../handed_drops';
import { LeaveDialog } from './LeaveDialog';
import type { StudioEditorProps } from './props';
import { EditorSession } from './session';
import { StudioCanvas, type CanvasHandle } from './StudioCanvas';
import { Toolbox } from './Toolbox';
import { crop_tool } from './tools/crop_tool';
import { move_tool } from './tools/move_tool';
import { paint_tool } from './tools/paint_tool';
import { place_tool } from './tools/place_tool';
import { shape_tool } from './tools/shape_tool';
import type { Tool, ToolContext, ToolName } from './tools/types';
import { editor_reducer, first_editor_state } from './editor_state';
import './studio_editor.css';

export type { StudioEditorProps } from './props';

const measure = canvas_measure;
const LAYER_ACTIONS = ['add-text', 'add-box', 'add-drawing', 'duplicate', 'delete'];

// What the decoded media depend on: pictures, masks, drawings, and how wide each animation is drawn.
function media_key(doc: StudioDoc): string {
  return doc.layers.map((l) => (l.kind === 'image' ? `${l.path ?? ''}|${l.mask ? l.mask.length : 0}|${media_width_for(l, doc)}`
    : l.kind === 'paint' ? String(l.data?.length ?? 0) : '')).join(',');
}

export function StudioEditor(props: StudioEditorProps) {
  const bridge = useBridge();
  const mod = props.mod ?? 'Ctrl';
  const urlOf = useCallback((path: string) => bridge.mediaUrl({ path }), [bridge]);
  const session = useMemo(() => new EditorSession(props.opened, { memes: props.memes, binders: props.binders, me: props.me }, {
    bridge, measure,
    exporter: (doc, o) => export_studio_doc(doc, urlOf, o),
    thumbnail: (doc) => project_thumbnail(doc, urlOf),
    toast: (t) => toast(t), error: (t) => error_toast(t),
    shortens: export_shortens,
    // Saving over would cut the meme's own moving picture short: only a copy is offered, so
    // nothing of the original is lost without a second thought.
    askShorten: async (title) => ((await ask(`Saving over “${title}” would keep only the first part of its moving picture. Save it as a copy instead, and keep the original as it is?`)) ? 'copy' : 'cancel'),
  // The session lives as long as the editor; the key of the mount point starts a new one.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  }), []);
  session.library = { memes: props.memes, binders: props.binders, me: props.me };
  useSyncExternalStore(session.subscribe, () => session.history.get());
  // The busy action, its progress and the saved flag live in the session, outside the history.
  useSyncExternalStore(session.subscribe, () => `${session.busy}:${session.progress}:${session.unsaved}`);
  const doc = session.doc;
  const history = session.history;

  const [s, store] = use_reducer_store(editor_reducer, () => first_editor_state(props.startTool, session.doc));
  const { send, get } = store;
  const { tool, selected, picking, brush, crop, time, playing } = s;
  const canvas = useRef<CanvasHandle>(null);
  const words = useRef<HTMLTextAreaElement>(null);
  const pageDown = useRef(false);

  // Media: decoded when the document shows a new picture, drawing or mask; drawing never waits.
  const mkey = media_key(doc);
  useEffect(() => {
    let gone = false;
    prepare_doc_media(session.doc, urlOf).catch((e) => console.warn('studio media', e)).finally(() => {
      if (gone) return;
      send({ type: 'decoded' });
      canvas.current?.redraw();
    });
    return () => { gone = true; };
  }, [mkey, urlOf, session, send]);
  useEffect(() => {
    const detach = session.attach();
    return () => { detach(); release_media(); release_images(); release_processed(); };
  }, [session]);

  // Each finished decode can bring the delays of animations the duration is made of.
  const duration = useMemo(() => doc_duration(doc, delays_of), [doc, s.decoded]);
  useEffect(() => {
    if (!playing || duration <= 0) return;
    let last = performance.now(), raf = 0;
    const step = (now: number) => {
      send({ type: 'tick', ms: now - last, duration });
      last = now;
      raf = requestAnimationFrame(step);
    };
    raf = requestAnimationFrame(step);
    return () => cancelAnimationFrame(raf);
  }, [playing, duration, send]);

  const setTool = useCallback((t: ToolName) => send({ type: 'tool', tool: t, page: session.doc }), [send, session]);

  const applyCrop = useCallback(() => {
    const c = get().crop;
    if (c) history.change((d) => crop_doc(d, c.rect));
    send({ type: 'crop-applied' });
  }, [history, get, send]);

  // The words box is focused right after the render that shows it, before the next key arrives.
  const focusWords = useCallback((selectAll: boolean) => send({ type: 'focus-words', selectAll }), [send]);
  useLayoutEffect(() => {
    const f = get().focus, w = words.current;
    if (!f || !w) return;
    send({ type: 'focus-taken' });
    const take = () => { w.focus(); if (f.selectAll) w.select(); };
    take();
    // The engine's own focus change for a press on the page can come after the tool's handler
    // ran and leave the focus on the document; take it back then, never from another field.
    setTimeout(() => {
      const a = document.activeElement;
      if (w.isConnected && (!a || a === document.body)) take();
    }, 0);
  });

  const toolCtx: ToolContext = useMemo(() => ({
    history, measure,
    zoom: () => canvas.current?.view().zoom ?? 1,
    selected: () => get().selected,
    select: (id) => send({ type: 'select', id }),
    setTool, focusWords,
    brush: () => get().brush,
    crop: () => get().crop,
    setCrop: (c) => send({ type: 'crop', crop: c }),
    applyCrop,
    redraw: () => canvas.current?.redraw(),
  }), [history, setTool, focusWords, applyCrop, get, send]);

  const toolImpl: Tool | null = useMemo(() => {
    switch (tool) {
      case 'move': return move_tool(toolCtx);
      case 'text': case 'words': return place_tool(toolCtx, tool);
      case 'brush': case 'eraser': return paint_tool(toolCtx, tool === 'eraser');
      case 'shape': return shape_tool(toolCtx);
      case 'crop': return crop_tool(toolCtx);
      case 'hand': return null;
    }
  }, [tool, toolCtx]);

  const meme = session.meme();
  const others = session.others();
  const saveLabel = others ? 'Save a copy' : meme ? 'Save' : 'Save to binder';

  const save = useCallback((o: { copy?: boolean; binder?: string | null } = {}) => session.save({ copy: o.copy || session.others(), binder: o.binder }), [session]);

  const addMeme = useCallback((m: Meme, at: PagePoint | null, target: LayerId | null) => {
    let id: LayerId | null = null;
    history.change((d) => { const r = add_meme_to_doc(d, m, at, target, get().selected); id = r.id; return r.doc; });
    if (id) toolCtx.select(id);
  }, [history, toolCtx, get]);

  const ingestFiles = useCallback(async (files: File[], at: PagePoint | null) => {
    for (const f of files) {
      try {
        const m = await bridge.ingestBytes(f, { name: f.name });
        addMeme(m, at, null);
      } catch (e) {
        error_toast(error_text(e));
      }
    }
  }, [bridge, addMeme]);

  const actx: ActionContext = {
    history, selected, tool, mod,
    select: toolCtx.select, setTool, save: (copy) => void save({ copy }), copyOut: () => void session.copy(),
    zoom: (cmd) => window.dispatchEvent(new CustomEvent('studio-zoom', { detail: cmd })), applyCrop,
    brushBy: (factor) => send({ type: 'brush-by', factor }),
    stopPicking: () => send({ type: 'stop-picking' }), focusWords,
  };
  const actxRef = useRef(actx);
  actxRef.current = actx;
  const run = useCallback((a: Action) => a.perform(actxRef.current), []);

  // Keys on the editor window.
  useEffect(() => push_key_layer(PRIORITY.window, (e) => {
    const typing = in_field(e);
    if (typing && e.key === 'Escape') { (e.target as HTMLElement).blur(); return true; }
    const k = { key: e.key, ctrl: e.ctrlKey || e.metaKey, shift: e.shiftKey, alt: e.altKey, typing };
    const a = action_for_key(k, actxRef.current);
    if (!a) return false;
    a.perform(actxRef.current, k);
    return true;
  }), []);

  // Zoom commands sent as `studio-zoom` events (detail: fit, 100, in or out).
  useEffect(() => {
    const on = (e: Event) => {
      const cmd = (e as CustomEvent).detail;
      if (cmd === 'fit' || cmd === '100' || cmd === 'in' || cmd === 'out') canvas.current?.zoom(cmd);
    };
    window.addEventListener('studio-zoom', on);
    return () => window.removeEventListener('studio-zoom', on);
  }, []);

  // A live panel edit ends with any release of a pointer or key, or when the window loses focus.
  useEffect(() => {
    const end = () => { if (!pageDown.current) history.end(); };
    const opts = { capture: true };
    window.addEventListener('pointerup', end, opts);
    window.addEventListener('pointercancel', end, opts);
    window.addEventListener('keyup', end, opts);
    window.addEventListener('blur', end);
    return () => {
      window.removeEventListener('pointerup', end, opts);
      window.removeEventListener('pointercancel', end, opts);
      window.removeEventListener('keyup', end, opts);
      window.removeEventListener('blur', end);
    };
  }, [history]);

  // Files dropped from other programs (the shell hands them over as paths): added at the point
  // they were let go on the page, else centred.
  useEffect(() => take_handed_drops((d) => {
    const at = canvas.current?.page_at(d.x, d.y) ?? null;
    const files = d.files.filter(is_media_file);
    if (files.length) { void ingestFiles(files, at); return true; }
    const paths = media_paths(d.paths ?? []);
    if (!paths.length) return false;
    bridge.ingestPaths(paths, null).then((ms) => { for (const m of ms) addMeme(m, at, null); }, (err) => error_toast(error_text(err)));
    return true;
  }), [bridge, ingestFiles, addMeme]);

  // Paste outside text fields: files, else whatever the clipboard holds through the core.
  useEffect(() => {
    const onPaste = (e: ClipboardEvent) => {
      if (in_field(e)) return;
      const files = Array.from(e.clipboardData?.files ?? []);
      e.preventDefault();
      if (files.length) { void ingestFiles(files, null); return; }
      bridge.ingestClipboard(null).then((ms) => { for (const m of ms) addMeme(m, null, null); }, (err) => error_toast(error_text(err)));
    };
    window.addEventListener('paste', onPaste);
    return () => window.removeEventListener('paste', onPaste);
  }, [bridge, ingestFiles, addMeme]);

  const exit = props.onExit;
  const leave = useCallback(async () => {
    if (session.must_ask()) { send({ type: 'ask-leave' }); return; }
    if (await session.leave_autosave()) exit();
  }, [session, exit, send]);

  const dropMeme = (id: string, at: PagePoint) => {
    const m = props.memes.find((x) => x.id === id);
    if (!m) return;
    // Into the framed picture under the point, else a new layer there.
    const framed = [...doc.layers].reverse().find((l) => l.kind === 'image' && l.visible && l.frame && at.x >= l.frame.x && at.x <= l.frame.x + l.frame.w && at.y >= l.frame.y && at.y <= l.frame.y + l.frame.h);
    addMeme(m, at, framed?.id ?? null);
  };

  const panel: PanelContext = {
    history, doc, selected, select: toolCtx.select, measure, mod, words,
    startPicking: (id) => send({ type: 'pick-into', id }), urlOf,
  };
  const slots = doc.layers.filter((l) => l.kind === 'text' && l.visible && l.slot).length;

  return (
    <div className="studio-shell" onPointerDownCapture={(e) => { pageDown.current = !!(e.target as HTMLElement).closest('.studio-viewport'); }}
      onPointerUpCapture={() => { setTimeout(() => { pageDown.current = false; }, 0); }}>
      <Bar name={doc.name} onName={(n) => history.live((d) => ({ ...d, name: n }))} onBack={() => void leave()}
        busy={session.busy} progress={session.progress} inLibrary={!!meme} unsaved={session.unsaved} memeTitle={meme?.title ?? ''}
        others={others ? meme?.ownerName ?? '' : null} slots={slots} mod={mod}
        canUndo={history.canUndo} canRedo={history.canRedo} onUndo={() => history.undo()} onRedo={() => history.redo()}
        duration={duration} time={time} playing={playing} onPlay={(p) => send({ type: 'play', playing: p })} onSeek={(t) => send({ type: 'seek', time: t })}
        onCopy={() => void session.copy()} onDrag={() => void session.drag()} saveLabel={saveLabel} binders={props.binders}
        onSave={(o) => void save(o)} onSaveFile={() => void session.save_file()} />
      <div className="studio-body">
        <Toolbox tool={tool} onTool={setTool} />
        <LibraryPanel memes={props.memes} picking={!!picking} onPick={(m) => { addMeme(m, null, picking); send({ type: 'stop-picking' }); }} />
        <div className="studio-centre">
          {tool === 'crop' && crop ? (
            <CropBar crop={crop} onCrop={(c) => send({ type: 'crop', crop: c })}
              onContent={() => {
                const r = crop_to_content(doc, time);
                if (!r) error_toast('There’s nothing on the page to crop to.');
                else send({ type: 'crop-content', rect: r });
              }}
              onReset={() => send({ type: 'crop-reset', page: doc })}
              onCancel={() => setTool('move')} onApply={applyCrop} />
          ) : (
            <ToolOptions tool={tool} brush={brush} onBrush={(b) => send({ type: 'brush', brush: b })} />
          )}
          <StudioCanvas ref={canvas} doc={doc} time={time} tool={tool} toolImpl={toolImpl} selected={selected} crop={crop}
            brushSize={brush.size} measure={measure} onViewChange={(v) => send({ type: 'zoomed', zoom: v.zoom })} onDropMeme={dropMeme} onDropFiles={(f, at) => void ingestFiles(f, at)} />
          <div className="studio-zoom">
            <button type="button" title={`Zoom out (${mod} −)`} onClick={() => actx.zoom('out')}>−</button>
            <button type="button" title={`Actual size (${mod} 1)`} onClick={() => actx.zoom('100')}>{Math.round(s.zoom * 100)}%</button>
            <button type="button" title={`Zoom in (${mod} +)`} onClick={() => actx.zoom('in')}>+</button>
            <button type="button" title={`Fit (${mod} 0)`} onClick={() => actx.zoom('fit')}>Fit</button>
          </div>
        </div>
        <div className="studio-side">
          <PropertiesPanel c={panel} />
          <LayersPanel c={panel} actions={LAYER_ACTIONS.map(action)} labelOf={(a) => a.label(actx)} enabled={(a) => !a.enabled || a.enabled(actx)} run={run} />
        </div>
      </div>
      {s.leaving && (() => {
        const t = session.leave_text();
        const answered = () => send({ type: 'leave-answered' });
        return (
          <LeaveDialog title={t.title} body={t.body} saveLabel={saveLabel} onClose={answered}
            onDiscard={async () => { answered(); await session.discard(); exit(); }}
            onKeep={async () => { answered(); if (await session.leave_autosave()) exit(); }}
            onSave={async () => { answered(); if (await save()) exit(); }} />
        );
      })()}
    </div>
  );
}
