import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { saveScreenshot, sharedBrowser } from './browser';
import { signInWithMock } from './session';

const shared = sharedBrowser();

const text = (page: Page, selector: string) => page.locator(selector).first().textContent();

describe("today's entries", () => {
  it('shows the empty state with a zero total after signing in to the simulated service', async () => {
    const { page, context, problems } = await shared.open();
    await signInWithMock(page);
    await expect.poll(() => page.locator('.today-empty').count()).toBe(1);
    expect(await text(page, '.today-head-label')).toBe('Vandaag');
    expect(await text(page, '.today-total')).toBe('0:00 u');
    expect(await text(page, '.empty-1')).toBe('Nog niets geregistreerd vandaag');
    expect(await text(page, '.empty-2')).toBe('Start de timer of boek je uren handmatig.');
    const mark = await page.locator('.empty-mark').boundingBox();
    expect([mark?.width, mark?.height]).toEqual([38, 38]);
    expect(problems).toEqual([]);
    await context.close();
  });

  // A host that reports a stored sign-in and answers with a fixed day of
  // entries: own ones, another user's and one without a user.
  function scriptedHost() {
    const longName = 'A project with a name far too long for one line of the popover';
    const projects = [{ id: 'p-long', company_id: 'c-1', company_name: 'Zuna Works', name: longName, color: '#16A34A' }];
    const entry = (id: string, fields: Record<string, unknown>) => ({
      id,
      company_id: 'c-1',
      project_id: 'p-long',
      user_id: 'me',
      date: '',
      hours: 1,
      billable: true,
      ...fields,
    });
    const entries = [
      entry('e1', { hours: 1.5, start_time: '09:00', end_time: '10:30', description: 'A description that is also much longer than the row' }),
      entry('e2', { user_id: 'someone-else', hours: 3 }),
      entry('e3', { user_id: null, project_id: 'abcdef12-3456-7890', hours: 0.25 }),
      entry('e4', { hours: null, start_time: '11:00', description: 'Only a start time' }),
    ];
    const asked: string[] = [];
    const answers: Record<string, (args: Record<string, unknown>) => unknown> = {
      zuna_is_authenticated: () => true,
      zuna_list_projects: () => projects,
      zuna_list_entries_for_date: ({ date }) => {
        asked.push(date as string);
        return entries.map((e) => ({ ...e, date }));
      },
      'plugin:event|listen': () => 1,
      'plugin:app|version': () => '1.0.2',
      'plugin:autostart|is_enabled': () => false,
      'plugin:updater|check': () => null,
    };
    localStorage.setItem('zuna-timer.user-id', 'me');
    Object.assign(window, { __askedDates: asked });
    window.__ZUNA_SHELL__ = {
      invoke: async (command: string, args: Record<string, unknown>) => (answers[command] ?? (() => null))(args),
    };
  }

  it("lists the user's own entries of the local day with their total, cut to the popover's width", async () => {
    const { page, context, problems } = await shared.open({ init: scriptedHost });
    await expect.poll(() => page.locator('.today-row').count()).toBe(3);
    expect(await text(page, '.today-total')).toBe('1:45 h');

    const rows = await page.locator('.today-row').evaluateAll((items) =>
      items.map((row) => ({
        title: row.querySelector('.today-title')!.textContent,
        sub: row.querySelector('.today-sub')?.textContent ?? null,
        dur: row.querySelector('.today-dur')!.textContent,
        dot: getComputedStyle(row.querySelector('.today-dot')!).backgroundColor,
      })),
    );
    expect(rows).toEqual([
      {
        title: 'A project with a name far too long for one line of the popover',
        sub: '09:00–10:30 · A description that is also much longer than the row',
        dur: '1:30',
        dot: 'rgb(22, 163, 74)',
      },
      { title: 'abcdef12', sub: null, dur: '0:15', dot: 'rgb(10, 132, 255)' },
      {
        title: 'A project with a name far too long for one line of the popover',
        sub: 'Only a start time',
        dur: '0:00',
        dot: 'rgb(22, 163, 74)',
      },
    ]);

    // Long texts are cut with an ellipsis instead of widening the popover.
    const layout = await page.evaluate(() => {
      const cut = (el: Element) => el.scrollWidth > el.clientWidth && getComputedStyle(el).textOverflow === 'ellipsis';
      return {
        title: cut(document.querySelector('.today-title')!),
        sub: cut(document.querySelector('.today-sub')!),
        picker: cut(document.querySelector('.popbtn-name')!),
        pageWidth: document.documentElement.scrollWidth,
      };
    });
    expect(layout).toEqual({ title: true, sub: true, picker: true, pageWidth: 360 });

    // The day asked for is the browser's local day.
    const [asked, localDay] = await page.evaluate(() => {
      const now = new Date();
      const pad = (n: number) => String(n).padStart(2, '0');
      return [
        (window as unknown as { __askedDates: string[] }).__askedDates,
        `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`,
      ];
    });
    // The sign-in and the queue flush that follows it each load the day.
    expect([...new Set(asked)]).toEqual([localDay]);

    await saveScreenshot(page, 'today-list-light');
    expect(problems).toEqual([]);
    await context.close();
  });
});
