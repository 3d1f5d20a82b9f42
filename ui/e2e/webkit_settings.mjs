// The settings dialog in WebKitGTK (the engine of the application's windows) under Xvfb,
// driven through WebKitWebDriver: it opens, the bookmarklet keeps its javascript: address, a
// save chooser that fails is said in a toast, and a Zephora import from a local stand-in (its
// form laid out in the dialog frame, closing back into Settings) draws an outlined, shadowed
// template and a sticker with words in this engine. Usage: node e2e/webkit_settings.mjs
// [server-binary] (or QUIPSTACK_TEST_SERVER). Exit 77 = skipped.
import { rmSync } from 'node:fs';
import { createServer as createHttpServer } from 'node:http';
import path from 'node:path';
import { png } from './fixtures.mjs';
import { sleep, webkit_run, webkit_session } from './harness.mjs';

const run = webkit_run({ dist: 'dist-webkit-settings' });
const { artefacts, check } = run;

const server = await run.start_server();

// A stand-in Zephora with one template (outline and shadow) and one sticker with words.
const art = png(120, 80, [240, 120, 20]);
const zephora = createHttpServer((req, res) => {
  const url = new URL(req.url, 'http://x');
  const send = (status, body, headers = {}) => {
    const bytes = Buffer.isBuffer(body) ? body : Buffer.from(JSON.stringify(body));
    res.writeHead(status, { 'content-type': Buffer.isBuffer(body) ? 'image/png' : 'application/json', 'content-length': bytes.length, ...headers });
    res.end(bytes);
  };
  if (url.pathname === '/api/auth/request') return send(200, {});
  if (url.pathname === '/api/auth/verify') return send(200, {}, { 'set-cookie': 'zephora_session=w; Path=/' });
  if (url.pathname === '/api/collections') return send(200, { collections: [] });
  if (url.pathname === '/api/stickers') {
    return send(200, { stickers: [
      { id: 't', name: 'Edged', src: '/p.png', tags: [], template: { artwork: { x: 0.5, y: 0.5, scale: 1 },
        effects: [{ kind: 'outline', width: 8, color: '#ffffff' }, { kind: 'shadow', dx: 0, dy: 5, blur: 10, color: 'rgba(0,0,0,.4)' }],
        blurbs: [{ id: 'b', shape: 'none', x: 0.5, y: 0.8, w: 0.8 }] } },
      { id: 'w', name: 'Worded', src: '/p.png', tags: [], text: 'hello', template: { artwork: { x: 0.5, y: 0.45, scale: 0.8 }, effects: [{ kind: 'outline', width: 6, color: '#ffffff' }], blurbs: [{ id: 'b', shape: 'rounded', x: 0.5, y: 0.85, w: 0.7 }] } },
    ] });
  }
  if (url.pathname === '/p.png') return send(200, art);
  send(404, {});
});
await new Promise((r) => zephora.listen(0, '127.0.0.1', r));
const zephoraUrl = `http://127.0.0.1:${zephora.address().port}`;

