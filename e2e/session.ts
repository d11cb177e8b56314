import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, expect } from 'vitest';
import { launchChromium, serveDirectory, type StaticServer } from './browser';

export interface TestBed {
  browser: Browser;
  server: StaticServer;
}

/** One Chromium and one server of the built page for the test file that calls this. */
export function useTestBed(): TestBed {
  const bed = {} as TestBed;
  beforeAll(async () => {
    [bed.browser, bed.server] = await Promise.all([launchChromium(), serveDirectory()]);
  });
  afterAll(async () => {
    await bed.browser?.close();
    await bed.server?.close();
  });
  return bed;
}

/**
 * Signs in to the simulated service (any e-mail and password work) and waits
 * for the main screen. The simulated user prefers Dutch, so the page speaks
 * Dutch afterwards.
 */
export async function signInWithMock(page: Page): Promise<void> {
  await page.locator('input[name="username"]').fill('tester@example.com');
  await page.locator('input[name="password"]').fill('secret');
  await page.locator('form.login-form button[type="submit"]').click();
  await expect.poll(() => page.locator('.popbtn').count(), { timeout: 5000 }).toBe(1);
}
