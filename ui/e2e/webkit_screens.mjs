// The library window's screens as people see them, in WebKitGTK (the engine of the
// application's windows) under Xvfb: keys and pastes wait behind the first-run welcome, key caps
// stay on one line, the empty library names only the picker shortcut the user has, the
// toolbar's search keeps its room at 960 px, the dark palette's binder boxes and Delete
// button, a window the core refuses to open is said in a toast, and the Studio library panel's
// scrollbar lies beside its pictures. Screenshots go to the artefacts folder. Usage: node
// e2e/webkit_screens.mjs [server-binary] (or QUIPSTACK_TEST_SERVER). Exit 77 = skipped.
import path from 'node:path';
import { png } from './fixtures.mjs';
import { sleep, webkit_run, webkit_session } from './harness.mjs';

const run = webkit_run({ dist: 'dist-webkit-screens' });
const { artefacts, check } = run;
const server = await run.start_server({ welcome: true });

let browser = null;
// This driver's screenshot waits for ever on a page where nothing has the focus: the search box
// takes it first, unless something already has it.
const shot = async (name) => {
  await browser.js('if (!document.activeElement || document.activeElement === document.body) document.querySelector(".toolbar input[type=search]")?.focus()');
  await browser.screenshot(path.join(artefacts, name));
};
await run.finish('webkit screens', async () => {
  await check('WebKitWebDriver starts a MiniBrowser session', async () => {
    browser = await webkit_session();
  });
  const { js, until, wd, session } = browser;
  const key = (k, o = {}) => js(`document.body.dispatchEvent(new KeyboardEvent('keydown', { key: arguments[0], ctrlKey: !!arguments[1], bubbles: true, cancelable: true }))`, [k, !!o.ctrl]);
  const one_line = () => js(`return [...document.querySelectorAll('kbd')].filter((k) => k.offsetParent).every((k) => k.getClientRects().length === 1 && k.getBoundingClientRect().height < 30)`);
  await server.callRaw('ingest_bytes', png(64, 48, [30, 120, 250]), { 'x-title': 'blue' });

  await check('nothing acts behind the first-run welcome', async () => {
    await browser.open(server);
    await until('the welcome', async () => await js('return !!document.querySelector(".welcome")'));
    await until('the card behind it', async () => (await js('return document.querySelectorAll(".card").length')) === 1);
    // Keys go to the page's body, as with the focus nowhere (the focus itself stays in the
    // welcome's name field: see `shot`).
    await key('a', { ctrl: true });
    await key('/');
    await key(' ');
    await js(`const dt = new DataTransfer(); dt.setData('text/plain', 'https://127.0.0.1:9/cat.png');
      document.body.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }))`);
    await sleep(1500);
    const behind = await js(`return { picked: !!document.querySelector('.bulk'), search: document.activeElement === document.querySelector('.toolbar input[type=search]'),
      viewer: !!document.querySelector('.viewer'), toast: !!document.querySelector('.toast') }`);
    if (behind.picked || behind.search || behind.viewer || behind.toast) throw new Error(`acted behind the welcome: ${JSON.stringify(behind)}`);
    if (!(await one_line())) throw new Error('a key cap breaks across lines on the welcome');
    await shot('webkit-welcome.png');
  });

  await check('the empty library names the shortcut the user has, on one line, at 960 px', async () => {
    for (const [k, value] of [['onboarded', true], ['shortcutPicker', '']]) await server.call('set_setting', { key: k, value });
    await server.call('delete_meme', { id: (await server.call('bootstrap')).memes[0].id });
    await wd('POST', `/session/${session}/window/rect`, { width: 960, height: 720 });
    await browser.open(server);
    await until('the empty library', async () => await js('return !!document.querySelector(".empty")'));
    const hint = await js('return document.querySelector(".empty p").textContent');
    if (!hint.includes('Then type Quipstack in any app to drop one in.') || hint.includes('press')) throw new Error(`hint: ${hint}`);
    if (!(await one_line())) throw new Error('a key cap breaks across lines on the empty library');
    const room = await js('return { search: document.querySelector(".toolbar .search").getBoundingClientRect().width, page: innerWidth }');
    if (room.search < 170) throw new Error(`the search box collapsed to ${room.search} px in ${room.page} px`);
    await shot('webkit-empty-960.png');
  });

  await check('the dark palette: binder boxes and the Delete button in its colours', async () => {
    await server.call('set_setting', { key: 'theme', value: 'dark' });
    await server.call('upsert_binder', { binder: { id: 'b-cats', name: 'Cats', emoji: '', shared: false } });
    await server.call('upsert_binder', { binder: { id: 'b-dogs', name: 'Dogs', emoji: '', shared: false } });
    for (let i = 0; i < 40; i++) await server.callRaw('ingest_bytes', png(60 + i, 40, [i * 6, 200 - i * 4, 90]), { 'x-title': `meme ${i}` });
    await wd('POST', `/session/${session}/window/rect`, { width: 1200, height: 800 });
    await browser.open(server);
    await until('the cards', async () => (await js('return document.querySelectorAll(".card").length')) > 10);
    await js('document.querySelector(".card").click()');
    await until('the details', async () => await js('return !!document.querySelector(".detail button.danger")'));
    const look = await js(`const box = document.querySelector('.detail input[type=checkbox]'); const del = document.querySelector('.detail button.danger');
      return { box: box ? getComputedStyle(box).backgroundColor : null, del: getComputedStyle(del).color, theme: document.documentElement.dataset.theme }`);
    if (look.theme !== 'dark' || look.box !== 'rgb(23, 23, 22)' || look.del !== 'rgb(251, 113, 133)') throw new Error(`dark palette: ${JSON.stringify(look)}`);
    await shot('webkit-dark-details.png');
  });

  await check('the viewer over the grid', async () => {
    await key(' ');
    await until('the viewer', async () => await js('return !!document.querySelector(".viewer")'));
    await sleep(300);
    await shot('webkit-viewer.png');
  });

  await check('a window the core refuses to open is said in a toast', async () => {
    // The page's fetch answers open_main as a core that refuses it would.
    await js(`const real = window.fetch;
      window.fetch = (url, init) => String(url).endsWith('/cmd/open_main')
        ? Promise.resolve(new Response('No window for the import', { status: 500 })) : real(url, init);`);
    await key('Escape');
    await js(`[...document.querySelectorAll('.toolbar button')].find((b) => b.textContent.includes('Add')).click()`);
    await until('the Add dialog', async () => await js(`return !!document.querySelector('.dialog button.link')`));
    await js(`[...document.querySelectorAll('.dialog button')].find((b) => b.textContent.includes('Coming from Zephora?')).click()`);
    await until('the refusal in a toast', async () => await js(`return [...document.querySelectorAll('.toast.error')].some((t) => t.textContent.includes('No window for the import'))`));
    await shot('webkit-refused-window.png');
  });

  await check('the Studio library panel draws its scrollbar beside the pictures, not over them', async () => {
    await key('Escape');
    await until('the Add dialog closed', async () => !(await js('return !!document.querySelector(".dialog")')));
    await js('document.querySelector(".card").click()');
    await until('the details', async () => await js('return !!Array.from(document.querySelectorAll(".detail button")).find((b) => b.textContent.trim() === "Edit")'));
    await js('Array.from(document.querySelectorAll(".detail button")).find((b) => b.textContent.trim() === "Edit").click()');
    await until('the editor with its library', async () => (await js('return document.querySelectorAll(".studio-library-item").length')) > 10);
    await js('document.querySelector(".studio-library-grid").scrollTop = 120');
    await sleep(300);
    // This engine draws a list's overlay scrollbar inside the list's right edge: the pictures end
    // a gutter before that edge, and still line up with the search field above them.
    const panel = await js(`const list = document.querySelector('.studio-library-grid'); const g = list.getBoundingClientRect();
      const field = document.querySelector('.studio-library input[type=search]').getBoundingClientRect();
      const right = Math.max(...[...document.querySelectorAll('.studio-library-item')].map((i) => i.getBoundingClientRect().right));
      const p = document.querySelector('.studio-library');
      return { gutter: g.right - right, past_field: right - field.right, scrolled: list.scrollTop, wider: p.scrollWidth - p.clientWidth }`);
    // ... and the panel itself never scrolls sideways (a scrollbar line along its foot).
    if (!(panel.scrolled > 0) || panel.gutter < 8 || Math.abs(panel.past_field) > 1 || panel.wider !== 0) throw new Error(`library panel: ${JSON.stringify(panel)}`);
    await shot('webkit-studio-library.png');
  });
  console.log('  ok  WebKitGTK: nothing acts behind the welcome, key caps on one line, the hint names the shortcut the user has, the search keeps its room, the dark palette, the Studio library panel');
}, {
  failure: async () => {
    if (browser) await shot('webkit-screens-failure.png').catch(() => {});
  },
  cleanup: async () => {
    if (browser) await browser.stop();
    server.stop();
  },
});
