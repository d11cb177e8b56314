// The page against the real host code: the development host (router, service
// client, credential store in memory, tray menu model) in front of the local
// Zuna service.
// A gate between the two plays a service that goes away and comes back
// without losing what it stored: closed, it refuses connections; in
// "drop replies" mode it lets a request through and cuts the answer off.
// Runs when both executables are built (scripts/build), else it is skipped.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createServer, request as httpRequest, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo, Socket } from 'node:net';
import { resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { sharedBrowser } from './browser';
import { BRIDGE, corsHeaders, installShellObject } from './fakeHost';
import { seedStorage } from './hostedPage';

const root = resolve(import.meta.dirname, '..');
const devhostPath = process.env.ZUNA_DEVHOST ?? resolve(root, 'build/native/src/devhost/zuna-timer-devhost');
const servicePath = process.env.ZUNA_FAKE_SERVICE ?? resolve(root, 'build/native/fake_zuna/zuna-fake-service');
const built = existsSync(devhostPath) && existsSync(servicePath);
// A page build of its own, pointed at the gate; the shared dist/ stays untouched.
const distDir = resolve(root, 'build/e2e-devhost-dist');

interface Gate {
  url: string;
  mode: 'open' | 'closed' | 'drop-replies';
  /** The idempotency key of every entry posted through the gate. */
  postedKeys: string[];
  setMode(mode: Gate['mode']): Promise<void>;
  close(): Promise<void>;
}

const children: ChildProcess[] = [];
let gate: Gate;
let devhostUrl: string;

describe.skipIf(!built)('through the development host against the local Zuna service', () => {
  beforeAll(async () => {
    const serviceUrl = await startService();
    gate = await startGate(serviceUrl);
    buildPage(gate.url, serviceUrl);
    devhostUrl = await startDevhost();
  }, 120_000);

  afterAll(async () => {
    for (const child of children) child.kill('SIGTERM');
    await gate?.close();
  });

  const shared = sharedBrowser(distDir);

  /**
   * Signs in at `time` on the page's clock, with these values in local
   * storage; `replies` gathers the host's answer to each command.
   */
  async function openSignedIn(
    stored: Record<string, string> = {},
    time = '10:00:00',
  ): Promise<{ context: BrowserContext; page: Page; replies: Reply[] }> {
    const replies: Reply[] = [];
    const { context, page } = await shared.open({
      prepare: async (context) => {
        await context.clock.install({ time: new Date(`2026-03-02T${time}`) });
        await seedStorage(context, stored);
        await installShellObject(context);
        await context.route(`${BRIDGE}/**`, (route) => forwardToDevhost(route, replies));
      },
    });
    // The host keeps the sign-in of an earlier test in its credential store.
    const form = page.locator('input[name="username"]');
    const picker = page.locator('.popbtn-name', { hasText: 'Alpha' });
    await form.or(picker).first().waitFor();
    if (await form.isVisible()) {
      await form.fill('demo@zuna.test');
      await page.locator('input[name="password"]').fill('demo-password');
      await page.locator('form.login-form button[type="submit"]').click();
    }
    await picker.waitFor();
    return { context, page, replies };
  }

  const pending = (page: Page) => page.locator('.hint', { hasText: '⏳' }).count();

  // The next 20-second retry moment, then what is still pending. A moment
  // that comes while the previous retry is still on its way is skipped by
  // the page, so a test waits for the one after it rather than for one tick.
  async function retryMoment(page: Page) {
    await page.clock.runFor(20_000);
    return pending(page);
  }

  async function stopAfterTwoMinutes(page: Page) {
    await page.locator('button.btn-primary', { hasText: 'Start' }).click();
    await page.locator('.timer.running').waitFor();
    await page.clock.fastForward('02:00');
    await page.locator('.btn-row button.btn-primary').click();
  }

  it('books an entry, queues one while the service is gone and stores it once when it is back', async () => {
    const { context, page } = await openSignedIn();
    await stopAfterTwoMinutes(page);
    await expect.poll(() => page.locator('.success').textContent()).toMatch(/geregistreerd op|logged on/);
    await expect.poll(() => page.locator('.today-row').count()).toBe(1);

    await gate.setMode('closed');
    await stopAfterTwoMinutes(page);
    await expect.poll(() => page.locator('.success').textContent()).toMatch(/^Offline — /);
    expect(await pending(page)).toBe(1);
    // Retry moments while the service is still away change nothing.
    await page.clock.runFor(40_000);
    expect(await pending(page)).toBe(1);

    await gate.setMode('open');
    await expect.poll(() => retryMoment(page)).toBe(0);
    await expect.poll(() => page.locator('.today-row').count()).toBe(2);
    await context.close();
  });

  it('stores an entry once when the service took it but the answer never arrived', async () => {
    const { context, page } = await openSignedIn();
    const rowsBefore = await page.locator('.today-row').count();
    const postsBefore = gate.postedKeys.length;
    await gate.setMode('drop-replies');
    await stopAfterTwoMinutes(page);
    await expect.poll(() => page.locator('.success').textContent()).toMatch(/^Offline — /);
    await expect
      .poll(async () => {
        await page.clock.runFor(20_000);
        return gate.postedKeys.length;
      })
      .toBeGreaterThan(postsBefore + 1);

    await gate.setMode('open');
    await expect.poll(() => retryMoment(page)).toBe(0);
    await expect.poll(() => page.locator('.today-row').count()).toBe(rowsBefore + 1);
    expect(new Set(gate.postedKeys.slice(postsBefore)).size).toBe(1);
    await context.close();
  });

  /** The host's tray menu: each item's id and text, without the separator. */
  async function trayMenu(): Promise<Array<{ id: string; text: string }>> {
    const state = await (await fetch(`${devhostUrl}/__state`)).json();
    return state.tray.menu.filter((item: { separator?: boolean }) => !item.separator).map(({ id, text }: { id: string; text: string }) => ({ id, text }));
  }
  const alpha = { id: 'p-1', name: 'Alpha' };

  it.each([
    { name: 'a null', element: null },
    { name: 'a number', element: 5 },
    { name: 'a text', element: 'p-2' },
    { name: 'an id that is no text', element: { id: 2, name: 'Beta' } },
    { name: 'a missing name', element: { id: 'p-2' } },
    { name: 'a name that is null', element: { id: 'p-2', name: null } },
    { name: 'half of a UTF-16 pair', element: { id: 'p-2', name: 'Beta \ud800' } },
  ])('stored recents with $name beside a project: the host takes every menu, idle and running', async ({ element }) => {
    const { context, page, replies } = await openSignedIn({ 'zuna-timer.recents': JSON.stringify([alpha, element]) });
    await expect.poll(trayMenu).toEqual([
      { id: 'recent_header', text: expect.any(String) },
      { id: 'start:p-1', text: '▶ Alpha' },
      { id: 'show', text: expect.any(String) },
      { id: 'quit', text: expect.any(String) },
    ]);

    await page.locator('button.btn-primary', { hasText: 'Start' }).click();
    await expect.poll(trayMenu).toEqual([
      { id: 'status', text: '▶ Alpha' },
      { id: 'stop', text: expect.stringMatching(/^■ /) },
      { id: 'show', text: expect.any(String) },
      { id: 'quit', text: expect.any(String) },
    ]);
    const trayReplies = replies.filter((reply) => reply.command === 'update_tray');
    expect(trayReplies.length).toBeGreaterThanOrEqual(3);
    expect(trayReplies.filter((reply) => reply.status !== 200 || reply.body !== 'null')).toEqual([]);
    await context.close();
  });

  it('books two waiting entries that share a clientId, as the service answers a known key with its first booking', async () => {
    const key = '5f0c6a52-7c0e-4f43-9b8e-2d1f3a6b9c10';
    const waiting = (hours: number) => ({
      clientId: key,
      input: { company_id: 'c-1', project_id: alpha.id, date: '2026-03-02', hours, description: null, billable: true, client_uuid: key },
      queuedAt: 1,
    });
    const { context, page } = await openSignedIn({ 'zuna-timer.queue': JSON.stringify([waiting(1.25), waiting(2.5)]) });
    const durations = () => page.locator('.today-row').allTextContents();
    await expect.poll(async () => (await durations()).filter((row) => /1:15$|2:30$/.test(row)).length).toBe(2);
    expect(await pending(page)).toBe(0);
    await context.close();
  });

  it('takes resume off the menu of a paused stopwatch when its day ends', async () => {
    const paused = { projectId: alpha.id, startedAt: null, accumulatedMs: 3_600_000, description: '', dayIso: '2026-03-02', userId: null };
    const { context, page } = await openSignedIn({ 'zuna-timer.running': JSON.stringify(paused) }, '23:58:00');
    const ids = async () => (await trayMenu()).map((item) => item.id);
    await expect.poll(ids).toEqual(['status', 'resume', 'stop', 'show', 'quit']);
    expect((await trayMenu())[0].text).toBe('⏸ Alpha');

    await page.clock.runFor(3 * 60_000);
    await expect.poll(ids).toEqual(['status', 'stop', 'show', 'quit']);
    expect(await page.locator('.stale').count()).toBe(1);
    await context.close();
  });
});

interface Reply {
  command: string;
  status: number;
  body: string;
}

async function forwardToDevhost(route: import('playwright-core').Route, replies: Reply[]) {
  const request = route.request();
  if (request.method() === 'OPTIONS') return route.fulfill({ status: 204, headers: corsHeaders });
  const command = new URL(request.url()).pathname.slice(1);
  try {
    const reply = await fetch(`${devhostUrl}/ipc/${command}`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: request.postData() ?? '{}',
    });
    const body = await reply.text();
    replies.push({ command, status: reply.status, body });
    await route.fulfill({ status: reply.status, headers: corsHeaders, contentType: 'application/json', body });
  } catch {
    await route.abort('failed');
  }
}

