// End-to-end run of the settings dialog, the welcome, the library tools and the Zephora import
// in Chromium against the real core (quipstack-test-server). The shell's operations (file
// dialogs, log-in start, restart, updater) are answered by this script. Usage: node
// e2e/settings.mjs [server-binary] (or QUIPSTACK_TEST_SERVER); screenshots go to
// QUIPSTACK_E2E_ARTEFACTS. Exit 77 = skipped.
import { execFileSync } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { png } from './fixtures.mjs';
import { chromium_run, open_window } from './harness.mjs';

const run = chromium_run({ folder: 'settings' });
const { artefacts, check, log, until } = run;

// A stand-in Zephora: sign-in by code, two collections with a folder, and three stickers: a
// template with outline and shadow, a sticker with words, and one whose picture is broken.
const art = png(120, 80, [240, 120, 20]);
const zephora = createServer((req, res) => {
  const url = new URL(req.url, 'http://x');
  const cookie = req.headers.cookie || '';
  const send = (status, body, headers = {}) => {
    const bytes = Buffer.isBuffer(body) ? body : Buffer.from(JSON.stringify(body));
    res.writeHead(status, { 'content-type': Buffer.isBuffer(body) ? 'image/png' : 'application/json', 'content-length': bytes.length, ...headers });
    res.end(bytes);
  };
  if (url.pathname === '/api/auth/request') return send(200, { ok: true });
  if (url.pathname === '/api/auth/verify') return send(200, { user: { email: 'a@b.c' } }, { 'set-cookie': 'zephora_session=s3cret; Path=/; HttpOnly' });
  if (!cookie.includes('zephora_session=s3cret')) return send(401, { error: 'Not signed in' });
  if (url.pathname === '/api/collections') return send(200, { collections: [{ id: 'c1', name: 'Team frogs', kind: 'private', count: 3 }] });
  if (url.pathname === '/api/collections/c1/folders') return send(200, { folders: [{ id: 'f1', name: 'reactions' }] });
  if (url.pathname === '/api/stickers') {
    return send(200, { stickers: [
      { id: 's1', name: 'Frog template', src: '/p/art.png', tags: ['frog'], folderId: 'f1', collectionId: 'c1',
        template: { artwork: { x: 0.5, y: 0.5, scale: 0.9 }, effects: [{ kind: 'outline', width: 6, color: '#ffffff' }, { kind: 'shadow', dx: 0, dy: 4, blur: 8, color: 'rgba(0,0,0,.3)' }],
          blurbs: [{ id: 'b1', shape: 'none', x: 0.5, y: 0.85, w: 0.8, size: 0.1, autoSize: true, color: '#000', font: 'Anton' }] } },
      { id: 's2', name: 'Frog says', src: '/p/art.png', tags: [], collectionId: 'c1', text: 'ribbit',
        template: { artwork: { x: 0.5, y: 0.45, scale: 0.8 }, effects: [], blurbs: [{ id: 'b1', shape: 'rounded', x: 0.5, y: 0.85, w: 0.7 }] } },
      { id: 's3', name: 'Broken', src: '/p/broken.png', tags: [], collectionId: 'c1', template: {} },
    ] });
  }
  if (url.pathname === '/p/art.png') return send(200, art);
  if (url.pathname === '/p/broken.png') return send(200, Buffer.from('this is not a picture'));
  send(404, { error: 'Not found' });
});
await new Promise((r) => zephora.listen(0, '127.0.0.1', r));
const zephoraUrl = `http://127.0.0.1:${zephora.address().port}`;

// A stand-in of the maker's model downloads that answers slowly with the wrong bytes, so the
// download shows its progress and then fails its digest check.
const modelRequests = [];
const models = createServer((req, res) => {
  modelRequests.push(req.url);
  setTimeout(() => {
    const body = Buffer.from('not a model');
    res.writeHead(req.url.startsWith('/models/') ? 200 : 404, { 'content-type': 'application/octet-stream', 'content-length': body.length });
    res.end(body);
  }, 1500);
});
await new Promise((r) => models.listen(0, '127.0.0.1', r));
const hex = 'ab'.repeat(32);
const server = await run.start_server({
  welcome: true,
  env: {
    QUIPSTACK_SERVICE_URL: `http://127.0.0.1:${models.address().port}`,
    QUIPSTACK_TEST_MODEL_SHA256: ['clip-vision-b32-q8.onnx', 'clip-text-b32-q8.onnx', 'clip-tokenizer.json'].map((n) => `${n}=${hex}`).join(','),
  },
});
const context = await run.start_browser();
const scratch = mkdtempSync(path.join(tmpdir(), 'quipstack-settings-'));

