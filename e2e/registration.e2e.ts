import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { PROJECTS, USER_ID, type FakeHost } from './fakeHost';
import { clockText, localTime as at, MON, useBrowser } from './hostedPage';

const openHosted = useBrowser();
const line = (page: Page, kind: 'success' | 'error') => page.locator(`.body > .${kind}`).textContent();

/** Signed in at 10:00 on a Monday, optionally with a stored running record. */
async function open(record?: Record<string, unknown>): Promise<{ page: Page; host: FakeHost; close: () => Promise<void> }> {
  const { context, page, host } = await openHosted({ time: at(MON, '10:00:00'), record });
  return { page, host: host!, close: () => context.close() };
}

describe('registration outcomes in the browser', () => {
  it('keeps a refused entry paused with its total, so that a resume continues from there', async () => {
    const { page, host, close } = await open();
    host.refuseCreate = 'validatiefout: {"message":"Het project is gesloten."}';
    await page.getByRole('button', { name: 'Start' }).click();
    await page.locator('.timer.running').waitFor();
    await page.clock.fastForward('05:00');
    await page.getByRole('button', { name: 'Stop & log' }).click();

    await expect.poll(() => line(page, 'error')).toBe('Validation error: Het project is gesloten.');
    expect(await clockText(page)).toBe('00:05:00');
    expect(await page.locator('.timer.running').count()).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem('zuna-timer.queue'))).toBeNull();
    host.refuseCreate = null;
    await page.getByRole('button', { name: 'Resume' }).click();
    await page.clock.fastForward('01:00');
    await expect.poll(() => clockText(page)).toBe('00:06:00');
    await close();
  });

  it('opens manual mode with the hours prefilled for more than 24 stopwatch hours, and books nothing', async () => {
    const { page, host, close } = await open({
      projectId: PROJECTS[0].id,
      startedAt: null,
      accumulatedMs: 25.5 * 3_600_000,
      description: '',
      dayIso: MON,
      userId: USER_ID,
    });
    await page.getByRole('button', { name: 'Resume' }).waitFor();
    // The tray's stop books like the button; a paused stopwatch is stopped from there.
    await host.emit(page, 'tray-action', { action: 'stop', project_id: null });
    await expect.poll(() => line(page, 'error')).toBe(
      'That is 25.50 hours — more than the 24 zuna-api accepts per day. Correct the amount below and log it manually.',
    );
    expect(await page.locator('#manual-hours').inputValue()).toBe('25.5');
    expect(await page.locator('.seg-btn.active').textContent()).toBe('Manual');
    expect(host.posts).toEqual([]);

    await page.locator('#manual-hours').fill('8');
    await page.locator('#manual-hours').press('Enter');
    await expect.poll(() => line(page, 'success')).toBe('8.00 h logged on “Zuna Timer”.');
    expect(host.posts).toEqual([expect.objectContaining({ date: MON, hours: 8 })]);
    // The stopwatch keeps its time until it is reset.
    await page.getByRole('button', { name: 'Stopwatch' }).click();
    expect(await clockText(page)).toBe('25:30:00');
    await close();
  });

  it.each([
    ['1,5', 1.5],
    ['30', 24],
  ])('books typed hours %j as %d on today', async (typed, hours) => {
    const { page, host, close } = await open();
    await page.getByRole('button', { name: 'Manual' }).click();
    await page.locator('#manual-hours').pressSequentially(typed);
    await page.getByRole('button', { name: 'Log hours' }).click();
    await expect.poll(() => host.posts.length).toBe(1);
    expect(host.posts[0]).toMatchObject({ date: MON, hours, description: 'Development' });
    await expect.poll(() => page.locator('#manual-hours').inputValue()).toBe('');
    await close();
  });

  it('shows the invalid-hours message for Enter in an empty field', async () => {
    const { page, host, close } = await open();
    await page.getByRole('button', { name: 'Manual' }).click();
    await page.locator('#manual-hours').press('Enter');
    await expect.poll(() => line(page, 'error')).toBe('Enter a valid number of hours (min. 0.01).');
    expect(host.posts).toEqual([]);
    await close();
  });

  it('signs out when the session is lost while booking', async () => {
    const { page, host, close } = await open();
    await page.getByRole('button', { name: 'Start' }).click();
    await page.locator('.timer.running').waitFor();
    await page.clock.pauseAt(at(MON, '10:05:00'));
    const started = await page.evaluate(() => JSON.parse(localStorage.getItem('zuna-timer.running')!).startedAt);
    host.refuseCreate = 'ongeldig of verlopen token';
    await page.getByRole('button', { name: 'Stop & log' }).click();
    await page.locator('input[name="username"]').waitFor();
    expect(await page.locator('.error').textContent()).toBe('Your session has expired — please sign in again.');
    // The stored record keeps the paused stopwatch for the next sign-in.
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('zuna-timer.running')!));
    expect(stored).toMatchObject({ startedAt: null, accumulatedMs: at(MON, '10:05:00').getTime() - started });
    await close();
  });
});
