import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { saveScreenshot, sharedBrowser, type OpenedPage } from './browser';
import { signInWithMock } from './session';

const shared = sharedBrowser();
let opened: OpenedPage;
let page: Page;

beforeEach(async () => {
  opened = await shared.open();
  page = opened.page;
  await signInWithMock(page);
  // The simulated service answers the project list 250 ms after sign-in.
  await page.locator('.popbtn-name', { hasText: 'Zuna Timer' }).waitFor();
});

afterEach(async () => {
  expect(opened.problems).toEqual([]);
  await opened.context.close();
});

const pickerButton = () => page.locator('button.popbtn');
const listBox = () => page.getByRole('listbox');

async function dotColour(scope: ReturnType<Page['locator']>): Promise<string> {
  return scope.locator('.dot').evaluate((dot) => getComputedStyle(dot).backgroundColor);
}

async function openList() {
  await pickerButton().click();
  await expect.poll(() => listBox().count()).toBe(1);
}

describe('the project picker against the simulated service', () => {
  it('selects the first project and lists all three under two company headers with their colours', async () => {
    expect(await dotColour(pickerButton())).toBe('rgb(37, 99, 235)');
    await openList();
    expect(await pickerButton().getAttribute('aria-expanded')).toBe('true');
    expect(await page.locator('.menu-group').allTextContents()).toEqual(['Zuna Works', 'Acme B.V.']);

    const options = page.getByRole('option');
    expect(await options.locator('.menu-name').allTextContents()).toEqual(['Zuna Timer', 'Interne tooling', 'Klant: Acme']);
    expect(await options.evaluateAll((items) => items.map((o) => o.getAttribute('aria-selected')))).toEqual([
      'true',
      'false',
      'false',
    ]);
    const colours = [];
    for (let i = 0; i < 3; i++) colours.push(await dotColour(options.nth(i)));
    // The third project has no colour of its own: the palette's third entry.
    expect(colours).toEqual(['rgb(37, 99, 235)', 'rgb(22, 163, 74)', 'rgb(48, 176, 199)']);
    await saveScreenshot(page, 'picker-open-light');
  });

  it('closes the list on a choice and keeps the typed description', async () => {
    const description = page.locator('input#description');
    await expect.poll(() => description.getAttribute('placeholder')).toBe('Omschrijving (standaard: Development)');
    await description.fill('Sprint review');
    await openList();
    await page.getByRole('option', { name: 'Klant: Acme' }).click();
    expect(await listBox().count()).toBe(0);
    expect(await pickerButton().textContent()).toContain('Klant: Acme');
    expect(await description.inputValue()).toBe('Sprint review');
    expect(await description.getAttribute('placeholder')).toBe('Omschrijving (optioneel)…');
  });

  it('closes an open list on Escape, and only the list', async () => {
    await openList();
    await page.keyboard.press('Escape');
    await expect.poll(() => listBox().count()).toBe(0);
    expect(await pickerButton().textContent()).toContain('Zuna Timer');
    expect(await page.locator('main.popover').count()).toBe(1);
  });

  it('closes an open list on a press outside it', async () => {
    await openList();
    await page.locator('.today-head').click();
    await expect.poll(() => listBox().count()).toBe(0);
  });

  it('toggles the list with its button', async () => {
    await openList();
    await pickerButton().click();
    await expect.poll(() => listBox().count()).toBe(0);
    expect(await pickerButton().getAttribute('aria-expanded')).toBe('false');
  });
});
