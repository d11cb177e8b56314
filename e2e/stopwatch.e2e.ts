import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { PROJECTS, USER_ID, type FakeHost } from './fakeHost';
import { clockText, localTime as at, MON, useBrowser } from './hostedPage';
import { signInWithMock } from './session';

const open = useBrowser();
const successLine = (page: Page) => page.locator('.success').textContent();

describe('stopwatch and registration in the browser', () => {
  it('starts, stops and registers against the simulated service, and lists the entry', async () => {
    const { context, page, problems } = await open({ time: at(MON, '08:59:30'), withHost: false });
    await signInWithMock(page);
    await page.locator('.popbtn-name', { hasText: 'Zuna Timer' }).waitFor();

    await page.clock.pauseAt(at(MON, '09:00:10'));
    await page.getByRole('button', { name: 'Start' }).click();
    await page.locator('.timer.running').waitFor();
    await page.clock.fastForward('01:30:30');
    await expect.poll(() => clockText(page)).toBe('01:30:30');
    await page.clock.resume();
    await page.getByRole('button', { name: 'Stop & registreer' }).click();

    await expect.poll(() => successLine(page)).toBe('1,52 u geregistreerd op “Zuna Timer”.');
    await expect.poll(() => page.locator('.today-row').count()).toBe(1);
    expect(await page.locator('.today-row .today-title').textContent()).toBe('Zuna Timer');
    expect(await page.locator('.today-row .today-sub').textContent()).toBe('09:00–10:30 · Development');
    expect(await page.locator('.today-row .today-dur').textContent()).toBe('1:31');
    expect(await clockText(page)).toBe('00:00:00');
    expect(problems).toEqual([]);
    await context.close();
  });

  it('cuts a stopwatch started at 23:58:30 at midnight and books it on its own day', async () => {
    const { context, page, host } = await open({ time: at(MON, '23:58:00') });
    await page.clock.pauseAt(at(MON, '23:58:30'));
    await page.getByRole('button', { name: 'Start' }).click();
    await page.locator('.timer.running').waitFor();

    await page.clock.runFor(91_000);
    await page.locator('.stale').waitFor();
    expect(await clockText(page)).toBe('00:01:29');
    expect(await page.locator('.stale-title').textContent()).toBe('This entry has been running since Monday 2 March');
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('zuna-timer.running')!));
    expect(stored).toMatchObject({ projectId: PROJECTS[0].id, startedAt: null, accumulatedMs: 89_999, dayIso: MON });

    await page.getByRole('button', { name: 'Log on Monday 2 March' }).click();
    await expect.poll(() => successLine(page)).toBe('0.02 h logged on “Zuna Timer”.');
    expect(host!.posts).toEqual([expect.objectContaining({ date: MON, hours: 0.02, project_id: PROJECTS[0].id })]);
    expect(host!.posts[0]).not.toHaveProperty('start_time');
    expect(await page.locator('.stale').count()).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem('zuna-timer.running'))).toBeNull();
    await context.close();
  });

  it('runs no animation while the page is hidden', async () => {
    const { context, page } = await open({ time: at(MON, '14:00:00') });
    // Headless Chromium always shows its pages; the page is told it is hidden
    // the way the web view tells it when the host hides the popover.
    const setHidden = (hidden: boolean) =>
      page.evaluate((hidden) => {
        Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
        document.dispatchEvent(new Event('visibilitychange'));
      }, hidden);
    const running = () => page.evaluate(() => document.getAnimations().filter((animation) => animation.playState === 'running').length);
    await page.getByRole('button', { name: 'Start' }).click();
    await page.locator('.timer.running').waitFor();
    expect(await running()).toBe(1);

    await setHidden(true);
    expect(await running()).toBe(0);
    await setHidden(false);
    expect(await running()).toBe(1);
    await context.close();
  });

  it('restores a running stopwatch after a reload of the page', async () => {
    const { context, page } = await open({ time: at(MON, '14:00:00') });
    await page.clock.pauseAt(at(MON, '14:00:30'));
    await page.getByRole('button', { name: 'Start' }).click();
    await page.locator('.timer.running').waitFor();
    await page.clock.fastForward('02:00');

    await page.reload();
    await page.locator('.timer.running').waitFor();
    await expect.poll(() => clockText(page)).toBe('00:02:00');
    await page.clock.runFor(3000);
    await expect.poll(() => clockText(page)).toBe('00:02:03');
    expect(await page.locator('.popbtn').isDisabled()).toBe(true);
    await context.close();
  });
});

