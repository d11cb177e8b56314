import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { PROJECTS, type FakeHost } from './fakeHost';
import { clockText, useBrowser } from './hostedPage';

const openHosted = useBrowser();
const [timer, tools] = PROJECTS;
const lastTray = (host: FakeHost) => host.trayUpdates[host.trayUpdates.length - 1];

async function openSignedIn(): Promise<{ page: Page; host: FakeHost; close: () => Promise<void> }> {
  const { context, page, host } = await openHosted();
  return { page, host: host!, close: () => context.close() };
}

describe('tray and popover sync in the browser', () => {
  it('starts from the tray, reports the running entry, and stops and books from the tray', async () => {
    const { page, host, close } = await openSignedIn();
    expect(host.trayUpdates[0]).toEqual({
      projects: [],
      running: null,
      labels: { stop: 'Stop & log', resume: 'Resume', recent_header: 'Recent projects', no_recent: '— none yet —', show: 'Show Zuna Timer', quit: 'Quit' },
    });

    await host.emit(page, 'tray-action', { action: 'start', project_id: tools.id });
    await page.locator('.timer.running').waitFor();
    expect(await page.locator('.popbtn-name').textContent()).toBe(tools.name);
    await expect.poll(() => lastTray(host).running).toEqual({ project_id: tools.id, project_name: tools.name, paused: false, stale: false });
    expect(lastTray(host).projects).toEqual([{ id: tools.id, name: tools.name }]);

    // A start while an entry runs is ignored.
    await host.emit(page, 'tray-action', { action: 'start', project_id: timer.id });
    await page.clock.runFor(1100);
    expect(await page.locator('.popbtn-name').textContent()).toBe(tools.name);

    await host.emit(page, 'tray-action', { action: 'stop', project_id: null });
    await expect.poll(() => host.stored.length).toBe(1);
    expect(host.stored[0]).toMatchObject({ project_id: tools.id, hours: 0.01 });
    await expect.poll(() => lastTray(host).running).toBeNull();
    await close();
  });

  it('issues its start-up requests in order: sign-in check, tray, tray-action subscription, height', async () => {
    const { page, close } = await openSignedIn();
    const invoked = await page.evaluate(() => (window as unknown as { __invoked: string[] }).__invoked);
    expect(invoked.slice(0, 4)).toEqual(['zuna_is_authenticated', 'update_tray', 'plugin:event|listen', 'set_popover_height']);
    await close();
  });

  it('does not send the tray an update on every tick', async () => {
    const { page, host, close } = await openSignedIn();
    await page.getByRole('button', { name: 'Start' }).click();
    await page.locator('.timer.running').waitFor();
    const before = host.trayUpdates.length;
    await page.clock.runFor(5000);
    await expect.poll(() => clockText(page)).toBe('00:00:05');
    expect(host.trayUpdates.length).toBe(before);
    await close();
  });

  it('hides the window on Escape only once the picker list is closed', async () => {
    const { page, host, close } = await openSignedIn();
    await page.locator('.popbtn').click();
    await page.locator('.menu').waitFor();
    await page.keyboard.press('Escape');
    await expect.poll(() => page.locator('.menu').count()).toBe(0);
    expect(host.hides).toBe(0);
    await page.keyboard.press('Escape');
    await expect.poll(() => host.hides).toBe(1);
    await close();
  });

  it('reports the content height, and again when the content grows', async () => {
    const { page, host, close } = await openSignedIn();
    const height = async () => Math.ceil(await page.locator('main.popover').evaluate((el) => el.getBoundingClientRect().height));
    await expect.poll(() => host.heights[host.heights.length - 1]).toBe(await height());
    await page.locator('.popbtn').click();
    await page.locator('.menu').waitFor();
    const open = await height();
    await expect.poll(() => host.heights[host.heights.length - 1]).toBe(open);
    expect(Number.isInteger(open)).toBe(true);
    await close();
  });

  it('reloads projects and today’s entries when the window comes to the front', async () => {
    const { page, host, close } = await openSignedIn();
    const loads = () => host.commands.filter((command) => command.startsWith('zuna_list_')).length;
    const before = loads();
    await host.emit(page, 'window:focus', null);
    await expect.poll(loads).toBe(before + 2);
    await host.emit(page, 'window:blur', null);
    await new Promise((settle) => setTimeout(settle, 300));
    expect(loads()).toBe(before + 2);
    await close();
  });
});
