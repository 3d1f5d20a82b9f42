// The picker over a library of 1,000 memes in Chromium against the real core: with nothing
// typed every meme of the scope is reachable (by scrolling and by the keys) while only the rows
// in view are in the page, and memes saved while the picker is open appear in it without a
// whole reload. The library window's grid of the same memes likewise draws only the rows in view
// and reaches its last meme by scrolling. Usage: node e2e/picker_library.mjs [server-binary]; exit 77 = skipped.
import { rmSync } from 'node:fs';
import path from 'node:path';
import { png } from './fixtures.mjs';
import { chromium_run, open_window } from './harness.mjs';

const COUNT = 1000;
const run = chromium_run({ folder: 'picker-library' });
const { artefacts, check, until } = run;
const server = await run.start_server();
const context = await run.start_browser();
let picker, main;
await run.finish('picker library', async () => {
  await check(`${COUNT} memes saved`, async () => {
    for (let i = 0; i < COUNT; i++) {
      await server.callRaw('ingest_bytes', png(2 + (i % 7), 2 + ((i / 7) | 0) % 11, [i & 255, (i >> 8) & 255, 77]), {
        'x-name': `m${i}.png`, 'x-title': `Meme ${i}`,
      });
    }
    const n = (await server.call('bootstrap')).memes.length;
    if (n !== COUNT) throw new Error(`expected ${COUNT} memes, the library has ${n}`);
  });

  picker = await open_window(context, server, 'picker');
  const cells = () => picker.locator('.picker-cell').count();
  const index_shown = (i) => picker.evaluate((i) => !!document.querySelector(`.picker-cell[data-index="${i}"]`), i);
  await check('with nothing typed every meme is reachable, only the rows in view drawn', async () => {
    await picker.locator('.picker-cell').first().waitFor();
    const drawn = await cells();
    if (drawn >= COUNT / 4) throw new Error(`${drawn} cells in the page: the grid is not virtualised`);
    const height = await picker.evaluate(() => document.querySelector('.picker-rows').getBoundingClientRect().height);
    if (height < (COUNT / 4) * 100) throw new Error(`the rows are ${height} px tall: not every meme has its place`);
    // Scrolled down again at every look: a library this size comes as a first screen and then
    // the rest, and a scroll made before the rest is in stops at the first screen's end.
    await until(`the last meme (${COUNT - 1}) drawn at the bottom`, async () => {
      await picker.evaluate(() => { const g = document.querySelector('.picker-grid'); g.scrollTop = g.scrollHeight; });
      return index_shown(COUNT - 1);
    });
    await picker.screenshot({ path: path.join(artefacts, 'picker-bottom.png') });
  });

  await check('the keys reach results beyond the first screen and keep them in view', async () => {
    const field = picker.locator('.picker-head input');
    await field.focus();
    for (let i = 0; i < 60; i++) await field.press('ArrowDown');
    const at = 60 * 4;
    await until(`the highlight on result ${at} in view`, () => picker.evaluate((at) => {
      const cell = document.querySelector(`.picker-cell[data-index="${at}"]`);
      if (!cell?.querySelector('.card.selected')) return false;
      const g = document.querySelector('.picker-grid').getBoundingClientRect();
      const r = cell.getBoundingClientRect();
      return r.top >= g.top - 1 && r.bottom <= g.bottom + 1;
    }, at));
  });

  await check('the library window draws only the rows in view, and scrolling reaches its last meme', async () => {
    main = await open_window(context, server, 'main');
    await main.locator('.grid .card').first().waitFor();
    const drawn = await main.locator('.grid .card').count();
    if (drawn >= COUNT / 4) throw new Error(`${drawn} cards in the page: the grid is not virtualised`);
    // Newest first: the first meme saved is the last card.
    const titled = (t) => main.evaluate((t) => [...document.querySelectorAll('.grid .card .title')].some((e) => e.textContent === t), t);
    await until('the first meme saved drawn at the bottom', async () => {
      await main.evaluate(() => { const g = document.querySelector('.grid-scroll'); g.scrollTop = g.scrollHeight; });
      return titled('Meme 0');
    });
    if (await titled(`Meme ${COUNT - 1}`)) throw new Error('the newest card is still in the page at the bottom of the grid');
    await main.evaluate(() => { document.querySelector('.grid-scroll').scrollTop = 0; });
    await until('the newest meme drawn again at the top', () => titled(`Meme ${COUNT - 1}`));
    await main.screenshot({ path: path.join(artefacts, 'library-top.png') });
  });

  await check('a meme saved while the picker is open appears first', async () => {
    const saved = await server.callRaw('ingest_bytes', png(9, 9, [1, 2, 3]), { 'x-name': 'late.png', 'x-title': 'Late arrival' });
    const id = saved.id;
    await picker.locator('.picker-head input').fill('');
    await picker.evaluate(() => { document.querySelector('.picker-grid').scrollTop = 0; });
    await until('the new meme in the first cell', async () =>
      (await picker.locator('.picker-cell[data-index="0"] .card').getAttribute('data-id')) === id);
    await picker.screenshot({ path: path.join(artefacts, 'picker-top.png') });
  });
}, {
  failure: async () => {
    if (picker) await picker.screenshot({ path: path.join(artefacts, 'failure-picker.png') }).catch(() => {});
    if (main) await main.screenshot({ path: path.join(artefacts, 'failure-library.png') }).catch(() => {});
  },
  cleanup: async () => {
    await context.close().catch(() => {});
    server.stop();
    rmSync(context.profileDir, { recursive: true, force: true });
  },
});
