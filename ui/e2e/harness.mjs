// Starting the real core behind its loopback server and Chromium against it.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

export const CHROMIUM = '/usr/lib/chromium/chromium';
export const CHROMIUM_FLAGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
];

// `welcome: true` leaves the first-run welcome up; otherwise the library is marked as onboarded
// before any window opens, so that runs about other screens never meet it.
// `env` adds to or overrides the server's environment, e.g. a stand-in service's address.
export async function start_server(bin, uiDir, { welcome = false, env: extra = {} } = {}) {
  const home = mkdtempSync(path.join(tmpdir(), 'quipstack-e2e-home-'));
  for (const d of ['data', 'config', 'cache', 'runtime']) mkdirSync(path.join(home, d), { recursive: true, mode: 0o700 });
  const data = path.join(home, 'library');
  mkdirSync(data);
  const env = {
    ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, 'data'), XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_CACHE_HOME: path.join(home, 'cache'), XDG_RUNTIME_DIR: path.join(home, 'runtime'), QUIP_TEST: '1',
    // The page names new memes through the maker's service by itself: point it at a closed local
    // port, so that no run waits on the network and every such call fails at once.
    QUIPSTACK_SERVICE_URL: 'http://127.0.0.1:9',
    ...extra,
  };
  const child = spawn(bin, ['--data', data, '--ui', uiDir], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const line = await new Promise((resolve, reject) => {
    const rl = createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error('the test server printed nothing within 20 s')), 20000);
    rl.once('line', (l) => { clearTimeout(timer); resolve(l); });
    child.once('exit', (code) => reject(new Error(`the test server ended with ${code}`)));
  });
  const [tag, base, secret, assetSecret] = line.trim().split(/\s+/);
  if (tag !== 'QUIPSTACK_SERVER') throw new Error(`unexpected first line: ${line}`);
  const call = async (name, args = {}) => {
    const res = await fetch(`${base}/cmd/${name}`, { method: 'POST', headers: { 'content-type': 'application/json', 'x-quipstack-secret': secret }, body: JSON.stringify(args) });
    const text = await res.text();
    if (!res.ok) throw new Error(text);
    return text ? JSON.parse(text) : null;
  };
  const callRaw = async (name, body, headers = {}) => {
    const res = await fetch(`${base}/cmd/${name}`, { method: 'POST', headers: { 'content-type': 'application/octet-stream', 'x-quipstack-secret': secret, ...headers }, body });
    const text = await res.text();
    if (!res.ok) throw new Error(text);
    return text ? JSON.parse(text) : null;
  };
  if (!welcome) await call('set_setting', { key: 'onboarded', value: true });
  return { base, secret, assetSecret, data, call, callRaw, stop: () => { child.stdin.end(); child.kill('SIGTERM'); } };
}

export async function start_browser(profileRoot) {
  const profile = mkdtempSync(path.join(profileRoot, 'chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS, viewport: { width: 1240, height: 820 },
  });
  context.profileDir = profile;
  return context;
}

export async function open_window(context, server, which) {
  const page = await context.newPage();
  await page.addInitScript((boot) => { window.__QUIPSTACK__ = boot; }, {
    secret: server.secret, assetSecret: server.assetSecret, base: server.base, window: which, platform: 'linux',
  });
  page.on('pageerror', (e) => console.log(`[${which}] page error: ${e.message}`));
  page.on('console', (m) => { if (m.type() === 'error') console.log(`[${which}] console: ${m.text()}`); });
  await page.goto(which === 'picker' ? `${server.base}/index.html?window=picker` : `${server.base}/`);
  return page;
}
