// Start of the page: one page for both windows; `?window=picker` draws the picker. This module
// and what it imports are kept small: it asks for the library first, and only then loads the
// code that draws the window (draw_library.tsx or draw_picker.tsx), so the core builds the
// answer meanwhile.
import './styles/fonts.css';
import './styles/app.css';
import { make_command_bridge } from './bridge/command_bridge';
import { LoopbackTransport, type BootConfig } from './bridge/loopback_transport';
import { trace_step } from './bridge/startup_trace';
import { start_bootstrap } from './data/use_library_data';

// How long a window whose code has loaded waits for the library before it is drawn without it.
const DRAW_WITHOUT_LIBRARY_MS = 250;
// The faces of app.css that a window's first frame draws with (its text, its headings, the GIF
// badge): loaded with the library, so that the first layout finds them in and looks up no other.
const FIRST_FRAME_FONTS = ['14px "Space Grotesk"', '28px Anton', '700 10px "JetBrains Mono"'];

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
  const answered = start_bootstrap(bridge);
  const fonts = Promise.all(FIRST_FRAME_FONTS.map((f) => document.fonts.load(f))).catch(() => {});
  const code = which === 'picker' ? import('./draw_picker') : import('./draw_library');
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
