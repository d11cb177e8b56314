import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { saveScreenshot, sharedBrowser } from './browser';

const shared = sharedBrowser();

const emailField = (page: Page) => page.locator('input[name="username"]');
const passwordField = (page: Page) => page.locator('input[name="password"]');
const submitButton = (page: Page) => page.locator('form.login-form button[type="submit"]');

async function signIn(page: Page) {
  await emailField(page).fill('jan@example.com');
  await passwordField(page).fill('geheim');
  await submitButton(page).click();
  await page.getByRole('button', { name: 'uitloggen' }).waitFor();
}

describe('start and sign-in against the simulated service', () => {
  it('draws the loading screen first, then the sign-in screen with the mock notice', async () => {
    const { context, page, problems } = await shared.open({
      // Records every text the popover shows, from the first frame on.
      init: () => {
        const seen: string[] = [];
        (window as unknown as { seenScreens: string[] }).seenScreens = seen;
        new MutationObserver(() => {
          const text = document.querySelector('main.popover')?.textContent ?? '';
          if (text && seen[seen.length - 1] !== text) seen.push(text);
        }).observe(document, { childList: true, subtree: true, characterData: true });
      },
    });
    await emailField(page).waitFor();
    const seen = await page.evaluate(() => (window as unknown as { seenScreens: string[] }).seenScreens);
    expect(seen[0]).toContain('Loading…');
    await expect.poll(() => page.getByText('⚠️ Mock mode (no real zuna-api) — any sign-in works.').count()).toBe(1);
    expect(await page.locator('html').getAttribute('lang')).toBe('en');
    expect(problems).toEqual([]);
    await context.close();
  });

  it('keeps the sign-in button disabled while a field is empty', async () => {
    const { context, page } = await shared.open();
    await emailField(page).waitFor();
    const cases: Array<[string, string, boolean]> = [
      ['', '', true],
      ['jan@example.com', '', true],
      ['', 'geheim', true],
      ['jan@example.com', 'geheim', false],
    ];
    for (const [email, password, disabled] of cases) {
      await emailField(page).fill(email);
      await passwordField(page).fill(password);
      expect(await submitButton(page).isDisabled(), `${JSON.stringify([email, password])}`).toBe(disabled);
    }
    await context.close();
  });

  for (const colorScheme of ['light', 'dark'] as const) {
    it(`signs in, switches to Dutch and shows the main frame (${colorScheme})`, async () => {
      const { context, page, problems } = await shared.open({ colorScheme });
      await emailField(page).waitFor();
      await saveScreenshot(page, `sign-in-${colorScheme}`);
      await signIn(page);
      expect(await page.locator('html').getAttribute('lang')).toBe('nl');
      await page.getByText('⚠️ Mock-modus actief.').waitFor();
      expect(await page.getByRole('button', { name: 'Instellingen' }).count()).toBe(1);
      const visibleMark = colorScheme === 'dark' ? 'img.brand-mark.dark' : 'img.brand-mark.light';
      expect(await page.locator(visibleMark).isVisible()).toBe(true);
      await saveScreenshot(page, `main-${colorScheme}`);
      expect(problems).toEqual([]);
      await context.close();
    });
  }

  it('submits with Enter, opens settings and comes back, and signs out to the browser language', async () => {
    const { context, page, problems } = await shared.open();
    await emailField(page).fill('jan@example.com');
    await passwordField(page).fill('geheim');
    await passwordField(page).press('Enter');
    await page.getByRole('button', { name: 'uitloggen' }).waitFor();

    await page.getByRole('button', { name: 'Instellingen' }).click();
    await page.getByRole('button', { name: '← Terug' }).click();
    await page.getByRole('button', { name: 'uitloggen' }).click();

    await emailField(page).waitFor();
    expect(await page.locator('html').getAttribute('lang')).toBe('en');
    expect(await emailField(page).inputValue()).toBe('');
    expect(await page.evaluate(() => localStorage.getItem('zuna-timer.lang'))).toBeNull();
    expect(problems).toEqual([]);
    await context.close();
  });

  it('opens the context menu only in text fields', async () => {
    const { context, page } = await shared.open({
      init: () => {
        const outcomes: Array<[string, boolean]> = [];
        (window as unknown as { menuOutcomes: typeof outcomes }).menuOutcomes = outcomes;
        // Runs after the page's own listener on the document.
        window.addEventListener('contextmenu', (event) =>
          outcomes.push([(event.target as Element).tagName, !event.defaultPrevented]),
        );
      },
    });
    await emailField(page).waitFor();
    await emailField(page).click({ button: 'right' });
    await submitButton(page).click({ button: 'right', force: true });
    await page.locator('p.hint').first().click({ button: 'right' });
    const outcomes = await page.evaluate(() => (window as unknown as { menuOutcomes: unknown }).menuOutcomes);
    expect(outcomes).toEqual([
      ['INPUT', true],
      ['BUTTON', false],
      ['P', false],
    ]);
    await context.close();
  });

  it.each([
    { query: 'platform=windows', userAgent: undefined, expected: 'windows' },
    { query: 'platform=macos', userAgent: undefined, expected: 'macos' },
    { query: 'platform=linux', userAgent: undefined, expected: 'other' },
    { query: '', userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)', expected: 'windows' },
    { query: 'platform=windows', userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', expected: 'windows' },
  ])('sets data-platform $expected for query "$query"', async ({ query, userAgent, expected }) => {
    const { context, page } = await shared.open({ query, userAgent });
    await emailField(page).waitFor();
    expect(await page.locator('html').getAttribute('data-platform')).toBe(expected);
    await context.close();
  });
});