describe('restoring the running record at start-up', () => {
  const record = (userId: string | null) => ({
    projectId: PROJECTS[1].id,
    startedAt: at(MON, '08:00:00').getTime(),
    accumulatedMs: 0,
    description: 'Standup',
    dayIso: MON,
    userId,
  });

  it.each([
    ['the signed-in user', USER_ID],
    ['an unknown user', null],
  ])('takes over a record of %s and stores it with the current user', async (_name, userId) => {
    const { context, page } = await open({ time: at(MON, '09:00:00'), record: record(userId), userId: USER_ID });
    await page.locator('.timer.running').waitFor();
    expect(await page.locator('.popbtn-name').textContent()).toBe(PROJECTS[1].name);
    expect(await page.locator('#description').inputValue()).toBe('Standup');
    await expect.poll(() => page.evaluate(() => JSON.parse(localStorage.getItem('zuna-timer.running')!).userId)).toBe(USER_ID);
    await context.close();
  });

  it('drops the record of another user', async () => {
    const { context, page } = await open({ time: at(MON, '09:00:00'), record: record('someone-else'), userId: USER_ID });
    expect(await clockText(page)).toBe('00:00:00');
    expect(await page.locator('.popbtn-name').textContent()).toBe(PROJECTS[0].name);
    expect(await page.evaluate(() => localStorage.getItem('zuna-timer.running'))).toBeNull();
    await context.close();
  });
});

