// Shared set-up of the stopwatch, registration and tray tests: one Chromium
// and one page server per test file, and pages opened beside the stand-in
// host with the page's clock under the test's control.
import type { BrowserContext, Page } from 'playwright-core';
import { sharedBrowser, type SharedBrowser } from './browser';
import { installFakeHost, PROJECTS, type FakeHost } from './fakeHost';

/** A Monday; the tests' days and times are local, as Node and Chromium share the machine's zone. */
export const MON = '2026-03-02';
export const localTime = (day: string, time: string) => new Date(`${day}T${time}`);

export const clockText = (page: Page) => page.locator('.timer .time').textContent();

export interface HostedPage {
  context: BrowserContext;
  page: Page;
  /** null when the page runs against its own simulated service. */
  host: FakeHost | null;
  problems: string[];
}

export interface HostedOptions {
  /** Where the page's clock starts; it runs on from there until a test pauses it. */
  time?: Date;
  /** false: no stand-in host, the page uses its in-page simulated service. */
  withHost?: boolean;
  /** A running record in local storage before the first load (not again on reload). */
  record?: Record<string, unknown>;
  /** The signed-in user's id as a sign-in stored it. */
  userId?: string;
}

/** Registers the file's browser and server; call at the top of a test file. */
export function useBrowser(): (options?: HostedOptions) => Promise<HostedPage> {
  const shared = sharedBrowser();
  return (options) => openHosted(shared, options);
}

async function openHosted(shared: SharedBrowser, options: HostedOptions = {}): Promise<HostedPage> {
  let host: FakeHost | null = null;
  const opened = await shared.open({
    prepare: async (context) => {
      await context.clock.install(options.time ? { time: options.time } : {});
      if (options.withHost !== false) host = await installFakeHost(context, { signedIn: true });
      const { record, userId } = options;
      await seedStorage(context, {
        ...(record ? { 'zuna-timer.running': JSON.stringify(record) } : {}),
        ...(userId ? { 'zuna-timer.user-id': userId } : {}),
      });
    },
  });
  if (host) await waitForMainScreen(opened.page);
  return { ...opened, host };
}

/** The main screen once the project list has arrived: the picker names a listed project. */
export async function waitForMainScreen(page: Page) {
  const listed = new RegExp(`^(${PROJECTS.map((project) => project.name).join('|')})$`);
  await page.locator('.popbtn-name', { hasText: listed }).waitFor();
}

/** Local storage values set before the context's first page load (not again on reload). */
export async function seedStorage(context: BrowserContext, values: Record<string, string>) {
  if (Object.keys(values).length === 0) return;
  await context.addInitScript((values) => {
    if (sessionStorage.getItem('seeded')) return;
    for (const [key, value] of Object.entries(values)) localStorage.setItem(key, value);
    sessionStorage.setItem('seeded', '1');
  }, values);
}
