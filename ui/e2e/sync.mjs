// End-to-end run of sync in Chromium: two computers (two quipstack-test-servers, two pages)
// and the stand-in sync service. A shares a binder, B joins by its code, memes go both ways;
// rename, new code, removing a member, leaving; linking B to A's library by a code; a phone
// pairs and drops; a pairing whose list of phones cannot be read says so; the rail reads
// Offline while the service is away.
// Usage: node e2e/sync.mjs [server-binary] (or QUIPSTACK_TEST_SERVER). Exit 77 = skipped.
import path from 'node:path';
import { gif, png, webm } from './fixtures.mjs';
import { chromium_run, open_window } from './harness.mjs';
import { start_sync_service } from './sync_service.mjs';

const run = chromium_run({ dist: 'dist-sync', wait_ms: 15000 });
const { artefacts, check, until } = run;

const svc = await start_sync_service({ pageSize: 2 });
const servers = [];
const context = await run.start_browser();

async function computer(name) {
  const server = await run.start_server();
  servers.push(server);
  for (const [key, value] of [['syncUrl', svc.url], ['displayName', name], ['onboarded', true]]) await server.call('set_setting', { key, value });
  const page = await open_window(context, server, 'main');
  await page.locator('.sync-text').waitFor();
  const memes = async () => (await server.call('bootstrap')).memes;
  const binders = async () => (await server.call('bootstrap')).binders;
  const toast = (text) => page.locator('.toast', { hasText: text }).first().waitFor({ timeout: 15000 });
  const shot = (n) => page.screenshot({ path: path.join(artefacts, `sync-${n}.png`) });
  // A local edit: the page starts a pass 1.5 s after it (and not within 2 s of the last one).
  const nudge = async () => {
    await page.waitForTimeout(2100); // past the quiet time after the last pass
    const m = (await memes())[0];
    if (m) await server.call('update_meme', { id: m.id, patch: { favorite: !m.favorite } });
  };
  const confirm = () => page.locator('.confirm-yes').click();
  return { name, server, page, memes, binders, toast, shot, nudge, confirm };
}