describe('offline queue in the browser', () => {
  async function startAndStopOffline(page: Page, host: FakeHost) {
    await page.getByRole('button', { name: 'Start' }).click();
    await page.locator('.timer.running').waitFor();
    await page.clock.fastForward('03:00');
    await host.setOffline(true);
    await page.getByRole('button', { name: 'Stop & log' }).click();
    await expect.poll(() => successLine(page)).toBe('Offline — 0.05 h queued, will sync later.');
  }

  const queuedIds = (page: Page) =>
    page.evaluate(() => JSON.parse(localStorage.getItem('zuna-timer.queue') ?? '[]').map((item: { clientId: string }) => item.clientId));

  it('queues an entry while offline and sends it once, with its key, when the browser is back online', async () => {
    const { context, page, host } = await open({ time: at(MON, '11:00:00') });
    await startAndStopOffline(page, host!);
    expect(await page.locator('.hint', { hasText: '⏳' }).textContent()).toBe('⏳ 1 entry waiting to sync. Retry now');
    expect(await clockText(page)).toBe('00:00:00');
    expect(await page.getByRole('button', { name: 'Start' }).count()).toBe(1);
    const [clientId] = await queuedIds(page);
    expect(host!.posts).toEqual([]);

    await host!.setOffline(false);
    await expect.poll(() => host!.stored.length).toBe(1);
    expect(host!.stored[0].client_uuid).toBe(clientId);
    await expect.poll(() => page.locator('.hint', { hasText: '⏳' }).count()).toBe(0);
    await expect.poll(() => page.locator('.today-row').count()).toBe(1);
    expect(await queuedIds(page)).toEqual([]);

    // Later retry moments find nothing left to send.
    await page.clock.runFor(60_000);
    expect(host!.posts).toHaveLength(1);
    await context.close();
  });

  it('stores an entry once when the service took it but its reply was lost, however often it is retried', async () => {
    const { context, page, host } = await open({ time: at(MON, '11:00:00') });
    host!.refuseCreate = 'netwerkfout: verbinding verbroken';
    host!.storeBeforeRefusing = true;
    await page.getByRole('button', { name: 'Start' }).click();
    await page.locator('.timer.running').waitFor();
    await page.clock.fastForward('03:00');
    await page.getByRole('button', { name: 'Stop & log' }).click();
    await expect.poll(() => successLine(page)).toBe('Offline — 0.05 h queued, will sync later.');

    // Two more retry rounds that fail the same way, then the service answers.
    await page.clock.runFor(20_000);
    await expect.poll(() => host!.posts.length).toBe(2);
    await page.clock.runFor(20_000);
    await expect.poll(() => host!.posts.length).toBe(3);
    host!.refuseCreate = null;
    await page.clock.runFor(20_000);
    await expect.poll(() => page.locator('.hint', { hasText: '⏳' }).count()).toBe(0);

    expect(host!.posts).toHaveLength(4);
    expect(new Set(host!.posts.map((post) => post.client_uuid)).size).toBe(1);
    expect(host!.stored).toHaveLength(1);
    await context.close();
  });

  describe('with a local storage that is full', () => {
    /** Fills the origin's storage up to the browser's quota, as other data could. */
    const fillStorage = (page: Page) =>
      page.evaluate(() => {
        let size = 1 << 20;
        for (let n = 0; size > 0; ) {
          try {
            localStorage.setItem(`filler-${n}`, 'x'.repeat(size));
            n += 1;
          } catch {
            size >>= 1;
          }
        }
      });
    const freeStorage = (page: Page) =>
      page.evaluate(() => Object.keys(localStorage).filter((key) => key.startsWith('filler-')).forEach((key) => localStorage.removeItem(key)));
    const errorLine = (page: Page) => page.locator('.body > .error').textContent();

    it.each([
      {
        name: 'keeps the stopwatch time',
        book: async (page: Page) => {
          await page.getByRole('button', { name: 'Start' }).click();
          await page.locator('.timer.running').waitFor();
          await page.clock.fastForward('03:00');
          await page.getByRole('button', { name: 'Stop & log' }).click();
        },
        kept: async (page: Page) => {
          expect(await clockText(page)).toBe('00:03:00');
          expect(await page.getByRole('button', { name: 'Resume' }).count()).toBe(1);
        },
        retry: (page: Page, host: FakeHost) => host.emit(page, 'tray-action', { action: 'stop', project_id: null }),
        queued: 'Offline — 0.05 h queued, will sync later.',
      },
      {
        name: 'keeps the typed hours',
        book: async (page: Page) => {
          await page.getByRole('button', { name: 'Manual' }).click();
          await page.locator('#manual-hours').fill('1,5');
          await page.locator('#manual-hours').press('Enter');
        },
        kept: async (page: Page) => expect(await page.locator('#manual-hours').inputValue()).toBe('1,5'),
        retry: (page: Page) => page.locator('#manual-hours').press('Enter'),
        queued: 'Offline — 1.50 h queued, will sync later.',
      },
    ])('does not report an entry it could not queue as queued: $name', async ({ book, kept, retry, queued }) => {
      const { context, page, host } = await open({ time: at(MON, '11:00:00') });
      host!.refuseCreate = 'netwerkfout: verbinding verbroken';
      await fillStorage(page);
      await book(page);

      await expect.poll(() => errorLine(page)).toBe('Network error — can’t reach Zuna. verbinding verbroken');
      expect(await page.locator('.body > .success').count()).toBe(0);
      expect(await page.locator('.hint', { hasText: '⏳' }).count()).toBe(0);
      expect(await page.evaluate(() => localStorage.getItem('zuna-timer.queue'))).toBeNull();
      await kept(page);

      // With room again, the same time is queued.
      await freeStorage(page);
      await retry(page, host!);
      await expect.poll(() => successLine(page)).toBe(queued);
      expect(await queuedIds(page)).toHaveLength(1);
      await context.close();
    });
  });
});
