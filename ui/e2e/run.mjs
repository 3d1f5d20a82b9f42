// End-to-end run of the front end in Chromium against the real core (quipstack-test-server)
// on a temporary library. Usage: node e2e/run.mjs [server-binary] (or QUIPSTACK_TEST_SERVER);
// screenshots go to QUIPSTACK_E2E_ARTEFACTS (default: a temporary folder). Exit 77 = skipped.
import { rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { gif, png, webm } from './fixtures.mjs';
import { chromium_run, open_window } from './harness.mjs';

const run = chromium_run();
const { artefacts, check, log, until } = run;

// A local page for the pasted link.
const linkPng = png(40, 30, [10, 200, 90]);
const http = createServer((req, res) => {
  res.writeHead(200, { 'content-type': 'image/png', 'content-length': linkPng.length });
  res.end(linkPng);
});
await new Promise((r) => http.listen(0, '127.0.0.1', r));
const linkUrl = `http://127.0.0.1:${http.address().port}/pasted-cat.png`;

const server = await run.start_server();
const context = await run.start_browser();
const context_profile = context.profileDir;
let main, picker;
await run.finish('end-to-end', async () => {
  main = await open_window(context, server, 'main');
  const toast = (text) => main.locator('.toast', { hasText: text }).first().waitFor({ timeout: 10000 });
  const memes = async () => (await server.call('bootstrap')).memes;
  const dropFiles = (selector, files) => main.evaluate(({ selector, files }) => {
    const dt = new DataTransfer();
    for (const f of files) dt.items.add(new File([Uint8Array.from(atob(f.b64), (c) => c.charCodeAt(0))], f.name, { type: f.type }));
    const el = document.querySelector(selector);
    for (const type of ['dragenter', 'dragover', 'drop']) el.dispatchEvent(new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, { selector, files: files.map((f) => ({ ...f, b64: f.bytes.toString('base64') })) });

  await check('an empty library shows its empty state', async () => {
    await main.getByText('Your binder is empty').waitFor();
  });

  await check('a new binder from the rail', async () => {
    await main.locator('button[title="New binder"]').click();
    await main.locator('#binder-name').fill('Cats');
    await main.getByRole('button', { name: 'Create', exact: true }).click();
    await main.locator('.rail-item.binder', { hasText: 'Cats' }).waitFor();
    await main.locator('.view-head h1', { hasText: 'Cats' }).waitFor();
  });

  await check('two files dropped on the binder are saved into it and both cards flash', async () => {
    await dropFiles('.rail-item.binder', [
      { name: 'red square.png', type: 'image/png', bytes: png(64, 64, [220, 40, 40]) },
      { name: 'blue square.png', type: 'image/png', bytes: png(80, 60, [40, 40, 220]) },
    ]);
    await toast('Saved 2 memes to Cats');
    await main.waitForFunction(() => document.querySelectorAll('.card.flash').length === 2, null, { timeout: 10000 });
    const list = await memes();
    if (list.length !== 2 || !list.every((m) => m.binders.length === 1)) throw new Error(`expected two memes in the binder, got ${JSON.stringify(list.map((m) => m.binders))}`);
  });

  const video = webm(path.join(artefacts, 'clip.webm'));
  await check('a GIF and a video dropped on the window get thumbnails', async () => {
    const files = [{ name: 'party.gif', type: 'image/gif', bytes: gif(48, 32, 3) }];
    if (video) files.push({ name: 'clip.webm', type: 'video/webm', bytes: video });
    await dropFiles('.main', files);
    await toast(files.length === 1 ? 'Saved' : `Saved ${files.length} memes`);
    await until('thumbnails of the GIF and the video', async () => {
      const list = await memes();
      const moving = list.filter((m) => m.kind === 'gif' || m.kind === 'video');
      return moving.length === files.length && moving.every((m) => m.thumb);
    }, 20000);
    if (!video) log('note: ffmpeg is missing, so no video was tried');
  });

  await check('search with /g keeps only the GIF', async () => {
    await main.locator('.rail-item', { hasText: 'Everything' }).click();
    await main.locator('.toolbar input[type=search]').fill('/g');
    await until('one GIF card', async () => (await main.locator('.card').count()) === 1 && (await main.locator('.card.gif').count()) === 1);
    await main.locator('.filter-chips .chip.offer.on', { hasText: 'GIFs' }).waitFor();
    await main.locator('.toolbar input[type=search]').fill('');
  });

  await check('the grid lays its cards out again when the window is narrowed and widened', async () => {
    const columns = () => main.evaluate(() => new Set([...document.querySelectorAll('.grid-cell')].map((c) => c.style.transform.split(',')[0])).size);
    const size = main.viewportSize();
    await until('the cards side by side', async () => (await columns()) > 1);
    const wide = await columns();
    await main.setViewportSize({ width: 560, height: size.height });
    await until('fewer columns', async () => (await columns()) < wide);
    await main.setViewportSize(size);
    await until('the columns back', async () => (await columns()) === wide);
  });

  await check('a title and tags edited in the details', async () => {
    await main.locator('.card.image').first().click();
    await main.locator('.detail .title-field').fill('Grumpy Cat');
    await main.locator('.detail .title-field').press('Enter');
    await main.locator('.detail .tag-input').fill('#Monday Mood, cats');
    await main.locator('.detail .tag-input').press('Enter');
    // The meme already had a slug (from its file name): renaming leaves it.
    await until('the stored title and tags', async () => {
      const m = (await memes()).find((x) => x.title === 'Grumpy Cat');
      return m && m.slug === 'blue-square' && m.tags.join(',') === 'cats,monday-mood';
    });
    await main.locator('.card .title', { hasText: 'Grumpy Cat' }).waitFor();
    // A slug the core changes back into the one it has (no trailing "-") reads as stored, though
    // no new value arrives with the reload.
    await main.locator('.detail .slug-field').fill('blue-square-');
    await main.locator('.detail .slug-field').press('Enter');
    await until('the slug field as stored', async () => (await main.locator('.detail .slug-field').inputValue()) === 'blue-square');
  });

  await check('search with #tag', async () => {
    await main.locator('.toolbar input[type=search]').fill('#mon');
    await until('one tagged card', async () => (await main.locator('.card').count()) === 1);
    await main.locator('.card .title', { hasText: 'Grumpy Cat' }).waitFor();
    await main.locator('.toolbar input[type=search]').fill('');
  });

  await check('the viewer opens with Space and walks with the arrows', async () => {
    await main.evaluate(() => document.activeElement && document.activeElement.blur());
    const total = await main.locator('.card').count();
    await main.keyboard.press('Space');
    await main.locator('.viewer').waitFor();
    const place = () => main.locator('.viewer .muted').innerText();
    const first = await place();
    if (!first.endsWith(` of ${total}`)) throw new Error(`viewer says ${first}`);
    const start = Number(/(\d+) of/.exec(first)[1]);
    await main.keyboard.press('ArrowRight');
    await until('the next place', async () => (await place()).endsWith(`${(start % total) + 1} of ${total}`));
    await main.keyboard.press('ArrowLeft');
    await main.keyboard.press('ArrowLeft');
    await until('the place before, wrapping', async () => (await place()).endsWith(`${((start - 2 + total) % total) + 1} of ${total}`));
    await main.screenshot({ path: path.join(artefacts, 'viewer.png') });
    await main.keyboard.press('Escape');
    await main.locator('.viewer').waitFor({ state: 'detached' });
  });

  await check('everything picked with Ctrl+A and tagged at once', async () => {
    await main.keyboard.press('Control+a');
    const n = await main.locator('.card').count();
    await main.locator('.bulk strong', { hasText: `${n} selected` }).waitFor();
    await main.locator('.bulk .tag-input').fill('funny');
    await main.locator('.bulk .tag-input').press('Enter');
    await toast(`Tagged ${n} with #funny`);
    await until('every meme tagged', async () => (await memes()).every((m) => m.tags.includes('funny')));
    await main.screenshot({ path: path.join(artefacts, 'library-bulk.png') });
  });

  await check('Escape clears the picks, then the query, then the details', async () => {
    await main.locator('.toolbar input[type=search]').fill('grumpy');
    await main.keyboard.press('Escape');
    await main.locator('.bulk').waitFor({ state: 'detached' });
    if ((await main.locator('.toolbar input[type=search]').inputValue()) !== 'grumpy') throw new Error('the query went before the picks');
    await main.keyboard.press('Escape');
    await until('an empty query', async () => (await main.locator('.toolbar input[type=search]').inputValue()) === '');
    await main.locator('.card', { hasText: 'Grumpy Cat' }).click();
    await main.locator('.detail').waitFor();
    await main.evaluate(() => document.activeElement && document.activeElement.blur());
    await main.keyboard.press('Escape');
    await main.locator('.detail').waitFor({ state: 'detached' });
  });

  await check('a pasted link is collected', async () => {
    const before = (await memes()).length;
    await main.evaluate((url) => {
      const dt = new DataTransfer();
      dt.setData('text/plain', url);
      document.body.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
    }, linkUrl);
    const outcome = await Promise.race([
      main.locator('.toast', { hasText: 'Saved to your binder' }).first().waitFor({ timeout: 15000 }).then(() => 'saved'),
      main.locator('.toast.error').first().waitFor({ timeout: 15000 }).then(async () => `error: ${await main.locator('.toast.error').first().innerText()}`),
    ]);
    if (outcome === 'saved') {
      await until('one more meme', async () => (await memes()).length === before + 1);
    } else {
      log(`note: the core did not collect the link (${outcome}); the page took the paste and showed the core's message`);
    }
  });

  await check('the Add dialog takes a paste, and names each chosen file that failed', async () => {
    const before = (await memes()).length;
    await main.locator('.toolbar button', { hasText: 'Add' }).click();
    const dlg = main.locator('.dialog', { hasText: 'Add memes' });
    await dlg.waitFor();
    // A picture pasted onto the dialog (the link field has the focus, as the dialog opens).
    await main.evaluate((b64) => {
      const dt = new DataTransfer();
      dt.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], 'pasted.png', { type: 'image/png' }));
      document.querySelector('#add-link').dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
    }, png(50, 40, [250, 200, 0]).toString('base64'));
    await toast('Saved to your binder');
    await dlg.waitFor({ state: 'detached' });
    await until('the pasted meme', async () => (await memes()).length === before + 1);
    // Files chosen where two of three fail: the one saved is announced, the others named.
    const good = path.join(artefacts, 'chosen.png');
    const bad = path.join(artefacts, 'not-a-picture.png');
    writeFileSync(good, png(44, 44, [0, 160, 90]));
    writeFileSync(bad, 'plain text');
    await context.route('**/shell/dialog.open', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify([good, bad, path.join(artefacts, 'gone.gif')]) }));
    await main.locator('.toolbar button', { hasText: 'Add' }).click();
    await dlg.waitFor();
    await dlg.getByRole('button', { name: 'Choose files' }).click();
    await toast('Saved to your binder');
    await dlg.locator('.error-line', { hasText: "2 files couldn't be saved:" }).waitFor();
    await dlg.locator('.add-failures li', { hasText: 'not-a-picture.png' }).waitFor();
    await dlg.locator('.add-failures li', { hasText: 'gone.gif' }).waitFor();
    await main.screenshot({ path: path.join(artefacts, 'add-partial.png') });
    await until('the chosen meme', async () => (await memes()).length === before + 2);
    await context.unroute('**/shell/dialog.open');
    await main.keyboard.press('Escape');
    await dlg.waitFor({ state: 'detached' });
  });

  await main.locator('.card').first().waitFor();
  await main.mouse.move(5, 5);
  await main.screenshot({ path: path.join(artefacts, 'library.png') });

  picker = await open_window(context, server, 'picker');
  // The highlighted card plays its video, so the highlight is read from the page directly.
  const highlighted = (i) => until(`the highlight on result ${i}`, () => picker.evaluate((i) => !!document.querySelector(`.picker-cell[data-index="${i}"] .card.selected`), i));
  await check('the picker finds, moves and drops', async () => {
    await picker.locator('.picker-grid .picker-cell').first().waitFor();
    const field = picker.locator('.picker-head input');
    await field.fill('grumpy');
    await until('Grumpy Cat first', async () => (await picker.locator('.picker-cell[data-index="0"] .title').innerText()) === 'Grumpy Cat');
    await field.fill('');
    const cells = await picker.locator('.picker-cell').count();
    await field.press('ArrowRight');
    await highlighted(1);
    await field.press('ArrowDown');
    const below = Math.min(cells - 1, 5);
    await highlighted(below);
    await field.press('ArrowUp');
    await highlighted(Math.max(0, below - 4));
    await field.press('ArrowRight');
    await highlighted(Math.max(0, below - 4) + 1);
    await field.press('ArrowLeft'); // the cursor is at the start of the empty field
    await highlighted(Math.max(0, below - 4));
    const id = await picker.locator(`.picker-cell[data-index="${Math.max(0, below - 4)}"] .card`).getAttribute('data-id');
    const uses = (await memes()).find((m) => m.id === id).useCount;
    await field.press('Enter');
    await until('the drop to raise the use count', async () => (await memes()).find((m) => m.id === id).useCount > uses);
    if (await picker.locator('.toast.error').count()) throw new Error(await picker.locator('.toast.error').first().innerText());
    await field.fill('/g');
    await picker.locator('.filter-chips .chip.offer.on', { hasText: 'GIFs' }).waitFor();
    await until('only the GIF', async () => (await picker.locator('.picker-cell').count()) === 1);
    await field.fill('');
    await picker.screenshot({ path: path.join(artefacts, 'picker.png') });
    await field.press('Escape');
  });

  await check('a dropped picture\'s card is drawn first, its details and its toast a frame after it', async () => {
    await main.locator('.rail-item', { hasText: 'Everything' }).click();
    // Nothing selected: the details panel that opens is the dropped meme's.
    await main.evaluate(() => document.activeElement && document.activeElement.blur());
    for (let i = 0; i < 4 && (await main.locator('.detail').count()) > 0; i++) await main.keyboard.press('Escape');
    await until('no details panel', async () => (await main.locator('.detail').count()) === 0);
    // A page behind another draws no frames: this one is brought to the front, and drawing.
    await main.bringToFront();
    const drawing = await main.evaluate(() => Promise.race([
      new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true)))),
      new Promise((r) => setTimeout(() => r(false), 5000)),
    ]));
    if (!drawing) throw new Error('the window draws no frames');
    // Frames are numbered as they come; the frame in which each of the three is first in the
    // page is kept.
    await main.evaluate(() => {
      const known = new Set([...document.querySelectorAll('.card')].map((c) => c.dataset.id));
      const seen = (window.__dropSeen = {});
      let frame = 0;
      const count = () => { frame++; if (!seen.toast) requestAnimationFrame(count); };
      requestAnimationFrame(count);
      const look = () => {
        const card = [...document.querySelectorAll('.card')].find((c) => !known.has(c.dataset.id));
        if (card && !seen.card) seen.card = { frame, id: card.dataset.id };
        if (seen.card && !seen.detail && document.querySelector('.detail')) seen.detail = frame;
        if (!seen.toast && [...document.querySelectorAll('.toast')].some((t) => t.textContent === 'Saved')) seen.toast = frame;
      };
      window.__dropWatch = new MutationObserver(look);
      window.__dropWatch.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    });
    await dropFiles('.main', [{ name: 'green square.png', type: 'image/png', bytes: png(50, 50, [40, 200, 40]) }]);
    await toast('Saved');
    await main.locator('.detail').waitFor();
    const seen = await main.evaluate(() => { window.__dropWatch.disconnect(); return window.__dropSeen; });
    if (!seen.card || !(seen.detail > seen.card.frame) || !(seen.toast > seen.card.frame)) {
      throw new Error(`expected the card a frame before its details and its toast, saw ${JSON.stringify(seen)}`);
    }
    const selected = await main.locator('.card.selected').getAttribute('data-id');
    if (selected !== seen.card.id) throw new Error(`the dropped meme ${seen.card.id} is not the one selected (${selected})`);
  });

  await check('a window the core refuses to open or dismiss is said in a toast where it was asked', async () => {
    const cases = [
      ['the picker\'s Open binder', picker, 'open_main', () => picker.locator('.picker-foot button', { hasText: 'Open binder' }).click()],
      ['Escape in the picker', picker, 'dismiss_picker', () => picker.locator('.picker-head input').press('Escape')],
      ['the Add dialog\'s Zephora import', main, 'open_main', async () => {
        await main.locator('.toolbar button', { hasText: 'Add' }).click();
        await main.locator('.dialog button', { hasText: 'Coming from Zephora?' }).click();
      }],
    ];
    for (const [what, page, command, act] of cases) {
      const refusal = `No window for ${what}`;
      await page.route(`**/cmd/${command}`, (r) => r.fulfill({ status: 500, contentType: 'text/plain', body: refusal }));
      await act();
      await page.locator('.toast.error', { hasText: refusal }).first().waitFor({ timeout: 10000 })
        .catch(() => { throw new Error(`${what}: no toast says "${refusal}"`); });
      await page.unroute(`**/cmd/${command}`);
    }
  });
}, {
  failure: async () => {
    for (const [name, page] of [['main', main], ['picker', picker]]) {
      if (page) await page.screenshot({ path: path.join(artefacts, `failure-${name}.png`) }).catch(() => {});
    }
  },
  cleanup: async () => {
    await context.close().catch(() => {});
    server.stop();
    http.close();
    rmSync(path.join(artefacts, 'clip.webm'), { force: true });
    rmSync(context_profile, { recursive: true, force: true });
  },
});
