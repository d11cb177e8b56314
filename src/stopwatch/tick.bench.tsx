// @vitest-environment jsdom
// What one second of a running stopwatch costs the page. The tick has to
// redraw the clock; a long list of today's entries and of refused queue items
// shows what a redraw of the rest of the popover would add.
// Run: npx vitest bench --run src/stopwatch/tick.bench.tsx
import { act, fireEvent, render, screen } from '@testing-library/react';
import { StrictMode } from 'react';
import { bench, describe, vi } from 'vitest';
import { App } from '../App';
import { QUEUE_KEY } from '../queue/queueStore';
import { testEntry } from '../queue/testEntry';
import { installTestHost, TEST_PROJECTS, TEST_USER_ID } from '../testing/testHost';

const DAY = '2026-03-02';
const ENTRIES = 300;
const REFUSED = 30;

const refusedItems = () =>
  Array.from({ length: REFUSED }, (_, i) => ({ clientId: `r${i}`, input: testEntry(`r${i}`), queuedAt: 1, failedAt: 2, error: 'validatiefout: x' }));

const todaysEntries = () =>
  Array.from({ length: ENTRIES }, (_, i) => ({
    id: `e${i}`,
    user_id: TEST_USER_ID,
    company_id: 'c-1',
    project_id: TEST_PROJECTS[i % 2].id,
    date: DAY,
    hours: 0.25,
    start_time: '09:00',
    end_time: '09:15',
    description: `Entry ${i}`,
    billable: true,
  }));

async function settle() {
  for (let round = 0; round < 20; round += 1) await act(async () => vi.advanceTimersByTime(0));
}

/** The popover, signed in, with the stopwatch running. */
async function openRunning() {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'], now: new Date(`${DAY}T10:00:00`) });
  localStorage.setItem(QUEUE_KEY, JSON.stringify(refusedItems()));
  installTestHost().handlers.zuna_list_entries_for_date = todaysEntries;
  render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
  await settle();
  fireEvent.click(screen.getByRole('button', { name: /Start$/ }));
  await settle();
}

// The benchmark's set-up runs before each of its rounds; the popover opens once.
let opened: Promise<void> | null = null;
const openOnce = () => (opened ??= openRunning());

describe('a running stopwatch', () => {
  bench(
    `one tick, with ${ENTRIES} entries of today and ${REFUSED} refused entries on screen`,
    () => {
      act(() => vi.advanceTimersByTime(1000));
    },
    { setup: openOnce, time: 2000 },
  );
});
