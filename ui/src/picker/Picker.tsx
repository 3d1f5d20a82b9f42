// The picker: find a meme in a few keystrokes and hand it to the program the picker was opened
// over (the core pastes it and hides the window). Its library is the one the library window's
// page lends it when that page opened it (use_shared_library.ts), else one of its own.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useBridge } from '../bridge/bridge_context';
import { error_text } from '../bridge/transport';
import type { BootstrapData, Meme, SettingsMap } from '../bridge/types';
import { ErrorBoundary } from '../components/ErrorBoundary';
import { PRIORITY, push_key_layer } from '../lib/keys/layers';
import { Kbd } from '../components/small';
import { error_toast } from '../components/toast_bus';
import { Toasts } from '../components/Toasts';
import type { CardHandlers } from '../components/Card';
import { FilterChips } from '../components/FilterChips';
import { is_partial, useLibraryData } from '../data/use_library_data';
import { modifier_label } from '../lib/text';
import { apply_theme } from '../lib/theme';
import { opener_library, type LibraryShare } from '../data/library_share';
import { trace_step } from '../bridge/startup_trace';
import { useVisualSearch } from '../search/use_visual_search';
import { ComposeDialog } from '../compose/ComposeDialog';
import { use_media_host } from '../media/media_host';
import { key_info, run_key } from '../lib/keys/actions';
import { PICKER_HINTS, PICKER_KEYS } from './picker_keys';
import { PickerGrid } from './PickerGrid';
import { PICKER_TOOLS, type PickerTools } from './picker_tools';
import type { Scope } from './scope';
import { useSharedLibrary } from './use_shared_library';

interface Composing { meme: Meme; words: string; key: number }

export function Picker() {
  const [lender, setLender] = useState<LibraryShare | null>(() => opener_library());
  const lost = useCallback(() => setLender(null), []);
  return lender ? <SharedPicker lender={lender} lost={lost} /> : <OwnPicker />;
}

function OwnPicker() {
  const bridge = useBridge();
  const { data, settings } = useLibraryData(bridge);
  return <PickerView data={data} settings={settings} tools={PICKER_TOOLS} />;
}

function SharedPicker({ lender, lost }: { lender: LibraryShare; lost: () => void }) {
  const bridge = useBridge();
  const { data, settings, tools } = useSharedLibrary(bridge, lender, lost);
  const whole = data !== null && tools !== null && !is_partial(data);
  useLayoutEffect(() => {
    if (whole) trace_step('library shared');
  }, [whole]);
  return <PickerView data={tools ? data : null} settings={settings} tools={tools ?? PICKER_TOOLS} />;
}

