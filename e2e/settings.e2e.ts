// The settings view outside the shell: every plugin operation fails there, so
// the view shows what it shows after failed start-up questions.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { saveScreenshot, sharedBrowser } from './browser';

const browser = sharedBrowser();

async function signIn(page: Page) {
  await page.locator('input[name="username"]').fill('jan@example.com');
  await page.locator('input[name="password"]').fill('geheim');
  await page.locator('form.login-form button[type="submit"]').click();
  await page.locator('form.login-form').waitFor({ state: 'detached' });
}

async function openSettings(page: Page) {
  await page.getByRole('button', { name: 'Instellingen' }).click();
  await page.getByRole('button', { name: '← Terug' }).waitFor();
}

const rowTexts = (page: Page) => page.locator('.settings-row').allTextContents();

describe('settings outside the shell', () => {
  it('shows no version row, an unchecked box, and a failed check', async () => {
    const { context, page, problems } = await browser.open();
    await signIn(page);
    await openSettings(page);
    expect(await rowTexts(page)).toEqual(['Verbonden metapp.zunaworks.app']);
    const box = page.getByRole('checkbox', { name: 'Starten bij inloggen' });
    expect(await box.isChecked()).toBe(false);

    // Switching launch at login fails without the shell: the box stays off.
    // The check after it fails the same way, so once its text shows, the
    // switch has answered too.
    await box.click();
    await page.getByRole('button', { name: 'Controleren op updates' }).click();
    await page.getByText('Kon niet op updates controleren.').waitFor();
    expect(await box.isChecked()).toBe(false);
    expect(await page.getByText('Nu installeren').count()).toBe(0);
    await saveScreenshot(page, 'settings-light');
    expect(problems).toEqual([]);
    await context.close();
  });

  it('goes back to the main screen, and stays in settings across a sign-out', async () => {
    const { context, page } = await browser.open();
    await signIn(page);
    await openSettings(page);
    await page.getByRole('button', { name: '← Terug' }).click();
    await page.getByText('⚠️ Mock-modus actief.').waitFor();

    await openSettings(page);
    await page.getByRole('button', { name: 'Uitloggen' }).click();
    await signIn(page);
    await page.getByRole('button', { name: '← Terug' }).waitFor();
    expect(await page.getByRole('button', { name: 'Openen in Zuna ↗' }).count()).toBe(1);
    await context.close();
  });

  it.each([
    ['the first project, selected at load', null, '?project_id=11111111-1111-1111-1111-111111111111&project_name=Zuna%20Timer'],
    ['a chosen project whose name needs encoding', 'Klant: Acme', '?project_id=33333333-3333-3333-3333-333333333333&project_name=Klant%3A%20Acme'],
  ])('opens the web application from the page for %s when the system opener is not there', async (_, choice, query) => {
    const { context, page } = await browser.open();
    // The test never leaves loopback: the web application answers from here.
    await context.route(/^https:\/\/app\.zunaworks\.app\//, (route) =>
      route.fulfill({ contentType: 'text/html', body: '<title>web app</title>' }),
    );
    await signIn(page);
    await expect.poll(() => page.locator('button.popbtn').textContent()).toContain('Zuna Timer');
    if (choice) {
      await page.locator('button.popbtn').click();
      await page.getByRole('option', { name: choice }).click();
    }
    await openSettings(page);
    const [popup] = await Promise.all([
      context.waitForEvent('page'),
      page.getByRole('button', { name: 'Openen in Zuna ↗' }).click(),
    ]);
    await popup.waitForLoadState();
    expect(popup.url()).toBe(`https://app.zunaworks.app/time-entries${query}`);
    // The page it opened cannot reach back into the popover.
    expect(await popup.evaluate(() => window.opener)).toBeNull();
    await context.close();
  });
});
