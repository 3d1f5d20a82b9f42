// End-to-end run of words on media, the compose panel and naming, in Chromium against the real
// core (quipstack-test-server) with a stand-in naming service on 127.0.0.1.
// Usage: node e2e/words.mjs [server-binary] (or QUIPSTACK_TEST_SERVER); screenshots go to
// QUIPSTACK_E2E_ARTEFACTS (default: a temporary folder). Exit 77 = skipped.
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { createServer } from 'node:http';
import path from 'node:path';
import gifenc from 'gifenc';
import { decompressFrames, parseGIF } from 'gifuct-js';
import { png } from './fixtures.mjs';
import { chromium_run, open_window, sleep } from './harness.mjs';

const run = chromium_run({ dist: 'dist-words', wait_ms: 15000 });
const { artefacts, check, log, until } = run;

// ---- Fixtures ----------------------------------------------------------------------------
const sha = (b) => createHash('sha256').update(b).digest('hex');

/** Three frames with a see-through corner; delays 0, 50 and 120 ms as written. */
function transparent_gif() {
  const { GIFEncoder, quantize, applyPalette } = gifenc;
  const w = 60, h = 40, enc = GIFEncoder();
  [0, 50, 120].forEach((delay, f) => {
    const rgba = new Uint8Array(w * h * 4);
    for (let i = 0; i < w * h; i++) {
      const x = i % w, y = Math.floor(i / w);
      const clear = x < 15 && y < 10;
      rgba.set(clear ? [0, 0, 0, 0] : [(x * 4 + f * 80) & 255, 90, 200, 255], i * 4);
    }
    const palette = quantize(rgba, 256, { format: 'rgba4444', oneBitAlpha: true });
    const t = palette.findIndex((c) => c[3] === 0);
    enc.writeFrame(applyPalette(rgba, palette, 'rgba4444'), w, h, { palette, delay, transparent: true, transparentIndex: t, dispose: 2 });
  });
  enc.finish();
  return Buffer.from(enc.bytes());
}

function ffmpeg(args) {
  try {
    return execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc=size=96x64:rate=12', ...args], { maxBuffer: 1 << 26 });
  } catch {
    return null;
  }
}

const TWO_PLACES = JSON.stringify({
  version: 1, caption: null,
  layers: [
    { id: 'top', style: 'classic', hint: 'Top text', y: 0.025, valign: 'top' },
    { id: 'bot', style: 'classic', hint: 'Bottom text', y: 0.975, valign: 'bottom' },
  ],
});
const HOSTILE = JSON.stringify({
  version: 1, caption: { hint: 7, size: 1e308 },
  layers: Array.from({ length: 10 }, (_, i) => ({
    id: i < 5 ? 'same' : `p${i}`, style: i % 2 ? 'bubble' : 'wobble', size: 1e9, w: 'wide', lineHeight: -4, x: NaN, y: 1e300,
    shape: i % 3 ? 'burst' : 'thought', anchor: { x: 99, y: -99 }, tail: { width: 1e9, curve: 'x' }, rotation: 1e12,
    effects: [{ kind: 'outline', width: 1e9, color: 'url(x)' }, { kind: 'glow', radius: -5 }, { kind: 'shadow', dx: 1e9, blur: 1e9 }, 'x'],
    hint: `Place ${i} ${'é'.repeat(300)}`,
  })),
});

// ---- The stand-in naming service ------------------------------------------------------------
let naming = { status: 200, body: { title: 'Grumpy cat', slug: 'grumpy-cat', tags: ['cat', 'grumpy'], text: 'HELLO THERE' } };
let namingCalls = 0;
const namer = createServer((req, res) => {
  let n = 0;
  req.on('data', (c) => { n += c.length; });
  req.on('end', () => {
    namingCalls++;
    const body = typeof naming.body === 'function' ? naming.body(namingCalls) : naming.body;
    const text = JSON.stringify(body);
    res.writeHead(n > 0 ? naming.status : 400, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(text) });
    res.end(text);
  });
});
await new Promise((r) => namer.listen(0, '127.0.0.1', r));
const namingUrl = `http://127.0.0.1:${namer.address().port}`;

// ---- The run --------------------------------------------------------------------------------
const server = await run.start_server({ env: { QUIPSTACK_SERVICE_URL: namingUrl } });
const work = path.join(path.dirname(server.data), 'runtime', 'quipstack');
/** Every file in the work folder: name → digest. */
const work_files = () => {
  const out = new Map();
  if (!existsSync(work)) return out;
  const walk = (d) => {
    for (const e of readdirSync(d)) {
      const p = path.join(d, e);
      if (statSync(p).isDirectory()) walk(p);
      else out.set(path.relative(work, p), sha(readFileSync(p)));
    }
  };
  walk(work);
  return out;
};
const new_work_files = (before) => [...work_files()].filter(([k, v]) => before.get(k) !== v);

