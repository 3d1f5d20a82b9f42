// End-to-end run of the Studio editor in Chromium against the real core (quipstack-test-server):
// editing a meme from its details, places for words, saving over and as new files, autosave on
// leaving, undo keys, library drag and file drop, crop, and "Save a file…".
// Usage: node e2e/studio_editor.mjs [server-binary] (or QUIPSTACK_TEST_SERVER); screenshots go
// to QUIPSTACK_E2E_ARTEFACTS (default: a temporary folder). Exit 77 = skipped.
import { existsSync, statSync } from 'node:fs';
import path from 'node:path';
import { png } from './fixtures.mjs';
import { chromium_run, open_window } from './harness.mjs';

const run = chromium_run({ dist: 'dist-studio-editor', wait_ms: 15000 });
const { artefacts, check, until } = run;

const server = await run.start_server();
const context = await run.start_browser();
await run.finish('studio editor', async () => {
  const cat = await server.callRaw('ingest_bytes', png(300, 200, [200, 60, 40]), { 'x-name': 'cat.png', 'x-title': 'Cat' });
  const dog = await server.callRaw('ingest_bytes', png(120, 120, [40, 120, 220]), { 'x-name': 'dog.png', 'x-title': 'Dog' });
  const main = await open_window(context, server, 'main');
  const shot = (name) => main.screenshot({ path: path.join(artefacts, `studio-editor-${name}.png`) });
  const toast = (text) => main.locator('.toast', { hasText: text }).first().waitFor({ timeout: 15000 });
  const meme = async (id) => (await server.call('bootstrap')).memes.find((m) => m.id === id);
  const layers = () => main.locator('.studio-layer-row').count();
  const page_point = async (fx, fy) => {
    const box = await main.locator('.studio-viewport').boundingBox();
    const v = await main.locator('.studio-viewport').evaluate((el) => ({ z: Number(el.dataset.zoom), ox: Number(el.dataset.ox), oy: Number(el.dataset.oy) }));
    return { x: box.x + v.ox + fx * 300 * v.z, y: box.y + v.oy + fy * 200 * v.z };
  };

  await check('Edit in the details opens the meme in the editor', async () => {
    await main.locator(`.card[data-id="${cat.id}"]`).click();
    await main.locator('.detail button', { hasText: /^Edit$/ }).click();
    await main.locator('.studio-shell').waitFor();
    await until('the picture layer', async () => (await layers()) === 1);
    await main.locator('.studio-status', { hasText: 'Saved' }).waitFor();
    await shot('opened');
  });

  await check('a place for words saves the template and keeps the picture', async () => {
    const before = await meme(cat.id);
    await main.keyboard.press('w');
    const p = await page_point(0.5, 0.15);
    await main.mouse.click(p.x, p.y);
    await main.locator('.studio-props textarea').waitFor();
    await main.keyboard.press('Escape');
    await main.locator('.studio-save button[data-action="save"]').click();
    await toast('Saved — 1 place for words');
    const after = await meme(cat.id);
    if (!after.template || JSON.parse(after.template).layers.length !== 1) throw new Error(`template not set: ${after.template}`);
    if (after.sha256 !== before.sha256) throw new Error('the picture was replaced');
    await shot('template');
  });

  await check('a new box replaces the picture and keeps the old file', async () => {
    const before = await meme(cat.id);
    await main.locator('.studio-layer-buttons button[data-action="add-box"]').click();
    await main.locator('.studio-save button[data-action="save"]').click();
    await toast(/^Saved/);
    const after = await until('a new digest', async () => { const m = await meme(cat.id); return m.sha256 !== before.sha256 && m; });
    if (!existsSync(before.path) || !statSync(before.path).size) throw new Error('the old file is gone');
    if (!after.template) throw new Error('the template was lost');
  });

  await check('undo keys; Ctrl+Z in the name field does not undo; Ctrl+S there saves', async () => {
    const n = await layers();
    await main.locator('.studio-viewport').click({ position: { x: 5, y: 5 } });
    await main.keyboard.press('Control+z');
    await until('one layer fewer', async () => (await layers()) === n - 1);
    await main.keyboard.press('Control+Shift+z');
    await until('the layer back', async () => (await layers()) === n);
    await main.locator('.studio-name').fill('Cat box');
    await main.locator('.studio-name').press('Control+z');
    if ((await layers()) !== n) throw new Error('Ctrl+Z in the name field undid');
    // The field's own undo may take the typing back; the name is typed again before saving.
    await main.locator('.studio-name').fill('Cat box');
    await main.locator('.studio-name').press('Control+s');
    await toast(/^Saved/);
    await until('the new title', async () => (await meme(cat.id)).title === 'Cat box');
  });

  await check('a library drag and a file drop add pictures to the page', async () => {
    const n = await layers();
    await main.locator(`.studio-library-item[data-meme="${dog.id}"]`).dragTo(main.locator('.studio-viewport'));
    await until('the dragged picture', async () => (await layers()) === n + 1);
    const bytes = png(50, 50, [10, 200, 90]).toString('base64');
    await main.evaluate((b64) => {
      const dt = new DataTransfer();
      dt.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], 'frog.png', { type: 'image/png' }));
      const el = document.querySelector('.studio-viewport');
      for (const type of ['dragenter', 'dragover', 'drop']) el.dispatchEvent(new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true, clientX: 500, clientY: 400 }));
    }, bytes);
    await until('the dropped file', async () => (await layers()) === n + 2);
    // The dropped picture is drawn once its file is decoded (green beside its stripe, by the drop point).
    await until('the dropped picture drawn', async () => {
      const [r, g, b] = await main.evaluate(() => {
        const v = document.querySelector('.studio-viewport'), c = document.querySelector('.studio-page');
        const box = v.getBoundingClientRect(), d = window.devicePixelRatio || 1;
        return Array.from(c.getContext('2d').getImageData(Math.round((520 - box.left) * d), Math.round((380 - box.top) * d), 1, 1).data);
      });
      return g > 150 && r < 80 && b < 150;
    });
    await shot('added');
  });

  await check('brush, shape and text tools: one undo step each', async () => {
    await main.keyboard.press('Escape');
    const n = await layers();
    const a = await page_point(0.2, 0.6), b = await page_point(0.4, 0.8);
    await main.keyboard.press('b');
    await main.mouse.move(a.x, a.y);
    await main.mouse.down();
    await main.mouse.move((a.x + b.x) / 2, b.y, { steps: 4 });
    await main.mouse.move(b.x, a.y, { steps: 4 });
    await main.mouse.up();
    await until('a drawing layer', async () => (await layers()) === n + 1 && (await main.locator('.studio-layer-row', { hasText: 'Drawing' }).count()) === 1);
    await main.keyboard.press('u');
    const c = await page_point(0.8, 0.2);
    await main.mouse.click(c.x, c.y);
    await until('a shape from a click', async () => (await layers()) === n + 2);
    await main.keyboard.press('t');
    const t = await page_point(0.5, 0.5);
    await main.mouse.click(t.x, t.y);
    await main.locator('.studio-props textarea').waitFor();
    await main.keyboard.type('Hello there');
    await main.keyboard.press('Escape');
    await main.locator('.studio-layer-row', { hasText: 'Hello there' }).waitFor();
    await shot('tools');
    // Each key released in the words box ends its step: undo takes back the last key.
    await main.keyboard.press('Control+z');
    await main.locator('.studio-layer-row .name', { hasText: /^Hello ther$/ }).waitFor();
    // Ten more keys, then the text, the shape and the drawing: one step each.
    for (let i = 0; i < 13; i++) await main.keyboard.press('Control+z');
    await until('all three undone', async () => (await layers()) === n);
  });

  await check('Esc during a shape drag or a stroke takes it back: no layer, no undo step', async () => {
    await main.keyboard.press('Escape');
    const n = await layers();
    const undoable = () => main.locator('button[title^="Undo"]').isEnabled();
    const wasUndoable = await undoable();
    for (const key of ['u', 'b']) {
      await main.keyboard.press(key);
      const a = await page_point(0.3, 0.3), b = await page_point(0.6, 0.5);
      await main.mouse.move(a.x, a.y);
      await main.mouse.down();
      await main.mouse.move(b.x, b.y, { steps: 5 });
      await main.keyboard.press('Escape');
      await main.mouse.up();
      if ((await layers()) !== n) throw new Error(`Esc with the ${key === 'u' ? 'shape' : 'brush'} left a layer`);
    }
    if ((await undoable()) !== wasUndoable) throw new Error('a cancelled gesture left an undo step');
    await main.keyboard.press('v');
  });

  await check('crop sets the page size', async () => {
    await main.keyboard.press('Escape');
    await main.keyboard.press('c');
    await main.locator('.studio-crop-bar').waitFor();
    await main.locator('input[aria-label="Crop width"]').fill('150');
    await main.locator('.studio-crop-bar button.primary', { hasText: 'Crop' }).click();
    await main.locator('.studio-props h3', { hasText: 'Page' }).waitFor();
    const w = await main.locator('input[aria-label="Width"]').inputValue();
    if (w !== '150') throw new Error(`page width ${w}`);
    await shot('cropped');
  });

  await check('"Save a file…" asks where, then writes the file', async () => {
    const dest = path.join(server.data, 'exported.png');
    await main.route('**/shell/dialog.save', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(dest) }));
    await main.locator('.studio-save button[title="More ways to save"]').click();
    await main.locator('.studio-save-menu button', { hasText: 'Save a file…' }).click();
    await toast('Saved');
    await until('the file', async () => existsSync(dest) && statSync(dest).size > 0);
  });

  await check('a change then Back keeps it for later: one autosave, unsaved', async () => {
    await main.locator('.studio-layer-buttons button[data-action="add-text"]').click();
    await main.locator('.studio-back').click();
    await main.locator('.dialog', { hasText: 'Save changes to “Cat box”?' }).waitFor();
    await shot('leave');
    await main.locator('.dialog button', { hasText: 'Keep for later' }).click();
    await main.locator('.studio-shell').waitFor({ state: 'detached' });
    const projects = await server.call('list_projects');
    const p = projects.find((x) => x.memeId === cat.id);
    if (!p || !p.unsaved) throw new Error(`project ${JSON.stringify(projects)}`);
  });

  await check('"Save as a copy" makes a new meme and keeps the source', async () => {
    const before = await meme(cat.id);
    await main.locator('.rail-item', { hasText: 'Everything' }).click();
    await main.locator(`.card[data-id="${cat.id}"]`).click();
    await main.locator('.detail button', { hasText: /^Edit$/ }).click();
    await main.locator('.studio-shell').waitFor();
    // The project kept for later opens with its changes, still unsaved.
    await main.locator('.studio-status', { hasText: 'Unsaved changes' }).waitFor();
    await main.locator('.studio-save button[title="More ways to save"]').click();
    await main.locator('.studio-save-menu button', { hasText: 'Save as a copy' }).click();
    // It has a place for words, so the copy is a new template.
    await toast('Saved a new template — 1 place for words');
    const all = (await server.call('bootstrap')).memes;
    if (all.length !== 4) throw new Error(`${all.length} memes`);
    if ((await meme(cat.id)).sha256 !== before.sha256) throw new Error('the source changed');
    // The source meme's project is put back as it was last saved.
    const projects = await server.call('list_projects');
    const source = projects.find((x) => x.memeId === cat.id);
    if (!source || source.unsaved) throw new Error(`source project ${JSON.stringify(projects)}`);
    await shot('copy');
  });
}, {
  failure: async () => {
    for (const p of context.pages()) await p.screenshot({ path: path.join(artefacts, 'studio-editor-failure.png') }).catch(() => {});
  },
  cleanup: async () => {
    await context.close();
    server.stop();
  },
});
