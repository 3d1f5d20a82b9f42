// Start of the page: one page for both windows; `?window=picker` draws the picker. This module
// and what it imports are kept small: it asks for the library first, and only then loads the
// code that draws the window (draw_library.tsx or draw_picker.tsx), so the core builds the
// answer meanwhile.
import './styles/fonts.css';
import './styles/app.css';
import { make_command_bridge } from './bridge/command_bridge';
import { LoopbackTransport, type BootConfig } from './bridge/loopback_transport';
import { after_library_drawn, trace_step } from './bridge/startup_trace';
import { start_bootstrap } from './data/use_library_data';
import { lend_library, opener_library } from './data/library_share';
import { collation } from './lib/collation';
import antonLatin400 from '@fontsource/anton/files/anton-latin-400-normal.woff2?url';
import jetbrainsMonoLatin700 from '@fontsource/jetbrains-mono/files/jetbrains-mono-latin-700-normal.woff2?url';
import spaceGroteskLatin400 from '@fontsource/space-grotesk/files/space-grotesk-latin-400-normal.woff2?url';

// How long a window whose code has loaded waits for the library before it is drawn without it.
const DRAW_WITHOUT_LIBRARY_MS = 250;
// The files of the faces a window's first frame draws with (its text, its headings, the GIF
// badge), fetched as the page starts, so that its first layout finds them in and draws in them.
// They are fetched by address, not asked for through document.fonts: this engine may run the
// page's module before its style sheet is in use, and the sheet's faces are unknown until then
// (a face asked for was not loaded, and the first layout waited for it). The sheet's faces take
// these files from the page's cache.
const FIRST_FRAME_FONT_FILES = [spaceGroteskLatin400, antonLatin400, jetbrainsMonoLatin700];

/** Fetches a font file into the page's cache; settles once it is in or has failed. */
function preload_font(href: string): Promise<unknown> {
  const link = Object.assign(document.createElement('link'), { rel: 'preload', as: 'font', type: 'font/woff2', crossOrigin: 'anonymous', href });
  const settled = new Promise((done) => {
    link.addEventListener('load', done, { once: true });
    link.addEventListener('error', done, { once: true });
  });
  document.head.append(link);
  return settled;
}

const which = new URLSearchParams(location.search).get('window') === 'picker' ? 'picker' : 'main';
document.body.setAttribute('data-window', which);

// The shell gives the page its secrets in a script run at document start. A page driven by a
// test through WebDriver, which cannot run such a script, may pass them in the address's
// fragment instead; the base is always this page's own origin.
function boot_from_fragment(): BootConfig | undefined {
  const m = /^#quipstack-boot=(.+)$/.exec(location.hash);
  if (!m) return undefined;
  try {
    const v = JSON.parse(decodeURIComponent(m[1])) as Partial<BootConfig>;
    if (typeof v.secret !== 'string' || typeof v.assetSecret !== 'string') return undefined;
    return { secret: v.secret, assetSecret: v.assetSecret, base: location.origin, window: which, platform: String(v.platform ?? 'linux') };
  } catch {
    return undefined;
  }
}

trace_step('navigation started', performance.timeOrigin);
trace_step('script running');
// A message in place of the window, drawn without React (which comes with the window's code).
function show_message(title: string, text = ''): void {
  const box = document.createElement('div');
  box.className = 'empty';
  box.append(Object.assign(document.createElement('h3'), { textContent: title }));
  if (text) box.append(Object.assign(document.createElement('p'), { textContent: text }));
  document.getElementById('root')!.replaceChildren(box);
}

const boot = window.__QUIPSTACK__ ?? boot_from_fragment();
if (!boot) {
  show_message('Quipstack', 'This page runs inside the Quipstack app.');
} else {
  const bridge = make_command_bridge(new LoopbackTransport({ ...boot, window: which }));
  // The library is asked for before anything is drawn, so the core builds it while the page
  // loads the window's code. When it comes soon after the code, the window is drawn once it is
  // in: drawn before, it would be drawn once without the library and again with it.
  // The library window asks first for its first screen, and for the rest once that is drawn.
  // The library window lends its library to the picker's page it opens (the shell asks it to,
  // through __quipstackOpenPicker); a picker opened so reads that library and asks for none of
  // its own. A picker of its own asks first for its first screen, as the library window does.
  let answered: Promise<void>;
  if (which === 'main') {
    lend_library();
    answered = start_bootstrap(bridge, true);
  } else {
    answered = opener_library() ? Promise.resolve() : start_bootstrap(bridge, true);
  }
  const fonts = Promise.all(FIRST_FRAME_FONT_FILES.map(preload_font));
  const code = which === 'picker' ? import('./draw_picker') : import('./draw_library');
  // The collation orders the rail's tags, which a first screen of a larger library leaves out:
  // it is made once that screen is drawn (a whole library's first render makes it as it counts).
  after_library_drawn(() => collation());
  code.then(
    async ({ draw }) => {
      trace_step('window code loaded');
      await Promise.race([Promise.all([answered, fonts]), new Promise((r) => setTimeout(r, DRAW_WITHOUT_LIBRARY_MS))]);
      draw(document.getElementById('root')!, bridge, boot);
    },
    (e) => {
      console.error('the window could not be drawn', e);
      show_message('Something went wrong drawing this window.');
    },
  );
}