let browser = null;
await run.finish('webkit settings', async () => {
  await check('WebKitWebDriver starts a MiniBrowser session', async () => {
    browser = await webkit_session();
    await browser.open(server);
  });
  const { js, until } = browser;
  // Sets a React-controlled field as typing would.
  const type = (selector, value) => js(`const el = document.querySelector(arguments[0]);
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, arguments[1]);
    el.dispatchEvent(new Event('input', { bubbles: true }));`, [selector, value]);
  const click_text = (text) => js(`const b = [...document.querySelectorAll('button, summary')].find((x) => x.textContent.trim() === arguments[0] && !x.disabled);
    if (!b) return false; b.click(); return true;`, [text]);

  await check('the settings dialog opens', async () => {
    await until('the library', async () => await js('return !!document.querySelector("button[title=Settings]")'));
    await js('document.querySelector("button[title=Settings]").click()');
    await until('the dialog', async () => await js('return !!document.querySelector(".settings-dialog")'));
  });

  await check('the bookmarklet keeps its address', async () => {
    const href = await js('return document.querySelector("a.bookmarklet").getAttribute("href")');
    if (!href || !href.startsWith('javascript:(function(){')) throw new Error(`href: ${String(href).slice(0, 60)}`);
    await browser.screenshot(path.join(artefacts, 'webkit-settings.png'));
  });

  await check('a save chooser that fails is said in a toast', async () => {
    // The page's fetch answers dialog.save as a shell whose chooser failed would.
    await js(`const real = window.fetch;
      window.fetch = (url, init) => String(url).endsWith('/shell/dialog.save')
        ? Promise.resolve(new Response('No chooser for the backup', { status: 500 })) : real(url, init);`);
    await click_text('Back up…');
    await until('the failure in a toast', async () => await js(`return [...document.querySelectorAll('.toast.error')].some((t) => t.textContent.includes('No chooser for the backup'))`));
    await browser.screenshot(path.join(artefacts, 'webkit-chooser-failed.png'));
  });

  await check('a Zephora import draws its stickers in WebKitGTK', async () => {
    await click_text('Import…');
    await until('the import dialog', async () => await js('return !!document.querySelector("input[type=email]")'));
    await js('document.querySelector(".dialog details").open = true');
    await type('input[aria-label="Zephora server"]', zephoraUrl);
    await type('input[type=email]', 'ada@example.com');
    // The form in the dialog frame's styles: the field below its label, not over it.
    const overlap = await js(`const l = document.querySelector('.import-step .field span').getBoundingClientRect();
      const f = document.querySelector('.import-step .field input').getBoundingClientRect(); return f.top < l.bottom - 1 && f.left < l.right;`);
    if (overlap) throw new Error('the e-mail field covers its label');
    await browser.screenshot(path.join(artefacts, 'webkit-import-form.png'));
    await until('the send button', () => click_text('Email me a code'));
    await until('the code field', async () => await js('return !!document.querySelector("input[aria-label=Code]")'));
    await type('input[aria-label=Code]', '123456');
    await until('the sign-in button', () => click_text('Sign in'));
    await until('the choices', () => click_text('Import'));
    await until('the import to end', async () => await js('return !!document.querySelector(".import-step b")'), 30000);
    const done = await js('return document.querySelector(".dialog-body").innerText');
    if (!done.includes('2 imported')) throw new Error(done);
    const stickers = (await server.call('bootstrap')).memes.filter((m) => m.kind === 'sticker');
    const edged = stickers.find((m) => m.title === 'Edged');
    if (!edged || !(edged.width > 120) || !edged.template) throw new Error(JSON.stringify(stickers.map((m) => [m.title, m.width, m.height])));
    // the outline drew: the pixel just outside the picture's corner edge is white, not clear
    const px = await js(`return fetch(arguments[0]).then((r) => r.blob()).then(createImageBitmap).then((b) => {
      const c = document.createElement('canvas'); c.width = b.width; c.height = b.height;
      const x = c.getContext('2d'); x.drawImage(b, 0, 0);
      return Array.from(x.getImageData(Math.floor(b.width / 2), (b.height - 80) / 2 - 3, 1, 1).data); })`, [`${server.base}/asset/${server.assetSecret}/${encodeURIComponent(edged.path)}`]);
    if (!(px[3] > 200 && px[0] > 200)) throw new Error(`no outline above the picture: ${JSON.stringify(px)}`);
    await click_text('Done');
    // Opened from Settings, the import closes back into it.
    await until('the settings again', async () => await js('return !!document.querySelector(".settings-dialog")'));
    await js('document.querySelector(".settings-dialog button[aria-label=Close]").click()');
    await sleep(300);
    await browser.screenshot(path.join(artefacts, 'webkit-stickers.png'));
  });
  console.log('  ok  WebKitGTK: settings opens, the bookmarklet keeps its address, an outlined, shadowed template renders');
}, {
  failure: async () => {
    if (browser) await browser.screenshot(path.join(artefacts, 'webkit-settings-failure.png')).catch(() => {});
  },
  cleanup: async () => {
    if (browser) await browser.stop();
    server.stop();
    zephora.close();
  },
});