/** Starts the local service on a free loopback port and gives its base URL. */
function startService(): Promise<string> {
  const child = spawn(servicePath, ['127.0.0.1', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  children.push(child);
  return new Promise((done, fail) => {
    child.stdout!.on('data', (chunk: Buffer) => {
      const match = /listening on (\S+)/.exec(chunk.toString());
      if (match) done(match[1]);
    });
    child.on('exit', (code) => fail(new Error(`the local service ended with ${code}`)));
  });
}

async function freePort(): Promise<number> {
  const probe = createServer();
  await new Promise<void>((done) => probe.listen(0, '127.0.0.1', done));
  const { port } = probe.address() as AddressInfo;
  await new Promise((done) => probe.close(done));
  return port;
}

async function startDevhost(): Promise<string> {
  const port = await freePort();
  const child = spawn(devhostPath, [String(port), '--memory-credentials'], { stdio: ['ignore', 'inherit', 'inherit'] });
  children.push(child);
  const url = `http://127.0.0.1:${port}`;
  for (let attempt = 0; attempt < 100; attempt++) {
    try {
      if ((await fetch(`${url}/__state`)).ok) return url;
    } catch {
      // not listening yet
    }
    await new Promise((wait) => setTimeout(wait, 100));
  }
  throw new Error('the development host did not start');
}

function buildPage(apiUrl: string, appUrl: string) {
  execFileSync('npx', ['vite', 'build', '--mode', 'development', '--outDir', distDir, '--emptyOutDir', '--logLevel', 'warn'], {
    cwd: root,
    stdio: 'inherit',
    env: { ...process.env, NODE_ENV: 'production', VITE_ZUNA_API_URL: apiUrl, VITE_ZUNA_APP_URL: appUrl },
  });
}

/** A pass-through proxy on its own port in front of the service. */
async function startGate(serviceUrl: string): Promise<Gate> {
  const target = new URL(serviceUrl);
  const sockets = new Set<Socket>();
  const pass = (incoming: IncomingMessage, outgoing: ServerResponse) => {
    if (incoming.method === 'POST' && incoming.url?.startsWith('/api/time-entries')) {
      gateState.postedKeys.push(String(incoming.headers['x-idempotency-key']));
    }
    const upstream = httpRequest(
      { host: target.hostname, port: target.port, method: incoming.method, path: incoming.url, headers: incoming.headers },
      (answer) => {
        if (gateState.mode === 'drop-replies' && incoming.method === 'POST') {
          answer.resume();
          answer.on('end', () => incoming.socket.destroy());
          return;
        }
        outgoing.writeHead(answer.statusCode ?? 502, answer.headers);
        answer.pipe(outgoing);
      },
    );
    incoming.pipe(upstream);
  };
  let server: Server | null = null;
  const listen = (port: number) =>
    new Promise<number>((done) => {
      server = createServer(pass);
      server.on('connection', (socket) => {
        sockets.add(socket);
        socket.on('close', () => sockets.delete(socket));
      });
      server.listen(port, '127.0.0.1', () => done((server!.address() as AddressInfo).port));
    });
  const stop = () =>
    new Promise<void>((done) => {
      for (const socket of sockets) socket.destroy();
      server!.close(() => done());
    });
  const port = await listen(0);
  const gateState: Gate = {
    url: `http://127.0.0.1:${port}`,
    mode: 'open',
    postedKeys: [],
    async setMode(mode) {
      if (mode === 'closed' && this.mode !== 'closed') await stop();
      if (mode !== 'closed' && this.mode === 'closed') await listen(port);
      this.mode = mode;
    },
    close: async () => {
      if (gateState.mode !== 'closed') await stop();
    },
  };
  return gateState;
}
