import type { Page } from 'playwright-core';
import { expect } from 'vitest';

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
