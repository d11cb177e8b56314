// @vitest-environment jsdom
import { act, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RunningInfo } from '../service';
import { RUNNING_KEY } from '../stopwatch/runningRecord';
import { installTestHost, removeTestHost, renderAppSettled, settle, TEST_PROJECTS, type TestHost } from '../testing/testHost';

const MON = '2026-03-02';
const at = (day: string, time: string) => new Date(`${day}T${time}`).getTime();
const [timer] = TEST_PROJECTS;
const DAY_MS = 24 * 3600_000;

let host: TestHost;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'], now: at(MON, '23:59:00') });
  host = installTestHost();
});

afterEach(() => {
  removeTestHost();
  vi.useRealTimers();
  localStorage.clear();
});

/**
 * The picks the host's menu offers for the entry it was last sent: stop, and
 * resume for a paused entry of today.
 */
function menuPicks(): string[] {
  const running = host.sent('update_tray').at(-1)!.running as RunningInfo | null;
  if (!running) return [];
  return running.paused && !running.stale ? ['resume', 'stop'] : ['stop'];
}

async function pick(action: string) {
  expect(menuPicks()).toContain(action);
  act(() => host.emit('tray-action', { action, project_id: null }));
  await settle();
}

describe('a paused stopwatch across midnight', () => {
  beforeEach(() => {
    const record = { projectId: timer.id, startedAt: null, accumulatedMs: 3_600_000, description: '', dayIso: MON, userId: null };
    localStorage.setItem(RUNNING_KEY, JSON.stringify(record));
  });

  it('leaves the tray with stop alone at midnight, which books the hour on its own day', async () => {
    await renderAppSettled();
    expect(menuPicks()).toEqual(['resume', 'stop']);
    expect(screen.getByRole('button', { name: /Resume$/ })).toBeTruthy();

    await act(async () => vi.advanceTimersByTime(60_000));
    await settle();
    expect(menuPicks()).toEqual(['stop']);
    expect(document.querySelector('.stale')).not.toBeNull();
    expect(vi.getTimerCount()).toBe(0);

    await pick('stop');
    expect(host.posts).toEqual([expect.objectContaining({ project_id: timer.id, date: MON, hours: 1 })]);
  });

  it('stays quiet when the clock is set back by weeks, and still ends its day', async () => {
    await renderAppSettled();
    const sentBefore = host.sent('update_tray').length;
    vi.setSystemTime(at(MON, '23:59:00') - 30 * DAY_MS);
    // The timers reach the old end of the day, then run on for two seconds.
    await act(async () => vi.advanceTimersByTime(60_000));
    for (let step = 0; step < 200; step += 1) await act(async () => vi.advanceTimersByTime(10));
    await settle();
    expect(host.sent('update_tray')).toHaveLength(sentBefore);
    expect(menuPicks()).toEqual(['resume', 'stop']);

    await act(async () => vi.advanceTimersByTime(30 * DAY_MS));
    await settle();
    expect(menuPicks()).toEqual(['stop']);
    expect(document.querySelector('.stale')).not.toBeNull();
  });

  it('still resumes from the tray before midnight', async () => {
    await renderAppSettled();
    await act(async () => vi.advanceTimersByTime(30_000));
    await pick('resume');
    expect(document.querySelector('.timer.running')).not.toBeNull();
    expect(menuPicks()).toEqual(['stop']);
  });
});
