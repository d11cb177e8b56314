// @vitest-environment jsdom
import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { QUEUE_KEY } from './queue/queueStore';
import { testEntry } from './queue/testEntry';
import { clockText, installTestHost, removeTestHost, renderAppSettled, settle, type TestHost } from './testing/testHost';

// Every kind of timer the page could leave behind is under the test's
// control, so what is still pending once the page has settled is all the
// periodic work it does.
const timers = ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'setImmediate', 'clearImmediate', 'requestAnimationFrame', 'cancelAnimationFrame', 'Date'] as const;

let host: TestHost;

beforeEach(() => {
  vi.useFakeTimers({ toFake: [...timers], now: new Date('2026-03-02T10:00:00') });
});

afterEach(() => {
  removeTestHost();
  vi.useRealTimers();
  localStorage.clear();
});

async function openPopover(options: { signedIn: boolean; queued?: boolean }) {
  if (options.queued) localStorage.setItem(QUEUE_KEY, JSON.stringify([{ clientId: 'a', input: testEntry('a'), queuedAt: 1 }]));
  host = installTestHost({ signedIn: options.signedIn });
  // The waiting entry cannot be sent: it stays pending.
  host.handlers.zuna_create_time_entry = () => {
    throw 'netwerkfout: verbinding verbroken';
  };
  await renderAppSettled();
}

describe('periodic work of the page', () => {
  it.each([
    { state: 'signed out', signedIn: false, queued: false, timers: 0 },
    { state: 'signed out with entries waiting', signedIn: false, queued: true, timers: 0 },
    { state: 'signed in, idle, nothing waiting', signedIn: true, queued: false, timers: 0 },
    { state: 'signed in with entries waiting', signedIn: true, queued: true, timers: 1 },
  ])('$state: $timers timers pending', async ({ signedIn, queued, timers }) => {
    await openPopover({ signedIn, queued });
    expect(document.querySelector(signedIn ? '.popbtn' : '.login-form')).not.toBeNull();
    expect(vi.getTimerCount()).toBe(timers);
  });

  it('while the stopwatch runs: one timer, every second', async () => {
    await openPopover({ signedIn: true });
    fireEvent.click(screen.getByRole('button', { name: /Start$/ }));
    await settle();
    expect(vi.getTimerCount()).toBe(1);

    for (const shown of ['00:00:01', '00:00:02', '00:00:03']) {
      await act(async () => vi.advanceTimersByTime(1000));
      expect(clockText()).toBe(shown);
      expect(vi.getTimerCount()).toBe(1);
    }

    fireEvent.click(screen.getByRole('button', { name: 'Reset' }));
    await settle();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('retries waiting entries every 20 seconds and stops once none is left', async () => {
    await openPopover({ signedIn: true, queued: true });
    const attempts = () => host.sent('zuna_create_time_entry').length;
    expect(attempts()).toBe(1);
    await act(async () => vi.advanceTimersByTime(20_000));
    await settle();
    expect(attempts()).toBe(2);

    host.handlers.zuna_create_time_entry = () => null;
    await act(async () => vi.advanceTimersByTime(20_000));
    await settle();
    expect(attempts()).toBe(3);
    expect(screen.queryByText(/waiting to sync/)).toBeNull();
    expect(vi.getTimerCount()).toBe(0);
  });
});