const ingest = (bytes, headers) => server.callRaw('ingest_bytes', bytes, headers);
const memes = async () => (await server.call('bootstrap')).memes;
const tplPng = png(320, 240, [40, 120, 220]);
const tpl = (await ingest(tplPng, { 'x-name': 'tpl.png', 'x-title': 'Template', 'x-template': encodeURIComponent(TWO_PLACES) }))[0] ?? null;
const plain = await ingest(png(300, 200, [220, 200, 60]), { 'x-name': 'plain.png' });
const gifBytes = transparent_gif();
const anim = await ingest(gifBytes, { 'x-name': 'see-through.gif' });
const video2 = ffmpeg(['-t', '2', '-c:v', 'libvpx', '-b:v', '200k', '-f', 'webm', path.join(artefacts, 'two.webm'), '-y']) !== null && existsSync(path.join(artefacts, 'two.webm'))
  ? await ingest(readFileSync(path.join(artefacts, 'two.webm')), { 'x-name': 'two.webm' }) : null;
const streamed = ffmpeg(['-t', '1', '-c:v', 'libvpx', '-b:v', '200k', '-f', 'webm', 'pipe:1']);
const videoNoLength = streamed ? await ingest(streamed, { 'x-name': 'streamed.webm' }) : null;
// Ten places of long hints: an x-template header far over 8 KiB.
const hostile = await ingest(png(200, 200, [200, 60, 60]), { 'x-name': 'hostile.png', 'x-template': encodeURIComponent(HOSTILE) });
const one = (r) => (Array.isArray(r) ? r[0] : r);
const ids = {
  tpl: one(tpl)?.id, plain: one(plain).id, anim: one(anim).id, video2: one(video2)?.id, streamed: one(videoNoLength)?.id, hostile: one(hostile).id,
};
const hostileStored = one(hostile).template === HOSTILE;
await server.call('update_meme', { id: ids.hostile, patch: { title: 'Hostile' } });
if (!ids.tpl) {
  const m = one(await ingest(tplPng, { 'x-name': 'tpl.png', 'x-title': 'Template' }));
  ids.tpl = m.id;
}
await server.call('update_meme', { id: ids.tpl, patch: { template: TWO_PLACES, slug: 'tpl', title: 'Template' } });

