// Browser tests run the built page (dist/) in Debian's Chromium, served from
// a loopback port with the same content security policy the host sends, so an
// inline script or a stray network call shows up as a failure here too.
import { createServer, type Server } from 'node:http';
import { readFile } from 'node:fs/promises';
import { mkdirSync } from 'node:fs';
import { extname, join, normalize, resolve } from 'node:path';
import type { AddressInfo } from 'node:net';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';

export const DIST_DIR = resolve(import.meta.dirname, '..', 'dist');
export const ARTIFACT_DIR = resolve(import.meta.dirname, '..', 'test-results');

const CONTENT_SECURITY_POLICY = [
  "default-src 'self'",
  "connect-src 'self' ipc: http://ipc.localhost",
  "style-src 'self' 'unsafe-inline'",
  "img-src 'self' data:",
  "font-src 'self'",
  "script-src 'self'",
].join('; ');

const contentTypes: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.json': 'application/json',
};

export interface StaticServer {
  url: string;
  close(): Promise<void>;
}

/** Serves `root` on 127.0.0.1 at a free port; "/" is index.html. */
export async function serveDirectory(root: string = DIST_DIR): Promise<StaticServer> {
  const server: Server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? '/', 'http://x').pathname);
    const relative = normalize(path === '/' ? '/index.html' : path);
    const file = join(root, relative);
    if (!file.startsWith(root)) {
      response.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      const type = contentTypes[extname(file)] ?? 'application/octet-stream';
      const headers: Record<string, string> = { 'content-type': type, 'cache-control': 'no-store' };
      if (type.startsWith('text/html')) headers['content-security-policy'] = CONTENT_SECURITY_POLICY;
      response.writeHead(200, headers).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    close: () => new Promise((done) => server.close(() => done())),
  };
}

/** Debian's Chromium, headless; playwright gives every launch a fresh profile directory. */
export function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--headless',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

export interface OpenOptions {
  /** Query string without "?", e.g. "platform=windows". */
  query?: string;
  colorScheme?: 'light' | 'dark';
  locale?: string;
  userAgent?: string;
  /** Runs in the page before any of its own scripts. */
  init?: () => void;
  /** Prepares the new context (routes, clock, a stand-in host) before the page loads. */
  prepare?: (context: BrowserContext) => Promise<void>;
}

export interface OpenedPage {
  context: BrowserContext;
  page: Page;
  /** Console errors and uncaught exceptions, apart from the missing brand font files. */
  problems: string[];
}

// The brand font files are not in the repository; their 404s are expected.
const expectedNoise = /Failed to load resource: the server responded with a status of 404/;

/** A new, isolated browser context (own local storage) showing the page. */
export async function openPage(browser: Browser, server: StaticServer, options: OpenOptions = {}): Promise<OpenedPage> {
  const context = await browser.newContext({
    viewport: { width: 360, height: 640 },
    colorScheme: options.colorScheme ?? 'light',
    locale: options.locale ?? 'en-GB',
    userAgent: options.userAgent,
  });
  if (options.init) await context.addInitScript(options.init);
  if (options.prepare) await options.prepare(context);
  const page = await context.newPage();
  const problems: string[] = [];
  page.on('console', (message) => {
    if (message.type() === 'error' && !expectedNoise.test(message.text())) problems.push(message.text());
  });
  page.on('pageerror', (error) => problems.push(String(error)));
  await page.goto(`${server.url}/${options.query ? `?${options.query}` : ''}`);
  return { context, page, problems };
}

/** Saves a screenshot of the popover under test-results/ (not committed). */
export async function saveScreenshot(page: Page, name: string): Promise<string> {
  mkdirSync(ARTIFACT_DIR, { recursive: true });
  const path = join(ARTIFACT_DIR, `${name}.png`);
  await page.locator('main.popover').screenshot({ path });
  return path;
}

export interface SharedBrowser {
  /** Opens the page in a new context of the file's browser, served by the file's server. */
  open(options?: OpenOptions): Promise<OpenedPage>;
}

/** One Chromium and one server for the whole test file, started before its tests and stopped after. */
export function sharedBrowser(root: string = DIST_DIR): SharedBrowser {
  let browser: Browser | undefined;
  let server: StaticServer | undefined;
  beforeAll(async () => {
    [browser, server] = await Promise.all([launchChromium(), serveDirectory(root)]);
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });
  return {
    open: (options) => {
      if (!browser || !server) throw new Error('the browser starts in beforeAll');
      return openPage(browser, server, options);
    },
  };
}