function PickerView({ data, settings, tools }: { data: BootstrapData | null; settings: SettingsMap; tools: PickerTools }) {
  const bridge = useBridge();
  use_media_host(bridge);
  const { scoped_memes, quick_template, rank_memes, order_memes_default } = tools;
  const [query, setQuery] = useState('');
  const [highlight, setHighlight] = useState(0);
  const [scope, setScope] = useState<Scope>({ kind: 'all' });
  const [composing, setComposing] = useState<Composing | null>(null);
  const [sending, setSending] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const sendingRef = useRef(false);
  const memes = data?.memes ?? null;
  const scoped = useMemo(() => scoped_memes(memes ?? [], scope), [scoped_memes, memes, scope]);
  const hits = useVisualSearch(bridge, query);
  const quick = useMemo(() => quick_template(query, scoped), [quick_template, query, scoped]);
  const results = useMemo(() => {
    if (quick) return [quick.meme];
    return query.trim() !== '' ? rank_memes(scoped, query, hits) : order_memes_default(scoped);
  }, [rank_memes, order_memes_default, quick, scoped, query, hits]);
  const busy = composing !== null || sending;
  const live = useRef({ busy, results, highlight, quick });
  live.current = { busy, results, highlight, quick };

  useEffect(() => apply_theme(settings.theme), [settings.theme]);

  // The highlight goes back to the first result with every change of query or scope, in the
  // same update, so that a key pressed right after typing moves from there.
  const changeQuery = useCallback((q: string) => {
    setQuery(q);
    setHighlight(0);
  }, []);
  const changeScope = useCallback((s: Scope) => {
    setScope(s);
    setHighlight(0);
  }, []);

  const compose = useCallback((m: Meme) => {
    const q = live.current.quick;
    setComposing({ meme: m, words: q && q.meme.id === m.id ? q.words : '', key: Date.now() });
  }, []);

  const drop = useCallback(async (m: Meme) => {
    if (sendingRef.current) return; // one drop at a time: no double paste
    sendingRef.current = true;
    setSending(true);
    try {
      await bridge.dropMeme(m.id);
    } catch (e) {
      error_toast(error_text(e));
    } finally {
      sendingRef.current = false;
      setSending(false);
    }
  }, [bridge]);

  // Each opening by the core starts afresh.
  useEffect(() => bridge.listen('picker-open', () => {
    setQuery('');
    setHighlight(0);
    setComposing(null);
    setSending(false);
    sendingRef.current = false;
    setTimeout(() => field.current?.focus(), 30);
  }), [bridge]);

  // Focus rules: take the focus with the window; hide when the user clicks elsewhere.
  useEffect(() => {
    const onFocus = () => field.current?.focus();
    const onBlur = () => {
      // A picker that failed to hide stays over the other program, where Escape dismisses it
      // (and says so when that fails too); no toast for a window the user just left.
      if (!live.current.busy) bridge.hideWindow().catch(() => {});
    };
    window.addEventListener('focus', onFocus);
    window.addEventListener('blur', onBlur);
    return () => {
      window.removeEventListener('focus', onFocus);
      window.removeEventListener('blur', onBlur);
    };
  }, [bridge]);

  // The compose view takes Escape before anything else.
  useEffect(() => {
    if (!composing) return;
    return push_key_layer(PRIORITY.viewer, (e) => {
      if (e.key !== 'Escape') return false;
      setComposing(null);
      setTimeout(() => field.current?.focus(), 20);
      return true;
    });
  }, [composing]);

  const onKey = (e: React.KeyboardEvent<HTMLInputElement>) => {
    const { results, highlight: at } = live.current;
    const input = e.currentTarget;
    const a = run_key(PICKER_KEYS, key_info(e, true), {
      results, highlight: at, atStart: input.selectionStart === 0 && input.selectionEnd === 0, sending: sendingRef.current,
      moveTo: setHighlight, compose, drop, dismiss: () => bridge.dismissPicker().catch((e) => error_toast(error_text(e))),
    });
    if (a && !a.keepDefault) e.preventDefault();
  };

  const handlers = useMemo<CardHandlers>(() => ({ select: (m) => compose(m) }), [compose]);
  const mod = modifier_label(data?.platform);

  if (!data || !memes) return <div className="picker loading"><Toasts /></div>;

  if (composing) {
    return (
      <div className="picker">
        <div className="picker-head" data-drag-region>
          <img src="/logo.svg" alt="" width={24} height={24} />
          <strong>{composing.meme.title || 'Add your words'}</strong>
          <span className="spacer" /><Kbd>Esc</Kbd> back
        </div>
        <ComposeDialog key={composing.key} meme={composing.meme} mode="picker" binderId={null} words={composing.words} onDone={() => setComposing(null)} />
        <Toasts />
      </div>
    );
  }

  const binders = data.binders;
  const scopeChip = (s: Scope, label: string, key: string) => {
    const on = s.kind === scope.kind && (s.kind !== 'binder' || (scope.kind === 'binder' && scope.id === s.id));
    return <button key={key} type="button" className={`chip${on ? ' on' : ''}`} aria-pressed={on} onMouseDown={(e) => e.preventDefault()} onClick={() => changeScope(s)}>{label}</button>;
  };

  return (
    <div className="picker">
      <div className="picker-head" data-drag-region>
        <img src="/logo.svg" alt="" width={24} height={24} />
        <input ref={field} autoFocus spellCheck={false} value={query} onChange={(e) => changeQuery(e.target.value)} onKeyDown={onKey}
          placeholder="Find a meme…  name, #tag, /g GIFs, /s stickers, /t templates" />
        {sending && <span className="hint">Sending…</span>}
      </div>
      <FilterChips query={query} onChange={(q) => { changeQuery(q); field.current?.focus(); }} />
      <div className="picker-filters">
        {scopeChip({ kind: 'all' }, 'Everything', 'all')}
        {scopeChip({ kind: 'favorites' }, '★ Favourites', 'fav')}
        {binders.map((b) => scopeChip({ kind: 'binder', id: b.id }, `${b.emoji || '📒'} ${b.name}`, b.id))}
      </div>
      <ErrorBoundary resetKey={memes}>
        <PickerGrid results={results} highlight={highlight} handlers={handlers} modLabel={mod} empty={(
          <div className="picker-empty">
            <p>{memes.length ? 'Nothing matches.' : 'Your binder is empty — save some memes first.'}</p>
            <button type="button" onClick={() => bridge.openMain(null).catch((e) => error_toast(error_text(e)))}>Open Quipstack</button>
          </div>
        )} />
      </ErrorBoundary>
      <div className="picker-foot">
        {PICKER_HINTS.map((a) => <span key={a.id}><Kbd>{a.keys}</Kbd> {a.label(mod)}</span>)}
        <span className="spacer" />
        <button type="button" onClick={() => bridge.openMain(null).catch((e) => error_toast(error_text(e)))}>Open binder</button>
      </div>
      <Toasts />
    </div>
  );
}