const context = await run.start_browser();
let main, picker;
const pageErrors = [];
await run.finish('words end-to-end', async () => {
  main = await open_window(context, server, 'main');
  main.on('pageerror', (e) => pageErrors.push(e.message));
  const toast = (text) => main.locator('.toast', { hasText: text }).first().waitFor({ timeout: 20000 });
  const select = async (id) => {
    await main.locator('.rail-item', { hasText: 'Everything' }).click();
    // A click on the card already selected takes the selection away: click until it shows.
    await until('the details', async () => {
      if (await main.locator(`.card[data-id="${id}"].selected`).count() && await main.locator('.detail .title-field').count()) return true;
      await main.locator(`.card[data-id="${id}"]`).click();
      await sleep(300);
      return false;
    });
  };
  const open_compose = async (id, button) => {
    await select(id);
    await main.locator('.detail .main-actions button', { hasText: button }).first().click();
    await main.locator('.compose canvas[data-preview]').waitFor();
  };
  const field = (i) => main.locator('.compose-field input').nth(i);
  const cbtn = (name) => main.locator('.compose').getByRole('button', { name, exact: true });
  const close_compose = async () => {
    if (await main.locator('.compose').count()) await main.keyboard.press('Escape');
    await main.locator('.compose').waitFor({ state: 'detached' });
  };
  await main.locator('.card').first().waitFor({ timeout: 20000 });

  await check('copy with words gives a render in the work folder; blank copies the meme itself', async () => {
    await open_compose(ids.tpl, 'Add your words');
    if ((await field(0).evaluate((el) => document.activeElement === el)) !== true) throw new Error('the first field has no focus');
    const labels = await main.locator('.compose-field > span').allInnerTexts();
    if (labels.join('|') !== '1. Top text|2. Bottom text') throw new Error(`labels: ${labels}`);
    await field(0).fill('hello');
    await field(1).fill('world');
    await sleep(300);
    await main.screenshot({ path: path.join(artefacts, 'words-dialog.png') });
    let before = work_files();
    await cbtn('Copy').click();
    await toast('Copied — paste it anywhere');
    const made = new_work_files(before);
    if (!made.some(([k, v]) => k.endsWith('hello-world.png') && v !== sha(tplPng))) throw new Error(`no render: ${JSON.stringify(made)}`);
    await main.locator('.compose').waitFor({ state: 'detached' });
    await open_compose(ids.tpl, 'Add your words');
    before = work_files();
    await cbtn('Copy without words').click();
    await toast('Copied — paste it anywhere');
    const copied = new_work_files(before);
    if (copied.some(([, v]) => v !== sha(tplPng))) throw new Error(`a blank copy rendered: ${JSON.stringify(copied)}`);
    await close_compose();
  });

  await check('the same words render once; a size change renders anew', async () => {
    await open_compose(ids.plain, 'Add words');
    await field(0).fill('size');
    await cbtn('Copy').click();
    await toast('Copied');
    await main.locator('.compose').waitFor({ state: 'detached' });
    await open_compose(ids.plain, 'Add words');
    await field(0).fill('size');
    const first = work_files();
    await main.locator('.compose-quick button[title="Large"]').click();
    await cbtn('Copy').click();
    await main.locator('.compose').waitFor({ state: 'detached', timeout: 20000 });
    const made = new_work_files(first);
    if (made.length !== 1 || !made[0][0].endsWith('size.png')) throw new Error(`a size change made ${JSON.stringify(made)}`);
  });

  await check('words kept on a GIF: a new GIF meme with its parent, title, frames, delays and transparency', async () => {
    await open_compose(ids.anim, 'Add words');
    await field(0).fill('a');
    await field(1).fill('b');
    await cbtn('Keep').click();
    await toast('Kept in your binder');
    const kept = await until('the kept GIF', async () => (await memes()).find((m) => m.parentId === ids.anim));
    if (kept.kind !== 'gif' || kept.title !== 'a — b') throw new Error(`kept: ${kept.kind} "${kept.title}"`);
    const gif = parseGIF(new Uint8Array(readFileSync(kept.path)).buffer);
    const frames = gif.frames.filter((f) => 'image' in f);
    const delays = frames.map((f) => f.gce.delay);
    if (delays.join() !== '10,5,12') throw new Error(`delays ${delays}`);
    const first = decompressFrames(gif, true)[0];
    if (!first.patch.some((v, i) => i % 4 === 3 && v === 0)) throw new Error('the kept GIF lost its transparency');
  });

  for (const [id, want, label] of [[ids.video2, 24, 'a 2 s video gives 24 frames'], [ids.streamed, 12, 'a WebM without a length gives 12 frames']]) {
    if (!id) {
      log(`skip ${label} (no ffmpeg)`);
      continue;
    }
    await check(label, async () => {
      await open_compose(id, 'Add words');
      await field(0).fill(`v${want}`);
      await cbtn('Keep').click();
      await main.locator('.compose-progress').waitFor({ timeout: 10000 }).catch(() => {});
      await toast('Kept in your binder');
      const kept = await until('the kept video GIF', async () => (await memes()).find((m) => m.parentId === id));
      const n = parseGIF(new Uint8Array(readFileSync(kept.path)).buffer).frames.filter((f) => 'image' in f).length;
      if (n !== want) throw new Error(`${n} frames`);
    });
  }

  await check('a hostile template renders, with no page error', async () => {
    if (!hostileStored) throw new Error('the long x-template was not stored as sent');
    await open_compose(ids.hostile, 'Add your words');
    const n = await main.locator('.compose-field input').count();
    if (n !== 11) throw new Error(`${n} places`);
    // Three places filled keep the run short: each hostile place draws a huge bubble.
    for (let i = 0; i < 3; i++) await field(i).fill(`w${i} `.repeat(12));
    await cbtn('Copy').click();
    await main.locator('.compose').waitFor({ state: 'detached', timeout: 30000 });
    if (pageErrors.length) throw new Error(pageErrors.join('; '));
  });

  await check('the card suggests, shows and uses a name', async () => {
    await select(ids.plain);
    await main.getByRole('button', { name: 'Suggest a name' }).click();
    await main.locator('.suggestion-card', { hasText: 'Suggested' }).waitFor();
    for (const t of ['Grumpy cat', '/grumpy-cat', '#cat', 'Reads: “HELLO THERE”']) await main.locator('.suggestion-card', { hasText: t }).waitFor();
    await main.getByRole('button', { name: 'Use it' }).click();
    const m = await until('the name used', async () => (await memes()).find((x) => x.id === ids.plain && x.title === 'Grumpy cat'));
    if (m.slug !== 'grumpy-cat' || !m.tags.includes('grumpy') || m.suggestion !== null || m.foundText !== 'HELLO THERE') throw new Error(JSON.stringify(m));
  });

  await check('a 200 answer with an error is that error, and nothing is stored', async () => {
    naming = { status: 200, body: { error: 'Naming is resting, try again soon.' } };
    await select(ids.anim);
    await main.getByRole('button', { name: 'Suggest a name' }).click();
    await toast('Naming is resting, try again soon.');
    const m = (await memes()).find((x) => x.id === ids.anim);
    if (m.suggestion !== null) throw new Error('a failed answer was stored');
  });

  await check('Suggest names on 5 memes, 2 titled, names 3', async () => {
    naming = { status: 200, body: (n) => ({ title: `Named ${n}`, slug: `named-${n}`, tags: ['bulk'] }) };
    const fresh = [];
    for (const c of [[10, 10, 10], [20, 20, 20], [30, 30, 30]]) {
      const m = one(await ingest(png(64, 64, c), { 'x-name': 'x.png' }));
      fresh.push(one(await server.call('update_meme', { id: m.id, patch: { title: '', slug: '' } })) ?? m);
    }
    const all = await memes();
    const titled = all.filter((m) => m.title !== '' && !m.parentId && m.ownerId === null).slice(0, 2);
    const untitled = all.filter((m) => fresh.some((f) => f.id === m.id));
    if (titled.length < 2 || untitled.length < 3 || untitled.some((m) => m.title !== '')) throw new Error('not enough memes for the bulk run');
    await until('the new cards', async () => (await main.locator(`.card[data-id="${untitled[2].id}"]`).count()) === 1);
    await main.locator('.rail-item', { hasText: 'Everything' }).click();
    const pick = [...titled, ...untitled];
    await main.locator(`.card[data-id="${pick[0].id}"]`).click();
    for (const m of pick.slice(1)) await main.locator(`.card[data-id="${m.id}"]`).click({ modifiers: ['Control'] });
    await main.locator('.bulk', { hasText: '5 selected' }).waitFor();
    await main.getByRole('button', { name: 'Suggest names' }).click();
    await main.getByRole('button', { name: 'Name 3' }).click();
    await main.locator('.dialog', { hasText: 'Suggested names' }).waitFor({ timeout: 30000 });
    await main.screenshot({ path: path.join(artefacts, 'words-naming-review.png') });
    await main.getByRole('button', { name: 'Use 3 suggestions' }).click();
    await toast('Named 3');
    const after = await memes();
    for (const m of untitled) {
      const x = after.find((y) => y.id === m.id);
      if (!x.title.startsWith('Named') || !x.tags.includes('bulk') || x.suggestion !== null) throw new Error(JSON.stringify(x));
    }
    for (const m of titled) if (after.find((y) => y.id === m.id).title !== m.title) throw new Error('a titled meme lost its name');
    await main.keyboard.press('Escape');
  });

  picker = await open_window(context, server, 'picker');
  picker.on('pageerror', (e) => pageErrors.push(e.message));
  const pickerField = picker.locator('.picker-head input');
  await check('picker: a slug with words fills the places, Enter drops the render', async () => {
    await picker.locator('.picker-grid .picker-cell').first().waitFor();
    await pickerField.fill('tpl a|b|');
    await until('the template alone', async () => (await picker.locator('.picker-cell').count()) === 1);
    await pickerField.press('Enter');
    await picker.locator('.compose canvas[data-preview]').waitFor();
    const values = await picker.locator('.compose-field input').evaluateAll((els) => els.map((e) => e.value));
    if (values.join('|') !== 'a|b') throw new Error(`fields: ${values}`);
    await sleep(300);
    await picker.screenshot({ path: path.join(artefacts, 'words-picker-compose.png') });
    const before = work_files();
    await picker.locator('.compose-field input').nth(1).press('Enter');
    await picker.locator('.compose').waitFor({ state: 'detached', timeout: 15000 });
    const made = new_work_files(before);
    if (!made.some(([k]) => k.endsWith('a-b.png'))) throw new Error(`dropped: ${JSON.stringify(made)}`);
  });

  if (ids.video2) {
    await check('picker: Escape in the middle of a render drops nothing', async () => {
      await pickerField.fill('two');
      await until('the video first', async () => (await picker.locator('.picker-cell[data-index="0"] .card').getAttribute('data-id')) === ids.video2);
      await pickerField.press('Tab');
      await picker.locator('.compose canvas[data-preview]').waitFor();
      await picker.locator('.compose-field input').first().fill('too late');
      const before = work_files();
      await picker.locator('.compose-field input').first().press('Enter');
      await sleep(150);
      await picker.keyboard.press('Escape');
      await picker.locator('.compose').waitFor({ state: 'detached' });
      await sleep(4000);
      const made = new_work_files(before);
      if (made.length) throw new Error(`an abandoned render was handed over: ${JSON.stringify(made)}`);
    });
  }
  if (pageErrors.length) throw new Error(`page errors: ${pageErrors.join('; ')}`);
}, {
  failure: async () => {
    for (const [name, page] of [['main', main], ['picker', picker]]) {
      if (page) await page.screenshot({ path: path.join(artefacts, `words-failure-${name}.png`) }).catch(() => {});
    }
  },
  cleanup: async () => {
    await context.close().catch(() => {});
    server.stop();
    namer.close();
  },
});