// What the shell would answer; the test sets the file dialogs' answers as it goes, and reads
// back what each operation was last asked (`asked[op]`). An operation in `refused` fails with
// its sentence.
const shell = { save: null, open: null, folder: null, login: false, restarts: 0, calls: [], asked: {}, refused: new Map() };
let main;
await run.finish('settings end-to-end', async () => {
  await context.route('**/shell/**', async (route) => {
    const op = new URL(route.request().url()).pathname.split('/shell/')[1];
    const args = JSON.parse(route.request().postData() || '{}');
    shell.calls.push(op);
    shell.asked[op] = args;
    if (shell.refused.has(op)) {
      await route.fulfill({ status: 500, contentType: 'text/plain', body: shell.refused.get(op) });
      return;
    }
    let answer = null;
    if (op === 'app.version') answer = '0.1.15';
    else if (op === 'autostart.is_enabled') answer = shell.login;
    else if (op === 'autostart.enable') shell.login = true;
    else if (op === 'autostart.disable') shell.login = false;
    else if (op === 'dialog.save') answer = shell.save;
    else if (op === 'dialog.open') answer = args.directory ? shell.folder : shell.open;
    else if (op === 'process.restart') shell.restarts++;
    await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(answer) });
  });
  main = await open_window(context, server, 'main');
  const toast = (text) => main.locator('.toast', { hasText: text }).first().waitFor({ timeout: 10000 });
  const settings = async () => (await server.call('bootstrap')).settings;
  const yes = () => main.locator('.confirm-yes').click();

  await check('the welcome covers everything, ignores Escape and focuses the name', async () => {
    await main.getByText('Welcome to Quipstack').waitFor();
    await until('the name field focused', () => main.evaluate(() => document.activeElement?.getAttribute('placeholder') === 'Your name'));
    await main.keyboard.press('Escape');
    await main.getByText('Welcome to Quipstack').waitFor();
    await main.screenshot({ path: path.join(artefacts, 'welcome.png') });
    await main.keyboard.type('  Ada  ');
    await main.getByRole('button', { name: 'Let’s go' }).click();
    await main.getByText('Welcome to Quipstack').waitFor({ state: 'detached' });
    const s = await settings();
    if (s.displayName !== 'Ada' || s.onboarded !== true) throw new Error(JSON.stringify(s));
  });

  await check('settings are written and read back', async () => {
    await main.locator('button[title="Settings"]').click();
    const dlg = main.locator('.settings-dialog');
    await dlg.getByText('Dropping memes anywhere').waitFor();
    const trigger = dlg.getByLabel('Trigger', { exact: true });
    await trigger.fill(' q ');
    await trigger.blur();
    await until('the trigger to return', async () => (await trigger.inputValue()) === 'Quipstack');
    await trigger.fill(' qs ');
    await trigger.blur();
    await until('the trigger stored', async () => (await settings()).triggerPrefix === 'qs');
    await dlg.getByText('Type qs anywhere').waitFor();
    await dlg.getByRole('button', { name: 'Dark' }).click();
    await until('the theme stored', async () => (await settings()).theme === 'dark');
    const picker = dlg.getByLabel('Open the picker');
    await picker.focus();
    await until('the field recording', async () => (await picker.inputValue()) === 'Press the keys…');
    await main.keyboard.press('Escape'); // leaves the field, not the dialog
    await dlg.getByText('Dropping memes anywhere').waitFor();
    await picker.focus();
    await main.keyboard.press('Control+Shift+KeyK');
    await until('the shortcut stored', async () => (await settings()).shortcutPicker === 'CommandOrControl+Shift+K');
    if ((await picker.inputValue()) !== 'Ctrl + Shift + K') throw new Error(await picker.inputValue());
    // the other action's shortcut is refused
    await picker.focus();
    await main.keyboard.press('Control+Alt+Shift+KeyS');
    await toast('That shortcut is already used for the other action.');
    const save = dlg.getByLabel('Save what’s on the clipboard');
    await save.focus();
    await main.keyboard.press('Backspace');
    await until('the save shortcut off', async () => (await settings()).shortcutSave === '');
    if ((await save.inputValue()) !== 'Off') throw new Error(await save.inputValue());
    const sync = dlg.getByLabel('Sync server');
    await sync.fill('https://sync.example.com/');
    await sync.blur();
    await until('the sync server stored', async () => (await settings()).syncUrl === 'https://sync.example.com');
    await sync.fill('sync.example.org');
    await sync.blur();
    await toast('That sync server address doesn’t look right.');
    await dlg.getByRole('switch').nth(2).click(); // start at login
    await until('log-in start enabled', () => shell.login);
    await dlg.getByRole('switch').first().click(); // naming
    await until('naming on', async () => typeof (await settings()).autoDescribe === 'number');
    const href = await dlg.locator('a.bookmarklet').getAttribute('href');
    if (!href?.startsWith('javascript:(function(){') || href.includes('\n')) throw new Error(`bookmarklet: ${href?.slice(0, 60)}`);
    await dlg.locator('a.bookmarklet').click();
    const status = await server.call('search_status');
    await dlg.getByRole('button', { name: `Turn on · ${Math.round(status.missingBytes / 1e6)} MB` }).waitFor();
    // before the first check 8 s after start, or after it found nothing newer
    await until('the updates line', async () => ['Quipstack checks for updates when it starts and every few hours.', 'You have the latest version.']
      .includes(await dlg.locator('.updates-line').innerText()));
    await dlg.getByText('Quipstack 0.1.15').waitFor();
    await main.screenshot({ path: path.join(artefacts, 'settings.png') });
    await dlg.locator('.dialog-body').evaluate((b) => { b.scrollTop = b.scrollHeight; });
    await main.screenshot({ path: path.join(artefacts, 'settings-end.png') });
  });

  await check('picture search shows its download and the failed digest', async () => {
    const dlg = main.locator('.settings-dialog');
    const status = await server.call('search_status');
    await dlg.getByRole('button', { name: /^Turn on · / }).click();
    await dlg.getByText(`Downloading 0 MB of ${Math.round(status.missingBytes / 1e6)} MB — once, then it works offline.`).waitFor();
    const failure = main.locator('.toast.error', { hasText: /download/i }).first();
    await failure.waitFor({ timeout: 15000 });
    const text = await failure.innerText();
    if (!/download/i.test(text)) throw new Error(text);
    await dlg.getByRole('button', { name: /^Turn on · / }).waitFor();
    if (!modelRequests.some((u) => u.startsWith('/models/'))) throw new Error('no model request');
  });

  await check('back up, a non-backup file, restore and move', async () => {
    await server.callRaw('ingest_bytes', png(30, 30, [0, 90, 200]), { 'x-title': 'blue' });
    const dlg = main.locator('.settings-dialog');
    const backup = path.join(scratch, 'Quipstack backup.zip');
    shell.save = backup;
    await dlg.getByRole('button', { name: 'Back up…' }).click();
    await toast('Backed up — everything’s in that one file');
    if (!existsSync(backup)) throw new Error('no backup file');
    // The save dialog shows ZIP archives only, and offers a name of that kind.
    const zip = JSON.stringify([{ name: 'Backup', extensions: ['zip'] }]);
    const saved = shell.asked['dialog.save'];
    if (JSON.stringify(saved.filters) !== zip || !/^Quipstack backup .*\.zip$/.test(saved.defaultPath)) throw new Error(`save dialog: ${JSON.stringify(saved)}`);
    const text = path.join(scratch, 'notes.txt');
    writeFileSync(text, 'hello');
    shell.open = [text];
    await dlg.getByRole('button', { name: 'Restore…' }).click();
    await toast('That isn\'t a Quipstack backup.');
    if (JSON.stringify(shell.asked['dialog.open'].filters) !== zip) throw new Error(`open dialog: ${JSON.stringify(shell.asked['dialog.open'])}`);
    shell.open = [backup];
    await dlg.getByRole('button', { name: 'Restore…' }).click();
    await main.getByText('(1 memes)?', { exact: false }).waitFor();
    await yes();
    await until('a restart after the restore', () => shell.restarts === 1);
    shell.folder = path.join(scratch, 'moved');
    mkdirSync(shell.folder);
    await dlg.getByRole('button', { name: 'Move…' }).click();
    await main.getByText('Move your library to', { exact: false }).waitFor();
    await yes();
    await until('a restart after the move', () => shell.restarts === 2);
    if (!existsSync(path.join(shell.folder, 'jestfolio.db')) && !existsSync(path.join(shell.folder, 'quipstack.db'))) {
      log('note: the moved folder holds ' + JSON.stringify(execFileSync('ls', [shell.folder]).toString()));
    }
  });

  await check('a file chooser that fails is said in a toast, and nothing runs', async () => {
    const dlg = main.locator('.settings-dialog');
    const restarts = shell.restarts;
    for (const [button, op] of [['Back up…', 'dialog.save'], ['Restore…', 'dialog.open'], ['Move…', 'dialog.open']]) {
      const refusal = `No chooser for ${button}`;
      shell.refused.set(op, refusal);
      await dlg.getByRole('button', { name: button }).click();
      await main.locator('.toast.error', { hasText: refusal }).first().waitFor({ timeout: 10000 })
        .catch(() => { throw new Error(`${button}: no toast says "${refusal}"`); });
      shell.refused.delete(op);
    }
    if (await main.locator('.confirm-yes').count()) throw new Error('a question was asked after a failed chooser');
    if (shell.restarts !== restarts) throw new Error('a failed chooser restarted the application');
  });

  await check('"Default" holds every other library button while it asks and while it runs', async () => {
    // A library elsewhere, as after a real restart into the moved folder; the switch back is held
    // until the buttons have been looked at.
    await main.route('**/cmd/library_info', (route) => route.fulfill({ status: 200, contentType: 'application/json',
      body: JSON.stringify({ path: path.join(scratch, 'moved'), isDefault: false }) }));
    let release;
    const held = new Promise((r) => { release = r; });
    await main.route('**/cmd/library_reset', async (route) => { await held; await route.continue(); });
    try {
      await main.keyboard.press('Escape');
      await main.locator('button[title="Settings"]').click();
      const section = main.locator('.settings-dialog .library-section');
      await section.getByRole('button', { name: 'Default' }).click();
      await main.getByText('Go back to the library in Quipstack’s own folder?', { exact: false }).waitFor();
      const buttons = section.getByRole('button');
      const states = async () => Promise.all((await buttons.all()).map(async (b) => `${(await b.innerText()).trim()}:${await b.isDisabled()}`));
      // Held from the click on, while its question waits too.
      const asking = await states();
      if (asking.length !== 4 || asking.some((s) => !s.endsWith(':true'))) throw new Error(`while it asks: ${asking}`);
      await yes();
      await section.getByText('Switching to Quipstack’s own folder…').waitFor();
      const during = await states();
      if (during.length !== 4 || during.some((s) => !s.endsWith(':true'))) throw new Error(`while it runs: ${during}`);
      await main.screenshot({ path: path.join(artefacts, 'library-default-running.png') });
      release();
      await until('a restart after going back', () => shell.restarts === 3);
      await until('the buttons back', async () => (await states()).every((s) => s.endsWith(':false')));
    } finally {
      release();
      await main.unroute('**/cmd/library_reset');
      await main.unroute('**/cmd/library_info');
    }
  });

  await check('Zephora import from a stand-in', async () => {
    const dlg = main.locator('.settings-dialog');
    await dlg.getByRole('button', { name: 'Import…' }).click();
    const imp = main.locator('.dialog', { hasText: 'Import from Zephora' });
    await imp.getByText('Different Zephora server').click();
    await imp.getByLabel('Zephora server').fill(zephoraUrl);
    const emailBtn = imp.getByRole('button', { name: 'Email me a code' });
    await imp.getByLabel('Your Zephora email').fill('ada-example.com');
    if (await emailBtn.isEnabled()) throw new Error('sent without an @');
    await imp.getByLabel('Your Zephora email').fill('ada@example.com');
    await emailBtn.click();
    await imp.getByText('We asked Zephora to email a six-digit code').waitFor();
    await imp.getByLabel('Code').fill('12a345');
    if ((await imp.getByLabel('Code').inputValue()) !== '12345') throw new Error('letters kept');
    if (await imp.getByRole('button', { name: 'Sign in' }).isEnabled()) throw new Error('five digits enabled it');
    await imp.getByLabel('Code').fill('123456');
    await imp.getByRole('button', { name: 'Sign in' }).click();
    await imp.getByText('3 stickers and templates found.').waitFor();
    await main.screenshot({ path: path.join(artefacts, 'zephora-choose.png') });
    await imp.getByRole('button', { name: 'Import', exact: true }).click();
    await imp.getByText('imported, 1 couldn’t be.').waitFor({ timeout: 20000 });
    await imp.getByText('Broken:').waitFor();
    await main.screenshot({ path: path.join(artefacts, 'zephora-done.png') });
    await imp.getByRole('button', { name: 'Done' }).click();
    await toast('Zephora import finished');
    const data = await server.call('bootstrap');
    const binder = data.binders.find((b) => b.name === 'Team frogs');
    if (!binder) throw new Error('no binder');
    const stickers = data.memes.filter((m) => m.kind === 'sticker');
    const tpl = stickers.find((m) => m.title === 'Frog template');
    const said = stickers.find((m) => m.title === 'ribbit');
    if (!tpl || !said) throw new Error(JSON.stringify(stickers.map((m) => m.title)));
    const t = JSON.parse(tpl.template);
    if (t.layers.length !== 1 || t.layers[0].hint !== 'Words') throw new Error(tpl.template);
    if (!tpl.tags.includes('frog') || !tpl.tags.includes('reactions')) throw new Error(JSON.stringify(tpl.tags));
    if (said.template) throw new Error('a sticker with words kept a template');
    if (!tpl.binders.includes(binder.id)) throw new Error('not in the binder');
    // the outlined, shadowed template is larger than the picture by its margin on every side
    if (!(tpl.width > 120 && tpl.height > 80)) throw new Error(`${tpl.width}x${tpl.height}`);
  });

  await check('the Jestfolio library in the test home is imported', async () => {
    // An earlier library beside this one: another core's library folder, copied whole.
    const old = await run.start_server();
    await old.callRaw('ingest_bytes', png(40, 40, [200, 10, 150]), { 'x-title': 'from jestfolio' });
    await old.call('upsert_binder', { binder: { id: 'jb1', name: 'Old binder', emoji: '📒', shared: false } });
    old.stop();
    await new Promise((r) => setTimeout(r, 800));
    const folder = path.join(path.dirname(server.data), 'com.jestfolio.app');
    cpSync(old.data, folder, { recursive: true });
    execFileSync('sqlite3', [path.join(folder, 'jestfolio.db'), 'PRAGMA wal_checkpoint(TRUNCATE);'], { stdio: 'ignore' });
    await main.keyboard.press('Escape');
    await main.locator('button[title="Settings"]').click();
    const dlg = main.locator('.settings-dialog');
    const row = dlg.locator('.setting-row', { hasText: 'Bring your Jestfolio library' });
    await row.getByRole('button', { name: 'Import' }).click();
    await toast('From Jestfolio: 1 new meme');
    await row.getByRole('button', { name: 'Import again' }).waitFor();
    await row.getByText('Run it again to pick up anything newer.', { exact: false }).waitFor();
    const data = await server.call('bootstrap');
    if (!data.memes.some((m) => m.title === 'from jestfolio')) throw new Error('the meme did not come across');
    if (!data.binders.some((b) => b.name === 'Old binder')) throw new Error('the binder did not come across');
    // Toasts already shown are marked, so the second import's own is told apart even when the
    // first one leaves meanwhile.
    await main.evaluate(() => document.querySelectorAll('.toast').forEach((t) => t.setAttribute('data-seen', '')));
    await row.getByRole('button', { name: 'Import again' }).click();
    await until('the second import\'s toast', async () => (await main.locator('.toast:not([data-seen])').count()) > 0);
    log(`a second import says: ${await main.locator('.toast:not([data-seen])').last().innerText()}`);
    const again = await server.call('bootstrap');
    if (again.memes.filter((m) => m.title === 'from jestfolio').length !== 1) throw new Error('a second import duplicated the meme');
  });
}, {
  failure: async () => {
    if (main) await main.screenshot({ path: path.join(artefacts, 'failure.png') }).catch(() => {});
  },
  cleanup: async () => {
    await context.close().catch(() => {});
    server.stop();
    zephora.close();
    models.close();
    rmSync(scratch, { recursive: true, force: true });
  },
});