await run.finish('sync end-to-end', async () => {
  const A = await computer('Ann');
  const B = await computer('Bob');
  const video = webm(path.join(artefacts, 'sync-clip.webm'));
  let binderId = '';
  let code = '';

  await check('A shares a binder holding a PNG, a GIF and a WebM', async () => {
    await A.server.call('upsert_binder', { binder: { id: 'office-private', name: 'Office', emoji: '😂', shared: false } });
    const files = [['cat.png', png(40, 30, [200, 40, 40])], ['party.gif', gif(48, 32, 3)]];
    if (video) files.push(['clip.webm', video]);
    for (const [n, bytes] of files) await A.server.callRaw('ingest_bytes', bytes, { 'x-name': n, 'x-binder': 'office-private' });
    await A.page.locator('.rail-item.binder', { hasText: 'Office' }).first().click();
    await A.page.getByRole('button', { name: 'Share', exact: true }).click();
    await A.page.locator('.two-way button', { hasText: 'Shared' }).click();
    await A.page.getByRole('button', { name: 'Share it' }).click();
    await A.page.locator('.code-display').waitFor({ timeout: 15000 });
    code = (await A.page.locator('.code-display').innerText()).trim();
    binderId = (await A.binders()).find((b) => b.shared).id;
    await A.shot('a-shared');
    await A.page.keyboard.press('Escape');
    await until('the files on the service', async () => svc.state.binders.get(binderId)?.memes.size === files.length);
  });

  await check('B joins by the code and gets all three with thumbnails', async () => {
    await B.page.locator('button[title="Join with a code"]').click();
    await B.page.locator('#join-code').fill(code.toLowerCase());
    await B.page.getByRole('button', { name: 'Join', exact: true }).click();
    await B.toast('You’re in — memes are on their way');
    await until('three memes at B', async () => (await B.memes()).filter((m) => m.binders.includes(binderId)).length === (video ? 3 : 2));
    await until('thumbnails at B', async () => (await B.memes()).filter((m) => m.kind !== 'image').every((m) => m.thumb));
    await B.page.locator('.card img, .card video').first().waitFor();
    await B.shot('b-joined');
  });

  await check('B adds a meme and A gets it', async () => {
    await B.page.waitForTimeout(2100);
    await B.server.callRaw('ingest_bytes', png(30, 30, [20, 20, 220]), { 'x-name': 'blue.png', 'x-binder': binderId });
    await until('the meme on the service', async () => svc.state.binders.get(binderId).memes.size === (video ? 4 : 3));
    await A.nudge();
    await until('the meme at A', async () => (await A.memes()).some((m) => m.ownerName === 'Bob'), 20000);
  });

  await check('A renames the binder and makes a new code; B sees the name', async () => {
    await A.page.locator('.rail-item.binder', { hasText: 'Office' }).first().click();
    await A.page.getByRole('button', { name: 'Edit', exact: true }).click();
    await A.page.locator('.dialog input').first().fill('Office crew');
    await A.page.getByRole('button', { name: 'Save', exact: true }).click();
    await until('the new name at B', async () => { await B.nudge(); return (await B.binders()).some((b) => b.name === 'Office crew'); }, 20000);
    await A.page.getByRole('button', { name: 'Members & invite' }).click();
    const old = code;
    await A.page.getByRole('button', { name: 'New code' }).click();
    await A.confirm();
    await A.toast('New invite code');
    await until('a new code', async () => (code = (await A.page.locator('.code-display').innerText()).trim()) !== old);
  });

  await check('A removes B; B loses the binder; B joins again and leaves', async () => {
    await A.page.locator('ul.members li', { hasText: 'Bob' }).getByRole('button', { name: 'Remove' }).click();
    await A.confirm();
    await A.toast('Bob removed');
    await A.page.keyboard.press('Escape');
    await until('the binder gone at B', async () => { await B.nudge(); return !(await B.binders()).some((b) => b.id === binderId); }, 25000);
    await B.page.locator('button[title="Join with a code"]').click();
    await B.page.locator('#join-code').fill(code);
    await B.page.getByRole('button', { name: 'Join', exact: true }).click();
    await B.toast('You’re in — memes are on their way');
    await B.page.getByRole('button', { name: 'Members & invite' }).click();
    await B.page.getByRole('button', { name: 'Leave binder' }).click();
    await B.confirm();
    await B.toast('You left the binder');
    expect_false((await B.binders()).some((b) => b.id === binderId), 'B still has the binder');
  });

  await check('B types A\'s link code: the notice shows and the libraries converge', async () => {
    await A.page.locator('button[title="Settings"]').click();
    await A.page.getByRole('button', { name: 'Show a code' }).click();
    const link = (await A.page.locator('.link-code .code-display').innerText()).trim();
    await A.page.locator('.link-code svg.qr').waitFor();
    await A.shot('a-link-code');
    await B.page.locator('button[title="Settings"]').click();
    await B.page.locator('input[aria-label="Link code"]').fill(link);
    await B.page.getByRole('button', { name: 'Link', exact: true }).click();
    await B.toast('Linked — this is Ann\'s library now. Everything is on its way.');
    await A.toast('is linked — your library is on its way there');
    await B.page.keyboard.press('Escape');
    await A.page.keyboard.press('Escape');
    const shas = async (c) => new Set((await c.memes()).filter((m) => !m.ownerId).map((m) => m.sha256));
    await until('the same own memes on both', async () => {
      await A.nudge();
      await B.nudge();
      const [a, b] = [await shas(A), await shas(B)];
      return a.size > 0 && a.size === b.size && [...a].every((s) => b.has(s));
    }, 40000);
    await B.shot('b-linked');
  });

  await check('a phone pairs and drops a PNG and a broken file; the broken one is kept and waits', async () => {
    await A.page.getByRole('button', { name: /^\s*Add\s*$/ }).first().click();
    await A.page.getByRole('button', { name: 'From your phone' }).click();
    await A.page.locator('svg.qr').waitFor();
    const pairing = (await A.page.locator('.code-display').innerText()).trim();
    await A.shot('a-phone-code');
    const key = await svc.phoneClaim(pairing, 'Pixel');
    await A.page.getByText('Pixel is connected').waitFor({ timeout: 15000 });
    await A.page.getByRole('button', { name: 'Done' }).click();
    await svc.phoneDrop(key, png(24, 24, [0, 160, 0]), 'green_frog.png');
    await svc.phoneDrop(key, Buffer.from('not a picture at all'), 'broken.png');
    await A.toast('A meme arrived from your phone');
    const person = JSON.parse(JSON.stringify((await A.server.call('bootstrap')).settings.identity)).id;
    // The picture is taken off the service once stored; the file the core refuses stays there
    // (it is never lost), is named once, and waits instead of being fetched at every poll.
    await until('the stored drop deleted', async () => (svc.state.drops.get(person) ?? []).map((d) => d.name).join() === 'broken.png');
    await A.toast('“broken.png” from your phone couldn\'t be added');
    const fetched = () => svc.state.log.filter((l) => /^GET \/v1\/drops\/./.test(l)).length;
    const before = fetched();
    await A.page.waitForTimeout(11000);
    if (fetched() !== before) throw new Error(`the refused drop was fetched again ${fetched() - before} time(s) within 11 s`);
    if ((svc.state.drops.get(person) ?? []).length !== 1) throw new Error('the refused drop was taken off the service');
    if (!(await A.memes()).some((m) => m.title === 'green frog')) throw new Error('the dropped meme is missing its title');
  });

  await check('a pairing whose list of phones cannot be read says so, and a new code never takes a phone paired before for a new one', async () => {
    svc.faults.add({ path: '/v1/phones', method: 'GET', status: 500 });
    await A.page.getByRole('button', { name: /^\s*Add\s*$/ }).first().click();
    await A.page.getByRole('button', { name: 'From your phone' }).click();
    await A.page.locator('.phone-pairing p.error').waitFor();
    await A.shot('a-phone-list-failed');
    await A.page.getByRole('button', { name: 'New code' }).click();
    await A.page.locator('svg.qr').waitFor();
    // Pixel, paired above, is on the list the dialog polls every 2 s.
    await A.page.waitForTimeout(5000);
    if (await A.page.getByText('Pixel is connected').count()) throw new Error('the phone paired before was shown as newly connected');
    await A.page.keyboard.press('Escape');
    await A.page.locator('.phone-pairing').waitFor({ state: 'detached' });
  });

  await check('with the service stopped the rail reads Offline; restarted, in sync', async () => {
    await svc.pause();
    await A.nudge();
    await A.page.locator('.sync-text', { hasText: 'Offline' }).waitFor({ timeout: 45000 });
    await A.shot('a-offline');
    await svc.resume();
    await A.page.waitForTimeout(2100);
    await A.nudge();
    await A.page.locator('.sync-text', { hasText: 'in sync' }).waitFor({ timeout: 45000 });
  });
}, {
  failure: async () => {
    for (const [i, p] of context.pages().entries()) if (p.url().startsWith('http')) await p.screenshot({ path: path.join(artefacts, `sync-failure-${i}.png`) }).catch(() => {});
  },
  cleanup: async () => {
    await context.close().catch(() => {});
    for (const s of servers) s.stop();
    await svc.stop();
  },
});
function expect_false(v, what) {
  if (v) throw new Error(what);
}
