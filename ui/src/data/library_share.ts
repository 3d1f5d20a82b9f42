// The library window's page lends the library it holds to the picker's page. Both pages run in
// one web process, and the library window's page opens the picker's (window.open): a page
// opened so reaches its opener's objects through window.opener, so the picker reads this page's
// records, search index and patches instead of asking for and holding a whole copy of its own.
//
// Everything handed across belongs to the lending page's realm: its arrays, records and maps
// fail `instanceof` against the reader's own constructors, so neither side tests them that way
// (Array.isArray and plain property reads work across realms). A reader calls the lender's own
// functions (`tools`) over the lent lists, so that the caches keyed by those lists, and the notes
// the lender's patches leave beside them, are the lender's.
//
// Readers are told of a change once the library window has drawn it: the picker's page shares
// this page's thread, and its work over a change (its scope, its order, its render) done in the
// same task would hold back the window's frame that shows the change, and done between that
// frame and the next, the next (which draws what follows an arrival: its toast, its selection's
// details, its flash). Changes published before the readers are told are told once, with the
// last.

import type { BootstrapData, SettingsMap } from '../bridge/types';
import { yield_to_page } from '../bridge/page_turn';

/** What the library window holds, as its screens see it. */
export interface SharedLibrary {
  data: BootstrapData | null;
  /** True while `data` is a first screen only. */
  loading: boolean;
  settings: SettingsMap;
}

export interface LibraryShare {
  current(): SharedLibrary;
  /** Calls `listener` after a change of `current()`, once this window has drawn it and the frame
   * after it (changes until then are told once); answers the call that stops it. */
  subscribe(listener: () => void): () => void;
  /** The lender's own functions over the lent lists, or null until its window's code is in. */
  tools(): Record<string, unknown> | null;
}

const KEY = '__quipstackLibraryShare';

declare global {
  interface Window {
    /** Opens the picker's page (the shell's address of it) as a window of this page. */
    __quipstackOpenPicker?: (page: string) => boolean;
  }
}

type Lending = Window & { [KEY]?: LibraryShare };

interface Lender extends LibraryShare {
  set(state: SharedLibrary): void;
  set_tools(tools: Record<string, unknown>): void;
}

let lent: Lender | null = null;

/** How long readers wait at most for the window's frames (ones that are not coming: a window the
 * page does not know is hidden). */
const FRAME_WAIT_MS = 250;

/** Calls `f` in a task of its own after this window's next two frames (the one that draws what
 * was just committed, and the one after it); at once (in a task) when it draws none, being
 * hidden. */
function after_frames(f: () => void): void {
  let done = false;
  const run = () => {
    if (done) return;
    done = true;
    f();
  };
  const hidden = typeof document === 'undefined' || document.visibilityState === 'hidden';
  if (hidden || typeof requestAnimationFrame !== 'function') {
    void yield_to_page().then(run);
    return;
  }
  // A frame's callbacks run before it is drawn: the task posted from one runs after.
  requestAnimationFrame(() => requestAnimationFrame(() => void yield_to_page().then(run)));
  setTimeout(run, FRAME_WAIT_MS);
}

function make_lender(): Lender {
  let state: SharedLibrary = { data: null, loading: false, settings: {} };
  let tools: Record<string, unknown> | null = null;
  const listeners = new Set<() => void>();
  let telling = false;
  const tell = () => {
    telling = false;
    for (const l of [...listeners]) {
      // A listener of a page that has gone away may throw: it is dropped, the others still run.
      try { l(); } catch { listeners.delete(l); }
    }
  };
  return {
    current: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => { listeners.delete(listener); };
    },
    tools: () => tools,
    set(next) {
      state = next;
      if (telling || listeners.size === 0) return;
      telling = true;
      after_frames(tell);
    },
    set_tools(t) { tools = t; },
  };
}

/** Makes this page the lender (the library window's page, at its start), and lets the shell
 * have it open the picker's page, which then reads what it lends. */
export function lend_library(): void {
  if (lent) return;
  lent = make_lender();
  (window as Lending)[KEY] = lent;
  window.__quipstackOpenPicker = (page) => window.open(page, 'quipstack-picker') !== null;
}

/** Hands what this page's library data now holds to its readers (nothing when it lends none). */
export function publish_library(state: SharedLibrary): void {
  lent?.set(state);
}

/** The functions readers call over the lent lists (set once the window's code has loaded). */
export function lend_tools(tools: Record<string, unknown>): void {
  lent?.set_tools(tools);
}

/** The library lent by the page that opened this one, or null (none, another origin, gone). */
export function opener_library(): LibraryShare | null {
  try {
    const opener = (typeof window === 'undefined' ? null : window.opener) as Lending | null;
    const share = opener && !opener.closed ? opener[KEY] : undefined;
    return share && typeof share.subscribe === 'function' && typeof share.current === 'function' ? share : null;
  } catch {
    return null;  // an opener of another origin throws on any read
  }
}
